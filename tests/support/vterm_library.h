// libvterm, a real terminal emulator, loaded at run time so that the tests
// that need it skip where it is not installed.
#pragma once

#if __has_include(<vterm.h>)
#include <dlfcn.h>
#include <vterm.h>

#include <type_traits>
#define MRV_HAVE_VTERM_HEADER 1

// libvterm's entry points, from the shared library.
struct Vterm {
    // decltype does not evaluate its operand, so these take their exact types from the header
    // without the test binary having to link against libvterm.
    decltype(&vterm_new) make;
    decltype(&vterm_free) free;
    decltype(&vterm_set_utf8) set_utf8;
    decltype(&vterm_set_size) set_size;
    decltype(&vterm_input_write) input;
    decltype(&vterm_obtain_screen) screen;
    decltype(&vterm_obtain_state) state;
    decltype(&vterm_screen_reset) reset;
    decltype(&vterm_screen_get_cell) cell;
    decltype(&vterm_screen_set_callbacks) callbacks;
    decltype(&vterm_state_get_cursorpos) cursor;
    decltype(&vterm_output_read) output;
    decltype(&vterm_screen_set_unrecognised_fallbacks) fallbacks;
    decltype(&vterm_state_set_palette_color) set_palette;
    decltype(&vterm_screen_convert_color_to_rgb) to_rgb;

    // Loads the library on the first call and returns the same pointer from then on. The result is
    // nullptr when the library or any one of the entry points is missing, so callers check it
    // before use. The library is never closed, since the table's pointers lead into it.
    static const Vterm* load() {
        static const Vterm* lib = [] () -> const Vterm* {
            void* so = ::dlopen("libvterm.so.0", RTLD_NOW);
            if (!so) return nullptr;
            static Vterm v;
            bool ok = true;
            // fn is a reference to a table field, so the reference is removed to get the pointer
            // type for the cast. One failed lookup leaves ok false for good, whatever the later
            // ones find.
            auto get = [&](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(so, name));
                ok = ok && fn;
            };
            get(v.make, "vterm_new");
            get(v.free, "vterm_free");
            get(v.set_utf8, "vterm_set_utf8");
            get(v.set_size, "vterm_set_size");
            get(v.input, "vterm_input_write");
            get(v.screen, "vterm_obtain_screen");
            get(v.state, "vterm_obtain_state");
            get(v.reset, "vterm_screen_reset");
            get(v.cell, "vterm_screen_get_cell");
            get(v.callbacks, "vterm_screen_set_callbacks");
            get(v.cursor, "vterm_state_get_cursorpos");
            get(v.output, "vterm_output_read");
            get(v.fallbacks, "vterm_screen_set_unrecognised_fallbacks");
            get(v.set_palette, "vterm_state_set_palette_color");
            get(v.to_rgb, "vterm_screen_convert_color_to_rgb");
            // All or nothing: a partly filled table is never handed out, so callers need not test
            // single entries.
            return ok ? &v : nullptr;
        }();
        return lib;
    }
};

#endif
