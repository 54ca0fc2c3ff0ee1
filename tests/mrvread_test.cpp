// mrvread as a reviewer runs it: files written by mrvgen runs read back field
// by field in all three outputs, hostile text kept from the terminal, mixed
// folders and zips, damaged and oversized input, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/mrvread_support.h"

namespace {

using namespace mrvread_testing;
using testing_support::read_file;
using testing_support::TempDir;

TEST(Mrvread, ReadsBackEveryFieldOfEveryKindInAllThreeOutputs) {
    REQUIRE_MRVREAD();
    for (const Kind* k : kKinds) {
        SCOPED_TRACE(k->kind);
        TempDir dir;
        // apply() gives an empty string when no file was written; stopping here keeps that apart
        // from a fault in reading.
        ASSERT_FALSE(apply(dir, *k).empty());

        const Result j = mrvread(dir, {"--json", k->file});
        ASSERT_EQ(j.status, 0) << j.err;
        const json object = json::parse(j.out);
        EXPECT_EQ(object["path"], k->file);
        EXPECT_EQ(object["member"], nullptr);
        EXPECT_EQ(object["kind"], k->kind);
        // Every field by its key, in the order the form asks.
        std::vector<std::string> keys;
        // items() goes through the object in its stored order. Comparing keys with asked below
        // needs a json type that keeps the order of the text; one that sorts its keys would lose
        // it.
        for (const auto& [key, value] : object["fields"].items()) {
            keys.push_back(key);
            // value is typed, so JSON has to give true and not "yes", and -5 as a number and not
            // as text.
            EXPECT_EQ(value, entry(*k, key).value) << key;
        }
        std::vector<std::string> asked;
        for (const Entry& e : k->asked) asked.push_back(e.key);
        EXPECT_EQ(keys, asked);

        const Result csv = mrvread(dir, {"--csv", "--kind", k->kind, k->file});
        ASSERT_EQ(csv.status, 0) << csv.err;
        const std::size_t header_end = csv.out.find("\r\n");
        std::string expected = "path,member,time,sha256,duplicate_of";
        for (const std::string& key : keys) expected += "," + key;
        EXPECT_EQ(csv.out.substr(0, header_end), expected);
        // Time and digest come from the JSON run, as the file's time is not fixed here; the two
        // outputs thus have to agree. The last comma leaves duplicate_of empty.
        expected = std::string(k->file) + ",," + object["time"].get<std::string>() + "," +
                   object["sha256"].get<std::string>() + ",";
        for (const std::string& key : keys) {
            const std::string& cell = entry(*k, key).shown;
            // A cell with a comma is quoted whole, as in "Montréal, QC"; the others stand bare. No
            // value in the four kinds holds a quote or a line break, so the expected text needs no
            // doubling.
            expected += "," + (cell.find(',') != std::string::npos ? '"' + cell + '"' : cell);
        }
        EXPECT_EQ(csv.out.substr(header_end + 2), expected + "\r\n");

        // The form: the heading, then each non-empty value after its label.
        const Result form = mrvread(dir, {k->file});
        ASSERT_EQ(form.status, 0) << form.err;
        const std::vector<std::string> rows = lines(form.out);
        EXPECT_EQ(rows.front(), std::string(k->file) + ": " + k->kind);
        for (const Entry& e : k->asked)
            if (!e.shown.empty()) {
                EXPECT_NE(form.out.find(" " + e.shown + "\n"), std::string::npos) << e.key;
            }
    }
}

TEST(Mrvread, TheFormUsesTheScreensLabelsInTheScreensOrder) {
    REQUIRE_MRVREAD();
    TempDir dir;
    apply(dir, kNetwork);
    const Result r = mrvread(dir, {kNetwork.file});
    // The form in full, spaces included. "phone number" stands twice, once for the board and once
    // for the operator, so the group heading is what tells them apart. An empty comment keeps its
    // numbered line, 3, without trailing spaces, and a blank line ends the record.
    const std::vector<std::string> expected = {
        "mrv_net.app: network",
        "  board",
        "    bbsname                    the kettle",
        "    phone number               [519] 555-0101",
        "    number of nodes            -5",
        "    max baud rate              34463",
        "    bbs software               sw 1.0",
        "    mailer software            fm 2",
        "    tosser software            GEcho",
        "    file_net                   yes",
        "    assistance                 no",
        "  operator",
        "    handle                     sysop",
        "    real name                  Real Name",
        "    city                       Guelph",
        "    phone number               [519] 555-0199",
        "    email address              s@b.net",
        "  board affils and comments 1  affils",
        "                            2  none",
        "                            3",
        "",
    };
    // The second line gives the file time and the digest.
    std::vector<std::string> shown = lines(r.out);
    ASSERT_GT(shown.size(), 2u);
    EXPECT_EQ(shown[1].rfind("  file time ", 0), 0u) << shown[1];
    // The time changes from run to run, so the line is checked by its start and taken out; the
    // rest can then be compared exactly. The size check before it keeps shown[1] valid.
    shown.erase(shown.begin() + 1);
    EXPECT_EQ(shown, expected);
}

// ---- bytes a reader must not show raw or guess at ------------------------

TEST(Mrvread, BytesAfterATerminatorAreNeverShown) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string record = apply(dir, kMusician);
    // What an earlier, longer application could have left behind.
    write(dir.file("mrv_mus.app"), patched(record, {{0, std::string("ab\0LEFTOVER", 11)},
                                          {178, std::string("\0SECRET", 7)}}));
    // Both patches state the length of their literal, 11 and 7, as a std::string made from a plain
    // literal would stop at the first NUL and lose the hidden text. Offset 0 is the alias and 178
    // the first comment line, so a short and a long field are tried in the three outputs.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mrv_mus.app"}, {"--json", "mrv_mus.app"},
          {"--csv", "--kind", "musician", "mrv_mus.app"}}) {
        const Result r = mrvread(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("LEFTOVER"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ab"), std::string::npos);
    }
}

TEST(Mrvread, HostileTextNeverReachesTheTerminalRaw) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string record = apply(dir, kMusician);
    const std::string clear = "\x1b[2J\x1b]0;owned\x07";                   // alias, 17 bytes
    // The forged heading fills the name's 20 bytes to the last, with no NUL, so the reader has to
    // stop at the field's width. If its newline came out raw, the output would seem to show a
    // second application.
    const std::string forged = "\nmrv_art.app: artist";                     // name, 20 bytes
    std::string osc52 = "\x1b]52;c;cm0gLXJmIH4=\x1b\\";                    // c1, all 80 bytes
    osc52.resize(80, '#');
    const std::string formula = "=HYPERLINK(\"x\")";                         // c2
    // 0x9B is ¢ in code page 437, but the one-byte form of ESC [ to a terminal that obeys C1
    // controls. 0x80 is Ç and 0xFF a no-break space, so the bytes need converting, not copying.
    // The literal is split so that 31 does not join the escape.
    const std::string eight = "\x9b" "31m\x80\xff\x7f\\";                    // c3
    // The shorter texts bring their own NUL, without which the rest of the old field would follow.
    // 154 is the byte of mod: "2" is 0x32, or 50, neither yes nor no, so the form and CSV show the
    // byte, and JSON gives null with mod_stored 50.
    write(dir.file("mrv_mus.app"), patched(record, {{0, clear + '\0'},
                                          {20, forged},
                                          {178, osc52},
                                          {258, formula + '\0'},
                                          {338, eight + '\0'},
                                          {154, "2"}}));

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shows;  // as written out
        std::size_t lines;               // no more than the form's own
    };
    const Case cases[] = {
        {{"mrv_mus.app"},
         {"\\x1b[2J\\x1b]0;owned\\x07", "\\nmrv_art.app: artist", "\\x1b]52;c;cm0gLXJmIH4=\\x1b\\\\###",
          "Ç\u00a0\\x7f\\\\", "byte 0x32", "=HYPERLINK"},
         17},
        {{"--json", "mrv_mus.app"},
         {"\\u001b[2J\\u001b]0;owned\\u0007", "\\nmrv_art.app", "\\u007f", "\"mod\":null,\"mod_stored\":50"},
         1},
        {{"--csv", "--kind", "musician", "mrv_mus.app"},
         {"\\x1b[2J", "\\nmrv_art.app: artist", "\"'=HYPERLINK(\"\"x\"\")\"", "byte 0x32"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = mrvread(dir, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (std::size_t i = 0; i < r.out.size(); ++i) {
            const unsigned char b = r.out[i];
            // A carriage return counts as a line end when a newline follows. At the last byte
            // r.out[i + 1] reads the string's closing NUL, which std::string allows.
            const bool line_end = b == '\n' || (b == '\r' && r.out[i + 1] == '\n');
            EXPECT_TRUE(line_end || (b >= 0x20 && b != 0x7F)) << "raw byte " << int(b) << " at " << i;
            // C1 controls (U+0080-U+009F) as UTF-8: some terminals obey them.
            if (b == 0xC2) {
                EXPECT_GE(static_cast<unsigned char>(r.out[i + 1]), 0xA0);
            }
        }
        for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s;
        EXPECT_EQ(lines(r.out).size(), c.lines);
    }

    // JSON gives the text back exactly, code page 437 as Unicode.
    const json fields = json::parse(mrvread(dir, {"--json", "mrv_mus.app"}).out)["fields"];
    EXPECT_EQ(fields["handle"], clear);
    EXPECT_EQ(fields["real_name"], forged);
    EXPECT_EQ(fields["abilities_and_reasons_1"], osc52);
    EXPECT_EQ(fields["abilities_and_reasons_3"], "¢31mÇ\u00a0\x7f\\");
    EXPECT_EQ(fields["abilities_and_reasons_2"], formula);
}

// ---- folders and zips -------------------------------------------------------

TEST(Mrvread, AFolderShowsEveryGoodFileAndOneLinePerBadOne) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    const std::string artist = apply(dir, kArtist);
    const std::string network = apply(dir, kNetwork);
    write(dir.file("inbox/mrv_mus.app"), musician);
    write(dir.file("inbox/b/MRV_ART.APP"), artist);
    write(dir.file("inbox/short.app"), "too short");
    write(dir.file("inbox/someone.app"), musician);  // 418 bytes, name says neither
    write(dir.file("inbox/notes.txt"), "not read");
    write_zip(dir.file("inbox/applicant.zip"), {{"mrv_net.app", network}});
    // Sixty bytes keep the member's local header and lose the central directory at the end of the
    // file, without which the zip cannot be opened.
    write(dir.file("inbox/broken.zip"), read_file(dir.file("inbox/applicant.zip"))->substr(0, 60));

    const Result r = mrvread(dir, {"-r", "inbox"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> headings;
    for (const std::string& line : lines(r.out))
        if (!line.empty() && line[0] != ' ') headings.push_back(line);
    EXPECT_EQ(headings, (std::vector<std::string>{"inbox/applicant.zip: mrv_net.app: network",
                                                  "inbox/b/MRV_ART.APP: artist",
                                                  "inbox/mrv_mus.app: musician"}));
    const std::vector<std::string> errors = lines(r.err);
    // Three bad files and the summary. notes.txt gets no line without -v and is counted as passed
    // over. someone.app has a musician's bytes, but 418 fits a programmer too and its name does
    // not decide.
    ASSERT_EQ(errors.size(), 4u) << r.err;
    EXPECT_EQ(errors[0].rfind("mrvread: inbox/broken.zip: not a readable zip: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1],
              "mrvread: inbox/short.app: size 9 bytes: an application is 417 (artist), 418 "
              "(musician, programmer) or 496 (network) bytes");
    EXPECT_EQ(errors[2].rfind("mrvread: inbox/someone.app: ambiguous: 418 bytes", 0), 0u)
        << errors[2];
    EXPECT_EQ(errors[3],
              "mrvread: 3 applications shown (1 musician, 1 artist, 0 programmer, 1 network); "
              "1 passed over; 3 could not be read");

    // Without -r the sub-folder is passed over; --as says what the
    // ambiguous file is, --kind leaves out the other kinds.
    const Result musicians = mrvread(dir, {"--kind", "musician", "--as", "musician", "inbox", "--json"});
    EXPECT_EQ(musicians.status, 1);  // the short file and the broken zip
    std::vector<std::string> sources;
    for (const std::string& line : lines(musicians.out))
        sources.push_back(json::parse(line)["path"].get<std::string>());
    EXPECT_EQ(sources, (std::vector<std::string>{"inbox/mrv_mus.app", "inbox/someone.app"}));
    const std::vector<std::string> said = lines(musicians.err);
    ASSERT_EQ(said.size(), 4u) << musicians.err;
    EXPECT_EQ(said[2], "mrvread: 1 folder passed over: -r reads them");
    // The duplicate is someone.app, the same bytes as mrv_mus.app now that --as makes it a
    // musician. The 1 of other kinds is the network member of applicant.zip, and the 2 passed over
    // are notes.txt and the folder b.
    EXPECT_EQ(said[3],
              "mrvread: 2 applications shown (2 musician, 0 artist, 0 programmer, 0 network), "
              "1 duplicate marked; 1 of other kinds; 2 passed over; 2 could not be read");
}

TEST(Mrvread, AZipGivesItsAppMembersInSubFoldersAndPassesOverTheRest) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string programmer = apply(dir, kProgrammer);
    write_zip(dir.file("applicant.zip"), {{"readme.txt", "hello"},
                                {"forms/", ""},
                                {"forms/mrv_prog.app", programmer},
                                {"forms/old/Mrv_Prog.App", programmer},
                                {"picture.png", "png"}});
    // The 2 passed over are readme.txt and picture.png; the entry for the folder forms/ is not
    // counted, and gets no line under -v either. Mrv_Prog.App shows that the case of a member's
    // name does not matter.
    const Result quiet = mrvread(dir, {"applicant.zip", "--json"});
    EXPECT_EQ(quiet.status, 0);
    // The two members hold the same bytes.
    EXPECT_EQ(quiet.err,
              "mrvread: 2 applications shown (0 musician, 0 artist, 2 programmer, 0 network), "
              "1 duplicate marked; 2 passed over; 0 could not be read\n");
    const std::vector<std::string> rows = lines(quiet.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(json::parse(rows[0])["member"], "forms/mrv_prog.app");
    EXPECT_EQ(json::parse(rows[1])["member"], "forms/old/Mrv_Prog.App");
    EXPECT_EQ(json::parse(rows[1])["fields"]["handle"], "coder");
    EXPECT_EQ(json::parse(rows[1])["duplicate_of"], "applicant.zip: forms/mrv_prog.app");

    const Result verbose = mrvread(dir, {"-v", "applicant.zip"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(lines(verbose.err),
              (std::vector<std::string>{"mrvread: applicant.zip: readme.txt: passed over: not an .app member",
                                        "mrvread: applicant.zip: picture.png: passed over: not an .app member",
                                        lines(quiet.err).front()}));
    EXPECT_NE(verbose.out.find("applicant.zip: forms/mrv_prog.app: programmer\n"), std::string::npos);

    // Member names are the sender's text too.
    write_zip(dir.file("names.zip"), {{"\x1b]2;x\x07\xc2\x9b/mrv_prog.app", programmer},
                            {"\x1b[2J.app", programmer}});
    // The first member's path holds controls but ends in mrv_prog.app, which gives its kind, so it
    // is shown with the path escaped. The second has 418 bytes and no such name, so it is
    // ambiguous, and the error line has to escape it as well. That one failure makes the status 1.
    const Result names = mrvread(dir, {"names.zip"});
    EXPECT_EQ(names.status, 1);
    EXPECT_EQ(lines(names.out).front(), "names.zip: \\x1b]2;x\\x07\\u009b/mrv_prog.app: programmer");
    EXPECT_EQ(names.err.rfind("mrvread: names.zip: \\x1b[2J.app: ambiguous", 0), 0u) << names.err;
}

// Sets the uncompressed size of the only member in both of its headers.
std::string with_stated_size(std::string zip, std::uint32_t size) {
    // Numbers in a zip are little-endian: 418 is 0x1A2, stored as A2 01 00 00.
    const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                           static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    // The size sits 22 bytes into the local header and 24 into the central one. find gives the
    // first match, so a second member would keep its size. The zip must have a member: npos + 22
    // wraps to 21, and other bytes would be overwritten.
    zip.replace(zip.find("PK\x03\x04") + 22, 4, bytes, 4);
    zip.replace(zip.find("PK\x01\x02") + 24, 4, bytes, 4);
    return zip;
}

TEST(Mrvread, OversizedAndDamagedInputIsRefusedWithoutReadingItAll) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    // A file far larger than any application, made sparse so it costs nothing.
    { std::ofstream(dir.file("huge.app")); }
    // 4 << 30 is 4294967296, one more than 32 bits can hold, so a size cut to 32 bits would read
    // as 0.
    std::filesystem::resize_file(dir.file("huge.app"), 4ull << 30);
    // Ten megabytes of zeros deflate to a few kilobytes.
    write_zip(dir.file("bomb.zip"), {{"mrv_mus.app", std::string(10 << 20, '\0')}});
    // The same data, stated as 418 bytes: it inflates past what it says.
    write(dir.file("liar.zip"), with_stated_size(*read_file(dir.file("bomb.zip")), 418));
    // A stored member with one byte changed fails its CRC.
    {
        int error = 0;
        zip_t* z = zip_open(dir.file("crc.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        zip_source_t* s = zip_source_buffer(z, musician.data(), musician.size(), 0);
        const zip_int64_t i = zip_file_add(z, "mrv_mus.app", s, 0);
        // Stored, not deflated, so that the alias lies in the zip as plain text and one byte of it
        // can be changed without moving anything. write_zip leaves the method to libzip, so it
        // cannot make this archive. The recorded CRC stays that of the old bytes.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        zip_close(z);
        std::string bytes = *read_file(dir.file("crc.zip"));
        bytes[bytes.find("zig")] = 'Z';
        write(dir.file("crc.zip"), bytes);
    }
    ::mkfifo(dir.file("pipe.app").c_str(), 0600);

    struct Case {
        const char* path;
        std::string error;
    };
    // A member named mrv_mus.app is measured against the musician's 418 bytes; huge.app has no
    // such name, so its message goes on to the general list of sizes. bomb.zip states its real
    // size, 10 << 20 = 10485760, while liar.zip states a good one and is found out by its data. A
    // plain open of a pipe waits for a writer, so the run would hang if pipe.app were opened like
    // a file.
    const Case cases[] = {
        {"huge.app", "mrvread: huge.app: size 4294967296 bytes: an application is"},
        {"bomb.zip", "mrvread: bomb.zip: mrv_mus.app: size 10485760 bytes: a musician application is 418"},
        {"liar.zip", "mrvread: liar.zip: mrv_mus.app: damaged: the member's data is not the 418 bytes"},
        {"crc.zip", "mrvread: crc.zip: mrv_mus.app: CRC error"},
        {"pipe.app", "mrvread: pipe.app: not a regular file"},
        {"missing.app", "mrvread: missing.app: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = mrvread(dir, {c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines(r.err).size(), 2u) << r.err;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(lines(r.err).back(),
                  "mrvread: 0 applications shown (0 musician, 0 artist, 0 programmer, 0 network); "
                  "0 passed over; 1 could not be read");
    }
}

TEST(Mrvread, ExitStatusesAndUsage) {
    REQUIRE_MRVREAD();
    const std::string kOneArtist =
        "mrvread: 1 application shown (0 musician, 1 artist, 0 programmer, 0 network); 0 passed over; "
        "0 could not be read";
    TempDir dir;
    apply(dir, kArtist);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // its first line
    };
    // 0 is for a run without errors, even one with nothing to show; 1 for an input that could not
    // be read or used as asked; 2 for a command line that is itself wrong, whatever the files
    // hold.
    const Case cases[] = {
        {{"mrv_art.app"}, 0, kOneArtist},
        {{"--kind=artist", "--csv", "mrv_art.app"}, 0, kOneArtist},
        // Nothing of that kind: not a failure.
        {{"--kind", "network", "mrv_art.app"}, 0,
         "mrvread: 0 applications shown (0 musician, 0 artist, 0 programmer, 0 network); 1 of other kinds; "
         "0 passed over; 0 could not be read"},
        {{"mrv_art.app", "nothing.app"}, 1, "mrvread: nothing.app: No such file or directory"},
        {{}, 2, "mrvread: no FILE, FOLDER or ZIP given"},
        {{"--frobnicate", "mrv_art.app"}, 2, "mrvread: unknown option '--frobnicate'"},
        {{"-x", "mrv_art.app"}, 2, "mrvread: unknown option '-x'"},
        {{"--csv", "mrv_art.app"}, 2, "mrvread: --csv needs --kind KIND"},
        {{"--kind", "painter", "mrv_art.app"}, 2,
         "mrvread: unknown kind 'painter': want musician, artist, programmer or network"},
        {{"mrv_art.app", "--kind"}, 2, "mrvread: option '--kind' needs KIND"},
        {{"--json", "--csv", "--kind", "artist", "mrv_art.app"}, 2,
         "mrvread: --json and --csv do not go together"},
        {{"--png", "mrv_art.app", "mrv_art.app"}, 1, "mrvread: --png mrv_art.app: not a folder"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        const Result r = mrvread(dir, c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(r.status, c.status);
        // --help and --version write nothing to stderr, so an empty list stands for an empty first
        // line; front() on it would be undefined.
        EXPECT_EQ(lines(r.err).empty() ? "" : lines(r.err).front(), c.err);
        if (c.status == 2) {
            EXPECT_EQ(lines(r.err).back(), "Try 'mrvread --help' for more information.");
        }
    }
    EXPECT_EQ(mrvread(dir, {"--version"}).out.rfind("mrvread ", 0), 0u);
    const std::string help = mrvread(dir, {"--help"}).out;
    EXPECT_EQ(help.rfind("usage: mrvread ", 0), 0u);
    EXPECT_NE(help.find("gets a leading ' so that a spreadsheet does not run it"), std::string::npos);
    EXPECT_EQ(mrvread(dir, {"-r", "--kind", "network", "."}).out, "");
}

}  // namespace
