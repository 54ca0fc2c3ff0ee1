// The palette mode on a pseudo-terminal: a fade step that sends palette
// entries and no cell, the mode begun once the terminal is seen to set its
// palette, everything given back on leaving and set again after a stop,
// the default background, and mrvgen itself on the Linux console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "terminal/host.h"
#include "terminal/draw/palette.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "tests/palette_answers.h"
#include "tests/test_support.h"

namespace {

using namespace std::string_literals;
using testing_support::palette_answers;

// ---- on a pseudo-terminal -------------------------------------------------

class Pty {
public:
    Pty() {
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        ::close(master_);
        ::close(slave_);
    }
    int slave() const { return slave_; }
    void type(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the program's side wrote since the last call.
    std::string take() {
        std::string out;
        char buffer[65536];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    int master_ = -1, slave_ = -1;
};

struct Running {
    Running(Pty& pty, const term::HostSettings& settings) : session(pty.slave(), pty.slave()) {
        std::string error;
        if (!session.take(error)) std::abort();
        host = std::make_unique<term::Host>(session, signals, settings);
    }
    term::SignalPipe signals;
    term::Session session;
    std::unique_ptr<term::Host> host;
};

term::HostSettings palette_settings() {
    term::HostSettings s;
    s.style.depth = term::ColourDepth::palette;
    return s;
}

// In 256 colours until the terminal answers what is asked.
term::HostSettings asking(const term::Questions& ask) {
    term::HostSettings s;
    s.style.depth = term::ColourDepth::indexed256;
    s.ask = ask;
    return s;
}

TEST(PaletteHost, AFadeStepSendsPaletteEntriesAndNoCell) {
    Pty pty;
    Running run(pty, palette_settings());
    auto program = testing_support::run_keys("");  // the menu
    run.host->present(program.machine->vga, program.cursor());
    const std::string first = pty.take();
    // The entries first, then the cells: each shows in its colour at once.
    ASSERT_NE(first.find("\x1b]4;"), std::string::npos);
    ASSERT_NE(first.find("programmer"), std::string::npos);
    EXPECT_LT(first.rfind("\x1b]4;"), first.find("programmer"));

    // Every DAC entry of the 16 text colours a little darker, as a fade
    // step makes them.
    auto& vga = program.machine->vga;
    for (int n = 0; n < 16; ++n) {
        const pc::vga::Rgb6 c = vga.colour(n);
        vga.out_byte(0x3C8, vga.attribute.palette[n] & 0x3F);
        for (const std::uint8_t component : {c.r, c.g, c.b}) vga.out_byte(0x3C9, component / 2);
    }
    run.host->present(vga, program.cursor());
    const std::string step = pty.take();
    ASSERT_FALSE(step.empty());
    EXPECT_EQ(step.rfind("\x1b]4;", 0), 0u) << step;
    EXPECT_EQ(step.find("\x1b["), std::string::npos) << "no cell, no cursor move: " << step;
    // xterm shows the new colours only once more output comes: a NUL ends
    // the write.
    EXPECT_EQ(step.back(), '\0');
    EXPECT_LT(step.size(), 150u);

    // Nothing told of the terminal's own colours: each entry reset.
    run.session.give_back();
    const std::string leave = pty.take();
    for (int entry = 0; entry < 16; ++entry)
        EXPECT_NE(leave.find("\x1b]104;" + std::to_string(entry) + "\x1b\\"), std::string::npos) << entry;
}

// The answers as terminals give them (tests/terminal_conversation_test.cpp
// has them whole; here cut to entries 0, 1 and 4, or made up for all 16).
struct Answering {
    const char* name;
    std::string replies;
    bool palette;
    std::vector<std::string> given_back;  // in the leave sequence
};

void PrintTo(const Answering& a, std::ostream* os) { *os << a.name; }

class PaletteQuestionOnAPty : public testing::TestWithParam<Answering> {};

TEST_P(PaletteQuestionOnAPty, TheModeStartsOnceTheSetIsSeenToTakeEffect) {
    const Answering& a = GetParam();
    Pty pty;
    Running run(pty, asking({.palette = true, .background = true}));
    auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    EXPECT_NE(pty.take().find(term::kPaletteQuestion), std::string::npos);
    pty.type(a.replies);
    run.host->wait_ms(50);
    EXPECT_EQ(run.host->depth(), a.palette ? term::ColourDepth::palette : term::ColourDepth::indexed256);
    const std::string redrawn = pty.take();
    EXPECT_EQ(redrawn.find("\x1b]4;") != std::string::npos, a.palette) << redrawn;
    // Entry 0 was set by the question: given back either way; the others
    // where the mode ran.
    run.session.give_back();
    const std::string leave = pty.take();
    for (const std::string& part : a.given_back) EXPECT_NE(leave.find(part), std::string::npos) << part;
    EXPECT_EQ(leave.find("\x1b]4;1;") != std::string::npos, a.palette) << leave;
    EXPECT_EQ(leave.substr(leave.size() - 8), "\x1b[?1049l") << "cut short";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PaletteQuestionOnAPty,
    testing::Values(
        // Every entry and the default background told: all given back, and
        // the leave sequence whole.
        Answering{"all_told",
                  "\x1b]11;rgb:ffff/ffff/ffff\x1b\\" + palette_answers(0x010203) +
                      "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                  true,
                  {"\x1b]4;0;rgb:00/00/00\x1b\\", "\x1b]4;1;rgb:cd/00/00\x1b\\", "\x1b]4;15;rgb:cd/00/00\x1b\\",
                   "\x1b]11;rgb:ff/ff/ff\x1b\\"}},
        // Each answer ended by a bare ESC.
        Answering{"urxvt",
                  "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b]4;4;rgb:0000/0000/cdcd\x1b"
                  "\x1b]4;0;rgb:0101/0202/0303\x1b\x1b[?1;2c",
                  true, {"\x1b]4;0;rgb:00/00/00\x1b\\", "\x1b]4;4;rgb:00/00/cd\x1b\\"}},
        // Its own colours back, the set ignored.
        Answering{"konsole",
                  "\x1b]4;0;rgb:0000/0000/0000\x07\x1b]4;1;rgb:b2b2/1818/1818\x07\x1b]4;4;rgb:1818/1818/b2b2\x07"
                  "\x1b]4;0;rgb:0000/0000/0000\x07\x1b[?62;1;4c",
                  false, {"\x1b]4;0;rgb:00/00/00\x1b\\"}},
        Answering{"silent", "\x1b[?62;22c", false, {"\x1b]104;0\x1b\\"}}),
    [](const testing::TestParamInfo<Answering>& info) { return std::string(info.param.name); });

TEST(PaletteHost, AStopGivesThePaletteBackAndTheResumeSetsItAgain) {
    Pty pty;
    Running run(pty, palette_settings());
    auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    pty.take();
    // SIGCONT alone: what a resume after any stop does.
    ::raise(SIGCONT);
    run.host->wait_ms(5);
    const std::string again = pty.take();
    EXPECT_NE(again.find("\x1b]4;"), std::string::npos) << "the palette set again";
    EXPECT_NE(again.find("programmer"), std::string::npos);
}

// The default background black while the program runs (the border round
// the cells, and what xterm and mlterm show between clearing the window
// and drawing the cells again), only once the terminal has told its own,
// which leaving gives back.
TEST(DefaultBackground, BlackOnceTheTerminalToldItsOwnWhichLeavingGivesBack) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "silent");
        Pty pty;
        Running run(pty, asking({.background = true}));
        auto program = testing_support::run_keys("");
        run.host->present(program.machine->vga, program.cursor());
        const std::string first = pty.take();
        EXPECT_NE(first.find(term::kBackgroundQuestion), std::string::npos);
        EXPECT_EQ(first.find("\x1b]11;rgb:"), std::string::npos) << "not set before the answer";
        pty.type(answers ? "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?64;1c" : "\x1b[?64;1c");
        run.host->wait_ms(50);
        EXPECT_EQ(pty.take().find("\x1b]11;rgb:00/00/00\x1b\\"s + '\0') != std::string::npos, answers);
        // Taken again after a stop: black again.
        ::raise(SIGCONT);
        run.host->wait_ms(5);
        EXPECT_EQ(pty.take().find("\x1b]11;rgb:00/00/00\x1b\\") != std::string::npos, answers);
        run.session.give_back();
        EXPECT_EQ(pty.take().find("\x1b]11;rgb:ff/ff/ff\x1b\\") != std::string::npos, answers);
    }
}

// mrvgen itself with TERM=linux on a pseudo-terminal: the fades come as the
// console's palette entries, the cells in its 16 colours, the palette reset
// at the end.
TEST(LinuxConsole, FadesThroughItsPaletteByDefault) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("TERM", "linux", 1);
        ::unsetenv("COLORTERM");
        ::execl(MRVGEN_PATH, MRVGEN_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    auto read_for = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    };
    read_for(std::chrono::milliseconds(2500));  // the title's fade in and out
    ::kill(pid, SIGTERM);
    read_for(std::chrono::milliseconds(500));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);

    const std::regex entry("\x1b\\]P[0-9a-f]{7}");
    const auto entries = std::distance(std::sregex_iterator(out.begin(), out.end(), entry), std::sregex_iterator());
    EXPECT_GT(entries, 100) << "the title's fade, entry by entry";
    EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no xterm palette string";
    EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9;]*[34]8;[25];"))) << "no 256 or 24-bit colour";
    const std::size_t reset = out.rfind("\x1b]R");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_GT(reset, out.rfind("\x1b]P")) << "reset after the last entry";
}

}  // namespace
