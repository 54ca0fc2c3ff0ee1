// mrvgen end to end in a real terminal, tmux: through the menu to the end,
// the ends that signals bring, stops, resizes, and each time the terminal
// given back as it was. Skipped where tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/live_terminals.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace {

// How the pane's script runs mrvgen: as a plain command, or as a job under
// job control (so that a stop stops it, and fg continues it).
enum class Shell { plain, job_control };

// What tmux's palette holds, asked of it by the pane's script: tmux answers
// OSC 4 questions only for entries set and not reset since. Entry 4 (the
// adapter's blue, text colour 1) is set before mrvgen starts, so an answer
// means the palette was not reset. The answers, raw, go to the file.
std::string ask_palette(const std::string& file) {
    return "saved=$(stty -g); stty raw -echo min 0 time 5\n"
           "printf '\\033]4;4;?\\033\\\\\\033]4;0;?\\033\\\\'; cat > " + testing_support::shell_quoted(file) + "\n"
           "stty \"$saved\"\n";
}

// mrvgen in a tmux pane (tests/support/tmux_pane.h), in the run's own
// folder, which also holds the pane's files.
class TmuxRun {
public:
    // palette: mrvgen runs with --colors palette, and the palette is asked
    // back after each stop and after the end (files palette.stopped,
    // palette.after).
    explicit TmuxRun(Shell shell = Shell::plain, int columns = 80, int rows = 25, bool palette = false)
        : pane_(dir_.path(),
                {.folder = dir_.path(),
                 .before = palette ? "printf '\\033]4;4;rgb:12/34/56\\033\\\\'\n" : "",
                 .program = tmux_pane::recording_pid(tmux_pane::pid_file(dir_.path()),
                                                     std::string("env -u COLORTERM TERM=xterm-256color ") + MRVGEN_PATH +
                                                         (palette ? " --colors palette" : "")),
                 .job_control = shell == Shell::job_control,
                 .while_stopped = palette ? ask_palette(dir_.file("palette.stopped")) : "",
                 .after = palette ? ask_palette(dir_.file("palette.after")) : ""},
                columns, rows) {}

    std::vector<std::string> screen(bool colours = false) const {
        std::istringstream in(pane_.capture(colours ? "-e" : ""));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        return rows;
    }
    std::string row(int y, bool colours = false) const {
        const auto rows = screen(colours);
        return y < static_cast<int>(rows.size()) ? rows[y] : "";
    }
    std::string format(const std::string& f) const { return pane_.format(f); }
    void keys(const std::string& k) const { pane_.keys(k); }
    void resize(int columns, int rows) const { pane_.resize(columns, rows); }
    void signal(int sig) const {
        if (const pid_t running = pane_.program()) ::kill(running, sig);
    }
    std::optional<int> status() const { return pane_.status(); }
    std::string file(const std::string& name) const { return pane_.file(name); }
    std::string file_path(const std::string& name) const { return dir_.file(name); }

    static bool wait_for(const std::function<bool()>& done, int seconds = 20) {
        return tmux_pane::wait_for(done, seconds);
    }

    // The menu has faded in: its items are white (231 of the 256).
    bool menu_shown() const { return programmer_shown_in({live::Colour::indexed, 231}); }
    // In the palette mode: the menu's items in bright white (SGR 97, the
    // terminal's entry 15).
    bool menu_shown_in_palette() const { return programmer_shown_in({live::Colour::indexed, 15}); }
    void continue_in_foreground() const { pane_.continue_in_foreground(); }
    // Where "programmer" stands, as column and row; -1 when not shown.
    std::pair<int, int> programmer() const {
        const auto rows = screen();
        for (int y = 0; y < static_cast<int>(rows.size()); ++y)
            if (const auto x = rows[y].find("programmer"); x != std::string::npos)
                return {static_cast<int>(x), y};
        return {-1, -1};
    }

    void expect_given_back() const { pane_.expect_given_back(); }

private:
    bool programmer_shown_in(const live::Colour& colour) const {
        const auto [x, y] = programmer();
        if (y < 0 || x >= live::Shown::kColumns || y >= live::Shown::kRows) return false;
        const std::vector<live::Cell> cells = live::parse_capture(pane_.capture("-e -N"));
        return cells[y * live::Shown::kColumns + x].fg == colour;
    }

    testing_support::TempDir dir_;
    tmux_pane::Pane pane_;
};

TEST(TerminalTmux, QuittingFromTheMenuEndsWithZeroAndGivesTheTerminalBack) {
    REQUIRE_TMUX();
    TmuxRun run;
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    EXPECT_EQ(run.format("#{alternate_on} #{cursor_flag}"), "1 0");
    run.keys("Up");
    run.keys("Enter");
    ASSERT_TRUE(TmuxRun::wait_for([&] {
        for (const auto& line : run.screen())
            if (line.find("...press any key to continue...") != std::string::npos) return true;
        return false;
    }));
    run.keys("x");
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 0);
    run.expect_given_back();
}

TEST(TerminalTmux, AFormTypedInTheTerminalIsSaved) {
    REQUIRE_TMUX();
    TmuxRun run;
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    // The artist form; everything typed while it fades in is kept.
    run.keys("Down Down Enter");
    run.keys("-l 'abc'");
    run.keys("Enter Enter BSpace Enter");
    run.keys("-l '1234567890'");
    run.keys("-l 'me@example.org'");
    run.keys("Enter y Y n Enter");
    run.keys("-l 'caf\u00e9'");
    run.keys("Enter Enter Enter");
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.file("mrv_art.app").size() == 417; }));
    const std::string record = run.file("mrv_art.app");
    EXPECT_EQ(record.substr(0, 4), std::string("abc\0", 4));
    EXPECT_EQ(record[20], '\0');
    EXPECT_EQ(record.substr(60, 14), "[123] 456 7890");
    EXPECT_EQ(record.substr(74, 15), std::string("me@example.org\0", 15));
    EXPECT_EQ(record.substr(154, 3), "101");  // ansi yes, svga no, ascii yes
    EXPECT_EQ(record.substr(177, 5), std::string("caf\x82\0", 5));  // typed as UTF-8
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    run.keys("Up Enter x");
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 0);
    run.expect_given_back();
}

TEST(TerminalTmux, CtrlCAtTheMenuDoesNothing) {
    REQUIRE_TMUX();
    TmuxRun run;
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    run.keys("C-c");
    run.keys("Down");
    // The bar moved to the next item: the program took Ctrl-C as a key and
    // went on.
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.row(9, true).find("48;5;34m") != std::string::npos; }));
    EXPECT_FALSE(run.status().has_value());
    run.keys("Up Up Enter");
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.row(19).find("press any key") != std::string::npos; }));
    run.keys("x");
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 0);
}

class EndingSignalInTmux : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(EndingSignalInTmux, AtTheMenuEndsTheProgramAndGivesTheTerminalBack) {
    REQUIRE_TMUX();
    const auto [sig, status] = GetParam();
    TmuxRun run;
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    run.signal(sig);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), status);
    run.expect_given_back();
}

// SIGTERM ends with 128 + 15 as the program's own status; SIGSEGV is a
// crash the process dies of, after the terminal is given back.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalInTmux,
                         testing::Values(std::pair{SIGTERM, 143}, std::pair{SIGSEGV, 128 + SIGSEGV}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::string(sigabbrev_np(info.param.first));
                         });

TEST(TerminalTmux, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
    REQUIRE_TMUX();
    TmuxRun run(Shell::job_control);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    run.signal(SIGTSTP);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.format("#{alternate_on} #{cursor_flag}") == "0 1"; }));
    EXPECT_FALSE(run.status().has_value());
    run.continue_in_foreground();
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.format("#{alternate_on}") == "1" && run.menu_shown(); }));
    run.signal(SIGTERM);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 143);
    run.expect_given_back();
}

TEST(TerminalTmux, AResizeRedrawsCentredAndTooSmallAWindowSaysWhatItNeeds) {
    REQUIRE_TMUX();
    TmuxRun run;
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    EXPECT_EQ(run.programmer(), std::pair(34, 9));

    run.resize(100, 31);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.programmer() == std::pair(44, 12); }));

    run.resize(60, 20);
    ASSERT_TRUE(TmuxRun::wait_for([&] {
        std::string all;
        for (const auto& line : run.screen()) all += line + " ";
        return all.find("80 x 25") != std::string::npos;
    }));

    run.resize(80, 25);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.programmer() == std::pair(34, 9); }));
    run.signal(SIGTERM);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
}

TEST(TerminalTmux, KeysTypedWhileTooSmallWaitUntilTheScreenShowsAgain) {
    REQUIRE_TMUX();
    TmuxRun run;
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    run.resize(60, 20);
    const auto notice_shown = [&] {
        std::string all;
        for (const auto& line : run.screen()) all += line + " ";
        return all.find("80 x 25") != std::string::npos;
    };
    ASSERT_TRUE(TmuxRun::wait_for(notice_shown));

    // A whole artist's application, typed while the notice shows.
    run.keys("Down Down Enter");
    run.keys("-l 'abc'");
    run.keys("Enter Enter Enter");
    run.keys("-l '1234567890'");
    run.keys("-l 'me@example.org'");
    run.keys("Enter y n y Enter");
    run.keys("-l 'hi'");
    run.keys("Enter Enter Enter");
    // Acted on, they would save it within a second or two (the fades in and
    // out); held, nothing happens while the program cannot be seen.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(testing_support::read_file(run.file_path("mrv_art.app")).has_value());
    EXPECT_TRUE(notice_shown());

    // Shown again, the program takes every key in the order typed.
    run.resize(80, 25);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.file("mrv_art.app").size() == 417; }));
    const std::string record = run.file("mrv_art.app");
    EXPECT_EQ(record.substr(0, 4), std::string("abc\0", 4));
    EXPECT_EQ(record.substr(60, 14), "[123] 456 7890");
    EXPECT_EQ(record.substr(74, 15), std::string("me@example.org\0", 15));
    EXPECT_EQ(record.substr(154, 3), "110");  // ansi yes, svga yes, ascii no
    EXPECT_EQ(record.substr(177, 3), std::string("hi\0", 3));
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown(); }));
    run.keys("Up Enter x");
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 0);
    run.expect_given_back();
}

}  // namespace

// ---- the palette given back -------------------------------------------------

// How a run in the palette mode ends: the quit entry, or a signal from
// outside (0: none).
struct PaletteEnd {
    const char* name;
    int sig;
    int status;
};

void PrintTo(const PaletteEnd& end, std::ostream* os) { *os << end.name; }

class PaletteGivenBack : public testing::TestWithParam<PaletteEnd> {};

TEST_P(PaletteGivenBack, WhateverWayTheProgramEnds) {
    REQUIRE_TMUX();
    const PaletteEnd& end = GetParam();
    TmuxRun run(Shell::plain, 80, 25, true);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown_in_palette(); }));
    if (end.sig == 0) {
        run.keys("Up");
        run.keys("Enter");
        ASSERT_TRUE(TmuxRun::wait_for([&] {
            for (const auto& line : run.screen())
                if (line.find("...press any key to continue...") != std::string::npos) return true;
            return false;
        }));
        run.keys("x");
    } else {
        run.signal(end.sig);
    }
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), end.status);
    run.expect_given_back();
    EXPECT_EQ(run.file("palette.after"), "") << "tmux still holds palette entries the program set";
}

INSTANTIATE_TEST_SUITE_P(Ends, PaletteGivenBack,
                         testing::Values(PaletteEnd{"quit", 0, 0}, PaletteEnd{"TERM", SIGTERM, 143},
                                         PaletteEnd{"HUP", SIGHUP, 129}, PaletteEnd{"INT", SIGINT, 130},
                                         PaletteEnd{"QUIT", SIGQUIT, 131},
                                         PaletteEnd{"SEGV", SIGSEGV, 128 + SIGSEGV},
                                         PaletteEnd{"ABRT", SIGABRT, 128 + SIGABRT}),
                         [](const testing::TestParamInfo<PaletteEnd>& info) { return std::string(info.param.name); });

TEST(PaletteGivenBack, WhileStoppedAndAtTheEndAfterContinuing) {
    REQUIRE_TMUX();
    TmuxRun run(Shell::job_control, 80, 25, true);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown_in_palette(); }));
    run.signal(SIGTSTP);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.format("#{alternate_on} #{cursor_flag}") == "0 1"; }));
    // The question takes half a second to go unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(run.file("palette.stopped"), "") << "the palette kept while stopped";
    run.continue_in_foreground();
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.format("#{alternate_on}") == "1" && run.menu_shown_in_palette(); }));
    run.signal(SIGTERM);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), 143);
    EXPECT_EQ(run.file("palette.after"), "");
}

// A control for the question itself: without the program's reset, tmux
// answers it.
TEST(PaletteGivenBack, TheQuestionSeesAnEntryLeftSet) {
    REQUIRE_TMUX();
    TmuxRun run(Shell::plain, 80, 25, true);
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.menu_shown_in_palette(); }));
    run.signal(SIGKILL);  // what no program can give anything back from
    ASSERT_TRUE(TmuxRun::wait_for([&] { return run.status().has_value(); }));
    EXPECT_NE(run.file("palette.after").find("rgb:"), std::string::npos);
}
