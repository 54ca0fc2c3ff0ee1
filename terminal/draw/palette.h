// The terminal's own 16 colours, set to the adapter's text colours. Cells
// are painted once in the standard colours their attributes name; when the
// DAC or the attribute palette changes (a fade), only the entries whose
// colour changed are sent, and only those the screen shows: an entry comes
// when it is first used.
//
// Forms: xterm's OSC 4 ; n ; rgb:rr/gg/bb ST, one entry a string (st takes
// only the first entry of a string that sets several; one string each costs
// 5 bytes more an entry), then a NUL, which every terminal ignores: xterm
// shows a changed entry only once more output comes after the string.
// SyncTERM's CTerm the same without the NUL; the Linux console's
// ESC ] P n rrggbb.
//
// The terminal's default background too, where it says what it is (OSC
// 11 ; ? ST): black while the program runs, so that a border or padding
// round the cells shows black, and so does the window between xterm's or
// mlterm's clearing it and drawing the cells again after a palette change;
// the terminal's own colour given back on leaving.
//
// Giving the palette back: the Linux console resets it (ESC ] R), CTerm too
// (OSC 104 ST). Elsewhere OSC 104 alone is not enough (st, mlterm and
// rxvt-unicode ignore it; rxvt-unicode has no reset at all): each entry the
// program may have set gets the colour the terminal said it had before,
// where it said, or OSC 104 ; n ST.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/vga/adapter.h"

namespace term {

enum class PaletteForm { xterm, cterm, linux_console };

// The terminal's palette entry that SGR gives text colour n (the adapter
// counts blue as 1, the terminal red).
constexpr int palette_entry(int n) {
    constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[n & 7] + (n & 8);
}

// The adapter's 16 text colours now, as 0xRRGGBB.
std::array<std::uint32_t, 16> text_colours(const pc::vga::Adapter& vga);

// A colour as the terminal reported it, rgb:r/g/b with each component of
// 1 to 4 hex digits, kept so that it is given back in the same form and
// precision: a 16-bit entry (rgb:8a89/e2e2/3434) written back as 8 bits
// (rgb:8a/e2/34) would end as rgb:8a8a/e2e2/3434.
struct ReportedColour {
    std::uint32_t rgb = 0;  // scaled to 8 bits a component, 0xRRGGBB
    std::array<std::uint16_t, 3> value{};
    std::array<std::uint8_t, 3> digits{2, 2, 2};
    bool operator==(const ReportedColour&) const = default;
};

// The terminal's own colours of its entries 0-15 as it answered them;
// nullopt where it did not.
using TerminalColours = std::array<std::optional<ReportedColour>, 16>;

// What puts the terminal's palette back as it was before the program:
// entries 0 to `entries` - 1 where that is done entry by entry.
std::string palette_reset(PaletteForm form, const TerminalColours& before = {}, int entries = 16);

// The question whether the terminal sets its palette, in xterm's form:
// its entries 0-15 asked (what to give back on leaving), then entry 0 set
// to kPaletteTestColour and asked back. Some terminals answer with their
// own colours and set nothing (konsole); tmux answers only for entries set.
// The answers are OSC 4 strings with rgb:, in the order asked.
inline constexpr char kPaletteQuestion[] =
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\"
    "\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\"
    "\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
    "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
    "\x1b]4;0;rgb:01/02/03\x1b\\\x1b]4;0;?\x1b\\";
// Near black, as text colour 0 is at the start, and no terminal's own.
inline constexpr std::uint32_t kPaletteTestColour = 0x010203;

// One answer: OSC 4 ; n ; rgb:r/g/b, each component of 1 to 4 hex digits,
// ended by ST, BEL or a bare ESC (rxvt-unicode), or without the index as
// tmux 3.3 answers.
struct PaletteAnswer {
    int entry;           // -1: not given
    std::uint32_t rgb;   // 0xRRGGBB
    ReportedColour reported;
};
std::optional<PaletteAnswer> palette_answer(const std::string& reply);

inline constexpr char kBackgroundQuestion[] = "\x1b]11;?\x1b\\";
// The default background while the program runs, set in the write that
// asks the question: black to the eye, and no terminal's own. A terminal
// that answers only once it has read the whole write (alacritty) answers
// with this: that answer tells nothing of its own colour.
inline constexpr std::uint32_t kRunningBackground = 0x000001;
// The answer: OSC 11 ; rgb:r/g/b, in the forms palette_answer() reads.
std::optional<ReportedColour> background_answer(const std::string& reply);
// What sets the default background to rgb (0xRRGGBB), with xterm's NUL.
std::string background_set(std::uint32_t rgb);
// What gives the default background back: as reported, or where the
// terminal did not say, its own default (OSC 111).
std::string background_reset(const std::optional<ReportedColour>& before);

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
