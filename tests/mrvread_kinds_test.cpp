// The kind mrvread takes a file for: the name says it where it can, else the
// size, and --as where the size is a musician's and a programmer's alike; a
// size that is not the named kind's is not an application of any kind, and
// --kind only filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/mrvread_support.h"

namespace {

using namespace mrvread_testing;
using testing_support::TempDir;

std::string first_line(const std::string& text) {
    const std::vector<std::string> all = lines(text);
    return all.empty() ? "" : all.front();
}

TEST(MrvreadKinds, ANameThatSaysAKindNeedsThatKindsSize) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    const std::string network = apply(dir, kNetwork);
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // after "mrvread: NAME: "
    };
    const Case cases[] = {
        // One byte short: an artist's size, but not an artist's file.
        {"mrv_mus.app", musician.substr(0, 417), "size 417 bytes: a musician application is 418 bytes"},
        {"Mrv_Prog.app", musician.substr(0, 417), "size 417 bytes: a programmer application is 418 bytes"},
        // One byte long: a musician's or programmer's size.
        {"mrv_art.app", musician.substr(0, 417) + "x", "size 418 bytes: an artist application is 417 bytes"},
        {"MRV_NET.APP", musician, "size 418 bytes: a network application is 496 bytes"},
        {"mrv_art_2.app", network, "size 496 bytes: an artist application is 417 bytes"},
        {"mrv_mus.app", "short", "size 5 bytes: a musician application is 418 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(dir.file("in"));
        write(dir.file("in/") + c.name, c.bytes);
        write_zip(dir.file("in.zip"), {{"forms/" + c.name, c.bytes}});
        // Whatever --kind and --as say.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"--kind", "artist"}, {"--kind", "musician", "--as", "musician"}}) {
            std::vector<std::string> args = options;
            args.push_back("in/" + c.name);
            const Result r = mrvread(dir, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(first_line(r.err), "mrvread: in/" + c.name + ": " + c.error);
        }
        const Result zipped = mrvread(dir, {"in.zip"});
        EXPECT_EQ(zipped.status, 1);
        EXPECT_EQ(first_line(zipped.err), "mrvread: in.zip: forms/" + c.name + ": " + c.error);
        std::filesystem::remove_all(dir.file("in"));
    }
}

TEST(MrvreadKinds, KindOnlyFiltersAndAsTellsWhatANeutralNameDoesNot) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string programmer = apply(dir, kProgrammer);
    const std::string artist = apply(dir, kArtist);
    write(dir.file("inbox/renamed.app"), programmer);  // 418 bytes, a neutral name
    write(dir.file("inbox/drawing.app"), artist);      // 417 bytes: an artist's by its size

    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> kinds;  // of the applications shown, in order
        std::string error;               // the first line on standard error
    };
    const std::string ambiguous =
        "mrvread: inbox/renamed.app: ambiguous: 418 bytes is a musician or a programmer application "
        "and the name says neither (--as says which)";
    const Case cases[] = {
        {{"inbox"}, 1, {"artist"}, ambiguous},
        // --kind never says what a file is.
        {{"--kind", "musician", "inbox"}, 1, {}, ambiguous},
        {{"--as", "programmer", "inbox"}, 0, {"artist", "programmer"}, ""},
        {{"--as", "programmer", "--kind", "musician", "inbox"}, 0, {}, ""},
        {{"--as", "musician", "--kind", "musician", "inbox/renamed.app"}, 0, {"musician"}, ""},
        // The size tells the other kinds, whatever --as says.
        {{"--as", "musician", "inbox/drawing.app"}, 0, {"artist"}, ""},
        {{"--as", "network", "inbox"}, 2, {},
         "mrvread: --as network: want musician or programmer (the size tells the other kinds)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Result r = mrvread(dir, args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, c.status);
        std::vector<std::string> kinds;
        for (const std::string& line : lines(r.out)) kinds.push_back(json::parse(line)["kind"]);
        EXPECT_EQ(kinds, c.kinds);
        if (c.error.empty()) {
            for (const std::string& line : lines(r.err))
                EXPECT_EQ(line.rfind("mrvread: inbox", 0), std::string::npos) << line;
        } else {
            EXPECT_EQ(first_line(r.err), c.error);
        }
    }

    // A name that says its kind is read as that kind, whatever --as says.
    write(dir.file("mrv_prog.app"), programmer);
    const Result named = mrvread(dir, {"--as", "musician", "--json", "mrv_prog.app"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(json::parse(named.out)["kind"], "programmer");
}

}  // namespace
