// The start-up conversation, from the bytes real terminals sent back to
// what each turned out to be. The replies were recorded with
// scripts/terminal_replies.sh from each terminal as Debian 12 packages it:
// tmux and GNU screen detached, the X terminals under Xvfb, foot under a
// headless sway, libvterm through its own library. SyncTERM is not
// packaged there: CTerm's answers are those the door tests use, not
// recorded from SyncTERM itself. Each goes through the key decoder, as in
// the host.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "terminal/conversation.h"
#include "terminal/keys.h"

namespace {

using term::ColourDepth;
using term::Conversation;
using term::DoorExtras;
using term::Repeat;
using namespace std::chrono_literals;

// What the terminals were asked in xterm's dialect: every question there is.
const std::string kAsked =
    "\x1b[3H \x1b[2b\x1b[6n\x1b[4H\xe2\x88\x99\x1b[2b\x1b[6n"
    "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"
    "\x1b]4;0;rgb:00/00/00\x1b\\\x1b]4;0;?\x1b\\"
    "\x1b[c";

const Conversation::Clock::time_point kStart{};

struct Heard {
    std::vector<std::uint8_t> keys;      // what the decoder took as keys
    std::vector<std::string> questions;  // what the conversation asked after opening
};

term::RenderStyle style(ColourDepth depth, bool door = false) {
    term::RenderStyle s;
    s.depth = depth;
    s.dialect.door = door;
    return s;
}

// Feeds the bytes a terminal sent through the key decoder into the conversation.
Heard hear(Conversation& conversation, const std::string& bytes) {
    Heard heard;
    term::KeyDecoder decoder;
    decoder.on_reply = [&](const std::string& reply) {
        const std::string next = conversation.take(reply);
        if (!next.empty()) heard.questions.push_back(next);
    };
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), heard.keys);
    decoder.timeout(heard.keys);
    return heard;
}

// ---- xterm's dialect ---------------------------------------------------------

struct XtermCase {
    const char* terminal;  // as installed, and where it ran
    std::string replies;   // to kAsked
    Repeat repeat;
    bool direct;   // it kept the 24-bit colour it was given
    bool palette;  // it answered the palette question
    std::vector<std::uint8_t> keys = {};  // what of the replies reaches the program as keys
};

void PrintTo(const XtermCase& c, std::ostream* os) { *os << c.terminal; }

class XtermDialect : public testing::TestWithParam<XtermCase> {};

// Asked about 24-bit colour (from 256, where the environment cannot tell)
// and, separately, about the palette (--colors palette).
TEST_P(XtermDialect, RepliesTellRepeatDepthAndPalette) {
    const XtermCase& c = GetParam();
    Conversation direct(style(ColourDepth::indexed256), {.direct = true});
    EXPECT_EQ(hear(direct, c.replies).keys, c.keys);
    EXPECT_EQ(direct.traits().repeat, c.repeat);
    EXPECT_EQ(direct.traits().depth, c.direct ? ColourDepth::direct : ColourDepth::indexed256);
    EXPECT_FALSE(direct.traits().palette_touched());
    EXPECT_FALSE(direct.waiting_until()) << "nothing waits in xterm's dialect";

    Conversation palette(style(ColourDepth::indexed256), {.palette = true});
    hear(palette, c.replies);
    EXPECT_EQ(palette.traits().depth, c.palette ? ColourDepth::palette : ColourDepth::indexed256);
    EXPECT_TRUE(palette.traits().palette_touched()) << "entry 0 set by the question: reset on leaving";
}

INSTANTIATE_TEST_SUITE_P(
    RealTerminals, XtermDialect,
    testing::Values(
        XtermCase{"xterm 379, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\"
                  "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                  Repeat::any, true, true},
        // Repeats ASCII only; answers the palette without the entry's index.
        XtermCase{"tmux 3.3a, detached",
                  "\x1b[3;4R\x1b[4;2R\x1b]4;rgb:0000/0000/0000\x1b\\\x1b[?1;2c", Repeat::ascii, false, true},
        XtermCase{"screen 4.09.00 (GNU), detached", "\x1b[3;2R\x1b[4;2R\x1b[?1;2c", Repeat::none, false, false},
        // Ends its palette answer with a bare ESC, which cuts the string
        // short: not taken as an answer, and that ESC before the next
        // reply's reaches the program as Esc.
        XtermCase{"rxvt-unicode 9.30, Xvfb",
                  "\x1b[3;2R\x1b[4;2R\x1b]4;0;rgb:0000/0000/0000\x1b\x1b[?1;2c", Repeat::none, false, false,
                  {27}},
        XtermCase{"sakura 3.8.6 (VTE 0.70.6), Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP0$r\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?65;1;9c",
                  Repeat::any, false, true},
        XtermCase{"kitty 0.26.5, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r38:2:1:2:3m\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?62;c",
                  Repeat::any, true, true},
        XtermCase{"foot 1.13.1, headless sway",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\"
                  "\x1b[?62;4;22c",
                  Repeat::any, true, true},
        XtermCase{"konsole 22.12.3, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1b]4;0;rgb:0000/0000/0000\x07\x1b[?62;1;4c", Repeat::any, false, true},
        // Keeps the 24-bit colour as the nearest of its 256.
        XtermCase{"mlterm 3.9.0, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r0;38;5;16m\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\"
                  "\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
                  Repeat::any, false, true},
        XtermCase{"st 0.9, Xvfb", "\x1b[3;4R\x1b[4;4R\x1b]4;0;rgb:0000/0000/0000\x07\x1b[?6c", Repeat::any, false,
                  true},
        XtermCase{"alacritty 0.11.0, Xvfb", "\x1b[3;4R\x1b[4;4R\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?6c",
                  Repeat::any, false, true},
        XtermCase{"qterminal 1.2.0, Xvfb", "\x1b[3;4R\x1b[4;4R\x1b[?1;2c", Repeat::any, false, false},
        XtermCase{"libvterm 0.1.4", "\x1b[3;4R\x1b[4;4R\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?1;2c", Repeat::any, true,
                  false},
        // Nothing on the other end answers: what the environment said stands.
        XtermCase{"silent", "", Repeat::none, false, false}),
    [](const testing::TestParamInfo<XtermCase>& info) {
        std::string name;
        for (const char* p = info.param.terminal; *p && *p != ' ' && *p != ','; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(XtermDialect, AsksWhatTheTerminalsWereAskedInTheFirstWrite) {
    Conversation conversation(style(ColourDepth::indexed256), {.direct = true, .palette = true});
    EXPECT_FALSE(conversation.opened());
    EXPECT_EQ(conversation.open(kStart), kAsked);
    EXPECT_TRUE(conversation.opened());
    EXPECT_EQ(conversation.open(kStart), "") << "asked once";
}

TEST(XtermDialect, EachAnswerCountsWhenItComes) {
    Conversation conversation(style(ColourDepth::indexed256), {.direct = true});
    conversation.open(kStart);
    hear(conversation, "\x1b[3;4R");
    EXPECT_EQ(conversation.traits().repeat, Repeat::ascii);
    hear(conversation, "\x1b[4;4R");
    EXPECT_EQ(conversation.traits().repeat, Repeat::any);
    hear(conversation, "\x1bP1$r0;38:2::1:2:3m\x1b\\");
    EXPECT_EQ(conversation.traits().depth, ColourDepth::direct);
}

TEST(XtermDialect, TwentyFourBitIsTakenOnlyWhereItWasAskedFrom256) {
    const std::string keeps = "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?1;2c";
    for (const ColourDepth start : {ColourDepth::ansi16, ColourDepth::palette}) {
        Conversation conversation(style(start), {.direct = true});
        hear(conversation, keeps);
        EXPECT_EQ(conversation.traits().depth, start);
    }
    Conversation unasked(style(ColourDepth::indexed256), {});
    hear(unasked, keeps);
    EXPECT_EQ(unasked.traits().depth, ColourDepth::indexed256);
}

// ---- a door's dialect --------------------------------------------------------

struct DoorCase {
    const char* terminal;
    std::string answer;        // to CSI c
    std::string capabilities;  // CTerm's, to CSI < 0 c
    const char* named;         // what it named itself as; empty: nothing
    DoorExtras extras;
    ColourDepth depth;
};

void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.terminal; }

constexpr DoorExtras kVt{true, true, false, false};
constexpr DoorExtras kCterm{true, true, true, true};

class DoorDialect : public testing::TestWithParam<DoorCase> {};

// With the colours left to the door: CTerm is asked about its palette.
TEST_P(DoorDialect, TheAnswerNamesTheTerminalAndItsExtras) {
    const DoorCase& c = GetParam();
    Conversation conversation(style(ColourDepth::ansi16, true), {.door_palette = true});
    EXPECT_EQ(conversation.open(kStart), "\x1b[c");
    ASSERT_TRUE(conversation.waiting_until());

    const Heard heard = hear(conversation, c.answer + c.capabilities);
    EXPECT_TRUE(heard.keys.empty());
    const bool cterm = std::string(c.named) == "CTerm";
    EXPECT_EQ(heard.questions, cterm ? std::vector<std::string>{"\x1b[<0c"} : std::vector<std::string>{});
    // Named, and CTerm's capabilities in: nothing left to wait for.
    EXPECT_EQ(conversation.waiting_until().has_value(), !*c.named);
    conversation.time_is(kStart + 1s);
    EXPECT_FALSE(conversation.waiting_until());

    const term::TerminalTraits& t = conversation.traits();
    EXPECT_EQ(t.door_terminal, c.named);
    EXPECT_EQ(t.dialect.extras, c.extras);
    EXPECT_EQ(t.repeat, c.extras.repeat ? Repeat::any : Repeat::none);
    EXPECT_EQ(t.depth, c.depth);
    EXPECT_EQ(t.palette_touched(), c.depth == ColourDepth::palette);
}

INSTANTIATE_TEST_SUITE_P(
    RealTerminals, DoorDialect,
    testing::Values(
        DoorCase{"CTerm", "\x1b[=67;84;101;114;109;1;316c", "\x1b[<0;1;2;3;4;6;7c", "CTerm", kCterm,
                 ColourDepth::palette},
        DoorCase{"CTerm_without_palette", "\x1b[=67;84;101;114;109;1;316c", "\x1b[<0;1;2;4c", "CTerm", kCterm,
                 ColourDepth::ansi16},
        DoorCase{"xterm", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"tmux", "\x1b[?1;2c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"screen", "\x1b[?1;2c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"urxvt", "\x1b[?1;2c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"sakura", "\x1b[?65;1;9c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"kitty", "\x1b[?62;c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"foot", "\x1b[?62;4;22c", "", "VT", kVt, ColourDepth::ansi16},
        // It answered CSI < 0 c, asked in the same recording, as CSI c: the
        // first answer names it, the second is not taken again.
        DoorCase{"konsole", "\x1b[?62;1;4c\x1b[?62;1;4c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"mlterm", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"st", "\x1b[?6c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"alacritty", "\x1b[?6c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"qterminal", "\x1b[?1;2c", "", "VT", kVt, ColourDepth::ansi16},
        DoorCase{"libvterm", "\x1b[?1;2c", "", "VT", kVt, ColourDepth::ansi16},
        // A BBS terminal that answers nothing, or something no door knows:
        // the common set.
        DoorCase{"silent", "", "", "", {}, ColourDepth::ansi16},
        DoorCase{"unknown_answer", "\x1b[=1;2c", "", "", {}, ColourDepth::ansi16}),
    [](const testing::TestParamInfo<DoorCase>& info) { return std::string(info.param.terminal); });

Conversation door_conversation(bool door_palette) {
    return Conversation(style(ColourDepth::ansi16, true), {.door_palette = door_palette});
}

TEST(DoorDialect, WaitsHalfASecondForEachAnswer) {
    Conversation conversation = door_conversation(true);
    conversation.open(kStart);
    EXPECT_EQ(conversation.waiting_until(), kStart + 500ms);
    conversation.time_is(kStart + 499ms);
    ASSERT_TRUE(conversation.waiting_until());
    // CTerm names itself: its capabilities get half a second more.
    EXPECT_EQ(conversation.take("\x1b[=67;84;101;114;109;1;316c"), "\x1b[<0c");
    EXPECT_EQ(conversation.waiting_until(), kStart + 1000ms);
    conversation.time_is(kStart + 1000ms);
    EXPECT_FALSE(conversation.waiting_until());
    // Too late: the program has chosen its adapter by now.
    conversation.take("\x1b[<0;1;2;3;4;6;7c");
    EXPECT_EQ(conversation.traits().depth, ColourDepth::ansi16);
}

TEST(DoorDialect, ANameThatComesLateIsStillTaken) {
    Conversation conversation = door_conversation(true);
    conversation.open(kStart);
    conversation.time_is(kStart + 500ms);
    ASSERT_FALSE(conversation.waiting_until());
    // Its palette could no longer be used: CTerm is not asked about it.
    EXPECT_EQ(conversation.take("\x1b[=67;84;101;114;109;1;316c"), "");
    EXPECT_EQ(conversation.traits().door_terminal, "CTerm");
    EXPECT_EQ(conversation.traits().dialect.extras, kCterm);
    EXPECT_FALSE(conversation.waiting_until());
}

TEST(DoorDialect, CtermIsAskedNothingMoreWhereItsPaletteWouldNotBeUsed) {
    Conversation conversation = door_conversation(false);
    conversation.open(kStart);
    EXPECT_EQ(conversation.take("\x1b[=67;84;101;114;109;1;316c"), "");
    EXPECT_FALSE(conversation.waiting_until());
}

TEST(DoorDialect, XtermsQuestionsAreNeitherAskedNorTheirAnswersTaken) {
    Conversation conversation = door_conversation(false);
    EXPECT_EQ(conversation.open(kStart), "\x1b[c");
    hear(conversation, "\x1b[3;4R\x1b[4;4R\x1b]4;0;rgb:0000/0000/0000\x1b\\");
    EXPECT_EQ(conversation.traits().repeat, Repeat::none);
    EXPECT_EQ(conversation.traits().depth, ColourDepth::ansi16);
}

}  // namespace
