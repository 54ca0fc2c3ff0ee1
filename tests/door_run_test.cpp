// Door mode as a bulletin board's caller meets it: the exact bytes mrvgen
// sends over a socket, followed as a BBS terminal takes them. Only the
// common set goes out, plus what the terminal named itself as taking in its
// answer to the one question (CSI c); the bottom-right cell is never written
// while autowrap is on; leaving undoes only what was set. Where CTerm also
// said its palette can be set (capability 3), the fades go through it: OSC 4
// entries, the one question that asks (CSI < 0 c) and OSC 104 on leaving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <optional>
#include <regex>
#include <string>

#include "terminal/talk/dialect.h"
#include "tests/support/door_process.h"
#include "tests/support/test_support.h"

namespace {

using term::DoorExtras;
using testing_support::DoorProcess;
using testing_support::TempDir;

constexpr int kColumns = 80, kRows = 25;

// The door's output followed byte by byte as a BBS terminal takes it. The
// cursor moves as CTerm moves it: a character in the last column takes it
// to the next line at once, so with autowrap on a character in the
// bottom-right cell scrolls the screen.
struct Audit {
    std::string outside;          // the first sequence or control outside what is allowed
    int questions = 0;            // CSI c
    int scrolls = 0;              // lines the screen scrolled
    int last_cell_wrapping = 0;   // characters put in the bottom-right cell with autowrap on
    int last_cell_written = 0;    // ... with it off
    long printed_before_extras = -1;  // characters before the first extra sequence, -1: none came
    int palette_entries = 0;      // OSC 4 entries set
    int palette_resets = 0;       // OSC 104
};

bool sgr_in_common_set(const std::string& params) {
    std::size_t at = 0;
    while (at <= params.size()) {
        std::size_t end = params.find(';', at);
        if (end == std::string::npos) end = params.size();
        const std::string p = params.substr(at, end - at);
        if (!p.empty()) {  // left out: 0
            if (p.find_first_not_of("0123456789") != std::string::npos || p.size() > 3) return false;
            const int n = std::stoi(p);
            if (!(n == 0 || n == 1 || n == 5 || n == 7 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47))) return false;
        }
        at = end + 1;
    }
    return true;
}

// The numbers of "n;m", 0 for those left out.
std::pair<int, int> two_numbers(const std::string& params) {
    const std::size_t semi = params.find(';');
    auto number = [](const std::string& s) { return s.empty() ? 0 : std::stoi(s); };
    if (semi == std::string::npos) return {number(params), 0};
    return {number(params.substr(0, semi)), number(params.substr(semi + 1))};
}

bool digits_only(const std::string& s) { return s.find_first_not_of("0123456789;") == std::string::npos; }

// palette: the terminal said its palette can be set; asked: CTerm was asked
// whether it can.
Audit audit(const std::string& out, const DoorExtras& allowed, bool palette = false, bool asked = false) {
    static const std::regex kEntry("4;[0-9]{1,2};rgb:[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{2}");
    Audit a;
    int row = 0, column = 0;
    bool placed = false;  // a cursor position was given: the door knows where it writes
    bool wrap = true;
    long printed = 0;
    int last_char = -1;
    auto fail = [&](const std::string& what, std::size_t at) {
        if (a.outside.empty()) a.outside = what + " at byte " + std::to_string(at);
    };
    auto print = [&](std::size_t at) {
        if (!placed) fail("a character before any cursor position", at);
        ++printed;
        if (row == kRows - 1 && column == kColumns - 1) ++(wrap ? a.last_cell_wrapping : a.last_cell_written);
        if (column < kColumns - 1) {
            ++column;
        } else if (wrap) {
            column = 0;
            if (++row == kRows) {
                row = kRows - 1;
                ++a.scrolls;
            }
        }
    };
    auto extra = [&] {
        if (a.printed_before_extras < 0) a.printed_before_extras = printed;
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(out[i]);
        if (b == 0x1B && palette && i + 1 < out.size() && out[i + 1] == ']') {
            const std::size_t end = out.find("\x1b\\", i + 2);
            if (end == std::string::npos) {
                fail("an OSC string cut off", i);
                break;
            }
            const std::string body = out.substr(i + 2, end - i - 2);
            if (body == "104") ++a.palette_resets;
            else if (std::regex_match(body, kEntry)) ++a.palette_entries;
            else fail("OSC " + body, i);
            i = end + 1;
            continue;
        }
        if (b == 0x1B) {
            if (i + 1 >= out.size() || out[i + 1] != '[') {
                fail("ESC not followed by [", i);
                break;
            }
            std::size_t end = i + 2;
            while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
            if (end >= out.size()) {
                fail("a sequence cut off", i);
                break;
            }
            const std::string params = out.substr(i + 2, end - i - 2);
            const char final = out[end];
            bool ok = true;
            if (asked && params == "<0" && final == 'c') {
                // CTerm's capabilities, asked once it named itself.
            } else if (!params.empty() && params[0] == '?') {
                const std::string m = params.substr(1) + final;
                if ((m == "25l" || m == "25h") && allowed.hide_cursor) extra();
                else if ((m == "7l" || m == "7h") && allowed.wrap_off) wrap = final == 'h', extra();
                else if ((m == "2004h" || m == "2004l") && allowed.bracketed_paste) extra();
                else ok = false;
            } else if (!digits_only(params)) {
                ok = false;
            } else if (final == 'H' || final == 'f') {
                const auto [r, c] = two_numbers(params);
                row = std::clamp(r, 1, kRows) - 1;
                column = std::clamp(c, 1, kColumns) - 1;
                placed = true;
            } else if (final >= 'A' && final <= 'D' && params.find(';') == std::string::npos) {
                const int n = std::max(1, two_numbers(params).first);
                if (final == 'A') row = std::max(0, row - n);
                if (final == 'B') row = std::min(kRows - 1, row + n);
                if (final == 'C') column = std::min(kColumns - 1, column + n);
                if (final == 'D') column = std::max(0, column - n);
            } else if ((final == 's' || final == 'u') && params.empty()) {
            } else if (final == 'J' && params == "2") {
                row = column = 0;  // ANSI.SYS homes the cursor
            } else if (final == 'K' && (params.empty() || params == "0")) {
            } else if (final == 'm') {
                ok = sgr_in_common_set(params);
            } else if (final == 'n' && params == "6") {
            } else if (final == 'c' && params.empty()) {
                ++a.questions;
            } else if (final == 'b' && allowed.repeat && params.find(';') == std::string::npos && last_char >= 0) {
                extra();
                for (int k = std::max(1, two_numbers(params).first); k > 0; --k) print(i);
            } else {
                ok = false;
            }
            if (!ok) fail("ESC[" + params + final, i);
            i = end;
            continue;
        }
        if (b == '\r') {
            column = 0;
        } else if (b == '\n') {
            if (++row == kRows) {
                row = kRows - 1;
                ++a.scrolls;
            }
        } else if (b == '\b') {
            column = std::max(0, column - 1);
        } else if (b == '\a') {
        } else if (b < 0x20 || b == 0x7F) {
            fail("control " + std::to_string(b), i);
        } else {
            last_char = b;
            print(i);
        }
    }
    return a;
}

// Sequences no door may send unless its terminal named the extra that
// takes them: each with the extra it needs (none: never).
struct Forbidden {
    const char* what;
    const char* pattern;
    bool DoorExtras::*needs;
    bool palette_takes = false;  // allowed where CTerm said its palette can be set
    bool asked_takes = false;    // allowed where CTerm is asked about it
};

const Forbidden kForbidden[] = {
    {"alternate screen", "\x1b\\[\\?1049[hl]", nullptr},
    {"bracketed paste", "\x1b\\[\\?2004[hl]", &DoorExtras::bracketed_paste},
    {"autowrap toggling", "\x1b\\[\\?7[hl]", &DoorExtras::wrap_off},
    {"cursor visibility", "\x1b\\[\\?25[hl]", &DoorExtras::hide_cursor},
    // No BBS terminal is known to take DECSCUSR.
    {"cursor shape", "\x1b\\[[0-9]* q", nullptr},
    {"REP", "\x1b\\[[0-9]*b", &DoorExtras::repeat},
    {"OSC string", "\x1b\\]", nullptr, true},
    {"CTerm's capabilities question", "\x1b\\[<[0-9;]*c", nullptr, false, true},
    {"DCS string (DECRQSS)", "\x1bP", nullptr},
    {"secondary or tertiary device attributes", "\x1b\\[[>=][0-9;]*c", nullptr},
    {"256 or 24-bit colour", "\x1b\\[([0-9;]*;)?[34]8;[25];[0-9;]*m", nullptr},
    {"bright colours 90-97, 100-107", "\x1b\\[([0-9;]*;)?(9[0-7]|10[0-7])(;[0-9;]*)?m", nullptr},
    {"bold or blink off alone (22, 25)", "\x1b\\[([0-9;]*;)?2[25](;[0-9;]*)?m", nullptr},
    {"xterm window operation", "\x1b\\[[0-9;]*t", nullptr},
    {"column position (CHA)", "\x1b\\[[0-9]*G", nullptr},
    {"CAN", "\x18", nullptr},
};

// Down three times to the musician's form, the whole application, then Up
// to the last item and out through the closing screen: as a caller types.
const std::string kWholeApplication =
    "\x1b[B\x1b[B\x1b[B\rhandle\rname\rcity\r5551234567me@example.org\ryyyy\rhi\r\r\r\x1b[A\r ";

const std::string kCterm = "\x1b[=67;84;101;114;109;1;316c";

struct DoorCase {
    const char* name;
    const char* answer;  // to CSI c; null: silence
    int answer_after_ms;
    DoorExtras extras;
    const char* leave;   // the last bytes
    // With the colours left to the door (no --colors): CTerm's answer to
    // CSI < 0 c, and whether it names the palette.
    const char* capabilities = nullptr;
    bool palette = false;
};

void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.name; }

class DoorRun : public testing::TestWithParam<DoorCase> {};

TEST_P(DoorRun, SendsTheCommonSetAndWhatTheTerminalNamedNeverTheLastCell) {
    const DoorCase& c = GetParam();
    TempDir dir;
    DoorProcess door = c.capabilities ? DoorProcess(dir.path(), {"--charset", "cp437"}) : DoorProcess(dir.path());
    ASSERT_TRUE(door.read_until("\x1b[c", 10000));
    EXPECT_EQ(door.output().compare(0, 3, "\x1b[c"), 0);  // the question comes first
    if (c.answer) {
        if (c.answer_after_ms > 0) door.read_for(c.answer_after_ms);
        door.type(c.answer);
    }
    if (c.capabilities) {
        ASSERT_TRUE(door.read_until("\x1b[<0c", 10000));
        door.type(c.capabilities);
    }
    door.type(kWholeApplication);
    EXPECT_EQ(door.finish(30000), 0);
    EXPECT_TRUE(testing_support::read_file(dir.file("mrv_mus.app")).has_value());
    const std::string& out = door.output();

    const Audit a = audit(out, c.extras, c.palette, c.capabilities != nullptr);
    EXPECT_EQ(a.outside, "");
    if (c.palette) {
        // Every fade step of every screen: hundreds of entries, one reset.
        EXPECT_GT(a.palette_entries, 500);
        EXPECT_EQ(a.palette_resets, 1);
    }
    EXPECT_EQ(a.questions, 1);
    EXPECT_EQ(a.scrolls, 0);
    EXPECT_EQ(a.last_cell_wrapping, 0);
    for (const Forbidden& f : kForbidden) {
        if ((f.needs && c.extras.*f.needs) || (f.palette_takes && c.palette) || (f.asked_takes && c.capabilities))
            continue;
        EXPECT_FALSE(std::regex_search(out, std::regex(f.pattern))) << f.what;
    }
    const std::string leave = c.leave;
    ASSERT_GE(out.size(), leave.size());
    EXPECT_EQ(out.substr(out.size() - leave.size()), leave);

    if (c.extras == DoorExtras{}) {
        EXPECT_EQ(a.printed_before_extras, -1);
        return;
    }
    // What was named is used: wrap off, so the bottom-right cell is painted.
    EXPECT_GT(a.last_cell_written, 0);
    if (c.extras.repeat) {
        EXPECT_TRUE(std::regex_search(out, std::regex("\x1b\\[[0-9]+b")));
    }
    // Answered at once: nothing is drawn before the extras are on; answered
    // late, they are switched on when the answer comes.
    if (c.answer_after_ms == 0) {
        EXPECT_EQ(a.printed_before_extras, 0);
    } else {
        EXPECT_GT(a.printed_before_extras, 0);
    }
}

constexpr DoorExtras kNone{};
constexpr DoorExtras kCtermExtras{true, true, true, true};
constexpr DoorExtras kVtExtras{true, true, false, false};

INSTANTIATE_TEST_SUITE_P(
    Terminals, DoorRun,
    testing::Values(
        DoorCase{"silent", nullptr, 0, kNone, "\x1b[0m\x1b[2J\x1b[H"},
        DoorCase{"cterm", kCterm.c_str(), 0, kCtermExtras, "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[2J\x1b[H"},
        DoorCase{"cterm_answering_late", kCterm.c_str(), 1500, kCtermExtras,
                 "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[2J\x1b[H"},
        DoorCase{"vt", "\x1b[?62;22c", 0, kVtExtras, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[2J\x1b[H"},
        DoorCase{"unknown_answer", "\x1b[=1;2c", 0, kNone, "\x1b[0m\x1b[2J\x1b[H"},
        DoorCase{"cterm_palette", kCterm.c_str(), 0, kCtermExtras,
                 "\x1b]104\x1b\\\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[2J\x1b[H", "\x1b[<0;1;2;3;4;6;7c", true},
        // Asked, but no palette named: as with --colors 16, no string sent.
        DoorCase{"cterm_without_palette", kCterm.c_str(), 0, kCtermExtras,
                 "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[2J\x1b[H", "\x1b[<0;1;2;4c", false}),
    [](const testing::TestParamInfo<DoorCase>& info) { return std::string(info.param.name); });

TEST(DoorRun, ACrashUndoesWhatTheTerminalsAnswerSwitchedOn) {
    TempDir dir;
    DoorProcess door(dir.path());
    ASSERT_TRUE(door.read_until("\x1b[c", 10000));
    door.type(kCterm);
    ASSERT_TRUE(door.read_until("\x1b[?7l", 10000));
    door.read_for(200);
    door.signal(SIGSEGV);
    door.finish(10000);
    const std::string leave = "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[2J\x1b[H";
    const std::string& out = door.output();
    ASSERT_GE(out.size(), leave.size());
    EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
}

// A caller who types nothing for the idle limit: the door gives the screen
// back as always, then says why on the caller's screen.
TEST(DoorRun, ACallerWhoTypesNothingIsToldTheCallHasEnded) {
    TempDir dir;
    DoorProcess door(dir.path(), {"--door", "--colors", "16", "--idle-limit", "2"});
    ASSERT_TRUE(door.read_until("\x1b[c", 10000));
    EXPECT_EQ(door.finish(15000), 4);
    const std::string notice = "mrvgen: ended after 2 seconds without a key; saved applications are kept\r\n";
    const std::string end = term::door_leave_sequence({}) + notice;
    const std::string& out = door.output();
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

// A door's run of a spool is sandboxed as a terminal's is, from before it
// asks the caller's terminal anything: no new privileges, the allow-list in
// force.
TEST(DoorRun, ADoorRunsInTheSandboxFromItsFirstQuestion) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    DoorProcess door(dir.path(), {"--door", "--colors", "16", "--spool", "spool"});
    ASSERT_TRUE(door.read_until("\x1b[c", 10000));
    const std::string status = testing_support::read_file("/proc/" + std::to_string(door.pid()) + "/status").value_or("");
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
#if MRV_HAVE_SECCOMP
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
#endif
    door.signal(SIGHUP);
    EXPECT_EQ(door.finish(10000), 129);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("spool"))) << "the unused folder is removed";
}

struct Answer {
    const char* label;
    const char* reply;
    const char* name;  // null: no answer to CSI c
};

class DoorAnswer : public testing::TestWithParam<Answer> {};

TEST_P(DoorAnswer, Names) {
    const auto t = term::identify_door_terminal(GetParam().reply);
    if (!GetParam().name) {
        EXPECT_FALSE(t.has_value());
        return;
    }
    ASSERT_TRUE(t.has_value());
    EXPECT_STREQ(t->name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DoorAnswer,
    testing::Values(Answer{"cterm", "\x1b[=67;84;101;114;109;1;316c", "CTerm"},
                    Answer{"cterm_without_revision", "\x1b[=67;84;101;114;109c", "CTerm"},
                    Answer{"not_quite_cterm", "\x1b[=67;84;101;114;108;1c", nullptr},
                    Answer{"vt100", "\x1b[?1;2c", "VT"},
                    Answer{"vt220", "\x1b[?62;22c", "VT"},
                    Answer{"secondary_attributes", "\x1b[>0;95;0c", nullptr},
                    Answer{"cursor_position_report", "\x1b[3;4R", nullptr},
                    Answer{"not_numbers", "\x1b[?6:2c", nullptr}),
    [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.label); });

}  // namespace
