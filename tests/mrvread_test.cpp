// mrvread as a reviewer runs it: files written by mrvgen runs read back field
// by field in all three outputs, hostile text kept from the terminal, mixed
// folders and zips, damaged and oversized input, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace {

using json = nlohmann::ordered_json;
using testing_support::kDown;
using testing_support::kEnter;
using testing_support::read_file;
using testing_support::run_keys;
using testing_support::TempDir;

const std::string kMrvread = testing_support::built_program("mrvread");

using Result = testing_support::ProgramRun;

Result mrvread(const std::vector<std::string>& args) { return testing_support::run_program(kMrvread, args); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

void write(const std::string& path, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary) << bytes;
}

// A real zip of (member name, bytes), written with libzip.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : members) {
        if (name.back() == '/') {
            ASSERT_GE(zip_dir_add(z, name.c_str(), 0), 0);
            continue;
        }
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);  // reads the buffers, which live until here
}

// ---- applications written by mrvgen runs -----------------------------------

struct Entry {
    std::string member;
    std::string keys;   // typed into the field
    json value;         // what --json gives
    std::string shown;  // what the form and CSV show
};

struct Kind {
    const char* kind;
    int item;  // on the main menu
    const char* file;
    std::vector<Entry> asked;  // in the order the form asks
};

Entry text(const char* member, const std::string& typed, const std::string& unicode) {
    return {member, typed + "\r", unicode, unicode};
}
Entry yes(const char* member) { return {member, "y", true, "yes"}; }
Entry no(const char* member) { return {member, "n", false, "no"}; }

const Kind kMusician{"musician", 3, "mrv_mus.app",
                     {text("alias", "zig", "zig"), text("name", "Ana Real", "Ana Real"),
                      text("city", "Montr\x82" "al, QC", "Montréal, QC"),
                      {"phone", "5145550123", "[514] 555 0123", "[514] 555 0123"},
                      text("email", "ana@example.org", "ana@example.org"), yes("mod"),
                      no("mid"), yes("s3m"), no("wav"), text("other", "xm", "xm"),
                      text("c1", "tracker since \xAB" "91", "tracker since ½91"),
                      text("c2", "", ""), text("c3", "bye", "bye")}};
const Kind kArtist{"artist", 2, "mrv_art.app",
                   {text("alias", "drw", "drw"), text("name", "Some One", "Some One"),
                    text("city", "Halifax", "Halifax"),
                    {"phone", "9025550000", "[902] 555 0000", "[902] 555 0000"},
                    text("email", "art@x.org", "art@x.org"), yes("ansi"), no("ascii"),
                    yes("svga"), text("other", "rip", "rip"), text("c1", "one", "one"),
                    text("c2", "two", "two"), text("c3", "\xDB\xDB", "██")}};
const Kind kProgrammer{"programmer", 1, "mrv_prog.app",
                       {text("alias", "coder", "coder"), text("name", "A Person", "A Person"),
                        text("city", "Calgary", "Calgary"),
                        {"phone", "4035551234", "[403] 555-1234", "[403] 555-1234"},
                        text("email", "c@d.e", "c@d.e"), no("c"), yes("pas"), yes("asembly"),
                        no("fourth"), text("other", "basic", "basic"), text("c1", "asm", "asm"),
                        text("c2", "demos", "demos"), text("c3", "tools", "tools")}};
const Kind kNetwork{"network", 0, "mrv_net.app",
                    {text("bbsname", "the kettle", "the kettle"),
                     {"bbsphone", "5195550101", "[519] 555-0101", "[519] 555-0101"},
                     {"nodes", "-5\r", -5, "-5"},
                     {"baud", "99999\r", 34463, "34463"},
                     text("system", "sw 1.0", "sw 1.0"), text("mailer", "fm 2", "fm 2"),
                     text("tosser", "GEcho", "GEcho"), yes("file"), no("help"),
                     text("alias", "sysop", "sysop"), text("name", "Real Name", "Real Name"),
                     text("city", "Guelph", "Guelph"),
                     {"phone", "5195550199", "[519] 555-0199", "[519] 555-0199"},
                     text("email", "s@b.net", "s@b.net"), text("c1", "affils", "affils"),
                     text("c2", "none", "none"), text("c3", "", "")}};
const Kind* const kKinds[] = {&kMusician, &kArtist, &kProgrammer, &kNetwork};

// Fills in the form with mrvgen's own program, leaving its file in the
// current directory, and returns the file's bytes.
std::string apply(const Kind& k) {
    std::string keys;
    for (int i = 0; i < k.item; ++i) keys += kDown;
    keys += kEnter;
    for (const Entry& e : k.asked) keys += e.keys;
    run_keys(keys);
    return read_file(k.file).value_or("");
}

const Entry& entry(const Kind& k, const std::string& member) {
    for (const Entry& e : k.asked)
        if (e.member == member) return e;
    ADD_FAILURE() << member;
    return k.asked.front();
}

bool skip_without_mrvread() { return !std::filesystem::exists(kMrvread); }

#define REQUIRE_MRVREAD() \
    if (skip_without_mrvread()) GTEST_SKIP() << "mrvread is not built (libzip missing)"

TEST(Mrvread, ReadsBackEveryFieldOfEveryKindInAllThreeOutputs) {
    REQUIRE_MRVREAD();
    for (const Kind* k : kKinds) {
        SCOPED_TRACE(k->kind);
        TempDir dir;
        ASSERT_FALSE(apply(*k).empty());

        const Result j = mrvread({"--json", k->file});
        ASSERT_EQ(j.status, 0) << j.err;
        const json object = json::parse(j.out);
        EXPECT_EQ(object["path"], k->file);
        EXPECT_EQ(object["member"], nullptr);
        EXPECT_EQ(object["kind"], k->kind);
        ASSERT_EQ(object["fields"].size(), k->asked.size());
        for (const auto& [member, value] : object["fields"].items())
            EXPECT_EQ(value, entry(*k, member).value) << member;

        const Result csv = mrvread({"--csv", "--kind", k->kind, k->file});
        ASSERT_EQ(csv.status, 0) << csv.err;
        const std::size_t header_end = csv.out.find("\r\n");
        std::string expected = "path,member";
        for (const auto& [member, value] : object["fields"].items()) expected += "," + member;
        EXPECT_EQ(csv.out.substr(0, header_end), expected);
        expected = std::string(k->file) + ",";
        for (const auto& [member, value] : object["fields"].items()) {
            const std::string& cell = entry(*k, member).shown;
            expected += "," + (cell.find(',') != std::string::npos ? '"' + cell + '"' : cell);
        }
        EXPECT_EQ(csv.out.substr(header_end + 2), expected + "\r\n");

        // The form: the heading, then each non-empty value after its label.
        const Result form = mrvread({k->file});
        ASSERT_EQ(form.status, 0) << form.err;
        const std::vector<std::string> rows = lines(form.out);
        EXPECT_EQ(rows.front(), std::string(k->file) + ": " + k->kind);
        for (const Entry& e : k->asked)
            if (!e.shown.empty()) {
                EXPECT_NE(form.out.find(" " + e.shown + "\n"), std::string::npos) << e.member;
            }
    }
}

TEST(Mrvread, TheFormUsesTheScreensLabelsInTheScreensOrder) {
    REQUIRE_MRVREAD();
    TempDir dir;
    apply(kNetwork);
    const Result r = mrvread({kNetwork.file});
    const std::vector<std::string> expected = {
        "mrv_net.app: network",
        "  bbsname                    the kettle",
        "  phone number               [519] 555-0101",
        "  number of nodes            -5",
        "  max baud rate              34463",
        "  bbs software               sw 1.0",
        "  mailer software            fm 2",
        "  tosser software            GEcho",
        "  file_net                   yes",
        "  assistance                 no",
        "  handle                     sysop",
        "  real name                  Real Name",
        "  city                       Guelph",
        "  phone number               [519] 555-0199",
        "  email address              s@b.net",
        "  board affils and comments  affils",
        "                             none",
        "",
    };
    EXPECT_EQ(lines(r.out), expected);
}

// ---- bytes a reader must not show raw or guess at ------------------------

// The bytes of a file from a run, with members overwritten at their offsets.
std::string patched(std::string record, const std::map<std::size_t, std::string>& at) {
    for (const auto& [offset, bytes] : at) record.replace(offset, bytes.size(), bytes);
    return record;
}

TEST(Mrvread, BytesAfterATerminatorAreNeverShown) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string record = apply(kMusician);
    // What an earlier, longer application could have left behind.
    write("mrv_mus.app", patched(record, {{0, std::string("ab\0LEFTOVER", 11)},
                                          {178, std::string("\0SECRET", 7)}}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mrv_mus.app"}, {"--json", "mrv_mus.app"},
          {"--csv", "--kind", "musician", "mrv_mus.app"}}) {
        const Result r = mrvread(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("LEFTOVER"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ab"), std::string::npos);
    }
}

TEST(Mrvread, HostileTextNeverReachesTheTerminalRaw) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string record = apply(kMusician);
    const std::string clear = "\x1b[2J\x1b]0;owned\x07";                   // alias, 17 bytes
    const std::string forged = "\nmrv_art.app: artist";                     // name, 20 bytes
    std::string osc52 = "\x1b]52;c;cm0gLXJmIH4=\x1b\\";                    // c1, all 80 bytes
    osc52.resize(80, '#');
    const std::string formula = "=HYPERLINK(\"x\")";                         // c2
    const std::string eight = "\x9b" "31m\x80\xff\x7f\\";                    // c3
    write("mrv_mus.app", patched(record, {{0, clear + '\0'},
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
         15},
        {{"--json", "mrv_mus.app"},
         {"\\u001b[2J\\u001b]0;owned\\u0007", "\\nmrv_art.app", "\\u007f", "\"mod\":50"},
         1},
        {{"--csv", "--kind", "musician", "mrv_mus.app"},
         {"\\x1b[2J", "\\nmrv_art.app: artist", "\"'=HYPERLINK(\"\"x\"\")\"", "byte 0x32"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = mrvread(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (std::size_t i = 0; i < r.out.size(); ++i) {
            const unsigned char b = r.out[i];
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
    const json fields = json::parse(mrvread({"--json", "mrv_mus.app"}).out)["fields"];
    EXPECT_EQ(fields["alias"], clear);
    EXPECT_EQ(fields["name"], forged);
    EXPECT_EQ(fields["c1"], osc52);
    EXPECT_EQ(fields["c3"], "¢31mÇ\u00a0\x7f\\");
    EXPECT_EQ(fields["c2"], formula);
}

// ---- folders and zips -------------------------------------------------------

TEST(Mrvread, AFolderShowsEveryGoodFileAndOneLinePerBadOne) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(kMusician);
    const std::string artist = apply(kArtist);
    const std::string network = apply(kNetwork);
    write("inbox/mrv_mus.app", musician);
    write("inbox/b/MRV_ART.APP", artist);
    write("inbox/short.app", "too short");
    write("inbox/someone.app", musician);  // 418 bytes, name says neither
    write("inbox/notes.txt", "not read");
    write_zip("inbox/applicant.zip", {{"mrv_net.app", network}});
    write("inbox/broken.zip", read_file("inbox/applicant.zip")->substr(0, 60));

    const Result r = mrvread({"-r", "inbox"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> headings;
    for (const std::string& line : lines(r.out))
        if (!line.empty() && line[0] != ' ') headings.push_back(line);
    EXPECT_EQ(headings, (std::vector<std::string>{"inbox/applicant.zip: mrv_net.app: network",
                                                  "inbox/b/MRV_ART.APP: artist",
                                                  "inbox/mrv_mus.app: musician"}));
    const std::vector<std::string> errors = lines(r.err);
    ASSERT_EQ(errors.size(), 3u) << r.err;
    EXPECT_EQ(errors[0].rfind("mrvread: inbox/broken.zip: not a readable zip: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1],
              "mrvread: inbox/short.app: size 9 bytes: an application is 417 (artist), 418 "
              "(musician, programmer) or 496 (network) bytes");
    EXPECT_EQ(errors[2].rfind("mrvread: inbox/someone.app: ambiguous: 418 bytes", 0), 0u)
        << errors[2];

    // Without -r the sub-folder is passed over; --kind says what the
    // ambiguous file is and leaves out the other kinds.
    const Result musicians = mrvread({"--kind", "musician", "inbox", "--json"});
    EXPECT_EQ(musicians.status, 1);  // the short file and the broken zip
    std::vector<std::string> sources;
    for (const std::string& line : lines(musicians.out))
        sources.push_back(json::parse(line)["path"].get<std::string>());
    EXPECT_EQ(sources, (std::vector<std::string>{"inbox/mrv_mus.app", "inbox/someone.app"}));
    EXPECT_EQ(lines(musicians.err).size(), 2u) << musicians.err;
}

TEST(Mrvread, AZipGivesItsAppMembersInSubFoldersAndPassesOverTheRest) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string programmer = apply(kProgrammer);
    write_zip("applicant.zip", {{"readme.txt", "hello"},
                                {"forms/", ""},
                                {"forms/mrv_prog.app", programmer},
                                {"forms/old/Mrv_Prog.App", programmer},
                                {"picture.png", "png"}});
    const Result quiet = mrvread({"applicant.zip", "--json"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const std::vector<std::string> rows = lines(quiet.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(json::parse(rows[0])["member"], "forms/mrv_prog.app");
    EXPECT_EQ(json::parse(rows[1])["member"], "forms/old/Mrv_Prog.App");
    EXPECT_EQ(json::parse(rows[1])["fields"]["alias"], "coder");

    const Result verbose = mrvread({"-v", "applicant.zip"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(lines(verbose.err),
              (std::vector<std::string>{"mrvread: applicant.zip: readme.txt: passed over: not an .app member",
                                        "mrvread: applicant.zip: picture.png: passed over: not an .app member"}));
    EXPECT_NE(verbose.out.find("applicant.zip: forms/mrv_prog.app: programmer\n"), std::string::npos);

    // Member names are the sender's text too.
    write_zip("names.zip", {{"\x1b]2;x\x07\xc2\x9b/mrv_prog.app", programmer},
                            {"\x1b[2J.app", programmer}});
    const Result names = mrvread({"names.zip"});
    EXPECT_EQ(names.status, 1);
    EXPECT_EQ(lines(names.out).front(), "names.zip: \\x1b]2;x\\x07\\u009b/mrv_prog.app: programmer");
    EXPECT_EQ(names.err.rfind("mrvread: names.zip: \\x1b[2J.app: ambiguous", 0), 0u) << names.err;
}

// Sets the uncompressed size of the only member in both of its headers.
std::string with_stated_size(std::string zip, std::uint32_t size) {
    const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                           static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    zip.replace(zip.find("PK\x03\x04") + 22, 4, bytes, 4);
    zip.replace(zip.find("PK\x01\x02") + 24, 4, bytes, 4);
    return zip;
}

TEST(Mrvread, OversizedAndDamagedInputIsRefusedWithoutReadingItAll) {
    REQUIRE_MRVREAD();
    TempDir dir;
    const std::string musician = apply(kMusician);
    // A file far larger than any application, made sparse so it costs nothing.
    { std::ofstream("huge.app"); }
    std::filesystem::resize_file("huge.app", 4ull << 30);
    // Ten megabytes of zeros deflate to a few kilobytes.
    write_zip("bomb.zip", {{"mrv_mus.app", std::string(10 << 20, '\0')}});
    // The same data, stated as 418 bytes: it inflates past what it says.
    write("liar.zip", with_stated_size(*read_file("bomb.zip"), 418));
    // A stored member with one byte changed fails its CRC.
    {
        int error = 0;
        zip_t* z = zip_open("crc.zip", ZIP_CREATE | ZIP_TRUNCATE, &error);
        zip_source_t* s = zip_source_buffer(z, musician.data(), musician.size(), 0);
        const zip_int64_t i = zip_file_add(z, "mrv_mus.app", s, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        zip_close(z);
        std::string bytes = *read_file("crc.zip");
        bytes[bytes.find("zig")] = 'Z';
        write("crc.zip", bytes);
    }
    ::mkfifo("pipe.app", 0600);

    struct Case {
        const char* path;
        std::string error;
    };
    const Case cases[] = {
        {"huge.app", "mrvread: huge.app: size 4294967296 bytes: an application is"},
        {"bomb.zip", "mrvread: bomb.zip: mrv_mus.app: size 10485760 bytes: an application is"},
        {"liar.zip", "mrvread: liar.zip: mrv_mus.app: damaged: the member's data is not the 418 bytes"},
        {"crc.zip", "mrvread: crc.zip: mrv_mus.app: CRC error"},
        {"pipe.app", "mrvread: pipe.app: not a regular file"},
        {"missing.app", "mrvread: missing.app: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = mrvread({c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    }
}

TEST(Mrvread, ExitStatusesAndUsage) {
    REQUIRE_MRVREAD();
    TempDir dir;
    apply(kArtist);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // its first line
    };
    const Case cases[] = {
        {{"mrv_art.app"}, 0, ""},
        {{"--kind=artist", "--csv", "mrv_art.app"}, 0, ""},
        {{"--kind", "network", "mrv_art.app"}, 0, ""},  // nothing of that kind: not a failure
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
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        const Result r = mrvread(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(lines(r.err).empty() ? "" : lines(r.err).front(), c.err);
        if (c.status == 2) {
            EXPECT_EQ(lines(r.err).back(), "Try 'mrvread --help' for more information.");
        }
    }
    EXPECT_EQ(mrvread({"--version"}).out.rfind("mrvread ", 0), 0u);
    const std::string help = mrvread({"--help"}).out;
    EXPECT_EQ(help.rfind("usage: mrvread ", 0), 0u);
    EXPECT_NE(help.find("gets a leading ' so that a spreadsheet does not run it"), std::string::npos);
    EXPECT_EQ(mrvread({"-r", "--kind", "network", "."}).out, "");
}

}  // namespace
