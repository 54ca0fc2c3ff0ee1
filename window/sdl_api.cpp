/*
 * Resolves SDL's functions at run time with dlopen and dlsym into one process-wide table, which
 * sdl() hands out without checking that loading succeeded.
 */
#include "window/sdl_api.h"

#include <dlfcn.h>

namespace window {
namespace {

SdlApi g_api;

}  // namespace

bool load_sdl_api(const char* library, SdlApi& table, std::string& error) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : std::string(library) + ": cannot be opened";
        return false;
    }
    // Filled aside and copied out only when complete; after the first missing name the remaining
    // lookups are skipped, so error names that one.
    SdlApi found;
    const char* missing = nullptr;
#define MRV_SDL_RESOLVE(name)                                                      \
    if (missing == nullptr) {                                                      \
        found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name)); \
        if (found.name == nullptr) missing = #name;                                \
    }
    MRV_SDL_FUNCTIONS(MRV_SDL_RESOLVE)
#undef MRV_SDL_RESOLVE
    if (missing != nullptr) {
        // An SDL older than the functions used; nothing of it has run yet.
        dlclose(handle);
        error = std::string(library) + ": undefined symbol: " + missing;
        return false;
    }
    table = found;
    return true;
}

const SdlApi* sdl_api(std::string& error) {
    static std::string failure;
    // A function-local static is initialised once even when threads race here, so a failure is
    // kept in failure and not retried.
    static const bool loaded = load_sdl_api(kSdlLibrary, g_api, failure);
    if (!loaded) error = failure;
    return loaded ? &g_api : nullptr;
}

const SdlApi& sdl() { return g_api; }

}  // namespace window
