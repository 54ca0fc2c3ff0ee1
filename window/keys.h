// The window's keyboard as the BIOS would give it: SDL key presses and the
// text they type, as the DOS codes getch returns (an extended key is 0 and
// its scan code), from the key table the terminal shares (pc/keyboard).
#pragma once

#if MRV_HAVE_SDL2

#include <cstdint>
#include <deque>

#include "window/sdl_api.h"

namespace window {

// Appends the codes of a key press. True when the press was taken as a key
// with Alt or Ctrl (with a code or without): the text it types then, if
// any, is no key of its own.
bool press_codes(SDL_Keycode sym, std::uint16_t mod, std::deque<std::uint8_t>& codes);

// Appends the code page 437 codes of typed text (UTF-8); characters code
// page 437 lacks, and control characters, give none.
void text_codes(const char* utf8, std::deque<std::uint8_t>& codes);

}  // namespace window

#endif
