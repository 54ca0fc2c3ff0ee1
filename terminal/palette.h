// The terminal's own 16 colours, set to the adapter's text colours. Cells
// are painted once in the standard colours their attributes name; when the
// DAC or the attribute palette changes (a fade), only the entries whose
// colour changed are sent, and only those the screen shows: an entry comes
// when it is first used.
//
// Forms: xterm's OSC 4 ; n ; rgb:rr/gg/bb ST (several entries in one
// string; reset with OSC 104 ST), one entry a string for SyncTERM's CTerm,
// and the Linux console's ESC ] P n rrggbb (reset with ESC ] R).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/vga/adapter.h"

namespace term {

enum class PaletteForm { xterm, one_per_string, linux_console };

// The terminal's palette entry that SGR gives text colour n (the adapter
// counts blue as 1, the terminal red).
constexpr int palette_entry(int n) {
    constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[n & 7] + (n & 8);
}

// The adapter's 16 text colours now, as 0xRRGGBB.
std::array<std::uint32_t, 16> text_colours(const pc::vga::Adapter& vga);

// What puts the terminal's palette back as it was before the program.
const char* palette_reset(PaletteForm form);

// The question whether the terminal has a palette it would set: entry 0
// set to black (what text colour 0 is at the start) and asked back, in
// xterm's form; tmux answers only for entries set. The answer is an OSC 4
// string with rgb:. The palette is reset on leaving whether or not it came.
inline constexpr char kPaletteQuestion[] = "\x1b]4;0;rgb:00/00/00\x1b\\\x1b]4;0;?\x1b\\";

// True when reply (a whole OSC string from the key decoder) answers it.
bool palette_answer(const std::string& reply);

class TerminalPalette {
public:
    explicit TerminalPalette(PaletteForm form = PaletteForm::xterm) : form_(form) {}

    void set_form(PaletteForm form);
    PaletteForm form() const { return form_; }
    // The terminal's entries are unknown (reset, or given back meanwhile).
    void forget() { known_ = {}; }
    // Appends what makes the entries of the text colours in shown (bit n:
    // text colour n) hold their colours on the adapter now.
    void update(const pc::vga::Adapter& vga, std::uint16_t shown, std::string& out);
    // The same from the text colours as 0xRRGGBB.
    void update(const std::array<std::uint32_t, 16>& colours, std::uint16_t shown, std::string& out);

private:
    PaletteForm form_;
    std::array<std::optional<std::uint32_t>, 16> known_{};  // by text colour, 0xRRGGBB
};

}  // namespace term
