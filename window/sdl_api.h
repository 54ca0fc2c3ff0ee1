// SDL2, loaded only when a window is wanted: mrvgen compiles against SDL's
// headers but does not link the library, whose audio, Wayland and D-Bus
// dependencies would otherwise load on every start. The functions it calls
// are looked up once into a table and called through it.
#pragma once

#if MRV_HAVE_SDL2

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <string>

namespace window {

// The library opened: SDL2's runtime name on Linux.
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Every SDL function called through the table, one a line.
#define MRV_SDL_FUNCTIONS(X)      \
    X(SDL_GetError)               \
    X(SDL_SetHint)                \
    X(SDL_InitSubSystem)          \
    X(SDL_Quit)                   \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_CreateWindow)           \
    X(SDL_DestroyWindow)          \
    X(SDL_GetWindowID)            \
    X(SDL_SetWindowMinimumSize)   \
    X(SDL_FlashWindow)            \
    X(SDL_GetWindowSurface)       \
    X(SDL_UpdateWindowSurface)    \
    X(SDL_UpdateWindowSurfaceRects) \
    X(SDL_LockSurface)            \
    X(SDL_UnlockSurface)          \
    X(SDL_FillRects)              \
    X(SDL_MapRGB)                 \
    X(SDL_StartTextInput)         \
    X(SDL_PollEvent)              \
    X(SDL_PeepEvents)             \
    X(SDL_WaitEvent)              \
    X(SDL_WaitEventTimeout)       \
    /* for the tests */           \
    X(SDL_GetWindowFromID)        \
    X(SDL_SetWindowSize)          \
    X(SDL_GetWindowSize)          \
    X(SDL_GetWindowPosition)      \
    X(SDL_GetRGB)                 \
    X(SDL_GetScancodeFromKey)     \
    X(SDL_PushEvent)

struct SdlApi {
#define MRV_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    MRV_SDL_FUNCTIONS(MRV_SDL_MEMBER)
#undef MRV_SDL_MEMBER
};

// Opens library and fills table with every function; false, with a one-line
// reason in error and table untouched, when the library or a function is
// missing. A library opened stays open.
bool load_sdl_api(const char* library, SdlApi& table, std::string& error);

// Loads kSdlLibrary the first time; later calls give the same table, or the
// same failure. Thread-safe.
const SdlApi* sdl_api(std::string& error);

// The table, once sdl_api has succeeded.
const SdlApi& sdl();

}  // namespace window

#endif
