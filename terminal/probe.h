// Questions put to the terminal once, at the start, and what its replies
// tell. Nothing waits for them: the host goes on drawing and takes the
// replies as the key decoder hands them over.
//
// - REP: a blank and "repeat it twice" at row 3, then a cursor position
//   report (CPR): column 4 if the terminal repeated. (Row 3, as row 1 would
//   make the report ESC[1;2R, which is Shift+F3.)
// - 24-bit colour, when the environment cannot tell: set an RGB colour and
//   ask the SGR state back (DECRQSS); a terminal that keeps it has it.
// - Device attributes (DA1) last: every terminal answers it, so once it is
//   in, whatever was not answered never will be.
#pragma once

#include <optional>
#include <string>

namespace term {

struct ProbeAnswers {
    std::optional<bool> repeat;  // REP works
    std::optional<bool> direct;  // 24-bit colour works
    bool finished = false;       // the DA1 reply came; unanswered means no
};

std::string probe_queries(bool ask_direct);

// Takes one reply the key decoder passed on; false when it is none of ours.
bool take_probe_reply(const std::string& reply, ProbeAnswers& answers);

}  // namespace term
