// What each output gives a reviewer: every comment line in its place, one
// JSON type per field, keys as the manual page lists them, and names that
// neither reorder the line nor look like another's.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/application_records.h"
#include "tests/support/mrvread_support.h"

namespace {

using namespace mrvread_testing;
using testing_support::TempDir;

TEST(MrvreadOutputs, TheFormKeepsEveryCommentLineInItsPlace) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);  // lines "tracker since ½91", "", "bye"
    // Lines 1 and 3 empty, line 2 not.
    write(dir.file("mrv_mus_2.app"), patched(musician, {{178, std::string(1, '\0')},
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
        const Result r = mrvread(dir, {c.file});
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
    const std::string musician = apply(dir, kMusician);
    const std::string network = apply(dir, kNetwork);
    // mod a stored zero, mid '2', s3m yes; file_net 2, assistance -1.
    write(dir.file("mrv_mus.app"), patched(musician, {{154, std::string("\0" "21", 3)}}));
    write(dir.file("mrv_net.app"), patched(network, {{252, std::string("\xff\xff\x02\x00", 4)}}));

    const json mus = json::parse(mrvread(dir, {"--json", "mrv_mus.app"}).out)["fields"];
    EXPECT_EQ(mus["mod"], nullptr);
    EXPECT_EQ(mus["mod_stored"], 0);
    EXPECT_EQ(mus["mid"], nullptr);
    EXPECT_EQ(mus["mid_stored"], '2');
    EXPECT_EQ(mus["s3m"], true);
    EXPECT_FALSE(mus.contains("s3m_stored"));
    EXPECT_EQ(mus["wav"], false);
    EXPECT_FALSE(mus.contains("wav_stored"));

    const json net = json::parse(mrvread(dir, {"--json", "mrv_net.app"}).out)["fields"];
    EXPECT_EQ(net["file_net"], nullptr);
    EXPECT_EQ(net["file_net_stored"], 2);
    EXPECT_EQ(net["assistance"], nullptr);
    EXPECT_EQ(net["assistance_stored"], -1);
    EXPECT_EQ(net["number_of_nodes"], -5);
}

TEST(MrvreadOutputs, TheManualPageListsEveryKeyBesideItsMember) {
    // The FIELDS table: ".It Cm KEY Ta MEMBER Ta ..." with a column per kind.
    const std::string page =
        testing_support::read_file(std::string(MRV_SOURCE_DIR) + "/man/mrvread.1.in").value_or("");
    std::set<std::string> listed, expected;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string it, cm, key;
        if (!(words >> it >> cm >> key) || it != ".It" || cm != "Cm") continue;
        std::vector<std::string> cells;  // a member or "" for each kind
        for (std::string word; words >> word;) {
            if (word == "Ta") cells.emplace_back();
            else if (!cells.empty()) cells.back() = word;
        }
        if (cells.size() != 4) continue;
        for (int kind = 0; kind < 4; ++kind)
            if (!cells[kind].empty()) listed.insert(std::to_string(kind) + " " + key + " " + cells[kind]);
    }
    const std::span<const formats::RecordField> tables[] = {formats::music_fields, formats::art_fields,
                                                            formats::prog_fields, formats::net_fields};
    for (int kind = 0; kind < 4; ++kind)
        for (const formats::RecordField& f : tables[kind])
            expected.insert(std::to_string(kind) + " " + f.key + " " + f.member);
    EXPECT_EQ(listed, expected);
}

TEST(MrvreadOutputs, NamesNeitherReorderTheLineNorLookLikeAnothers) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    // U+202E turns what follows around: "mrv_mus<RLO>.ppa.app" shows as
    // "mrv_mus.ppa.app" read backwards.
    const std::string rlo = "\xe2\x80\xae", isolate = "\xe2\x81\xa6";
    write(dir.file("in/mrv_mus") + rlo + ".ppa.app", musician);
    write(dir.file("in/mrv_mus\xff.app"), patched(musician, {{0, "A"}}));
    write(dir.file("in/mrv_mus\xfe.app"), patched(musician, {{0, "B"}}));
    write(dir.file("in/mrv_mus") + isolate + "x.app", "short");
    write_zip(dir.file("in/z.zip"), {{"mrv_mus" + rlo + ".app", patched(musician, {{0, "C"}})}});

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in"}, {"in", "--json"}, {"in", "--csv", "--kind", "musician"}}) {
        SCOPED_TRACE(args.back());
        const Result r = mrvread(dir, args);
        EXPECT_EQ(r.status, 1);  // the short file
        for (const std::string& text : {r.out, r.err}) {
            EXPECT_EQ(text.find(rlo), std::string::npos) << text;
            EXPECT_EQ(text.find(isolate), std::string::npos) << text;
        }
        EXPECT_NE(r.err.find("in/mrv_mus\\u2066x.app: size 5 bytes"), std::string::npos) << r.err;
    }
    EXPECT_NE(mrvread(dir, {"in"}).out.find("\nin/z.zip: mrv_mus\\u202e.app: musician\n"), std::string::npos);
    EXPECT_NE(mrvread(dir, {"in", "--csv", "--kind", "musician"}).out.find("\r\nin/z.zip,mrv_mus\\u202e.app,"),
              std::string::npos);
    // JSON gives the names as the form shows them: the two that are not
    // UTF-8 stay two.
    std::set<std::string> names;
    for (const std::string& line : lines(mrvread(dir, {"in", "--json"}).out)) {
        const json a = json::parse(line);
        names.insert(a["path"].get<std::string>() + (a["member"].is_null() ? "" : " " + a["member"].get<std::string>()));
    }
    EXPECT_EQ(names, (std::set<std::string>{"in/mrv_mus\\u202e.ppa.app", "in/mrv_mus\\xfe.app",
                                            "in/mrv_mus\\xff.app", "in/z.zip mrv_mus\\u202e.app"}));
}

}  // namespace
