// What the terminal's replies to the start-up questions tell.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/talk/probe.h"

namespace {

// One reply and what it alone should tell. In the optionals, nullopt means the question is still
// open, while false means the terminal answered no; the two must not be mixed up.
struct Reply {
    const char* text;
    // The expected return value: whether the probe claims the reply as an answer to one of its
    // questions.
    bool ours;
    std::optional<bool> repeat_ascii, repeat_other, direct;
};

class ProbeReply : public testing::TestWithParam<Reply> {};

// Starts from empty answers for each reply and compares all three fields, so a reply that also
// touched another question's answer would fail.
TEST_P(ProbeReply, Tells) {
    const Reply& r = GetParam();
    term::ProbeAnswers answers;
    EXPECT_EQ(term::take_probe_reply(r.text, answers), r.ours);
    EXPECT_EQ(answers.repeat_ascii, r.repeat_ascii);
    EXPECT_EQ(answers.repeat_other, r.repeat_other);
    EXPECT_EQ(answers.direct, r.direct);
}

// In a cursor report the row names the question, 3 for ASCII and 4 for other characters, and the
// column gives the result: 4 is yes, 2 is no. In the SGR replies, direct colour holds if 1, 2, 3
// comes back in any of three spellings: colons with an empty colour space, colons without it, or
// semicolons. An indexed colour, a plain 0 or a refusal is a no.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProbeReply,
    testing::Values(Reply{"\x1b[3;4R", true, true, std::nullopt, std::nullopt},
                    Reply{"\x1b[3;2R", true, false, std::nullopt, std::nullopt},
                    Reply{"\x1b[4;4R", true, std::nullopt, true, std::nullopt},
                    Reply{"\x1b[4;2R", true, std::nullopt, false, std::nullopt},  // tmux 3.3a
                    Reply{"\x1b[5;4R", false, std::nullopt, std::nullopt, std::nullopt},  // no probe's row
                    Reply{"\x1bP1$r0;38:2::1:2:3m\x1b\\", true, std::nullopt, std::nullopt, true},
                    Reply{"\x1bP1$r38:2:1:2:3m\x1b\\", true, std::nullopt, std::nullopt, true},
                    Reply{"\x1bP1$r0;38;2;1;2;3m\x1b\\", true, std::nullopt, std::nullopt, true},
                    // mlterm: the colour kept as the nearest of its 256.
                    Reply{"\x1bP1$r0;38;5;16m\x1b\\", true, std::nullopt, std::nullopt, false},
                    Reply{"\x1bP1$r0m\x1b\\", true, std::nullopt, std::nullopt, false},
                    Reply{"\x1bP0$r\x1b\\", true, std::nullopt, std::nullopt, false},
                    // The default background's answer is ours; another colour's not.
                    Reply{"\x1b]11;rgb:0000/0000/0000\x1b\\", true, std::nullopt, std::nullopt, std::nullopt},
                    Reply{"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", false, std::nullopt, std::nullopt, std::nullopt}));


TEST(Probe, DeviceAttributesCloseTheQuestionsStillOpen) {
    term::ProbeAnswers answers;
    term::take_probe_reply("\x1b[3;4R", answers);
    EXPECT_FALSE(answers.finished);
    // The device attributes end the probe: a question without an answer by then turns from open to
    // false, while the yes already given for ASCII stays.
    EXPECT_TRUE(term::take_probe_reply("\x1b[?62;22c", answers));
    EXPECT_TRUE(answers.finished);
    EXPECT_EQ(answers.repeat_ascii, true);
    EXPECT_EQ(answers.repeat_other, false);
    EXPECT_EQ(answers.direct, false);
}

// The cursor's shape is asked before the SGR state: a valid answer is known
// by its form, an invalid one (DCS 0 $ r) by its place. Replies as xterm
// 379 and VTE 0.70 give them; a terminal without DECRQSS answers neither.
TEST(Probe, CursorShapeAndSgrAnswersAreToldApart) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::optional<int> shape;
        std::optional<bool> direct;
    };
    // A refusal carries no hint of its question, so in "cursor_unknown" the first one is taken for
    // the shape and the SGR reply after it still counts. In "neither_known" the second refusal
    // settles direct colour as false. Shape 0 is a real answer, distinct from none, whereas 99 is
    // claimed but leaves the shape unset.
    const Case cases[] = {
        {"xterm", {"\x1bP1$r2 q\x1b\\", "\x1bP1$r0;38:2::1:2:3m\x1b\\"}, 2, true},
        {"vte", {"\x1bP1$r0 q\x1b\\", "\x1bP1$r0;38:2::1:2:3m\x1b\\"}, 0, true},
        {"bare_esc_end", {"\x1bP1$r4 q\x1b", "\x1bP1$r0m\x1b"}, 4, false},
        {"cursor_unknown", {"\x1bP0$r\x1b\\", "\x1bP1$r0;38;2;1;2;3m\x1b\\"}, std::nullopt, true},
        {"neither_known", {"\x1bP0$r\x1b\\", "\x1bP0$r\x1b\\"}, std::nullopt, false},
        {"shape_out_of_range", {"\x1bP1$r99 q\x1b\\", "\x1bP1$r0m\x1b\\"}, std::nullopt, false},
        {"silent", {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term::ProbeAnswers answers;
        // Says that the shape question was sent. Without it a lone refusal counts for the SGR
        // question, as in the table of single replies above.
        answers.cursor_asked = true;
        for (const std::string& r : c.replies) EXPECT_TRUE(term::take_probe_reply(r, answers));
        // Needed for the "silent" case: closing turns direct into false, but the shape stays
        // unset, as there is no value to assume for it.
        term::take_probe_reply("\x1b[?62;22c", answers);
        EXPECT_EQ(answers.cursor_shape, c.shape);
        EXPECT_EQ(answers.direct, c.direct);
    }
    // Telling refusals apart by place works only while the shape question goes out first. If it
    // were not sent at all, find would give npos, the largest value, and the comparison would fail
    // too.
    const std::string q = term::probe_queries(true, term::OutputCharset::utf8, false, false, true);
    EXPECT_LT(q.find(term::kCursorShapeQuestion), q.find("\x1bP$qm"));
}

}  // namespace
