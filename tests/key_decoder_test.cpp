#include "terminal/keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cp437.h"
#include "pc/keyboard.h"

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

Bytes codes_of(const pc::KeyRow& row) { return Bytes(row.key.codes, row.key.codes + row.key.size); }

// Every sequence of the key table, with its row.
std::vector<std::pair<std::string, const pc::KeyRow*>> table_sequences() {
    std::vector<std::pair<std::string, const pc::KeyRow*>> all;
    for (const pc::KeyRow& row : pc::key_table())
        for (const char* seq : row.sequences) {
            if (seq == nullptr) break;
            all.emplace_back(seq, &row);
        }
    return all;
}

bool proper_prefix(std::string_view a, std::string_view b) { return a.size() < b.size() && b.rfind(a, 0) == 0; }

// ESC and an introducer of a terminal's reply string (OSC, DCS, APC): the
// decoder waits for the string's text or the ESC delay.
bool opens_a_reply(std::string_view seq) {
    return seq.size() == 2 && seq[0] == '\033' && std::string_view("]P_").find(seq[1]) != std::string_view::npos;
}

TEST(KeyTable, EachNameAndEachSequenceBelongsToOneRow) {
    std::map<std::string, std::string> owner;
    for (const pc::KeyRow& row : pc::key_table()) {
        EXPECT_EQ(pc::key_named(row.name), &row) << row.name << " is listed twice";
        for (const char* seq : row.sequences) {
            if (seq == nullptr) break;
            const auto [at, fresh] = owner.emplace(seq, row.name);
            EXPECT_TRUE(fresh) << hex(seq) << " is listed for " << at->second << " and " << row.name;
        }
    }
    EXPECT_EQ(pc::key_named("NoSuchKey"), nullptr);
}

// A DOS code is one byte, or 0 and a scan code; a sequence is one control
// byte (printable bytes are text) or starts with ESC.
TEST(KeyTable, CodesAreDosCodesAndSequencesAreNoText) {
    for (const pc::KeyRow& row : pc::key_table()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.key.size == 1 || row.key.size == 2);
        if (row.key.size == 2) {
            EXPECT_EQ(row.key.codes[0], 0);
            EXPECT_NE(row.key.codes[1], 0);
        }
        for (const char* seq : row.sequences) {
            if (seq == nullptr) break;
            const std::string_view s(seq);
            ASSERT_FALSE(s.empty());
            if (s.size() == 1) EXPECT_TRUE(s[0] < 0x20 || s[0] == 0x7F) << hex(s);
            else EXPECT_EQ(s[0], '\033') << hex(s);
        }
    }
}

// The only sequences that begin longer ones are ESC, ESC ESC and ESC O, which
// the ESC delay settles; no whole key sequence is the start of another.
TEST(KeyTable, NoSequenceStartsAnotherButWhatTheEscDelaySettles) {
    const auto all = table_sequences();
    for (const auto& [a, row_a] : all)
        for (const auto& [b, row_b] : all) {
            if (!proper_prefix(a, b)) continue;
            EXPECT_TRUE(a == "\033" || a == "\033\033" || a == "\033O")
                << hex(a) << " (" << row_a->name << ") starts " << hex(b) << " (" << row_b->name << ")";
        }
}

// CSI 1 ; m X, CSI n ; m ~ and SS3 m X are the key of CSI X / SS3 X /
// CSI n ~ with modifiers m - 1 (Shift 1, Alt 2, Ctrl 4), and the row's name
// says those modifiers before the key's own name.
TEST(KeyTable, ModifiedSequencesNameTheirModifiersAndKey) {
    const auto all = table_sequences();
    std::map<std::string, std::string> key_of;
    for (const auto& [seq, row] : all) key_of[seq] = row->name;
    static const std::regex csi(R"(\x1b\[(\d+);(\d)([A-Z~]))"), ss3(R"(\x1bO(\d)([A-Z]))");
    int checked = 0;
    for (const auto& [seq, row] : all) {
        std::smatch m;
        std::vector<std::string> plain;  // the unmodified key's forms
        int modifiers = 0;
        if (std::regex_match(seq, m, csi)) {
            modifiers = std::stoi(m[2]) - 1;
            if (m[3] == "~") plain = {"\033[" + m[1].str() + "~"};
            else if (m[1] == "1") plain = {"\033[" + m[3].str(), "\033O" + m[3].str()};
        } else if (std::regex_match(seq, m, ss3)) {
            modifiers = std::stoi(m[1]) - 1;
            plain = {"\033O" + m[2].str()};
        } else {
            continue;
        }
        SCOPED_TRACE(hex(seq) + " for " + row->name);
        ASSERT_FALSE(plain.empty());
        std::string name = row->name;
        int named = 0;
        for (const auto& [prefix, bit] : {std::pair{"Shift+", 1}, {"Alt+", 2}, {"Ctrl+", 4}})
            if (name.rfind(prefix, 0) == 0) {
                named |= bit;
                name = name.substr(std::strlen(prefix));
            }
        EXPECT_EQ(named, modifiers);
        std::string base;
        for (const std::string& p : plain)
            if (key_of.count(p)) base = key_of[p];
        EXPECT_EQ(base, name) << "the plain key's sequence is missing or another key's";
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

TEST(KeyDecoder, EveryTableSequenceDecodesToItsKey) {
    const auto all = table_sequences();
    for (const auto& [seq, row] : all) {
        SCOPED_TRACE(std::string(row->name) + ": " + hex(seq));
        // Held back exactly where more could follow: the start of a longer
        // sequence, or of a reply string.
        bool starts_another = opens_a_reply(seq);
        for (const auto& other : all) starts_another = starts_another || proper_prefix(seq, other.first);
        KeyDecoder decoder;
        Bytes out;
        feed(decoder, seq, out);
        EXPECT_EQ(decoder.pending(), starts_another);
        if (starts_another) {
            EXPECT_TRUE(out.empty());
            decoder.timeout(out);
        }
        EXPECT_FALSE(decoder.pending());
        EXPECT_EQ(out, codes_of(*row));
        expect_decodes(seq, codes_of(*row));
    }
}

TEST(KeyDecoder, TableSequencesBackToBackInOneRead) {
    std::string input;
    Bytes expected;
    const auto all = table_sequences();
    for (const auto& [seq, row] : all) {
        bool starts_another = opens_a_reply(seq);
        for (const auto& other : all) starts_another = starts_another || proper_prefix(seq, other.first);
        if (starts_another) continue;
        input += seq;
        const Bytes codes = codes_of(*row);
        expected.insert(expected.end(), codes.begin(), codes.end());
    }
    EXPECT_GT(expected.size(), 300u);
    EXPECT_EQ(decode(input), expected);
}

// A few keys as terminals send them (xterm and its kind, the Linux console,
// SyncTERM, rxvt) and the codes DOS getch() gives for them.
TEST(KeyDecoder, KnownKeysOfKnownTerminals) {
    struct Case {
        const char* what;
        std::string input;
        Bytes codes;
    };
    const std::vector<Case> cases = {
        {"Up", "\033[A", {0, 72}},
        {"Up, application cursor mode", "\033OA", {0, 72}},
        {"F1, xterm", "\033OP", {0, 59}},
        {"F1, PuTTY and SyncTERM", "\033[11~", {0, 59}},
        {"F1, Linux console", "\033[[A", {0, 59}},
        {"F11, an enhanced key", "\033[23~", {0, 133}},
        {"Shift+F3, also a cursor position report", "\033[1;2R", {0, 86}},
        {"Shift+F1, Linux console", "\033[25~", {0, 84}},
        {"Ctrl+PgUp", "\033[5;5~", {0, 132}},
        {"Shift+Up: DOS ignores Shift on the grey keys", "\033[1;2A", {0, 72}},
        {"Ctrl+Up, rxvt", "\033Oa", {0, 141}},
        {"End, SyncTERM", "\033[K", {0, 79}},
        {"Insert, SyncTERM", "\033[@", {0, 82}},
        {"Shift+Tab", "\033[Z", {0, 15}},
        {"Backspace as DEL", "\x7f", {8}},
        {"keypad Enter, application keypad mode", "\033OM", {13}},
        {"Alt+X", "\033x", {0, 45}},
        {"Alt+Shift+X", "\033X", {0, 45}},
        {"Alt+Backspace", "\033\x7f", {0, 14}},
        {"Alt+Esc", "\033\033", {0, 1}},
        {"Esc", "\033", {27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_decodes(c.input, c.codes);
    }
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

// Over the network Enter is CR, CR NUL, CR LF or LF: one Enter each, split
// across reads or not; every other byte keeps its meaning.
TEST(KeyDecoder, NetworkLineEndingsAreOneEnter) {
    struct Case {
        std::string input;
        Bytes codes;
    };
    const std::string nul(1, '\0');
    const std::vector<Case> cases = {
        {"a\r", {'a', 13}},
        {"a\r" + nul + "b", {'a', 13, 'b'}},
        {"a\r\nb", {'a', 13, 'b'}},
        {"a\nb", {'a', 13, 'b'}},
        {"\r\r\n\n", {13, 13, 13}},  // CR, CR LF, LF
        {"\r" + nul + nul, {13, 0, 3}},  // only the NUL right after the CR is part of the Enter
        {"\r\n\n", {13, 13}},
        {nul + "5", {0, 3, '5'}},          // a NUL of its own is Ctrl+2, as on a terminal
        {"\r\x1b[A\n", {13, 0, 'H', 13}},  // a key between: the LF is an Enter of its own
        {"\x7f\b\t", {8, 8, 9}},
    };
    for (const Case& c : cases) {
        for (std::size_t split = 0; split <= c.input.size(); ++split) {
            KeyDecoder decoder(InputCharset::cp437, term::LineEnding::network);
            Bytes out;
            feed(decoder, std::string_view(c.input).substr(0, split), out);
            feed(decoder, std::string_view(c.input).substr(split), out);
            decoder.timeout(out);
            EXPECT_EQ(out, c.codes) << "split at " << split << " of " << ::testing::PrintToString(c.input);
        }
    }
    // A terminal of our own keeps LF as Ctrl+Enter and NUL as Ctrl+2.
    EXPECT_EQ(decode("\r\n"), (Bytes{13, 10}));
    EXPECT_EQ(decode("\r" + nul), (Bytes{13, 0, 3}));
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
