// What each output gives a reviewer: every comment line in its place, one
// JSON type per field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mrvread_support.h"

namespace {

using namespace mrvread_testing;
using testing_support::TempDir;

TEST(MrvreadOutputs, TheFormKeepsEveryCommentLineInItsPlace) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(kMusician);  // lines "tracker since ½91", "", "bye"
    // Lines 1 and 3 empty, line 2 not.
    write("mrv_mus_2.app", patched(musician, {{178, std::string(1, '\0')},
                                              {258, std::string("middle\0", 7)},
                                              {338, std::string(1, '\0')}}));
    struct Case {
        const char* file;
        std::vector<std::string> comments;  // the values of lines 1, 2 and 3
    };
    const Case cases[] = {
        {"mrv_mus.app", {"tracker since ½91", "", "bye"}},
        {"mrv_mus_2.app", {"", "middle", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = mrvread({c.file});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> rows = lines(r.out);
        // The form ends with its three comment lines and an empty line.
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows.back(), "");
        for (int line = 0; line < 3; ++line) {
            const std::string& row = rows[rows.size() - 4 + line];
            EXPECT_FALSE(row.empty()) << "line " << line + 1;
            const std::string& value = c.comments[line];
            EXPECT_EQ(row.substr(row.size() - value.size()), value) << row;
            EXPECT_NE(row.back(), ' ') << row;
        }
    }
}

TEST(MrvreadOutputs, EachFieldHasOneJsonType) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(kMusician);
    const std::string network = apply(kNetwork);
    // mod a stored zero, mid '2', s3m yes; file_net 2, assistance -1.
    write("mrv_mus.app", patched(musician, {{154, std::string("\0" "21", 3)}}));
    write("mrv_net.app", patched(network, {{252, std::string("\xff\xff\x02\x00", 4)}}));

    const json mus = json::parse(mrvread({"--json", "mrv_mus.app"}).out)["fields"];
    EXPECT_EQ(mus["mod"], nullptr);
    EXPECT_EQ(mus["mod_stored"], 0);
    EXPECT_EQ(mus["mid"], nullptr);
    EXPECT_EQ(mus["mid_stored"], '2');
    EXPECT_EQ(mus["s3m"], true);
    EXPECT_FALSE(mus.contains("s3m_stored"));
    EXPECT_EQ(mus["wav"], false);
    EXPECT_FALSE(mus.contains("wav_stored"));

    const json net = json::parse(mrvread({"--json", "mrv_net.app"}).out)["fields"];
    EXPECT_EQ(net["file"], nullptr);
    EXPECT_EQ(net["file_stored"], 2);
    EXPECT_EQ(net["help"], nullptr);
    EXPECT_EQ(net["help_stored"], -1);
    EXPECT_EQ(net["nodes"], -5);
}

}  // namespace
