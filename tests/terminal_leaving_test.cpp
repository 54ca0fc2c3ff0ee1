// What mrvgen leaves in the terminal by each way out, on a pseudo-terminal
// as a user's shell gives it one: the cursor drawn as the VGA draws it while
// the program runs and the shape the terminal said it had back afterwards
// (left alone where it did not say), and with
// --colors palette the line on standard error where the mode was not used.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <csignal>
#include <string>
#include <vector>

#include "terminal/draw/palette.h"
#include "tests/support/palette_answers.h"
#include "tests/support/pseudo_terminal.h"

namespace {

constexpr char kUnderline[] = "\x1b[3 q";  // DECSCUSR: blinking underline
constexpr char kOwnShape[] = "\x1b[2 q";   // DECSCUSR: a steady block, the terminal's own
constexpr char kShapeQuestion[] = "\x1bP$q q\x1b\\";     // DECRQSS for DECSCUSR
constexpr char kShapeAnswer[] = "\x1bP1$r2 q\x1b\\";     // as xterm answers it

// mrvgen on a pseudo-terminal of 80 x 25, its standard error on a pipe.
struct PtyProgram : testing_support::PtyProgram {
    explicit PtyProgram(const std::vector<std::string>& args)
        : testing_support::PtyProgram({.args = args, .env = {"TERM=xterm-256color", "COLORTERM"}}, Errors::apart) {}
};

// ---- the cursor -----------------------------------------------------------------

struct Way {
    const char* name;
    int sig;  // 0: through the menu's last item
    bool stop_first = false;  // SIGTSTP before: given back, then taken again
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class CursorShape : public testing::TestWithParam<Way> {};

TEST_P(CursorShape, UnderlineWhileRunningTheTerminalsOwnAfterEveryWayOut) {
    const Way& way = GetParam();
    PtyProgram program({});
    ASSERT_TRUE(program.read_until(kShapeQuestion, 10000));
    program.type(kShapeAnswer);
    ASSERT_TRUE(program.read_until("programmer", 10000));
    program.read_for(800);  // the menu's fade in
    EXPECT_NE(program.output().find(kUnderline), std::string::npos) << "set once the terminal told its shape";
    if (way.stop_first) {
        // A process group no shell could continue is not stopped: the
        // terminal is given back and taken again at once.
        const std::size_t before = program.output().size();
        program.signal(SIGTSTP);
        ASSERT_TRUE(program.read_until(kUnderline, 5000, before));
        const std::size_t back = program.output().find(kOwnShape, before);
        ASSERT_NE(back, std::string::npos) << "given back on the stop";
        EXPECT_LT(back, program.output().find(kUnderline, before));
    }
    if (way.sig == 0) {
        program.type("\x1b[A\r");
        ASSERT_TRUE(program.read_until("press any key", 10000));
        program.type("x");
    } else {
        program.signal(way.sig);
    }
    program.finish();
    const std::string& out = program.output();
    const std::size_t own = out.rfind(kOwnShape);
    ASSERT_NE(own, std::string::npos);
    EXPECT_GT(own, out.rfind(kUnderline));
    EXPECT_GT(out.rfind("\x1b[?1049l"), own) << "in the leave sequence";
}

// A terminal that does not say its cursor's shape keeps it as it is: the
// program neither sets nor resets it.
TEST(CursorShapeUntold, IsLeftAlone) {
    PtyProgram program({});
    ASSERT_TRUE(program.read_until("programmer", 10000));
    program.read_for(300);
    program.type("\x1b[A\r");
    ASSERT_TRUE(program.read_until("press any key", 10000));
    program.type("x");
    program.finish();
    const std::string& out = program.output();
    EXPECT_NE(out.find(kShapeQuestion), std::string::npos);
    // DECSCUSR: CSI Ps SP q.
    for (std::size_t at = 0; (at = out.find(" q", at)) != std::string::npos; ++at)
        EXPECT_FALSE(at >= 3 && out.compare(at - 3, 2, "\x1b[") == 0 && std::isdigit(static_cast<unsigned char>(out[at - 1])))
            << "DECSCUSR sent: " << testing::PrintToString(out.substr(at - 3, 5));
}

INSTANTIATE_TEST_SUITE_P(Ends, CursorShape,
                         testing::Values(Way{"quit", 0}, Way{"TERM", SIGTERM}, Way{"HUP", SIGHUP},
                                         Way{"SEGV", SIGSEGV}, Way{"ABRT", SIGABRT},
                                         Way{"TSTP_then_TERM", SIGTERM, true}),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// ---- the palette mode's fallback ------------------------------------------------

TEST(PaletteFallback, SaysSoOnStandardErrorAtTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool answer;  // the terminal answers as xterm does
        std::string errors;
    } cases[] = {
        {"unanswered", {"--colors", "palette"}, false,
         "mrvgen: this terminal did not set its palette as asked; the colours were shown in 256 colours\n"},
        {"used", {"--colors", "palette"}, true, ""},
        {"not_asked_for", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram program(c.args);
        if (c.answer) {
            ASSERT_TRUE(program.read_until("\x1b]4;0;?", 10000));
            program.type(testing_support::palette_answers(term::kPaletteTestColour) +
                         "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
        }
        ASSERT_TRUE(program.read_until("programmer", 10000));
        program.signal(SIGTERM);
        const int status = program.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
        EXPECT_EQ(program.errors(), c.errors);
    }
}

}  // namespace
