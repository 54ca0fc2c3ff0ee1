// The palette mode: the terminal's 16 entries set to the adapter's text
// colours in each form, only the changed and shown ones sent, each given
// back, the question and its answers, and CTerm's capabilities. On a
// pseudo-terminal: tests/terminal_palette_host_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/draw/palette.h"
#include "terminal/talk/dialect.h"
#include "terminal/talk/probe.h"
#include "tests/support/palette_answers.h"

namespace {

using pc::vga::Adapter;
using pc::vga::AdapterKind;
using namespace std::string_literals;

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
    before[0] = term::palette_answer("\x1b]4;0;rgb:00/00/00\x1b\\")->reported;
    before[4] = term::palette_answer("\x1b]4;4;rgb:12/34/56\x1b\\")->reported;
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

// A colour goes back in the digits it came in: VTE's 16 bits (sakura,
// mate-terminal) written back as 8 would end rounded (8a89 as 8a8a).
TEST(PaletteReset, ColoursGoBackInTheFormAndPrecisionReported) {
    const char* const specs[] = {"rgb:8a89/e2e2/3434", "rgb:0000/0000/0000", "rgb:ff/80/00", "rgb:f/8/0",
                                 "rgb:800/000/fff", "rgb:ff/8080/0"};
    for (const char* spec : specs) {
        SCOPED_TRACE(spec);
        term::TerminalColours before{};
        before[2] = term::palette_answer(std::string("\x1b]4;2;") + spec + "\x1b\\")->reported;
        EXPECT_EQ(term::palette_reset(term::PaletteForm::xterm, before, 3),
                  std::string("\x1b]104;0\x1b\\\x1b]104;1\x1b\\\x1b]4;2;") + spec + "\x1b\\");
        const std::optional<term::ReportedColour> background =
            term::background_answer(std::string("\x1b]11;") + spec + "\x07");
        ASSERT_TRUE(background);
        EXPECT_EQ(term::background_reset(background), std::string("\x1b]11;") + spec + "\x1b\\" + '\0');
    }
    // Where the terminal did not say: its own default.
    EXPECT_EQ(term::background_reset(std::nullopt), "\x1b]111\x1b\\");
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

using testing_support::palette_answers;

TEST(PaletteQuestion, TheModeOnlyWhereTheTestColourComesBack) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        bool palette;
        std::optional<std::uint32_t> entry0_before, entry1_before;
    };
    const std::string da = "\x1b[?62;22c";
    const Case cases[] = {
        {"sets_and_answers", {palette_answers(0x010203), da}, true, 0x000000, 0xcd0000},
        // konsole: its own colours, the set ignored.
        {"answers_its_own", {palette_answers(0x000000), da}, false, 0x000000, 0xcd0000},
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
        {"late", {da, palette_answers(0x010203)}, false, std::nullopt, std::nullopt},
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
        auto rgb = [](const std::optional<term::ReportedColour>& r) { return r ? std::optional(r->rgb) : std::nullopt; };
        EXPECT_EQ(rgb(answers.palette_before[0]), c.entry0_before);
        EXPECT_EQ(rgb(answers.palette_before[1]), c.entry1_before);
    }
    EXPECT_NE(term::probe_queries(false, term::OutputCharset::utf8, true).find(term::kPaletteQuestion),
              std::string::npos);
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

}  // namespace
