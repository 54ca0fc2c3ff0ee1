// Questions put to the terminal once, at the start, and what its replies
// tell. Nothing waits for them: the host goes on drawing and takes the
// replies as the key decoder hands them over.
//
// - REP, for each kind of character: a blank and "repeat it twice" at
//   row 3, then a cursor position report (CPR): column 4 if the terminal
//   repeated; the same with a non-ASCII glyph (the bullet) at row 4. Some
//   terminals (tmux before 3.5) repeat only ASCII. (Rows 3 and 4, as row 1
//   would make the report ESC[1;2R, which is Shift+F3.)
// - 24-bit colour, when the environment cannot tell: set an RGB colour and
//   ask the SGR state back (DECRQSS); a terminal that keeps it has it. One
//   that answers with the nearest of its 256 (38;5;n) has those 256 at
//   least: mlterm, whose 24-bit colours drift once the fades have used
//   many (text of 85,85,85 shown as 88,88,88).
// - The palette, when asked for (--colors palette): the question of
//   terminal/draw/palette.h. The mode is used where the test colour set comes
//   back: a terminal that does not know the strings ignores them, konsole
//   answers with its own colours. The other answers are the colours to
//   give back.
// - The default background (OSC 11 ; ? ST), where it is asked about:
//   first, as it shows nothing, so that the colour can be set before the
//   alternate screen is entered.
// - The cursor's shape (DECRQSS for DECSCUSR), where it is asked about:
//   what to give back. Asked before the SGR state, so that an invalid
//   answer (DCS 0 $ r) is known by its place.
// - Device attributes (DA1) last: every terminal answers it, so once it is
//   in, whatever was not answered never will be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/draw/glyphs.h"
#include "terminal/draw/palette.h"

namespace term {

struct ProbeAnswers {
    std::optional<bool> repeat_ascii;  // REP repeats an ASCII character
    std::optional<bool> repeat_other;  // REP repeats any other character
    std::optional<bool> direct;  // 24-bit colour works
    bool keeps_256 = false;      // it kept the 24-bit colour as one of 256
    std::optional<bool> palette;  // the terminal set its palette as asked
    TerminalColours palette_before{};  // its entries before, as it answered
    int entry0_answers = 0;            // answers for entry 0 so far
    std::optional<std::uint32_t> entry0_first;  // the first of them
    std::optional<std::uint32_t> unindexed_last;  // the last answer without an index
    std::optional<ReportedColour> background;  // its default background
    bool cursor_asked = false;   // the cursor's shape was asked about
    bool cursor_answered = false;
    std::optional<int> cursor_shape;  // its DECSCUSR shape, 0-6, as it answered
    int setting_answers = 0;          // DECRQSS answers so far
    bool finished = false;       // the DA1 reply came; unanswered means no
};

// DECRQSS for DECSCUSR: the cursor's shape.
inline constexpr char kCursorShapeQuestion[] = "\x1bP$q q\x1b\\";

// The glyph of the non-ASCII question is sent in the output's charset.
std::string probe_queries(bool ask_direct, OutputCharset charset = OutputCharset::utf8, bool ask_palette = false,
                          bool ask_background = false, bool ask_cursor = false);

// Takes one reply the key decoder passed on; false when it is none of ours.
bool take_probe_reply(const std::string& reply, ProbeAnswers& answers);

}  // namespace term
