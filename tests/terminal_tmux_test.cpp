// mrvgen end to end in a real terminal, tmux: through the menu to the end,
// the ends that signals bring, stops, resizes, and each time the terminal
// given back as it was. Skipped where tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/live_terminals.h"
#include "tests/test_support.h"

namespace {

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The foreground colour of each cell in capture-pane -e output: "" for the
// terminal's default, else the SGR parameters after 38 ("5;231").
std::vector<std::vector<std::string>> foregrounds(const std::string& captured) {
    std::vector<std::vector<std::string>> rows(1);
    std::string fg;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            rows.emplace_back();
        } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            const std::size_t end = captured.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
            if (end == std::string::npos) break;
            if (captured[end] == 'm') {
                std::vector<std::string> p;
                std::istringstream in(captured.substr(i + 2, end - i - 2));
                for (std::string v; std::getline(in, v, ';');) p.push_back(v);
                if (p.empty()) fg.clear();
                for (std::size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == "0" || p[k].empty() || p[k] == "39") fg.clear();
                    else if ((p[k] == "38" || p[k] == "48") && k + 1 < p.size()) {
                        const std::size_t n = p[k + 1] == "5" ? 2 : 4;
                        std::string colour;
                        for (std::size_t j = k + 1; j <= k + n && j < p.size(); ++j)
                            colour += (j > k + 1 ? ";" : "") + p[j];
                        if (p[k] == "38") fg = colour;
                        k += n;
                    }
                }
            }
            i = end;
        } else if ((c & 0xC0) != 0x80) {
            rows.back().push_back(fg);
        }
    }
    return rows;
}

// How the pane's script runs mrvgen: as a plain command, or as a job under
// job control (so that a stop stops it, and fg continues it).
enum class Shell { plain, job_control };

// What tmux's palette holds, asked of it by the pane's script: tmux answers
// OSC 4 questions only for entries set and not reset since. Entry 4 (the
// adapter's blue, text colour 1) is set before mrvgen starts, so an answer
// means the palette was not reset. The answers, raw, go to the file.
std::string ask_palette(const std::string& file) {
    return "saved=$(stty -g); stty raw -echo min 0 time 5\n"
           "printf '\\033]4;4;?\\033\\\\\\033]4;0;?\\033\\\\'; cat > " + file + "\n"
           "stty \"$saved\"\n";
}

// One detached tmux server running mrvgen in its only pane. The pane's
// script keeps the terminal's modes from before and after, and the exit
// status, in files.
class TmuxRun {
public:
    // palette: mrvgen runs with --colors palette, and the palette is asked
    // back after each stop and after the end (files palette.stopped,
    // palette.after).
    explicit TmuxRun(Shell shell = Shell::plain, int columns = 80, int rows = 25, bool palette = false) {
        static int count = 0;
        socket_ = "mrvtest-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        std::ofstream script(dir_.file("run.sh"));
        script << "cd '" << dir_.path() << "'\n"
               << "ulimit -c 0\n"
               << "stty -a > stty.before\n";
        if (shell == Shell::job_control) script << "set -m\n";
        if (palette) script << "printf '\\033]4;4;rgb:12/34/56\\033\\\\'\n";
        script << "sh -c 'echo $$ > pid; exec env -u COLORTERM TERM=xterm-256color " << MRVGEN_PATH
               << (palette ? " --colors palette" : "") << "'\n"
               << "status=$?\n";
        // Stopped (128 + SIGTSTP): wait for the word to continue in the
        // foreground, as a user's fg does.
        if (shell == Shell::job_control)
            script << "while [ $status = 148 ]; do\n"
                   << (palette ? ask_palette("palette.stopped") : "")
                   << "  until [ -e continue ]; do sleep 0.05; done\n"
                   << "  rm continue; fg >/dev/null; status=$?\n"
                   << "done\n";
        script << "stty -a > stty.after\n";
        if (palette) script << ask_palette("palette.after");
        script << "echo $status > status\n"
               << "exec sleep 600\n";
        script.close();
        tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " 'sh " +
             dir_.file("run.sh") + "'");
        socket_path_ = format("#{socket_path}");
    }
    ~TmuxRun() {
        tmux("kill-server");
        // tmux leaves the socket file behind.
        if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    }
    TmuxRun(const TmuxRun&) = delete;
    TmuxRun& operator=(const TmuxRun&) = delete;

    std::string tmux(const std::string& args) const {
        const std::string command = "env -u TMUX tmux -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            ::pclose(p);
        }
        return out;
    }
    std::vector<std::string> screen(bool colours = false) const {
        std::istringstream in(tmux(std::string("capture-pane -p") + (colours ? " -e" : "")));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        return rows;
    }
    std::string row(int y, bool colours = false) const {
        const auto rows = screen(colours);
        return y < static_cast<int>(rows.size()) ? rows[y] : "";
    }
    std::string format(const std::string& f) const {
        std::string out = tmux("display-message -p '" + f + "'");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void keys(const std::string& k) const { tmux("send-keys " + k); }
    void resize(int columns, int rows) const {
        tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    void signal(int sig) const {
        const std::string pid = testing_support::read_file(dir_.file("pid")).value_or("");
        if (!pid.empty())
            if (const int running = testing_support::process_in(std::stoi(pid), dir_.path())) ::kill(running, sig);
    }
    std::optional<int> status() const {
        const auto text = testing_support::read_file(dir_.file("status"));
        if (!text || text->empty()) return std::nullopt;
        return std::stoi(*text);
    }
    std::string file(const std::string& name) const {
        return testing_support::read_file(dir_.file(name)).value_or("");
    }
    std::string file_path(const std::string& name) const { return dir_.file(name); }

    // Polls until done() holds; false if it never does.
    static bool wait_for(const std::function<bool()>& done, int seconds = 20) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The menu has faded in: its items are white (231 of the 256).
    bool menu_shown() const {
        const auto [x, y] = programmer();
        if (y < 0) return false;
        const auto colours = foregrounds(tmux("capture-pane -p -e"));
        return y < static_cast<int>(colours.size()) && x < static_cast<int>(colours[y].size()) &&
               colours[y][x] == "5;231";
    }
    // In the palette mode: the menu's items in bright white (SGR 97, the
    // terminal's entry 15).
    bool menu_shown_in_palette() const {
        const auto [x, y] = programmer();
        if (y < 0 || x >= live::Shown::kColumns || y >= live::Shown::kRows) return false;
        const std::vector<live::Cell> cells = live::parse_capture(tmux("capture-pane -p -e -N"));
        return cells[y * live::Shown::kColumns + x].fg == live::Colour{live::Colour::indexed, 15};
    }
    void continue_in_foreground() const { std::ofstream(dir_.file("continue")) << ""; }
    // Where "programmer" stands, as column and row; -1 when not shown.
    std::pair<int, int> programmer() const {
        const auto rows = screen();
        for (int y = 0; y < static_cast<int>(rows.size()); ++y)
            if (const auto x = rows[y].find("programmer"); x != std::string::npos)
                return {static_cast<int>(x), y};
        return {-1, -1};
    }

    void expect_given_back() const {
        EXPECT_EQ(format("#{alternate_on}"), "0");
        EXPECT_EQ(format("#{cursor_flag}"), "1");
        EXPECT_EQ(file("stty.after"), file("stty.before"));
    }

private:
    testing_support::TempDir dir_;
    std::string socket_;
    std::string socket_path_;
};

#define REQUIRE_TMUX() \
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed"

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
