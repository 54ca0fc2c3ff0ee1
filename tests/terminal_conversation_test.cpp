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
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/talk/conversation.h"
#include "terminal/keys.h"

namespace {

using term::ColourDepth;
using term::Conversation;
using term::DoorExtras;
using term::Repeat;
using namespace std::chrono_literals;

// What the terminals were asked in xterm's dialect: every question there is
// but the cursor's shape, the background's after the SGR state's. Each
// kind of answer is told by its form, not its place: asked now with the
// background's first, they answer alike.
const std::string kAsked =
    "\x1b[3H \x1b[2b\x1b[6n\x1b[4H\xe2\x88\x99\x1b[2b\x1b[6n"
    "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"
    "\x1b]11;?\x1b\\"
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\"
    "\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
    "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
    "\x1b]4;0;rgb:01/02/03\x1b\\\x1b]4;0;?\x1b\\"
    "\x1b[c";

const Conversation::Clock::time_point kStart{};

// A reported colour as 0xRRGGBB.
std::optional<std::uint32_t> rgb_of(const std::optional<term::ReportedColour>& colour) {
    if (!colour) return std::nullopt;
    return colour->rgb;
}

// The colour spec (rgb:...) a reply gave after `lead`, as the terminal wrote it.
std::string spec_after(const std::string& replies, const std::string& lead) {
    const std::size_t at = replies.find(lead);
    if (at == std::string::npos) return "";
    const std::size_t from = at + lead.size();
    return replies.substr(from, replies.find_first_of("\x1b\x07", from) - from);
}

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
    bool direct;   // it took the 24-bit colour it was given
    bool palette;  // it set its palette entry as asked
    // Its entries 0 and 1 as it answered before anything was set: what
    // leaving gives back.
    std::optional<std::uint32_t> black_before, red_before;
    std::optional<std::uint32_t> background_before;  // its default background as it answered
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
    EXPECT_EQ(hear(palette, c.replies).keys, c.keys);
    EXPECT_EQ(palette.traits().depth, c.palette ? ColourDepth::palette : ColourDepth::indexed256);
    EXPECT_TRUE(palette.traits().palette_touched()) << "entry 0 set by the question: given back on leaving";
    EXPECT_EQ(rgb_of(palette.traits().palette_before[0]), c.black_before);
    EXPECT_EQ(rgb_of(palette.traits().palette_before[1]), c.red_before);
    // Given back in the form and precision each entry was reported in: a
    // 16-bit entry rounded to 8 bits would not end as it was.
    const std::string given_back = term::palette_reset(term::PaletteForm::xterm, palette.traits().palette_before);
    for (int n = 1; n < 16; ++n) {
        const std::string lead = "\x1b]4;" + std::to_string(n) + ";";
        const std::string spec = spec_after(c.replies, lead);
        if (spec.empty()) continue;
        EXPECT_NE(given_back.find(lead + spec + "\x1b\\"), std::string::npos) << "entry " << n;
    }

    Conversation background(style(ColourDepth::indexed256), {.background = true});
    hear(background, c.replies);
    EXPECT_EQ(rgb_of(background.traits().background_before), c.background_before);
    if (const std::string spec = spec_after(c.replies, "\x1b]11;"); !spec.empty()) {
        EXPECT_EQ(term::background_reset(background.traits().background_before).rfind("\x1b]11;" + spec + "\x1b\\", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealTerminals, XtermDialect,
    testing::Values(
        XtermCase{"xterm 379, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\"
                  "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x1b\\"
                  "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\\x1b]4;4;rgb:0000/0000/eeee\x1b\\\x1b]4;5;rgb:cdcd/0000/cdcd\x1b\\"
                  "\x1b]4;6;rgb:0000/cdcd/cdcd\x1b\\\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b\\\x1b]4;8;rgb:7f7f/7f7f/7f7f\x1b\\"
                  "\x1b]4;9;rgb:ffff/0000/0000\x1b\\\x1b]4;10;rgb:0000/ffff/0000\x1b\\"
                  "\x1b]4;11;rgb:ffff/ffff/0000\x1b\\\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\"
                  "\x1b]4;13;rgb:ffff/0000/ffff\x1b\\\x1b]4;14;rgb:0000/ffff/ffff\x1b\\"
                  "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:0101/0202/0303\x1b\\"
                  "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                  Repeat::any, true, true, 0x000000, 0xcd0000, 0xffffff},
        // Repeats ASCII only; answers only for entries set, without the index.
        XtermCase{"tmux 3.3a, detached",
                  "\x1b[3;4R\x1b[4;2R\x1b]4;rgb:0101/0202/0303\x1b\\\x1b[?1;2c",
                  Repeat::ascii, false, true, std::nullopt, std::nullopt, std::nullopt},
        XtermCase{"screen 4.09.00 (GNU), detached",
                  "\x1b[3;2R\x1b[4;2R\x1b[?1;2c",
                  Repeat::none, false, false, std::nullopt, std::nullopt, std::nullopt},
        // Ends each palette answer with a bare ESC.
        XtermCase{"rxvt-unicode 9.30, Xvfb",
                  "\x1b[3;2R\x1b[4;2R\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b"
                  "\x1b]4;2;rgb:0000/cdcd/0000\x1b\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\x1b]4;4;rgb:0000/0000/cdcd\x1b"
                  "\x1b]4;5;rgb:cdcd/0000/cdcd\x1b\x1b]4;6;rgb:0000/cdcd/cdcd\x1b\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b"
                  "\x1b]4;8;rgb:4d4d/4d4d/4d4d\x1b\x1b]4;9;rgb:ffff/0000/0000\x1b\x1b]4;10;rgb:0000/ffff/0000\x1b"
                  "\x1b]4;11;rgb:ffff/ffff/0000\x1b\x1b]4;12;rgb:0000/0000/ffff\x1b\x1b]4;13;rgb:ffff/0000/ffff\x1b"
                  "\x1b]4;14;rgb:0000/ffff/ffff\x1b\x1b]4;15;rgb:ffff/ffff/ffff\x1b\x1b]4;0;rgb:0101/0202/0303\x1b"
                  "\x1b[?1;2c",
                  Repeat::none, false, true, 0x000000, 0xcd0000, std::nullopt},
        XtermCase{"sakura 3.8.6 (VTE 0.70.6), Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP0$r\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\"
                  "\x1b]4;1;rgb:cccc/0000/0000\x1b\\\x1b]4;2;rgb:4e4d/9a9a/0605\x1b\\\x1b]4;3;rgb:c4c3/a0a0/0000\x1b\\"
                  "\x1b]4;4;rgb:3434/6564/a4a3\x1b\\\x1b]4;5;rgb:7575/504f/7b7b\x1b\\\x1b]4;6;rgb:0605/9897/9a9a\x1b\\"
                  "\x1b]4;7;rgb:d3d3/d7d6/cfcf\x1b\\\x1b]4;8;rgb:5554/5756/5352\x1b\\\x1b]4;9;rgb:efef/2928/2928\x1b\\"
                  "\x1b]4;10;rgb:8a89/e2e2/3434\x1b\\\x1b]4;11;rgb:fcfb/e9e8/4f4f\x1b\\"
                  "\x1b]4;12;rgb:7272/9f9e/cfcf\x1b\\\x1b]4;13;rgb:adac/7f7e/a8a8\x1b\\"
                  "\x1b]4;14;rgb:3434/e2e2/e2e2\x1b\\\x1b]4;15;rgb:eeed/eeed/eceb\x1b\\"
                  "\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b[?65;1;9c",
                  Repeat::any, false, true, 0x000000, 0xcc0000, 0x000000},
        XtermCase{"kitty 0.26.5, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r38:2:1:2:3m\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\"
                  "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cccc/0404/0303\x1b\\\x1b]4;2;rgb:1919/cbcb/0000\x1b\\"
                  "\x1b]4;3;rgb:cece/cbcb/0000\x1b\\\x1b]4;4;rgb:0d0d/7373/cccc\x1b\\\x1b]4;5;rgb:cbcb/1e1e/d1d1\x1b\\"
                  "\x1b]4;6;rgb:0d0d/cdcd/cdcd\x1b\\\x1b]4;7;rgb:dddd/dddd/dddd\x1b\\\x1b]4;8;rgb:7676/7676/7676\x1b\\"
                  "\x1b]4;9;rgb:f2f2/2020/1f1f\x1b\\\x1b]4;10;rgb:2323/fdfd/0000\x1b\\"
                  "\x1b]4;11;rgb:ffff/fdfd/0000\x1b\\\x1b]4;12;rgb:1a1a/8f8f/ffff\x1b\\"
                  "\x1b]4;13;rgb:fdfd/2828/ffff\x1b\\\x1b]4;14;rgb:1414/ffff/ffff\x1b\\"
                  "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b[?62;c",
                  Repeat::any, true, true, 0x000000, 0xcc0403, 0x000000},
        XtermCase{"foot 1.13.1, headless sway",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]11;rgb:1111/1111/1111\x1b\\"
                  "\x1b]4;0;rgb:2222/2222/2222\x1b\\\x1b]4;1;rgb:cccc/9393/9393\x1b\\\x1b]4;2;rgb:7f7f/9f9f/7f7f\x1b\\"
                  "\x1b]4;3;rgb:d0d0/bfbf/8f8f\x1b\\\x1b]4;4;rgb:6c6c/a0a0/a3a3\x1b\\\x1b]4;5;rgb:dcdc/8c8c/c3c3\x1b\\"
                  "\x1b]4;6;rgb:9393/e0e0/e3e3\x1b\\\x1b]4;7;rgb:dcdc/dcdc/cccc\x1b\\\x1b]4;8;rgb:6666/6666/6666\x1b\\"
                  "\x1b]4;9;rgb:dcdc/a3a3/a3a3\x1b\\\x1b]4;10;rgb:bfbf/ebeb/bfbf\x1b\\"
                  "\x1b]4;11;rgb:f0f0/dfdf/afaf\x1b\\\x1b]4;12;rgb:8c8c/d0d0/d3d3\x1b\\"
                  "\x1b]4;13;rgb:fcfc/acac/e3e3\x1b\\\x1b]4;14;rgb:b3b3/ffff/ffff\x1b\\"
                  "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b[?62;4;22c",
                  Repeat::any, true, true, 0x222222, 0xcc9393, 0x111111},
        // Answers with its own colours and sets nothing.
        XtermCase{"konsole 22.12.3, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1b]11;rgb:2323/2626/2727\x1b\\\x1b]4;0;rgb:0000/0000/0000\x07"
                  "\x1b]4;1;rgb:b2b2/1818/1818\x07\x1b]4;2;rgb:1818/b2b2/1818\x07\x1b]4;3;rgb:b2b2/6868/1818\x07"
                  "\x1b]4;4;rgb:1818/1818/b2b2\x07\x1b]4;5;rgb:b2b2/1818/b2b2\x07\x1b]4;6;rgb:1818/b2b2/b2b2\x07"
                  "\x1b]4;7;rgb:b2b2/b2b2/b2b2\x07\x1b]4;8;rgb:6868/6868/6868\x07\x1b]4;9;rgb:ffff/5454/5454\x07"
                  "\x1b]4;10;rgb:5454/ffff/5454\x07\x1b]4;11;rgb:ffff/ffff/5454\x07\x1b]4;12;rgb:5454/5454/ffff\x07"
                  "\x1b]4;13;rgb:ffff/5454/ffff\x07\x1b]4;14;rgb:5454/ffff/ffff\x07\x1b]4;15;rgb:ffff/ffff/ffff\x07"
                  "\x1b]4;0;rgb:0000/0000/0000\x07\x1b[?62;1;4c",
                  Repeat::any, false, false, 0x000000, 0xb21818, 0x232627},
        // Reports the 24-bit colour as the nearest of its 256, and shows it whole.
        XtermCase{"mlterm 3.9.0, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r0;38;5;16m\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\"
                  "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x1b\\"
                  "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\\x1b]4;4;rgb:0000/0000/eeee\x1b\\\x1b]4;5;rgb:cdcd/0000/cdcd\x1b\\"
                  "\x1b]4;6;rgb:0000/cdcd/cdcd\x1b\\\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b\\\x1b]4;8;rgb:5050/5050/5050\x1b\\"
                  "\x1b]4;9;rgb:ffff/0000/0000\x1b\\\x1b]4;10;rgb:0000/ffff/0000\x1b\\"
                  "\x1b]4;11;rgb:ffff/ffff/0000\x1b\\\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\"
                  "\x1b]4;13;rgb:ffff/0000/ffff\x1b\\\x1b]4;14;rgb:0000/ffff/ffff\x1b\\"
                  "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
                  Repeat::any, false, true, 0x000000, 0xcd0000, 0xffffff},
        XtermCase{"st 0.9, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1b]11;rgb:0000/0000/0000\x07\x1b]4;0;rgb:0000/0000/0000\x07"
                  "\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b]4;2;rgb:0000/cdcd/0000\x07\x1b]4;3;rgb:cdcd/cdcd/0000\x07"
                  "\x1b]4;4;rgb:0000/0000/eeee\x07\x1b]4;5;rgb:cdcd/0000/cdcd\x07\x1b]4;6;rgb:0000/cdcd/cdcd\x07"
                  "\x1b]4;7;rgb:e5e5/e5e5/e5e5\x07\x1b]4;8;rgb:7f7f/7f7f/7f7f\x07\x1b]4;9;rgb:ffff/0000/0000\x07"
                  "\x1b]4;10;rgb:0000/ffff/0000\x07\x1b]4;11;rgb:ffff/ffff/0000\x07\x1b]4;12;rgb:5c5c/5c5c/ffff\x07"
                  "\x1b]4;13;rgb:ffff/0000/ffff\x07\x1b]4;14;rgb:0000/ffff/ffff\x07\x1b]4;15;rgb:ffff/ffff/ffff\x07"
                  "\x1b]4;0;rgb:0101/0202/0303\x07\x1b[?6c",
                  Repeat::any, false, true, 0x000000, 0xcd0000, 0x000000},
        // Answers once it has read the whole question: entry 0 as set by then.
        XtermCase{"alacritty 0.11.0, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1b]11;rgb:1d1d/1f1f/2121\x1b\\\x1b]4;0;rgb:0101/0202/0303\x1b\\"
                  "\x1b]4;1;rgb:cccc/6666/6666\x1b\\\x1b]4;2;rgb:b5b5/bdbd/6868\x1b\\\x1b]4;3;rgb:f0f0/c6c6/7474\x1b\\"
                  "\x1b]4;4;rgb:8181/a2a2/bebe\x1b\\\x1b]4;5;rgb:b2b2/9494/bbbb\x1b\\\x1b]4;6;rgb:8a8a/bebe/b7b7\x1b\\"
                  "\x1b]4;7;rgb:c5c5/c8c8/c6c6\x1b\\\x1b]4;8;rgb:6666/6666/6666\x1b\\\x1b]4;9;rgb:d5d5/4e4e/5353\x1b\\"
                  "\x1b]4;10;rgb:b9b9/caca/4a4a\x1b\\\x1b]4;11;rgb:e7e7/c5c5/4747\x1b\\"
                  "\x1b]4;12;rgb:7a7a/a6a6/dada\x1b\\\x1b]4;13;rgb:c3c3/9797/d8d8\x1b\\"
                  "\x1b]4;14;rgb:7070/c0c0/b1b1\x1b\\\x1b]4;15;rgb:eaea/eaea/eaea\x1b\\"
                  "\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b[?6c",
                  Repeat::any, false, true, std::nullopt, 0xcc6666, 0x1d1f21},
        XtermCase{"qterminal 1.2.0, Xvfb",
                  "\x1b[3;4R\x1b[4;4R\x1b[?1;2c",
                  Repeat::any, false, false, std::nullopt, std::nullopt, std::nullopt},
        XtermCase{"libvterm 0.1.4",
                  "\x1b[3;4R\x1b[4;4R\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?1;2c",
                  Repeat::any, true, false, std::nullopt, std::nullopt, std::nullopt},

        // Nothing on the other end answers: what the environment said stands.
        XtermCase{"silent", "", Repeat::none, false, false, std::nullopt, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<XtermCase>& info) {
        std::string name;
        for (const char* p = info.param.terminal; *p && *p != ' ' && *p != ','; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(XtermDialect, AsksWhatTheTerminalsWereAskedInTheFirstWrite) {
    Conversation conversation(style(ColourDepth::indexed256), {.direct = true, .palette = true, .background = true});
    EXPECT_FALSE(conversation.opened());
    std::string asked = kAsked;
    asked.erase(asked.find(term::kBackgroundQuestion), sizeof term::kBackgroundQuestion - 1);
    EXPECT_EQ(conversation.open(kStart), term::kBackgroundQuestion + asked);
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

// From 16 colours too: a terminfo entry of few colours may belong to a
// terminal with more (mlterm's says 8). One that keeps the colour as the
// nearest of its 256 has those.
TEST(XtermDialect, TheDepthIsWhatTheTerminalKeptWhereItWasAsked) {
    const std::string exact = "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?1;2c";
    const std::string nearest = "\x1bP1$r0;38;5;16m\x1b\\\x1b[?1;2c";
    const struct {
        ColourDepth start;
        const std::string& kept;
        ColourDepth depth;
    } cases[] = {
        {ColourDepth::ansi16, exact, ColourDepth::direct},
        {ColourDepth::indexed256, exact, ColourDepth::direct},
        {ColourDepth::ansi16, nearest, ColourDepth::indexed256},
        {ColourDepth::indexed256, nearest, ColourDepth::indexed256},
        {ColourDepth::palette, exact, ColourDepth::palette},
        {ColourDepth::ansi16, "\x1bP1$r0m\x1b\\\x1b[?1;2c", ColourDepth::ansi16},
    };
    for (const auto& c : cases) {
        Conversation conversation(style(c.start), {.direct = true});
        hear(conversation, c.kept);
        EXPECT_EQ(conversation.traits().depth, c.depth) << static_cast<int>(c.start) << " " << c.kept.substr(1);
        Conversation unasked(style(c.start), {});
        hear(unasked, c.kept);
        EXPECT_EQ(unasked.traits().depth, c.start);
    }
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
