// What the terminal is drawn for: its colours, its charset (and the one it
// types in), its dialect, what it repeats. Plain values, told by the options and the environment
// at the start and by the terminal's answers later (terminal/talk).
#pragma once

namespace term {

enum class ColourDepth {
    ansi16,      // the 16 standard colours; the program runs without a VGA
    indexed256,  // xterm's 256-colour palette, nearest of the fixed 240
    direct,      // 24-bit RGB
    // The 16 standard colours, with the terminal's own palette set to the
    // adapter's text colours: a fade sends palette entries, not cells.
    palette,
};

// Cells are painted in the 16 standard colours (SGR 30-37, 90-97, 40-47,
// 100-107), pens hold text colours 0-15.
constexpr bool sixteen_colours(ColourDepth depth) {
    return depth == ColourDepth::ansi16 || depth == ColourDepth::palette;
}

enum class OutputCharset {
    utf8,   // Unicode, with the glyphs of 01h-1Fh and 7Fh
    cp437,  // the bytes themselves, for terminals that speak code page 437
};

// What the terminal sends, told by the same options and read by
// terminal/keys: how it encodes the characters above ASCII,
enum class InputCharset { utf8, cp437 };

// and how Enter arrives. A terminal of our own sends CR, and LF is Ctrl+Enter.
// Over the network (a board's door, a telnet caller) Enter comes as CR NUL,
// CR LF or LF, as the client and its binary mode have it: each is one Enter,
// and the NUL or LF right after a CR is never a key.
enum class LineEnding { terminal, network };

// What a door's terminal takes beyond the common set.
struct DoorExtras {
    bool hide_cursor = false;      // CSI ? 25 l / h
    bool wrap_off = false;         // CSI ? 7 l / h: the last cell can be written
    bool repeat = false;           // CSI n b
    bool bracketed_paste = false;  // CSI ? 2004 h / l
    bool operator==(const DoorExtras&) const = default;
};

struct Dialect {
    bool door = false;  // the common set and extras; else xterm's sequences
    DoorExtras extras;

    bool hides_cursor() const { return !door || extras.hide_cursor; }
    // Writing the bottom-right cell cannot scroll: autowrap is off.
    bool last_cell_safe() const { return !door || extras.wrap_off; }
    bool operator==(const Dialect&) const = default;
};

struct RenderStyle {
    ColourDepth depth = ColourDepth::direct;
    OutputCharset charset = OutputCharset::utf8;
    // ansi16: bright foregrounds as bold and 30-37, the ANSI-BBS way,
    // instead of 90-97.
    bool bold_brights = false;
    // LF moves straight down: the output is not post-processed (OPOST off).
    bool linefeed_moves = true;
    Dialect dialect;

    // The cursor may be moved by LF, CR and BS as well as by sequences. Not
    // in a door's dialect: what carries a door's output (a board's pseudo-
    // terminal, a telnet client) may turn LF into CR LF or CR into CR LF.
    bool moves_by_controls() const { return !dialect.door; }
    bool moves_by_linefeeds() const { return linefeed_moves && moves_by_controls(); }
};

// Which runs the terminal repeats with REP (CSI n b): tmux before 3.5
// repeats only ASCII characters and ignores REP after any other.
enum class Repeat { none, ascii, any };

}  // namespace term
