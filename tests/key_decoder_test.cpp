#include "terminal/keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cp437.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using term::InputCharset;
using term::KeyDecoder;

std::string hex(std::string_view text) {
    std::string out;
    char buf[4];
    for (unsigned char c : text) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

void feed(KeyDecoder& decoder, std::string_view text, Bytes& out) {
    decoder.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
}

// Feeds the chunks one after another, then lets the ESC delay pass.
Bytes decode_chunks(const std::vector<std::string_view>& chunks,
                    InputCharset charset = InputCharset::utf8,
                    std::vector<std::string>* replies = nullptr) {
    KeyDecoder decoder(charset);
    if (replies)
        decoder.on_reply = [replies](const std::string& reply) { replies->push_back(reply); };
    Bytes out;
    for (std::string_view chunk : chunks) feed(decoder, chunk, out);
    decoder.timeout(out);
    EXPECT_FALSE(decoder.pending()) << "still pending after timeout";
    return out;
}

Bytes decode(std::string_view text, InputCharset charset = InputCharset::utf8) {
    return decode_chunks({text}, charset);
}

// The input decodes to expected whole, byte by byte, and split in two at
// every position.
void expect_decodes(std::string_view text, const Bytes& expected,
                    InputCharset charset = InputCharset::utf8) {
    SCOPED_TRACE("input " + hex(text));
    EXPECT_EQ(decode(text, charset), expected);
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
    EXPECT_EQ(decode_chunks(bytes, charset), expected) << "fed byte by byte";
    for (std::size_t split = 1; split < text.size(); ++split)
        EXPECT_EQ(decode_chunks({text.substr(0, split), text.substr(split)}, charset), expected)
            << "split at " << split;
}

struct KeyForms {
    const char* key;
    std::vector<std::string> forms;  // every sequence keys.tsv lists for the key
    Bytes codes;                     // what DOS getch() returns
};

// From keys.tsv, column by column: normal mode, the alternatives (app cursor
// mode, tmux/screen/PuTTY, rxvt, old xterm), the Linux console, SyncTERM.
const std::vector<KeyForms> kKeyForms = {
    {"Up", {"\033[A", "\033OA"}, {0, 72}},
    {"Down", {"\033[B", "\033OB"}, {0, 80}},
    {"Left", {"\033[D", "\033OD"}, {0, 75}},
    {"Right", {"\033[C", "\033OC"}, {0, 77}},
    {"Home", {"\033[H", "\033OH", "\033[1~", "\033[7~"}, {0, 71}},
    {"End", {"\033[F", "\033OF", "\033[4~", "\033[8~", "\033[K"}, {0, 79}},
    {"Insert", {"\033[2~", "\033[@"}, {0, 82}},
    {"Delete", {"\033[3~"}, {0, 83}},
    {"PgUp", {"\033[5~", "\033[V"}, {0, 73}},
    {"PgDn", {"\033[6~", "\033[U"}, {0, 81}},
    {"F1", {"\033OP", "\033[11~", "\033[[A"}, {0, 59}},
    {"F2", {"\033OQ", "\033[12~", "\033[[B"}, {0, 60}},
    {"F3", {"\033OR", "\033[13~", "\033[[C"}, {0, 61}},
    {"F4", {"\033OS", "\033[14~", "\033[[D"}, {0, 62}},
    {"F5", {"\033[15~", "\033[[E"}, {0, 63}},
    {"F6", {"\033[17~"}, {0, 64}},
    {"F7", {"\033[18~"}, {0, 65}},
    {"F8", {"\033[19~"}, {0, 66}},
    {"F9", {"\033[20~"}, {0, 67}},
    {"F10", {"\033[21~"}, {0, 68}},
    {"F11", {"\033[23~"}, {0, 133}},
    {"F12", {"\033[24~"}, {0, 134}},
    {"Shift+F1", {"\033[1;2P", "\033O2P", "\033[25~", "\033[11;2~"}, {0, 84}},
    {"Shift+F2", {"\033[1;2Q", "\033O2Q", "\033[26~", "\033[12;2~"}, {0, 85}},
    {"Shift+F3", {"\033[1;2R", "\033O2R", "\033[28~", "\033[13;2~"}, {0, 86}},
    {"Shift+F4", {"\033[1;2S", "\033O2S", "\033[29~", "\033[14;2~"}, {0, 87}},
    {"Shift+F5", {"\033[15;2~", "\033[31~"}, {0, 88}},
    {"Shift+F6", {"\033[17;2~", "\033[32~"}, {0, 89}},
    {"Shift+F7", {"\033[18;2~", "\033[33~"}, {0, 90}},
    {"Shift+F8", {"\033[19;2~", "\033[34~"}, {0, 91}},
    {"Shift+F9", {"\033[20;2~"}, {0, 92}},
    {"Shift+F10", {"\033[21;2~"}, {0, 93}},
    {"Shift+F11", {"\033[23;2~"}, {0, 135}},
    {"Shift+F12", {"\033[24;2~"}, {0, 136}},
    {"Ctrl+F1", {"\033[1;5P", "\033O5P", "\033[11;5~"}, {0, 94}},
    {"Ctrl+F2", {"\033[1;5Q", "\033O5Q", "\033[12;5~"}, {0, 95}},
    {"Ctrl+F3", {"\033[1;5R", "\033O5R", "\033[13;5~"}, {0, 96}},
    {"Ctrl+F4", {"\033[1;5S", "\033O5S", "\033[14;5~"}, {0, 97}},
    {"Ctrl+F5", {"\033[15;5~"}, {0, 98}},
    {"Ctrl+F6", {"\033[17;5~"}, {0, 99}},
    {"Ctrl+F7", {"\033[18;5~"}, {0, 100}},
    {"Ctrl+F8", {"\033[19;5~"}, {0, 101}},
    {"Ctrl+F9", {"\033[20;5~"}, {0, 102}},
    {"Ctrl+F10", {"\033[21;5~"}, {0, 103}},
    {"Ctrl+F11", {"\033[23;5~"}, {0, 137}},
    {"Ctrl+F12", {"\033[24;5~"}, {0, 138}},
    {"Alt+F1", {"\033[1;3P", "\033O3P", "\033[11;3~"}, {0, 104}},
    {"Alt+F2", {"\033[1;3Q", "\033O3Q", "\033[12;3~"}, {0, 105}},
    {"Alt+F3", {"\033[1;3R", "\033O3R", "\033[13;3~"}, {0, 106}},
    {"Alt+F4", {"\033[1;3S", "\033O3S", "\033[14;3~"}, {0, 107}},
    {"Alt+F5", {"\033[15;3~"}, {0, 108}},
    {"Alt+F6", {"\033[17;3~"}, {0, 109}},
    {"Alt+F7", {"\033[18;3~"}, {0, 110}},
    {"Alt+F8", {"\033[19;3~"}, {0, 111}},
    {"Alt+F9", {"\033[20;3~"}, {0, 112}},
    {"Alt+F10", {"\033[21;3~"}, {0, 113}},
    {"Alt+F11", {"\033[23;3~"}, {0, 139}},
    {"Alt+F12", {"\033[24;3~"}, {0, 140}},
    {"Ctrl+Up", {"\033[1;5A", "\033Oa"}, {0, 141}},
    {"Alt+Up", {"\033[1;3A", "\033\033[A"}, {0, 152}},
    {"Shift+Up", {"\033[1;2A", "\033[a"}, {0, 72}},
    {"Ctrl+Down", {"\033[1;5B", "\033Ob"}, {0, 145}},
    {"Alt+Down", {"\033[1;3B", "\033\033[B"}, {0, 160}},
    {"Shift+Down", {"\033[1;2B", "\033[b"}, {0, 80}},
    {"Ctrl+Left", {"\033[1;5D", "\033Od"}, {0, 115}},
    {"Alt+Left", {"\033[1;3D", "\033\033[D"}, {0, 155}},
    {"Shift+Left", {"\033[1;2D", "\033[d"}, {0, 75}},
    {"Ctrl+Right", {"\033[1;5C", "\033Oc"}, {0, 116}},
    {"Alt+Right", {"\033[1;3C", "\033\033[C"}, {0, 157}},
    {"Shift+Right", {"\033[1;2C", "\033[c"}, {0, 77}},
    {"Ctrl+Home", {"\033[1;5H"}, {0, 119}},
    {"Alt+Home", {"\033[1;3H", "\033\033[H"}, {0, 151}},
    {"Shift+Home", {"\033[1;2H"}, {0, 71}},
    {"Ctrl+End", {"\033[1;5F"}, {0, 117}},
    {"Alt+End", {"\033[1;3F", "\033\033[F"}, {0, 159}},
    {"Shift+End", {"\033[1;2F"}, {0, 79}},
    {"Ctrl+Insert", {"\033[2;5~"}, {0, 146}},
    {"Alt+Insert", {"\033[2;3~"}, {0, 162}},
    {"Ctrl+Delete", {"\033[3;5~"}, {0, 147}},
    {"Alt+Delete", {"\033[3;3~"}, {0, 163}},
    {"Ctrl+PgUp", {"\033[5;5~"}, {0, 132}},
    {"Alt+PgUp", {"\033[5;3~"}, {0, 153}},
    {"Ctrl+PgDn", {"\033[6;5~"}, {0, 118}},
    {"Alt+PgDn", {"\033[6;3~"}, {0, 161}},
    {"Tab", {"\t"}, {9}},
    {"Shift+Tab", {"\033[Z", "\033\t"}, {0, 15}},
    {"Backspace", {"\x7f", "\b"}, {8}},
    {"Alt+Backspace", {"\033\x7f"}, {0, 14}},
    {"Enter", {"\r", "\033OM"}, {13}},
    {"Ctrl+Enter", {"\n"}, {10}},
    {"Esc", {"\033"}, {27}},
    {"Alt+Esc", {"\033\033"}, {0, 1}},
    {"Ctrl+C", {"\x03"}, {3}},
    {"Alt+Q", {"\033q", "\033Q"}, {0, 16}},
    {"Alt+W", {"\033w", "\033W"}, {0, 17}},
    {"Alt+E", {"\033e", "\033E"}, {0, 18}},
    {"Alt+R", {"\033r", "\033R"}, {0, 19}},
    {"Alt+T", {"\033t", "\033T"}, {0, 20}},
    {"Alt+Y", {"\033y", "\033Y"}, {0, 21}},
    {"Alt+U", {"\033u", "\033U"}, {0, 22}},
    {"Alt+I", {"\033i", "\033I"}, {0, 23}},
    {"Alt+O", {"\033o", "\033O"}, {0, 24}},
    {"Alt+P", {"\033p", "\033P"}, {0, 25}},
    {"Alt+A", {"\033a", "\033A"}, {0, 30}},
    {"Alt+S", {"\033s", "\033S"}, {0, 31}},
    {"Alt+D", {"\033d", "\033D"}, {0, 32}},
    {"Alt+F", {"\033f", "\033F"}, {0, 33}},
    {"Alt+G", {"\033g", "\033G"}, {0, 34}},
    {"Alt+H", {"\033h", "\033H"}, {0, 35}},
    {"Alt+J", {"\033j", "\033J"}, {0, 36}},
    {"Alt+K", {"\033k", "\033K"}, {0, 37}},
    {"Alt+L", {"\033l", "\033L"}, {0, 38}},
    {"Alt+Z", {"\033z", "\033Z"}, {0, 44}},
    {"Alt+X", {"\033x", "\033X"}, {0, 45}},
    {"Alt+C", {"\033c", "\033C"}, {0, 46}},
    {"Alt+V", {"\033v", "\033V"}, {0, 47}},
    {"Alt+B", {"\033b", "\033B"}, {0, 48}},
    {"Alt+N", {"\033n", "\033N"}, {0, 49}},
    {"Alt+M", {"\033m", "\033M"}, {0, 50}},
    {"Alt+1", {"\0331"}, {0, 120}},
    {"Alt+2", {"\0332"}, {0, 121}},
    {"Alt+3", {"\0333"}, {0, 122}},
    {"Alt+4", {"\0334"}, {0, 123}},
    {"Alt+5", {"\0335"}, {0, 124}},
    {"Alt+6", {"\0336"}, {0, 125}},
    {"Alt+7", {"\0337"}, {0, 126}},
    {"Alt+8", {"\0338"}, {0, 127}},
    {"Alt+9", {"\0339"}, {0, 128}},
    {"Alt+0", {"\0330"}, {0, 129}},
    {"Alt+-", {"\033-"}, {0, 130}},
    {"Alt+=", {"\033="}, {0, 131}},
};

// Forms that are also the start of a longer sequence: only the ESC delay
// settles them.
bool held_until_timeout(std::string_view form) {
    return form == "\033" || form == "\033\033" || form == "\033O" || form == "\033P";
}

TEST(KeyDecoder, EveryKeyFormDecodes) {
    for (const KeyForms& key : kKeyForms) {
        for (const std::string& form : key.forms) {
            SCOPED_TRACE(std::string(key.key) + ": " + hex(form));
            KeyDecoder decoder;
            Bytes out;
            feed(decoder, form, out);
            if (held_until_timeout(form)) {
                EXPECT_TRUE(decoder.pending());
                EXPECT_TRUE(out.empty());
                decoder.timeout(out);
            }
            EXPECT_FALSE(decoder.pending());
            EXPECT_EQ(out, key.codes);
            expect_decodes(form, key.codes);
        }
    }
}

TEST(KeyDecoder, KeysBackToBackInOneRead) {
    std::string input;
    Bytes expected;
    for (const KeyForms& key : kKeyForms) {
        for (const std::string& form : key.forms) {
            if (held_until_timeout(form)) continue;
            input += form;
            expected.insert(expected.end(), key.codes.begin(), key.codes.end());
        }
    }
    EXPECT_EQ(decode(input), expected);
}

TEST(KeyDecoder, CtrlLettersPassAsThemselves) {
    for (std::uint8_t b = 1; b <= 26; ++b)
        EXPECT_EQ(decode(std::string(1, static_cast<char>(b))), Bytes{b}) << int(b);
}

TEST(KeyDecoder, PlainBytes) {
    struct Case {
        std::string input;
        Bytes codes;
    };
    const std::vector<Case> cases = {
        {"a", {'a'}},
        {"Z~ ", {'Z', '~', ' '}},
        {std::string(1, '\0'), {0, 3}},  // Ctrl+Space / Ctrl+@ as DOS Ctrl+2
        {"\x1c\x1d\x1e\x1f", {0x1C, 0x1D, 0x1E, 0x1F}},
        {"\r\n", {13, 10}},
        {"a\x7f", {'a', 8}},
    };
    for (const Case& c : cases) expect_decodes(c.input, c.codes);
}

TEST(KeyDecoder, LoneEscWaitsForTimeout) {
    KeyDecoder decoder;
    Bytes out;
    feed(decoder, "\033", out);
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(out.empty());
    decoder.timeout(out);
    EXPECT_EQ(out, Bytes{27});
    EXPECT_FALSE(decoder.pending());
    decoder.timeout(out);  // nothing held: nothing more
    EXPECT_EQ(out, Bytes{27});
}

TEST(KeyDecoder, EscThenLetterInALaterReadIsAlt) {
    KeyDecoder decoder;
    Bytes out;
    feed(decoder, "\033", out);
    feed(decoder, "x", out);
    EXPECT_EQ(out, (Bytes{0, 45}));
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, EscResolvedAfterTimeoutOrNextByte) {
    struct Case {
        std::string input;
        Bytes codes;
    };
    const std::vector<Case> cases = {
        {"\033,", {27, ','}},            // no Alt+, in DOS: ESC and the char
        {"\033[", {27, '['}},
        {"\033]", {27, ']'}},
        {"\033_", {27, '_'}},
        {"\033\r", {27, 13}},
        {std::string("\033\0", 2), {27, 0, 3}},
        {"\033\xc3\xa9", {27, 130}},
        {"\033O\033[A", {0, 24, 0, 72}},  // Alt+Shift+O cut short by a key
        {"\033[\r", {27, '[', 13}},
        {"\033P\033", {0, 25, 27}},
        {"\033]\033\\", {}},              // an empty OSC string
        {"\033\033q", {0, 1, 'q'}},
        {"\033\033[", {0, 1, '['}},
        {"\033\033\033", {0, 1, 27}},
        {"\033\033\033[A", {0, 1, 0, 72}},
    };
    for (const Case& c : cases) expect_decodes(c.input, c.codes);
}

TEST(KeyDecoder, EscPrefixGivesTheAltKey) {
    struct Case {
        std::string input;
        Bytes codes;
    };
    const std::vector<Case> cases = {
        {"\033\033OA", {0, 152}},    // app cursor mode
        {"\033\033OP", {0, 104}},    // Alt+F1
        {"\033\033[[A", {0, 104}},   // Linux console F1
        {"\033\033[21~", {0, 113}},  // Alt+F10
        {"\033\033[5~", {0, 153}},   // Alt+PgUp
        {"\033\033[3~", {0, 163}},   // Alt+Delete
        {"\033\033[Z", {0, 15}},     // no Alt+Shift+Tab: the plain key
        {"\033\033[1;5A", {0, 141}}, // no Alt+Ctrl+Up: Ctrl+Up
        {"\033\033[1;2A", {0, 72}},  // Shift+Up is Up; Alt+Shift+Up has no code
        {"\033\033[99~", {}},
    };
    for (const Case& c : cases) expect_decodes(c.input, c.codes);
}

TEST(KeyDecoder, SequencesWithoutDosKeyAreDroppedWhole) {
    const std::vector<std::string> inputs = {
        "\033[99~",
        "\033[1;9A",           // Meta
        "\033[1;6A",           // Ctrl+Shift: no DOS code
        "\033[1;4P",
        "\033O9P",
        "\033Oz",
        "\033[[F",
        "\033[I",              // focus in
        "\033[O",              // focus out
        "\033[M !!",           // X10 mouse report
        "\033[M\xff\xff\xff",
        "\033[<0;12;5M",       // SGR mouse press and release
        "\033[<0;12;5m",
        "\033[32;12;5M",       // urxvt mouse
        "\033[1;2$~",
        "\033[" + std::string(1000, '1') + "A",
        "\033[" + std::string(300, ';') + "~",
        "\033O" + std::string(300, '5') + "P",
    };
    for (const std::string& input : inputs) expect_decodes(input + "x", {'x'});
}

TEST(KeyDecoder, IncompleteSequenceIsDroppedOnTimeout) {
    const std::vector<std::string> inputs = {
        "\033[1;5", "\033[[", "\033O5", "\033[M!", "\033[<0;1",
        "\033]11;rgb:0", "\033P1$r", "\xc3", "\xf0\x9f\x98",
        "\033[" + std::string(5000, '1'),
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(hex(input.substr(0, 16)));
        KeyDecoder decoder;
        std::vector<std::string> replies;
        decoder.on_reply = [&replies](const std::string& r) { replies.push_back(r); };
        Bytes out;
        feed(decoder, input, out);
        EXPECT_TRUE(decoder.pending());
        decoder.timeout(out);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(replies.empty());
        feed(decoder, "\033[Aq", out);
        EXPECT_EQ(out, (Bytes{0, 72, 'q'}));
    }
}

TEST(KeyDecoder, ByteThatCannotContinueASequenceIsKept) {
    struct Case {
        std::string input;
        Bytes codes;
    };
    const std::vector<Case> cases = {
        {"\033[1;\r", {13}},
        {"\033[1;5\033[B", {0, 80}},
        {"\033O5\x7f", {8}},
        {"\033[[\t", {9}},
        {"\033[2\xc3\xa9", {130}},
    };
    for (const Case& c : cases) expect_decodes(c.input, c.codes);
}

TEST(KeyDecoder, BracketedPastePassesTextAsKeys) {
    expect_decodes("\033[200~hi\r\nyou\n\xc3\xa9\r\r\033[201~\n",
                   {'h', 'i', 13, 'y', 'o', 'u', 13, 130, 13, 13, 10});
    expect_decodes("\033[200~\033[A\033[201~", {0, 72});
}

TEST(KeyDecoder, RepliesGoToOnReplyNotToKeys) {
    const std::vector<std::string> replies = {
        "\033[?62;22c",
        "\033[>0;95;0c",
        "\033[24;80R",
        "\033[8;24;80t",
        "\033[0n",
        "\033[?2004;1$y",
        "\033[?1u",
        "\033]11;rgb:0000/0000/0000\a",
        "\033]11;rgb:ffff/ffff/ffff\033\\",
        "\033P1$r0m\033\\",
        "\033_Gi=1;OK\033\\",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(hex(reply));
        const std::string input = "a" + reply + "b";
        for (std::size_t split = 0; split <= input.size(); ++split) {
            std::vector<std::string> got;
            Bytes keys = decode_chunks({std::string_view(input).substr(0, split),
                                        std::string_view(input).substr(split)},
                                       InputCharset::utf8, &got);
            EXPECT_EQ(keys, (Bytes{'a', 'b'})) << "split at " << split;
            EXPECT_EQ(got, std::vector<std::string>{reply}) << "split at " << split;
        }
        EXPECT_EQ(decode(input), (Bytes{'a', 'b'})) << "with no on_reply";
    }
}

// rxvt-unicode ends its OSC answers with an ESC alone: the string ends
// there, and that ESC is no Esc key before the next reply or a key.
TEST(KeyDecoder, AStringEndedByABareEscIsAReply) {
    struct Case {
        std::string input;
        std::vector<std::string> replies;
        Bytes keys;
    };
    const std::string answer = "\033]4;0;rgb:0000/0000/0000\033";
    const std::vector<Case> cases = {
        {answer + "\033[?1;2c", {answer, "\033[?1;2c"}, {}},
        {answer + answer + "\033[?1;2c", {answer, answer, "\033[?1;2c"}, {}},
        {answer, {answer}, {}},  // nothing after it until the ESC delay
        {answer + "\033[A", {answer}, {0, 72}},
        {answer + "[A", {answer}, {0, 72}},  // its ESC begins the key that follows
        {answer + "\033\033[A", {answer}, {0, 152}},
        {"\033P1$r0m\033\033[?62c", {"\033P1$r0m\033", "\033[?62c"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.input));
        for (std::size_t split = 0; split <= c.input.size(); ++split) {
            std::vector<std::string> got;
            const Bytes keys = decode_chunks({std::string_view(c.input).substr(0, split),
                                              std::string_view(c.input).substr(split)},
                                             InputCharset::utf8, &got);
            EXPECT_EQ(keys, c.keys) << "split at " << split;
            EXPECT_EQ(got, c.replies) << "split at " << split;
        }
    }
}

TEST(KeyDecoder, ReplyThatIsAlsoAKeyIsTheKey) {
    std::vector<std::string> got;
    EXPECT_EQ(decode_chunks({"\033[1;2R\033[1;5R"}, InputCharset::utf8, &got),
              (Bytes{0, 86, 0, 96}));
    EXPECT_TRUE(got.empty());
}

TEST(KeyDecoder, EscKeyJustBeforeAReply) {
    std::vector<std::string> got;
    EXPECT_EQ(decode_chunks({"\033\033[?62c\033\033]11;x\a"}, InputCharset::utf8, &got),
              (Bytes{27, 27}));
    EXPECT_EQ(got, (std::vector<std::string>{"\033[?62c", "\033]11;x\a"}));
}

TEST(KeyDecoder, Utf8CharactersMapToCodePage437) {
    struct Case {
        std::string input;
        Bytes codes;
    };
    const std::vector<Case> cases = {
        {"\xc3\xa9", {130}},          // é
        {"\xc3\xbc", {129}},          // ü
        {"\xc2\xa0", {255}},          // no-break space
        {"\xe2\x96\x91", {176}},      // light shade
        {"\xe2\x94\x80", {196}},      // box drawing horizontal
        {"\xe2\x82\xac" "a", {'a'}},  // euro sign: not in code page 437
        {"\xf0\x9f\x98\x80" "a", {'a'}},
    };
    for (const Case& c : cases) expect_decodes(c.input, c.codes);
}

// The characters code page 437 shows at 01h-1Fh and 7Fh (the smiley, the
// note, the arrows, the house) are typed or pasted text, and a PC keyboard
// cannot type them: they are dropped, never delivered as the control code
// (the note as Enter, the inverse circle as Ctrl+Enter, the left arrow as Esc).
TEST(KeyDecoder, CharactersShownAtControlCodesAreNoKeys) {
    for (int code = 1; code <= 0x7F; code = code == 0x1F ? 0x7F : code + 1) {
        std::string glyph;
        formats::append_utf8(glyph, formats::cp437_to_unicode(static_cast<std::uint8_t>(code)));
        SCOPED_TRACE("code " + std::to_string(code));
        expect_decodes("a" + glyph + "b", {'a', 'b'});
        expect_decodes("\033[200~" + glyph + "\033[201~", {});
    }
    // U+266A, U+25D8, U+25D9, U+2190, U+2022, U+2302 pasted as one line.
    expect_decodes("\033[200~x\xe2\x99\xaa\xe2\x97\x98\xe2\x97\x99\xe2\x86\x90\xe2\x80\xa2"
                   "\xe2\x8c\x82y\033[201~",
                   {'x', 'y'});
}

// Whatever a terminal sends as one character above ASCII, in UTF-8, it never
// arrives as a control code: every scalar value at once, in one stream.
TEST(KeyDecoder, NoCharacterAboveAsciiIsAControlKey) {
    std::string all;
    for (char32_t ch = 0x80; ch <= 0x10FFFF; ++ch)
        if (ch < 0xD800 || ch > 0xDFFF) formats::append_utf8(all, ch);
    const Bytes codes = decode(all);
    std::size_t controls = 0;
    for (std::uint8_t code : codes) controls += code < 0x20 || code == 0x7F;
    EXPECT_EQ(controls, 0u);
    EXPECT_EQ(codes.size(), 128u);  // the code page's upper half, once each
}

TEST(KeyDecoder, MalformedUtf8IsDropped) {
    const std::vector<std::string> inputs = {
        "\x80",                  // stray continuation bytes
        "\xbf\xbf",
        "\xc0\xaf",              // overlong '/'
        "\xc1\xbf",
        "\xe0\x80\xaf",          // overlong, three bytes
        "\xe0\x9f\xbf",
        "\xf0\x8f\xbf\xbf",      // overlong, four bytes
        "\xed\xa0\x80",          // surrogate halves
        "\xed\xbf\xbf",
        "\xf4\x90\x80\x80",      // past U+10FFFF
        "\xf5\x80\x80\x80",
        "\xfe\xff",
        "\xc3",                  // truncated, then ASCII
        "\xe2\x96",
        "\xf0\x9f\x98",
    };
    for (const std::string& input : inputs) expect_decodes(input + "a", {'a'});
    expect_decodes("\xc3\xc3\xa9", {130});     // truncated, then a valid start
    expect_decodes("\xe2\033[A", {0, 72});
    expect_decodes("\xc3\r", {13});
}

TEST(KeyDecoder, PartialUtf8CharIsHeld) {
    KeyDecoder decoder;
    Bytes out;
    feed(decoder, "\xe2\x96", out);
    EXPECT_TRUE(decoder.pending());
    feed(decoder, "\x91", out);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(out, Bytes{176});
}

TEST(KeyDecoder, Cp437ModePassesHighBytes) {
    std::string high;
    Bytes codes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        high += static_cast<char>(b);
        codes.push_back(static_cast<std::uint8_t>(b));
    }
    EXPECT_EQ(decode(high, InputCharset::cp437), codes);
    expect_decodes("\xc3\xa9", {0xC3, 0xA9}, InputCharset::cp437);
    expect_decodes("\x82\033[A\033\x82", {0x82, 0, 72, 27, 0x82}, InputCharset::cp437);
}

// Arbitrary input, most of it near-sequences: never stuck, never sensitive to
// where reads split, always ready for the next key after the ESC delay.
TEST(KeyDecoder, RandomInputSurvives) {
    const std::string alphabet =
        "\033\033\033[[O]P\\_~;;0125?<M\a\r\n\x7f\x80\xbf\xc3\xe2\xf0\xff" "Aa~";
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        std::size_t length = rng() % 48;
        for (std::size_t i = 0; i < length; ++i) input += alphabet[rng() % alphabet.size()];
        std::vector<std::string_view> chunks;
        for (std::size_t at = 0; at < input.size();) {
            std::size_t n = 1 + rng() % 6;
            chunks.push_back(std::string_view(input).substr(at, n));
            at += n;
        }
        SCOPED_TRACE(hex(input));
        for (InputCharset charset : {InputCharset::utf8, InputCharset::cp437}) {
            EXPECT_EQ(decode_chunks(chunks, charset), decode(input, charset));
            KeyDecoder decoder(charset);
            decoder.on_reply = [](const std::string&) {};
            Bytes out;
            feed(decoder, input, out);
            decoder.timeout(out);
            ASSERT_FALSE(decoder.pending());
            out.clear();
            feed(decoder, "\033[B", out);
            EXPECT_EQ(out, (Bytes{0, 80}));
        }
    }
}

// Sets ESCDELAY (or unsets it for nullopt) and puts it back afterwards.
class EscDelay {
public:
    explicit EscDelay(std::optional<std::string> value) {
        if (const char* old = getenv("ESCDELAY")) saved_ = old;
        if (value)
            setenv("ESCDELAY", value->c_str(), 1);
        else
            unsetenv("ESCDELAY");
    }
    ~EscDelay() {
        if (saved_)
            setenv("ESCDELAY", saved_->c_str(), 1);
        else
            unsetenv("ESCDELAY");
    }

private:
    std::optional<std::string> saved_;
};

TEST(KeyDecoder, EscapeDelayFromEnvironment) {
    struct Case {
        std::optional<std::string> value;
        int delay;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 25}, {"100", 100}, {"0", 0},    {"0x20", 32},
        {"", 25},           {"abc", 25},  {"10ms", 25}, {"-5", 25},
        {"99999999999", 25},
    };
    for (const Case& c : cases) {
        EscDelay env(c.value);
        EXPECT_EQ(term::escape_delay_ms(), c.delay) << (c.value ? *c.value : "(unset)");
    }
}

}  // namespace
