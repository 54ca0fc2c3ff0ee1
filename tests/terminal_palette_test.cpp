// The palette mode: the terminal's 16 entries set to the adapter's text
// colours in each form, only the changed and shown ones sent, a fade step on
// a real pseudo-terminal that sends palette entries and no cell, the
// question and its answers, and CTerm's capabilities.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "terminal/dialect.h"
#include "terminal/host.h"
#include "terminal/palette.h"
#include "terminal/probe.h"
#include "terminal/session.h"
#include "terminal/signals.h"
#include "tests/test_support.h"

namespace {

using pc::vga::Adapter;
using pc::vga::AdapterKind;

// The index goes to port 3C8 first, then red, green and blue to 3C9 in that order, since the DAC
// tells the components apart by their sequence alone. Each is a 6-bit value, 0 to 63.
void set_dac(Adapter& vga, int index, int r, int g, int b) {
    vga.out_byte(0x3C8, static_cast<std::uint8_t>(index));
    vga.out_byte(0x3C9, static_cast<std::uint8_t>(r));
    vga.out_byte(0x3C9, static_cast<std::uint8_t>(g));
    vga.out_byte(0x3C9, static_cast<std::uint8_t>(b));
}

// A mask of shown text colours, bit n for colour n: {1, 14} gives 0x4002. Colours must be 0 to 15
// to fit the 16 bits.
std::uint16_t bits(std::initializer_list<int> colours) {
    std::uint16_t b = 0;
    for (int n : colours) b |= static_cast<std::uint16_t>(1u << n);
    return b;
}

// The two orders differ by swapping bits 0 and 2 of the number: 3 (0011) becomes 6 (0110), and 14
// (1110) becomes 11 (1011). Bit 3, the bright one, stays.
TEST(PaletteEntry, TheAdaptersTextColoursInTheTerminalsOrder) {
    // Blue is 1 on the adapter, 4 on the terminal; red the other way round;
    // the bright ones 8 on.
    const int want[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(term::palette_entry(n), want[n]) << n;
}

struct FormCase {
    term::PaletteForm form;
    const char* bytes;  // text colours 1 (blue) and 14 (yellow) at the start
    const char* reset;
};

class PaletteForms : public testing::TestWithParam<FormCase> {};

// One palette object goes through all the steps, and each step relies on what it remembers of
// those before, so their order matters.
TEST_P(PaletteForms, SendEachShownColourOnceAndAChangeAgain) {
    const FormCase& c = GetParam();
    Adapter vga(AdapterKind::vga, 3, pc::vga::FontBlock{});
    term::TerminalPalette palette(c.form);
    std::string out;
    palette.update(vga, bits({1, 14}), out);
    EXPECT_EQ(out, c.bytes);

    out.clear();
    palette.update(vga, bits({1, 14}), out);
    EXPECT_EQ(out, "") << "nothing changed";

    // DAC entry 1 is text colour 1's: only its terminal entry, 4, comes.
    set_dac(vga, 1, 0, 0, 21);
    out.clear();
    palette.update(vga, bits({1, 14}), out);
    // 21 is a third of the DAC's 63, so it comes out as a third of 255: 85, or 0x55. The console
    // form has no separators, hence its own search text; the other two forms share theirs.
    EXPECT_NE(out.find(c.form == term::PaletteForm::linux_console ? "P4000055" : "4;rgb:00/00/55"), std::string::npos)
        << out;
    // Yellow is shown but did not change, so it must not come along. Both spellings are looked for
    // because the forms write colours with or without slashes.
    EXPECT_EQ(out.find("ff/ff/55"), std::string::npos) << out;
    EXPECT_EQ(out.find("ffff55"), std::string::npos) << out;

    // A colour the screen does not show waits until it does.
    set_dac(vga, 2, 0, 21, 0);
    out.clear();
    palette.update(vga, bits({1, 14}), out);
    // Colour 2 is missing from the mask, so its change is held back, not lost.
    EXPECT_EQ(out, "");
    // The string was just found empty, so the 55 can only come from this call, where colour 2
    // joins the mask.
    palette.update(vga, bits({1, 2, 14}), out);
    EXPECT_NE(out.find("55"), std::string::npos);

    palette.forget();
    out.clear();
    // Colour 1 was already sent with this very value, so without forget() nothing would come.
    palette.update(vga, bits({1}), out);
    EXPECT_FALSE(out.empty()) << "after forget() every shown entry is sent again";
    EXPECT_STREQ(term::palette_reset(c.form), c.reset);
}

// Text colours 1 and 14 are entries 4 and 11, the latter a single hex digit, b, on the console.
// The first form joins both entries in one string, the second ends each with its own terminator,
// and the console's has a fixed length and needs none.
INSTANTIATE_TEST_SUITE_P(
    Forms, PaletteForms,
    testing::Values(FormCase{term::PaletteForm::xterm, "\x1b]4;4;rgb:00/00/aa;11;rgb:ff/ff/55\x1b\\", "\x1b]104\x1b\\"},
                    FormCase{term::PaletteForm::one_per_string,
                             "\x1b]4;4;rgb:00/00/aa\x1b\\\x1b]4;11;rgb:ff/ff/55\x1b\\", "\x1b]104\x1b\\"},
                    FormCase{term::PaletteForm::linux_console, "\x1b]P40000aa\x1b]Pbffff55", "\x1b]R"}),
    [](const testing::TestParamInfo<FormCase>& info) {
        // gtest takes letters, digits and underscores in a parameter's name, so each form gets a
        // plain word.
        return std::string(info.param.form == term::PaletteForm::xterm            ? "xterm"
                           : info.param.form == term::PaletteForm::one_per_string ? "cterm"
                                                                                  : "linux");
    });

TEST(PaletteQuestion, AnswersWithAnIndexOrWithoutAsTmuxGivesThem) {
    struct Case {
        const char* reply;
        // Three outcomes: true for a palette answer, false once it is clear that none will come,
        // and empty while the question is still open, as after a reply about another colour.
        std::optional<bool> palette;
    } cases[] = {
        {"\x1b]4;0;rgb:0000/0000/0000\x1b\\", true},
        {"\x1b]4;0;rgb:00/00/00\x07", true},
        {"\x1b]4;rgb:0000/0000/0000\x1b\\", true},  // tmux 3.3
        {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", std::nullopt},
        {"\x1b[?62;22c", false},  // device attributes first: no answer will come
    };
    for (const Case& c : cases) {
        term::ProbeAnswers answers;
        term::take_probe_reply(c.reply, answers);
        // PrintToString() escapes the control bytes, so a failure shows the reply instead of
        // sending it to the terminal that runs the test.
        EXPECT_EQ(answers.palette, c.palette) << testing::PrintToString(std::string(c.reply));
    }
    EXPECT_NE(term::probe_queries(false, term::OutputCharset::utf8, true).find(term::kPaletteQuestion),
              std::string::npos);
    // Without the third argument the palette question is left out.
    EXPECT_EQ(term::probe_queries(false).find("\x1b]4"), std::string::npos);
}

// The list of capabilities follows the leading 0. A list without 3, even an empty one, is a no; a
// reply that does not start with <0 says nothing either way, so the 3 in <1;3 does not count.
TEST(CtermCapabilities, ThreeSaysItsPaletteCanBeSet) {
    EXPECT_EQ(term::cterm_sets_palette("\x1b[<0;1;2;3;4;6;7c"), true);
    EXPECT_EQ(term::cterm_sets_palette("\x1b[<0;1;2;4c"), false);
    EXPECT_EQ(term::cterm_sets_palette("\x1b[<0c"), false);
    EXPECT_EQ(term::cterm_sets_palette("\x1b[=67;84;101;114;109;1;316c"), std::nullopt);
    EXPECT_EQ(term::cterm_sets_palette("\x1b[<1;3c"), std::nullopt);
}

// ---- on a pseudo-terminal -------------------------------------------------

class Pty {
public:
    // The master end is made non-blocking so that take() returns when nothing is left to read. A
    // failure aborts, since gtest's ASSERT macros cannot be used in a constructor.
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
    // Bytes written to the master arrive as the program's keyboard input. A failed ASSERT leaves
    // this function only; the test goes on.
    void type(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the program's side wrote since the last call.
    std::string take() {
        std::string out;
        char buffer[65536];
        // Ends on an empty pseudo-terminal, where read() gives -1, as well as on end of file. What
        // is read is gone, so two calls never return the same output.
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    int master_ = -1, slave_ = -1;
};

// The host is built from the session and the signals and declared last, so it is destroyed before
// them. The session uses the Pty's descriptor, so a test declares its Pty first.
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

// The mode is on from the start here, with no question to wait for.
term::HostSettings palette_settings() {
    term::HostSettings s;
    s.style.depth = term::ColourDepth::palette;
    return s;
}

TEST(PaletteHost, AFadeStepSendsPaletteEntriesAndNoCell) {
    Pty pty;
    Running run(pty, palette_settings());
    auto program = testing_support::run_keys("");  // the menu
    run.host->present(program.machine->vga, program.cursor());
    const std::string first = pty.take();
    EXPECT_NE(first.find("\x1b]4;"), std::string::npos);
    EXPECT_NE(first.find("programmer"), std::string::npos);

    // Every DAC entry of the 16 text colours a little darker, as a fade
    // step makes them.
    auto& vga = program.machine->vga;
    for (int n = 0; n < 16; ++n) {
        // A text colour reaches the DAC through the attribute palette, so its register need not
        // have its own number: on a standard VGA colour 6 uses register 20. Halving takes 42 to 21
        // and 63 to 31, and leaves black as it was.
        const pc::vga::Rgb6 c = vga.colour(n);
        const int index = vga.attribute.palette[n] & 0x3F;
        set_dac(vga, index, c.r / 2, c.g / 2, c.b / 2);
    }
    run.host->present(vga, program.cursor());
    const std::string step = pty.take();
    ASSERT_FALSE(step.empty());
    // rfind() from position 0 matches at the very start or not at all.
    EXPECT_EQ(step.rfind("\x1b]4;", 0), 0u) << step;
    EXPECT_EQ(step.find("\x1b["), std::string::npos) << "no cell, no cursor move: " << step;
    // The 15 colours that changed would take over 200 bytes at 14 or more each, so the limit also
    // shows that those not on the screen are left out.
    EXPECT_LT(step.size(), 150u);

    run.session.give_back();
    EXPECT_NE(pty.take().find("\x1b]104\x1b\\"), std::string::npos) << "the palette given back";
}

TEST(PaletteHost, StartsOnceTheTerminalAnswersTheQuestion) {
    for (const bool answers : {true, false}) {
        Pty pty;
        term::HostSettings settings;
        settings.style.depth = term::ColourDepth::indexed256;
        settings.ask.palette = true;
        Running run(pty, settings);
        auto program = testing_support::run_keys("");
        run.host->present(program.machine->vga, program.cursor());
        EXPECT_NE(pty.take().find(term::kPaletteQuestion), std::string::npos);
        // Both replies end with the device attributes. Coming alone, they tell the host that the
        // palette question was passed over.
        pty.type(answers ? "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?62;22c" : "\x1b[?62;22c");
        // The reply already lies in the pseudo-terminal; the host reads it while it waits.
        run.host->wait_ms(50);
        EXPECT_EQ(run.host->depth(), answers ? term::ColourDepth::palette : term::ColourDepth::indexed256);
        const std::string redrawn = pty.take();
        EXPECT_EQ(redrawn.find("\x1b]4;") != std::string::npos, answers) << redrawn;
        // Entry 0 was set by the question: reset either way.
        run.session.give_back();
        EXPECT_NE(pty.take().find("\x1b]104\x1b\\"), std::string::npos);
    }
}

TEST(PaletteHost, AStopGivesThePaletteBackAndTheResumeSetsItAgain) {
    Pty pty;
    Running run(pty, palette_settings());
    auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    // Drops the first drawing, so what is found below was sent after the signal.
    pty.take();
    // SIGCONT alone: what a resume after any stop does.
    ::raise(SIGCONT);
    // The test process never stopped, so the signal itself changes nothing on the screen; the host
    // redraws during this wait.
    run.host->wait_ms(5);
    const std::string again = pty.take();
    EXPECT_NE(again.find("\x1b]4;"), std::string::npos) << "the palette set again";
    EXPECT_NE(again.find("programmer"), std::string::npos);
}

// mrvgen itself with TERM=linux on a pseudo-terminal: the fades come as the
// console's palette entries, the cells in its 16 colours, the palette reset
// at the end.
TEST(LinuxConsole, FadesThroughItsPaletteByDefault) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    // The child gets the slave end as its standard input, output and error, so it finds a terminal
    // of 80 by 25.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    // If exec fails, _exit() leaves at once without running the test program's own exit handlers,
    // and 127 fails the status check below.
    if (pid == 0) {
        ::setenv("TERM", "linux", 1);
        ::unsetenv("COLORTERM");
        ::execl(MRVGEN_PATH, MRVGEN_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    // Gathers output for the given time. Polling in steps of 20 ms keeps the deadline in view when
    // the program is quiet, and a timeout or an interrupted poll just tries again. Once the child
    // has closed its end, read() fails and the wait ends early.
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
    // Reading on after the signal collects what the program sends as it leaves, and keeps it from
    // blocking on a full pseudo-terminal before waitpid().
    read_for(std::chrono::milliseconds(500));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // The program has to catch SIGTERM and exit by itself with 143 (128 + 15). Death by the signal
    // would make WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);

    // Seven hex digits: one for the entry and six for its colour.
    const std::regex entry("\x1b\\]P[0-9a-f]{7}");
    const auto entries = std::distance(std::sregex_iterator(out.begin(), out.end(), entry), std::sregex_iterator());
    // Setting all 16 entries once gives 16 matches, so more than 100 takes over six full rounds.
    EXPECT_GT(entries, 100) << "the title's fade, entry by entry";
    EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no xterm palette string";
    // Matches 38 or 48 followed by 5 (an index) or 2 (RGB), also behind other parameters in the
    // same sequence.
    EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9;]*[34]8;[25];"))) << "no 256 or 24-bit colour";
    const std::size_t reset = out.rfind("\x1b]R");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_GT(reset, out.rfind("\x1b]P")) << "reset after the last entry";
}

}  // namespace
