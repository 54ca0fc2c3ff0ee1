#include "terminal/talk/probe.h"

#include <cstdint>
#include <vector>

namespace term {
namespace {

constexpr int kAsciiRow = 3;
constexpr int kOtherRow = 4;
constexpr std::uint8_t kBullet = 0xF9;  // code page 437's bullet, U+2219

// The numbers of a parameter string split at ';' and ':'; empty fields
// are -1.
std::vector<int> parameters(const std::string& text) {
    std::vector<int> out;
    int value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 100000) value = 100000;
        } else if (c == ';' || c == ':') {
            out.push_back(value);
            value = -1;
        } else {
            return {};
        }
    }
    out.push_back(value);
    return out;
}

// Did the terminal keep the foreground RGB 1,2,3? Both 38;2;r;g;b and
// 38:2:[colour space]:r:g:b.
bool kept_probe_colour(const std::vector<int>& p) {
    for (std::size_t i = 0; i + 4 < p.size(); ++i) {
        if (p[i] != 38 || p[i + 1] != 2) continue;
        std::size_t at = i + 2;
        if (p.size() > at + 3 && p[at] == -1) ++at;
        if (at + 2 < p.size() && p[at] == 1 && p[at + 1] == 2 && p[at + 2] == 3) return true;
    }
    return false;
}

// Or as one of 256 (38;5;n), the nearest it has.
bool kept_as_256(const std::vector<int>& p) {
    for (std::size_t i = 0; i + 2 < p.size(); ++i)
        if (p[i] == 38 && p[i + 1] == 5 && p[i + 2] >= 0) return true;
    return false;
}

// The answers to the palette question come in the order asked: entries
// 0-15, then entry 0 again after the test colour was set. A terminal that
// answers only for entries set (tmux) answers that last one alone, or
// after those set before the program; tmux 3.3 without the index: the
// verdict then waits for the device attributes, and is the last answer's.
// One that reads the whole question before it answers (alacritty) gives
// entry 0 as set by then: that colour is no colour to give back.
void take_palette_answer(const PaletteAnswer& answer, ProbeAnswers& answers) {
    if (answer.entry > 15) return;
    if (answer.entry > 0) {
        answers.palette_before[answer.entry] = answer.reported;
        return;
    }
    if (answers.palette) return;  // the verdict is in
    if (answer.entry < 0) {
        answers.unindexed_last = answer.rgb;
        return;
    }
    const int nth = ++answers.entry0_answers;
    if (nth == 1) {
        answers.entry0_first = answer.rgb;
        if (answer.rgb != kPaletteTestColour) answers.palette_before[0] = answer.reported;
    } else if (nth == 2) {
        answers.palette = answer.rgb == kPaletteTestColour;
    }
}

// The device attributes came: what a lone answer for entry 0 was.
void settle_palette(ProbeAnswers& answers) {
    if (answers.palette) return;
    answers.palette = false;
    if (answers.unindexed_last) {
        answers.palette = answers.unindexed_last == kPaletteTestColour;
        return;
    }
    if (answers.entry0_answers != 1) return;
    for (int n = 1; n < 16; ++n)
        if (answers.palette_before[n]) return;  // it answered for entries unset: that was entry 0 before
    answers.palette = answers.entry0_first == kPaletteTestColour;
    answers.palette_before[0].reset();
}

// DECRQSS answers: DCS Ps $ r text ST, Ps 1 for a valid request. Those for
// the cursor's shape (text "n SP q") and the SGR state (text ending in m)
// are told apart by what they hold, or an invalid one (Ps 0) by its place:
// the cursor's question goes first.
void take_setting_answer(const std::string& reply, std::size_t r, ProbeAnswers& answers) {
    const int nth = ++answers.setting_answers;
    const bool valid = reply.compare(2, r - 2, "1") == 0;
    std::string text = reply.substr(r + 2);
    if (text.ends_with("\x1b\\")) text.resize(text.size() - 2);
    else if (!text.empty() && (text.back() == '\x1b' || text.back() == '\x07')) text.pop_back();
    if (valid && text.size() >= 3 && text.ends_with(" q")) {
        const std::vector<int> p = parameters(text.substr(0, text.size() - 2));
        if (p.size() == 1 && p[0] >= 0 && p[0] <= 6) answers.cursor_shape = p[0];
        answers.cursor_answered = true;
        return;
    }
    if (!valid && nth == 1 && answers.cursor_asked) {
        answers.cursor_answered = true;
        return;
    }
    if (!valid || text.empty() || text.back() != 'm') {
        answers.direct = false;
        return;
    }
    const std::vector<int> p = parameters(text.substr(0, text.size() - 1));
    answers.direct = kept_probe_colour(p);
    answers.keeps_256 = kept_as_256(p);
}

}  // namespace

std::string probe_queries(bool ask_direct, OutputCharset charset, bool ask_palette, bool ask_background,
                          bool ask_cursor) {
    const Glyph& bullet = glyph_table(charset)[kBullet];
    // First, as it shows nothing: the host sets the colour right after it.
    std::string q = ask_background ? kBackgroundQuestion : "";
    q += "\x1b[" + std::to_string(kAsciiRow) + "H \x1b[2b\x1b[6n";
    q += "\x1b[" + std::to_string(kOtherRow) + "H";
    q.append(bullet.bytes, bullet.size);
    q += "\x1b[2b\x1b[6n";
    if (ask_cursor) q += kCursorShapeQuestion;
    if (ask_direct) q += "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
    if (ask_palette) q += kPaletteQuestion;
    q += "\x1b[c";
    return q;
}

bool take_probe_reply(const std::string& reply, ProbeAnswers& answers) {
    if (reply.size() < 3) return false;
    const char final = reply.back();
    if (reply.compare(0, 3, "\x1b[?") == 0 && final == 'c') {
        answers.finished = true;
        if (!answers.repeat_ascii) answers.repeat_ascii = false;
        if (!answers.repeat_other) answers.repeat_other = false;
        if (!answers.direct) answers.direct = false;
        settle_palette(answers);
        return true;
    }
    if (const std::optional<ReportedColour> background = background_answer(reply)) {
        if (!answers.finished && background->rgb != kRunningBackground) answers.background = background;
        return true;
    }
    if (const std::optional<PaletteAnswer> answer = palette_answer(reply)) {
        if (!answers.finished) take_palette_answer(*answer, answers);
        return true;
    }
    if (reply.compare(0, 2, "\x1b[") == 0 && final == 'R') {
        const std::vector<int> p = parameters(reply.substr(2, reply.size() - 3));
        if (p.size() != 2 || (p[0] != kAsciiRow && p[0] != kOtherRow)) return false;
        (p[0] == kAsciiRow ? answers.repeat_ascii : answers.repeat_other) = p[1] == 4;
        return true;
    }
    if (reply.compare(0, 2, "\x1bP") == 0) {
        const std::size_t r = reply.find("$r");
        if (r == std::string::npos) return false;
        if (!answers.finished) take_setting_answer(reply, r, answers);
        return true;
    }
    return false;
}

}  // namespace term
