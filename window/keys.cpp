#include "window/keys.h"

#if MRV_HAVE_SDL2

#include <string>
#include <string_view>

#include "formats/cp437.h"
#include "pc/keyboard.h"

namespace window {
namespace {

// The DOS codes of a key, from the terminal decoder's table by the key's name.
const pc::DosKey* find_key(std::string_view name) {
    const pc::KeyRow* row = pc::key_named(name);
    return row ? &row->key : nullptr;
}

// The table's name of a key that types no text, without modifiers; nullptr
// for the rest. The keypad gives its grey-key meanings with Num Lock off.
const char* grey_key_name(SDL_Keycode sym, std::uint16_t mod) {
    const bool num_lock = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_INSERT: return "Insert";
    case SDLK_DELETE: return "Delete";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_KP_8: return num_lock ? nullptr : "Up";
    case SDLK_KP_2: return num_lock ? nullptr : "Down";
    case SDLK_KP_4: return num_lock ? nullptr : "Left";
    case SDLK_KP_6: return num_lock ? nullptr : "Right";
    case SDLK_KP_7: return num_lock ? nullptr : "Home";
    case SDLK_KP_1: return num_lock ? nullptr : "End";
    case SDLK_KP_0: return num_lock ? nullptr : "Insert";
    case SDLK_KP_PERIOD: return num_lock ? nullptr : "Delete";
    case SDLK_KP_9: return num_lock ? nullptr : "PgUp";
    case SDLK_KP_3: return num_lock ? nullptr : "PgDn";
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: return nullptr;
    }
}

}  // namespace

bool press_codes(SDL_Keycode sym, std::uint16_t mod, std::deque<std::uint8_t>& codes) {
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // Right Alt is AltGr on many layouts, where it types characters; only
    // left Alt makes Alt+letter keys, and AltGr with Ctrl is no Ctrl key.
    const bool left_alt = (mod & KMOD_LALT) != 0;
    const bool altgr = (mod & (KMOD_RALT | KMOD_MODE)) != 0 && !left_alt;

    auto push = [&codes](const pc::DosKey& k) { codes.insert(codes.end(), k.codes, k.codes + k.size); };

    if (const char* name = grey_key_name(sym, mod)) {
        // The BIOS looks at Alt, then Ctrl, then Shift; Shift with a key that
        // has no shifted code gives the plain code.
        const std::string_view prefix = alt ? "Alt+" : ctrl ? "Ctrl+" : shift ? "Shift+" : "";
        const pc::DosKey* k = find_key(std::string(prefix) + name);
        if (k == nullptr && (prefix.empty() || prefix == "Shift+")) k = find_key(name);
        if (k != nullptr) push(*k);
        return false;
    }

    const bool letter = sym >= SDLK_a && sym <= SDLK_z;
    const bool alt_key = letter || (sym >= SDLK_0 && sym <= SDLK_9) || sym == SDLK_MINUS ||
                         sym == SDLK_EQUALS;
    if (left_alt) {
        // Alt with a key DOS has no code for gives nothing, and no text.
        if (alt_key) {
            std::string name = "Alt+";
            name += static_cast<char>(letter ? sym - SDLK_a + 'A' : sym);
            if (const pc::DosKey* k = find_key(name)) push(*k);
        }
        return true;
    }
    if (ctrl && !altgr) {
        if (letter)
            codes.push_back(static_cast<std::uint8_t>(sym - SDLK_a + 1));
        else if (sym == SDLK_LEFTBRACKET || sym == SDLK_BACKSLASH || sym == SDLK_RIGHTBRACKET)
            codes.push_back(static_cast<std::uint8_t>(sym & 0x1F));
        return true;
    }
    return false;
}

void text_codes(const char* utf8, std::deque<std::uint8_t>& codes) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        char32_t ch = *s;
        int more = 0;
        if (ch >= 0xF0) {
            ch &= 0x07;
            more = 3;
        } else if (ch >= 0xE0) {
            ch &= 0x0F;
            more = 2;
        } else if (ch >= 0xC0) {
            ch &= 0x1F;
            more = 1;
        } else if (ch >= 0x80) {
            ++s;  // a stray continuation byte
            continue;
        }
        ++s;
        for (; more > 0 && (*s & 0xC0) == 0x80; --more, ++s) ch = (ch << 6) | (*s & 0x3F);
        if (more > 0) continue;  // cut short
        // Control keys come as key presses, never as text.
        const int code = formats::typed_cp437(ch);
        if (code >= 0) codes.push_back(static_cast<std::uint8_t>(code));
    }
}

}  // namespace window

#endif
