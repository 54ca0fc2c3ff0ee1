// When and which: each application's file time (a zip member's own inside a
// zip) and the SHA-256 of its bytes in every output, the same bytes seen
// twice marked or left out, the order of the output, and the summary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/sha256.h"
#include "tests/support/mrvread_support.h"

namespace {

using namespace mrvread_testing;
using testing_support::TempDir;

// Access and modification time are set alike, to a whole second, so a test knows the exact text to
// expect. ASSERT_EQ returns from this function alone: after a failure the calling test runs on,
// marked as failed. Call it once the bytes are written, as a later write sets the time anew.
void set_time(const std::string& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The digest as hex text, the form the outputs print, so it can be compared or joined into an
// expected line as it stands.
std::string sha256_of(const std::string& bytes) {
    return formats::hex(formats::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// Relies on --json putting one whole object on a line. Empty output gives an empty vector, and a
// line that is not JSON makes json::parse throw, which fails the test.
std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    for (const std::string& line : lines(out)) objects.push_back(json::parse(line));
    return objects;
}

// 2026-12-23 14:05:32 UTC: an even second, which a zip's DOS time can hold.
constexpr std::time_t kSaved = 1798034732;

TEST(MrvreadReview, EveryOutputGivesTheFileTimeAndTheDigest) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    set_time(dir.file("mrv_mus.app"), kSaved);
    const std::string digest = sha256_of(musician);

    const Result form = mrvread(dir, {"mrv_mus.app"});
    ASSERT_EQ(form.status, 0) << form.err;
    EXPECT_EQ(lines(form.out).at(1), "  file time 2026-12-23 14:05:32 UTC  sha256 " + digest);

    const json object = json::parse(mrvread(dir, {"--json", "mrv_mus.app"}).out);
    EXPECT_EQ(object["time"], "2026-12-23T14:05:32Z");
    EXPECT_EQ(object["sha256"], digest);
    EXPECT_EQ(object["duplicate_of"], nullptr);

    const std::vector<std::string> rows = lines(mrvread(dir, {"--csv", "--kind", "musician", "mrv_mus.app"}).out);
    ASSERT_EQ(rows.size(), 2u);
    // rfind with position 0 matches at the start or not at all, so this is a prefix test. The two
    // empty cells are member, as the file is loose, and duplicate_of; zig is the alias, the first
    // field of the record.
    EXPECT_EQ(rows[1].rfind("mrv_mus.app,,2026-12-23T14:05:32Z," + digest + ",,zig,", 0), 0u) << rows[1];

    // The digest is sha256sum's.
    const std::string in_dir = "cd " + testing_support::shell_quoted(dir.path()) + " && ";
    // sha256_of uses formats::sha256, so until here the digest has been compared with the
    // project's own function alone. An outside tool catches an error that both sides would share.
    ASSERT_EQ(std::system((in_dir + "sha256sum mrv_mus.app >sum.txt").c_str()), 0);
    EXPECT_EQ(testing_support::read_file(dir.file("sum.txt")).value_or("").substr(0, 64), digest);
}

TEST(MrvreadReview, AZipMembersTimeIsItsOwn) {
    REQUIRE_MRVREAD();
    if (!testing_support::have("zip")) GTEST_SKIP() << "zip is not installed (apt-get install zip)";
    TempDir dir;
    const std::string artist = apply(dir, kArtist);
    set_time(dir.file("mrv_art.app"), kSaved);
    // Info-ZIP's zip writes the extended timestamp, in UTC.
    const std::string in_dir = "cd " + testing_support::shell_quoted(dir.path()) + " && ";
    // zip copies the file's modification time into the member, so set_time has to come before it.
    ASSERT_EQ(std::system((in_dir + "zip -q info.zip mrv_art.app").c_str()), 0);
    // libzip writes only the DOS date and time, local time as the writer saw it.
    write_zip(dir.file("dos.zip"), {{"mrv_art.app", artist}});
    {
        int error = 0;
        zip_t* z = zip_open(dir.file("dos.zip").c_str(), 0, &error);
        ASSERT_NE(z, nullptr);
        // Index 0 is the archive's one member. An hour on, 15:05:32, tells this zip's time from
        // the other's, and the second stays even, so the DOS field holds it without rounding.
        // zip_close is what writes the change to the file.
        ASSERT_EQ(zip_file_set_mtime(z, 0, kSaved + 3600, 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    set_time(dir.file("mrv_art.app"), kSaved + 7200);  // the loose file's time is not the members'

    // The extended timestamp holds wherever the reader is.
    const json info = json::parse(mrvread(dir, {"--json", "info.zip"}, "TZ=XYZ-9").out);
    EXPECT_EQ(info["member"], "mrv_art.app");
    EXPECT_EQ(info["time"], "2026-12-23T14:05:32Z");
    // No TZ is given here: a DOS time comes back as the right UTC time when writer and reader use
    // the same zone.
    const json dos = json::parse(mrvread(dir, {"--json", "dos.zip"}).out);
    EXPECT_EQ(dos["time"], "2026-12-23T15:05:32Z");
}

TEST(MrvreadReview, TheSameBytesSeenAgainAreMarkedOrLeftOut) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    const std::string artist = apply(dir, kArtist);
    write(dir.file("inbox/a/mrv_mus.app"), musician);
    write(dir.file("inbox/b/mrv_mus.app"), musician);  // a second copy
    write(dir.file("inbox/mrv_art.app"), artist);
    write_zip(dir.file("inbox/sent.zip"), {{"forms/mrv_mus.app", musician}, {"mrv_art.app", artist}});
    // One byte changed is another application.
    write(dir.file("inbox/c/mrv_mus.app"), patched(musician, {{0, "Z"}}));

    const std::vector<json> all = json_lines(mrvread(dir, {"-r", "--json", "inbox"}).out);
    std::vector<std::string> seen;
    for (const json& a : all)
        seen.push_back(a["path"].get<std::string>() + (a["member"].is_null() ? "" : ": " + a["member"].get<std::string>()) +
                       " " + (a["duplicate_of"].is_null() ? "first" : a["duplicate_of"].get<std::string>()));
    // The zip's musician names a, the first sight, and not b, the nearer copy. Loose files and zip
    // members are compared with each other, so a member can repeat a loose file. Copy c differs in
    // one byte and counts as a first sight of its own.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "inbox/a/mrv_mus.app first",
                        "inbox/b/mrv_mus.app inbox/a/mrv_mus.app",
                        "inbox/c/mrv_mus.app first",
                        "inbox/mrv_art.app first",
                        "inbox/sent.zip: forms/mrv_mus.app inbox/a/mrv_mus.app",
                        "inbox/sent.zip: mrv_art.app inbox/mrv_art.app",
                    }));

    const Result form = mrvread(dir, {"-r", "inbox"});
    EXPECT_NE(form.out.find("inbox/sent.zip: mrv_art.app: artist\n  file time "), std::string::npos);
    EXPECT_NE(form.out.find("\n  duplicate of inbox/mrv_art.app\n"), std::string::npos);
    // Marked duplicates still count as shown: four musicians (a, b, c and the zip's) and two
    // artists make 6, of which 3 repeat an earlier one.
    EXPECT_EQ(lines(form.err).back(),
              "mrvread: 6 applications shown (4 musician, 2 artist, 0 programmer, 0 network), "
              "3 duplicates marked; 0 passed over; 0 could not be read");

    const Result once = mrvread(dir, {"-r", "-v", "--unique", "--json", "inbox"});
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(json_lines(once.out).size(), 3u);
    // With -v a line names each one left out, in the order met. They have a count of their own in
    // the summary, where passed over stays 0.
    EXPECT_EQ(lines(once.err),
              (std::vector<std::string>{
                  "mrvread: inbox/b/mrv_mus.app: passed over: a duplicate of inbox/a/mrv_mus.app",
                  "mrvread: inbox/sent.zip: forms/mrv_mus.app: passed over: a duplicate of inbox/a/mrv_mus.app",
                  "mrvread: inbox/sent.zip: mrv_art.app: passed over: a duplicate of inbox/mrv_art.app",
                  "mrvread: 3 applications shown (2 musician, 1 artist, 0 programmer, 0 network), "
                  "3 duplicates left out; 0 passed over; 0 could not be read",
              }));

    // The CSV row names the first sight too.
    const std::vector<std::string> rows = lines(mrvread(dir, {"-r", "--csv", "--kind", "artist", "inbox"}).out);
    // The header and two artists. The loose file sorts before sent.zip, so rows[2] is the zip's
    // member, whose duplicate_of cell names the loose one.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[2].find("," + sha256_of(artist) + ",inbox/mrv_art.app,drw,"), std::string::npos) << rows[2];
}

// A duplicate is the same application seen again: the same bytes as an
// application of the same kind. The same file named twice is one file, read
// once; --kind counts the other kinds apart from what is passed over.
TEST(MrvreadReview, DuplicatesAreOfOneKindAndAFileNamedTwiceIsReadOnce) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    // A programmer's 418 bytes that are a musician's too.
    write(dir.file("mrv_prog.app"), musician);
    write_zip(dir.file("twice.zip"), {{"mrv_mus.app", musician}});

    // The file name decides between the two kinds that share a size of 418 bytes, so the same
    // bytes are a musician under one name and a programmer under the other, and --unique keeps
    // both.
    const Result kinds = mrvread(dir, {"--unique", "--json", "mrv_mus.app", "mrv_prog.app"});
    EXPECT_EQ(kinds.status, 0);
    const std::vector<json> both = json_lines(kinds.out);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1]["kind"], "programmer");
    EXPECT_EQ(both[1]["duplicate_of"], nullptr);
    EXPECT_EQ(lines(kinds.err).back(),
              "mrvread: 2 applications shown (1 musician, 0 artist, 1 programmer, 0 network); "
              "0 passed over; 0 could not be read");

    // A zip, a file and a folder holding it, each named twice or met again.
    write(dir.file("inbox/mrv_mus.app"), musician);
    // In each pair the second argument is the one met again: the same spelling, another spelling
    // of the same path, and a file inside a folder already read. Comparing the arguments as text
    // would catch the first pair alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"twice.zip", "twice.zip"}, {"mrv_mus.app", "./mrv_mus.app"},
          {"inbox", "inbox/mrv_mus.app"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::vector<std::string> verbose = args;
        verbose.push_back("-v");
        const Result once = mrvread(dir, verbose);
        EXPECT_EQ(once.status, 0);
        EXPECT_EQ(once.out.find("duplicate of"), std::string::npos) << once.out;
        EXPECT_EQ(lines(once.err), (std::vector<std::string>{
                                       "mrvread: " + args[1] + ": read once: named again",
                                       "mrvread: 1 application shown (1 musician, 0 artist, 0 programmer, "
                                       "0 network); 0 passed over; 0 could not be read",
                                   }));
    }

    // --kind: the others are of other kinds, not passed over as a note or
    // a folder is.
    write(dir.file("mixed/notes.txt"), "hello");
    write(dir.file("mixed/sub/mrv_mus.app"), musician);
    write(dir.file("mixed/mrv_art.app"), apply(dir, kArtist));
    write(dir.file("mixed/mrv_prog.app"), musician);
    write(dir.file("mixed/mrv_mus.app"), musician);
    write_zip(dir.file("mixed/sent.zip"), {{"mrv_mus.app", musician}});
    for (const char* verbose : {"", "-v"}) {
        std::vector<std::string> args = {"--kind", "artist", "mixed"};
        if (*verbose) args.push_back(verbose);
        const Result artists = mrvread(dir, args);
        EXPECT_EQ(artists.status, 0);
        const std::vector<std::string> said = lines(artists.err);
        // The 3 of other kinds are mrv_prog.app, mrv_mus.app and the member of sent.zip; the 2
        // passed over are notes.txt and the folder sub, which is not entered without -r. The
        // counts are the same with and without -v.
        EXPECT_EQ(said.back(),
                  "mrvread: 1 application shown (0 musician, 1 artist, 0 programmer, 0 network); "
                  "3 of other kinds; 2 passed over; 0 could not be read");
        if (*verbose) {
            EXPECT_NE(std::find(said.begin(), said.end(),
                                "mrvread: mixed/mrv_prog.app: of another kind: a programmer application"),
                      said.end());
        }
    }
}

TEST(MrvreadReview, TheOutputComesInTheOrderAskedFor) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    const std::string artist = apply(dir, kArtist);
    const std::string network = apply(dir, kNetwork);
    write(dir.file("in/a_mrv_net.app"), network);  // by its size
    write(dir.file("in/b/mrv_mus.app"), musician);
    write(dir.file("in/c/mrv_art.app"), artist);
    write(dir.file("in/d/mrv_mus.app"), patched(musician, {{0, "Y"}}));
    // The times run against the names for a, b and c, so sorting by name and by time cannot give
    // the same list by chance. One changed byte keeps d from being a duplicate of b.
    set_time(dir.file("in/a_mrv_net.app"), kSaved + 30);
    set_time(dir.file("in/b/mrv_mus.app"), kSaved + 20);
    set_time(dir.file("in/c/mrv_art.app"), kSaved + 10);
    set_time(dir.file("in/d/mrv_mus.app"), kSaved + 20);  // the same time as b: b stays first

    struct Case {
        const char* order;
        std::vector<std::string> paths;
    };
    // By kind the order is musician, artist, network, as in the summary and not by letter. Within
    // a kind the files stay in name order.
    const Case cases[] = {
        {"name", {"in/a_mrv_net.app", "in/b/mrv_mus.app", "in/c/mrv_art.app", "in/d/mrv_mus.app"}},
        {"time", {"in/c/mrv_art.app", "in/b/mrv_mus.app", "in/d/mrv_mus.app", "in/a_mrv_net.app"}},
        {"kind", {"in/b/mrv_mus.app", "in/d/mrv_mus.app", "in/c/mrv_art.app", "in/a_mrv_net.app"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const Result r = mrvread(dir, {"-r", "--json", "--sort", c.order, "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> paths;
        for (const json& a : json_lines(r.out)) paths.push_back(a["path"]);
        EXPECT_EQ(paths, c.paths);
    }
    // Under another order the duplicate is still the later one shown.
    write(dir.file("in/e/mrv_art.app"), artist);
    // e repeats c's bytes and is the oldest, though last by name. Sorted by time it comes first,
    // so c, shown second, is the one marked: marking has to follow the sort.
    set_time(dir.file("in/e/mrv_art.app"), kSaved);
    const std::vector<json> by_time = json_lines(mrvread(dir, {"-r", "--json", "--sort", "time", "in"}).out);
    EXPECT_EQ(by_time.front()["path"], "in/e/mrv_art.app");
    EXPECT_EQ(by_time.front()["duplicate_of"], nullptr);
    EXPECT_EQ(by_time[1]["duplicate_of"], "in/e/mrv_art.app");
}

TEST(MrvreadReview, FoldersPassedOverWithoutRAreSaid) {
    REQUIRE_MRVREAD();
    TempDir dir;
    write(dir.file("inbox/anna/mrv_mus.app"), apply(dir, kMusician));
    write(dir.file("inbox/ben/mrv_art.app"), apply(dir, kArtist));
    // The folder holds nothing but sub-folders, so without -r nothing is shown, yet the status is
    // 0: the line on stderr is what tells the user why the output is empty.
    const Result r = mrvread(dir, {"inbox"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err), (std::vector<std::string>{
                                "mrvread: 2 folders passed over: -r reads them",
                                "mrvread: 0 applications shown (0 musician, 0 artist, 0 programmer, 0 network); "
                                "2 passed over; 0 could not be read",
                            }));
    EXPECT_EQ(lines(mrvread(dir, {"-r", "inbox"}).err).size(), 1u);
}

}  // namespace
