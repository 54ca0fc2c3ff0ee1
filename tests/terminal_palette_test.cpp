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
#include <vector>
#include <algorithm>
#include <cstdio>
#include <optional>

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
using namespace std::string_literals;

void set_dac(Adapter& vga, int index, int r, int g, int b) {
    vga.out_byte(0x3C8, static_cast<std::uint8_t>(index));
    vga.out_byte(0x3C9, static_cast<std::uint8_t>(r));
    vga.out_byte(0x3C9, static_cast<std::uint8_t>(g));
    vga.out_byte(0x3C9, static_cast<std::uint8_t>(b));
}

std::uint16_t bits(std::initializer_list<int> colours) {
    std::uint16_t b = 0;
    for (int n : colours) b |= static_cast<std::uint16_t>(1u << n);
    return b;
}

TEST(PaletteEntry, TheAdaptersTextColoursInTheTerminalsOrder) {
    // Blue is 1 on the adapter, 4 on the terminal; red the other way round;
    // the bright ones 8 on.
    const int want[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(term::palette_entry(n), want[n]) << n;
}

struct FormCase {
    term::PaletteForm form;
    std::string bytes;  // text colours 1 (blue) and 14 (yellow) at the start
};

class PaletteForms : public testing::TestWithParam<FormCase> {};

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
    EXPECT_NE(out.find(c.form == term::PaletteForm::linux_console ? "P4000055" : "4;rgb:00/00/55"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("ff/ff/55"), std::string::npos) << out;
    EXPECT_EQ(out.find("ffff55"), std::string::npos) << out;

    // A colour the screen does not show waits until it does.
    set_dac(vga, 2, 0, 21, 0);
    out.clear();
    palette.update(vga, bits({1, 14}), out);
    EXPECT_EQ(out, "");
    palette.update(vga, bits({1, 2, 14}), out);
    EXPECT_NE(out.find("55"), std::string::npos);

    palette.forget();
    out.clear();
    palette.update(vga, bits({1}), out);
    EXPECT_FALSE(out.empty()) << "after forget() every shown entry is sent again";
}

// One entry a string everywhere (st applies only the first of several);
// xterm's strings followed by a NUL, after which xterm shows them at once.
INSTANTIATE_TEST_SUITE_P(
    Forms, PaletteForms,
    testing::Values(FormCase{term::PaletteForm::xterm,
                             "\x1b]4;4;rgb:00/00/aa\x1b\\\x1b]4;11;rgb:ff/ff/55\x1b\\\0"s},
                    FormCase{term::PaletteForm::cterm, "\x1b]4;4;rgb:00/00/aa\x1b\\\x1b]4;11;rgb:ff/ff/55\x1b\\"},
                    FormCase{term::PaletteForm::linux_console, "\x1b]P40000aa\x1b]Pbffff55"}),
    [](const testing::TestParamInfo<FormCase>& info) {
        return std::string(info.param.form == term::PaletteForm::xterm   ? "xterm"
                           : info.param.form == term::PaletteForm::cterm ? "cterm"
                                                                         : "linux");
    });

TEST(PaletteForms, XtermsNulComesOnceAfterTheLastEntry) {
    Adapter vga(AdapterKind::vga, 3, pc::vga::FontBlock{});
    term::TerminalPalette palette(term::PaletteForm::xterm);
    std::string out;
    palette.update(vga, 0xFFFF, out);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\0'), 1);
    EXPECT_EQ(out.back(), '\0');
    // Sixteen strings, each with its own ST.
    std::size_t strings = 0, ends = 0;
    for (std::size_t at = 0; (at = out.find("\x1b]4;", at)) != std::string::npos; ++at) ++strings;
    for (std::size_t at = 0; (at = out.find("\x1b\\", at)) != std::string::npos; ++at) ++ends;
    EXPECT_EQ(strings, 16u);
    EXPECT_EQ(ends, 16u);
}

TEST(PaletteReset, EachEntryGetsItsColourBackOrItsReset) {
    term::TerminalColours before{};
    before[0] = 0x000000;
    before[4] = 0x123456;
    // Entries 0-4 of 16: 0 and 4 as the terminal said, the others reset.
    const std::string all = term::palette_reset(term::PaletteForm::xterm, before);
    EXPECT_EQ(all.rfind("\x1b]4;0;rgb:00/00/00\x1b\\\x1b]104;1\x1b\\\x1b]104;2\x1b\\\x1b]104;3\x1b\\"
              "\x1b]4;4;rgb:12/34/56\x1b\\\x1b]104;5\x1b\\\x1b]104;6\x1b\\\x1b]104;7\x1b\\\x1b]104;8\x1b\\",
                        0),
              0u);
    EXPECT_NE(all.find("\x1b]104;15\x1b\\"), std::string::npos);
    EXPECT_EQ(all.find("\x1b]104\x1b\\"), std::string::npos) << "st, mlterm and rxvt-unicode ignore it";
    // Only the entry the question set.
    EXPECT_EQ(term::palette_reset(term::PaletteForm::xterm, before, 1), "\x1b]4;0;rgb:00/00/00\x1b\\");
    EXPECT_EQ(term::palette_reset(term::PaletteForm::xterm, {}, 1), "\x1b]104;0\x1b\\");
    EXPECT_EQ(term::palette_reset(term::PaletteForm::cterm, before), "\x1b]104\x1b\\");
    EXPECT_EQ(term::palette_reset(term::PaletteForm::linux_console, before), "\x1b]R");
}

TEST(PaletteAnswer, EntryAndColourInEveryFormTerminalsGiveThem) {
    struct Case {
        std::string reply;
        std::optional<std::pair<int, std::uint32_t>> answer;
    };
    const Case cases[] = {
        {"\x1b]4;0;rgb:0101/0202/0303\x1b\\", {{0, 0x010203}}},
        {"\x1b]4;1;rgb:cdcd/0000/0000\x07", {{1, 0xcd0000}}},      // st, konsole
        {"\x1b]4;2;rgb:0000/cdcd/0000\x1b", {{2, 0x00cd00}}},      // rxvt-unicode
        {"\x1b]4;rgb:0101/0202/0303\x1b\\", {{-1, 0x010203}}},     // tmux 3.3
        {"\x1b]4;15;rgb:ff/80/0\x1b\\", {{15, 0xff8000}}},
        {"\x1b]4;3;rgb:f/8/0\x1b\\", {{3, 0xff8800}}},
        {"\x1b]4;3;rgb:800/000/fff\x1b\\", {{3, 0x8000ff}}},
        {"\x1b]4;4;rgb:4e4d/9a9a/0605\x1b\\", {{4, 0x4e9a06}}},     // VTE's 16 bits
        {"\x1b]4;0;rgb:00000/0/0\x1b\\", std::nullopt},
        {"\x1b]4;0;rgb:ff/ff\x1b\\", std::nullopt},
        {"\x1b]4;0;rgb:ff/ff/ffjunk\x1b\\", std::nullopt},
        {"\x1b]4;0;#ff0000\x1b\\", std::nullopt},
        {"\x1b]4;0;?\x1b\\", std::nullopt},
        {"\x1b]4;x;rgb:0/0/0\x1b\\", std::nullopt},
        {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", std::nullopt},
        {"\x1b]4;", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = term::palette_answer(c.reply);
        ASSERT_EQ(got.has_value(), c.answer.has_value()) << testing::PrintToString(c.reply);
        if (!got) continue;
        EXPECT_EQ(got->entry, c.answer->first) << testing::PrintToString(c.reply);
        EXPECT_EQ(got->rgb, c.answer->second) << testing::PrintToString(c.reply);
    }
}

// Answers to every entry asked, then the test colour's: in the order a
// terminal gives them.
std::string answers_then_test(std::uint32_t entry0_after_set, bool with_index = true) {
    std::string out;
    for (int n = 0; n < 16; ++n) out += "\x1b]4;" + std::to_string(n) + ";rgb:" + (n ? "cd" : "00") + "/00/00\x1b\\";
    char test[48];
    std::snprintf(test, sizeof test, "\x1b]4;%srgb:%02x/%02x/%02x\x1b\\", with_index ? "0;" : "",
                  entry0_after_set >> 16, entry0_after_set >> 8 & 255, entry0_after_set & 255);
    return out + test;
}

TEST(PaletteQuestion, TheModeOnlyWhereTheTestColourComesBack) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        bool palette;
        std::optional<std::uint32_t> entry0_before, entry1_before;
    };
    const std::string da = "\x1b[?62;22c";
    const Case cases[] = {
        {"sets_and_answers", {answers_then_test(0x010203), da}, true, 0x000000, 0xcd0000},
        // konsole: its own colours, the set ignored.
        {"answers_its_own", {answers_then_test(0x000000), da}, false, 0x000000, 0xcd0000},
        // tmux 3.3: only entries set, without the index; one was set
        // before the program.
        {"only_entries_set", {"\x1b]4;rgb:1212/3434/5656\x1b\\\x1b]4;rgb:0101/0202/0303\x1b\\", da}, true,
         std::nullopt, std::nullopt},
        {"only_entries_set_ignored", {"\x1b]4;rgb:1212/3434/5656\x1b\\", da}, false, std::nullopt, std::nullopt},
        // The same with the index: known to be the test colour's only once
        // the device attributes say nothing more comes.
        {"only_entries_set_indexed", {"\x1b]4;0;rgb:0101/0202/0303\x1b\\", da}, true, std::nullopt, std::nullopt},
        // Entry 0 answered once, the test colour not: no mode.
        {"no_answer_after_the_set",
         {"\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", da}, false, 0x000000, 0xcd0000},
        // alacritty answers once it has read the whole question: entry 0 as set.
        {"answers_after_reading_all",
         {"\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;0;rgb:0101/0202/0303\x1b\\", da},
         true, std::nullopt, 0xcd0000},
        {"silent", {da}, false, std::nullopt, std::nullopt},
        // Once the device attributes are in, nothing more counts.
        {"late", {da, answers_then_test(0x010203)}, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term::ProbeAnswers answers;
        for (const std::string& bytes : c.replies) {
            // Split into the strings the key decoder passes on.
            for (std::size_t at = 0; at < bytes.size();) {
                std::size_t end = bytes[at + 1] == ']' ? bytes.find("\x1b\\", at) + 2 : bytes.find('c', at) + 1;
                term::take_probe_reply(bytes.substr(at, end - at), answers);
                at = end;
            }
        }
        EXPECT_EQ(answers.palette, c.palette);
        EXPECT_EQ(answers.palette_before[0], c.entry0_before);
        EXPECT_EQ(answers.palette_before[1], c.entry1_before);
    }
    EXPECT_NE(term::probe_queries(false, term::OutputCharset::utf8, true).find(term::kPaletteQuestion),
              std::string::npos);
    EXPECT_EQ(term::probe_queries(false).find("\x1b]4"), std::string::npos);
}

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
        const int index = vga.attribute.palette[n] & 0x3F;
        set_dac(vga, index, c.r / 2, c.g / 2, c.b / 2);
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
                  "\x1b]11;rgb:ffff/ffff/ffff\x1b\\" + answers_then_test(0x010203) +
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
