// mrvpal as a user runs it: making, showing and changing palette files, its
// messages and exit statuses, and colour swatches on a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/vga/adapter.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Each test below makes its own temporary folder, starts the built program there as a child
// process, and compares exit status, printed text and file bytes with exact expectations. Plain
// runs send the output to files, while the swatch test needs a pseudo-terminal. Most tests first
// make a start palette with "new" and then show, change or damage it. The statuses follow one
// scheme: 0 for success, 1 for a file that cannot be used, 2 for a wrong command line.
const std::string kMrvpal = testing_support::built_program("mrvpal");

using Result = testing_support::ProgramRun;

// Runs mrvpal in dir with stdout and stderr to files there. A run that
// waits for more than ten seconds is stopped (status 124).
Result mrvpal(const TempDir& dir, const std::vector<std::string>& args, const std::string& env = "") {
    // env is empty or a NAME=value setting. It stands before timeout so that mrvpal, started by
    // timeout, inherits it.
    return testing_support::run_program(dir.path(), kMrvpal, args, env + " timeout 10");
}

// Runs mrvpal in dir on a new terminal, its standard error left to the
// tests' own, and returns what it printed there.
std::string mrvpal_on_terminal(const TempDir& dir, const std::vector<std::string>& args, const char* colorterm) {
    // An empty colorterm and a null one are different cases: "" gives "COLORTERM=", set but empty,
    // while null gives the bare name, which stands for unset.
    testing_support::PtyProgram program(
        {.program = kMrvpal,
         .args = args,
         .env = {colorterm ? std::string("COLORTERM=") + colorterm : "COLORTERM"},
         .folder = dir.path()},
        testing_support::PtyProgram::Errors::left_alone);
    // This text matches no expected palette row, so a caller that looks for one fails instead of
    // passing on empty output.
    if (!program.started()) return "no terminal";
    program.finish();
    std::string out = program.output();
    // The terminal turns every newline into CR LF.
    std::erase(out, '\r');
    return out;
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the bytes are written out before the next mrvpal run reads them. Binary mode and the string's
// own length keep NUL bytes as they are.
void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// An unreadable file gives a text of 12 characters, which can equal no 771-byte palette, so the
// comparison fails and shows why.
std::string contents(const std::string& name) {
    return testing_support::read_file(name).value_or("<unreadable>");
}

// The header and the 16 text colours of the start palette: the file's
// levels, and the same as 8 bits (the CGA's 170, 85 and 255).
const char kStartColours[] =
    "colour  dac index   red green  blue     red green  blue\n"
    "                        (0-63)          (0-255)\n"
    "     0          0     0     0     0       0     0     0\n"
    "     1          1     0     0    42       0     0   170\n"
    "     2          2     0    42     0       0   170     0\n"
    "     3          3     0    42    42       0   170   170\n"
    "     4          4    42     0     0     170     0     0\n"
    "     5          5    42     0    42     170     0   170\n"
    "     6         20    42    21     0     170    85     0\n"
    "     7          7    42    42    42     170   170   170\n"
    "     8         56    21    21    21      85    85    85\n"
    "     9         57    21    21    63      85    85   255\n"
    "    10         58    21    63    21      85   255    85\n"
    "    11         59    21    63    63      85   255   255\n"
    "    12         60    63    21    21     255    85    85\n"
    "    13         61    63    21    63     255    85   255\n"
    "    14         62    63    63    21     255   255    85\n"
    "    15         63    63    63    63     255   255   255\n";

// The expected bytes come from the emulated adapter's own DAC and not from a stored copy, so the
// tool and the adapter cannot drift apart unnoticed.
TEST(MrvpalCli, NewWritesTheAdaptersStartPalette) {
    TempDir dir;
    const Result r = mrvpal(dir, {"new", "start.pal"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");

    const pc::vga::Adapter fresh(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{});
    // The length 5 is needed because the header ends in a NUL; without it the string would stop
    // after four bytes.
    std::string expected("\x04\x54\x50\x4C\x00", 5);
    for (const pc::vga::Rgb6& e : fresh.dac.entries) expected += {char(e.r), char(e.g), char(e.b)};
    // 256 entries of three bytes after the header make 5 + 768 = 773 bytes. The file has 771, so
    // the cut drops the green and blue of entry 255 and its red is the last byte.
    expected.resize(771);
    EXPECT_EQ(contents(dir.file("start.pal")), expected);
}

TEST(MrvpalCli, ShowListsTheTextColoursOrEveryEntry) {
    TempDir dir;
    ASSERT_EQ(mrvpal(dir, {"new", "p.pal"}).status, 0);

    // COLORTERM asks for true colour here, so it is the missing terminal alone that must keep the
    // swatches away.
    Result r = mrvpal(dir, {"show", "p.pal"}, "COLORTERM=truecolor");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStartColours);  // no swatches off a terminal
    EXPECT_EQ(r.err, "");

    // Entry 255's green and blue are not in the file: the start palette's show.
    std::string file = contents(dir.file("p.pal"));
    // Entry n starts at byte 5 + 3n, so this is the red of entry 255, at offset 770, the last byte
    // of the file.
    file[5 + 765] = 33;
    write(dir.file("p.pal"), file);
    // The option must work both before and after the file name.
    for (const auto& args : {std::vector<std::string>{"show", "--all", "p.pal"},
                             std::vector<std::string>{"show", "p.pal", "--all"}}) {
        r = mrvpal(dir, args);
        EXPECT_EQ(r.status, 0);
        // Two heading lines, then one line for each DAC entry.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 256);
        EXPECT_TRUE(r.out.starts_with("  dac index   red green  blue     red green  blue\n"
                                      "                  (0-63)          (0-255)\n"
                                      "          0     0     0     0       0     0     0\n"
                                      "          1     0     0    42       0     0   170\n"))
            << r.out;
        EXPECT_NE(r.out.find("\n         20    42    21     0     170    85     0\n"), std::string::npos);
        // 33 * 255 / 63 is 133.57, shown as 134, so the 8-bit column is rounded and not cut off.
        // The two zeros are the start palette's, as the file holds no green or blue here.
        EXPECT_TRUE(r.out.ends_with("\n        255    33     0     0     134     0     0\n")) << r.out;
    }
}

TEST(MrvpalCli, SetChangesOneEntryAndSavesTheFile) {
    TempDir dir;
    ASSERT_EQ(mrvpal(dir, {"new", "p.pal"}).status, 0);
    std::string expected = contents(dir.file("p.pal"));

    // "003" must be read as decimal 3: leading zeros are allowed.
    Result r = mrvpal(dir, {"set", "p.pal", "20", "1", "2", "003"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    // Entry 20 begins at 5 + 3 * 20. Comparing the whole file afterwards also proves that no other
    // byte changed.
    expected.replace(5 + 60, 3, "\x01\x02\x03");
    EXPECT_EQ(contents(dir.file("p.pal")), expected);
    r = mrvpal(dir, {"show", "p.pal"});
    // Text colour 6 is drawn through DAC entry 20, so the change shows in row 6. The levels 1, 2
    // and 3 scale to 4.05, 8.10 and 12.14, shown as 4, 8 and 12.
    EXPECT_NE(r.out.find("\n     6         20     1     2     3       4     8    12\n"), std::string::npos) << r.out;

    // Only the red of entry 255 can be kept; the tool says so.
    r = mrvpal(dir, {"set", "p.pal", "255", "63", "7", "9"});
    // Losing the green 7 and the blue 9 is a note and no failure: the status stays 0 and the red
    // is saved.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "mrvpal: p.pal: note: a palette file keeps only the red of entry 255\n");
    expected[5 + 765] = 63;
    EXPECT_EQ(contents(dir.file("p.pal")), expected);
}

// An index runs from 0 to 255 and a level from 0 to 63, in plain decimal digits. A refusal is a
// usage error, status 2, and must come before anything is written.
TEST(MrvpalCli, SetRefusesBadValuesAndLeavesTheFileAlone) {
    TempDir dir;
    ASSERT_EQ(mrvpal(dir, {"new", "p.pal"}).status, 0);
    const std::string before = contents(dir.file("p.pal"));
    struct Case {
        std::vector<std::string> values;  // index, red, green, blue
        std::string named;
    };
    // 256 and 64 are the first values past their ranges. "-1" must be named as a bad index and not
    // taken for an option. A lenient parser such as strtol would accept "+5" and " 5" and read ""
    // as 0, and 99999999999 does not fit in 32 bits.
    const Case cases[] = {
        {{"256", "0", "0", "0"}, "bad index '256'"}, {{"-1", "0", "0", "0"}, "bad index '-1'"},
        {{"0x10", "0", "0", "0"}, "bad index '0x10'"}, {{"1", "64", "0", "0"}, "bad red '64'"},
        {{"1", "0", "+5", "0"}, "bad green '+5'"}, {{"1", "0", "0", " 5"}, "bad blue ' 5'"},
        {{"1", "0", "0", ""}, "bad blue ''"},
        {{"1", "99999999999", "0", "0"}, "bad red '99999999999'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> args = {"set", "p.pal"};
        args.insert(args.end(), c.values.begin(), c.values.end());
        const Result r = mrvpal(dir, args);
        EXPECT_EQ(r.status, 2);
        // Only the start of the message is fixed, so its wording after the quoted value may change
        // freely.
        EXPECT_TRUE(r.err.starts_with("mrvpal: " + c.named)) << r.err;
        EXPECT_NE(r.err.find("mrvpal --help"), std::string::npos);
        EXPECT_EQ(contents(dir.file("p.pal")), before);
    }
}

TEST(MrvpalCli, FileErrorsNameTheFileAndTheReason) {
    TempDir dir;
    ASSERT_EQ(mrvpal(dir, {"new", "p.pal"}).status, 0);
    const std::string good = contents(dir.file("p.pal"));
    // Only the first byte differs and the length stays 771, so the signature is the one thing left
    // to complain about.
    write(dir.file("bad.pal"), "\x05" + good.substr(1));
    // 770 bytes is one too few: just the red of entry 255 is missing, which pins the exact lower
    // limit.
    write(dir.file("short.pal"), good.substr(0, 770));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"show", "missing.pal"}, "mrvpal: missing.pal: No such file or directory\n"},
        {{"set", "missing.pal", "1", "2", "3", "4"},
         "mrvpal: missing.pal: No such file or directory\n"},
        {{"show", "bad.pal"}, "mrvpal: bad.pal: not a palette file (bad signature)\n"},
        {{"set", "bad.pal", "1", "2", "3", "4"},
         "mrvpal: bad.pal: not a palette file (bad signature)\n"},
        {{"show", "short.pal"}, "mrvpal: short.pal: too short to be a palette file\n"},
        {{"new", "no/such/folder.pal"}, "mrvpal: no/such/folder.pal: No such file or directory\n"},
    };
    // These are failures of the file and not of the command line, hence status 1 and no hint at
    // --help. "new" is also expected not to create missing parent folders.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result r = mrvpal(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // "set" changes an existing palette; it must not make one up when the file is missing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.pal")));
    EXPECT_EQ(contents(dir.file("bad.pal")), "\x05" + good.substr(1));
}

// Things at the path that are no regular file: a FIFO, a dangling link, a
// folder, a link to a palette file, and (for root, who may make one) a device
// with the numbers of /dev/full.
struct NotAFile {
    const char* path;
    // The words the error message gives in brackets for this type.
    const char* kind;
    mode_t type;  // what must still stand there afterwards
};

// A thing is listed only if its system call succeeded, so what this user or file system cannot
// make is left out of the test and does not fail it.
std::vector<NotAFile> make_things_that_are_no_file(const TempDir& dir) {
    std::vector<NotAFile> made;
    if (::mkfifo(dir.file("pipe.pal").c_str(), 0666) == 0) made.push_back({"pipe.pal", "a FIFO", S_IFIFO});
    if (::symlink("nowhere.pal", dir.file("dangling.pal").c_str()) == 0)
        made.push_back({"dangling.pal", "a symbolic link", S_IFLNK});
    if (::mkdir(dir.file("folder.pal").c_str(), 0755) == 0) made.push_back({"folder.pal", "a folder", S_IFDIR});
    if (::symlink("p.pal", dir.file("link.pal").c_str()) == 0) made.push_back({"link.pal", "a symbolic link", S_IFLNK});
    if (::geteuid() == 0 && ::mknod(dir.file("full.pal").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0)
        made.push_back({"full.pal", "a device", S_IFCHR});
    return made;
}

// Writing through one of these paths could destroy it, change another file or, for a FIFO without
// a reader, wait forever. Such a wait would end in timeout's status 124 and fail the status check.
TEST(MrvpalCli, NewAndSetReplaceOnlyARegularFile) {
    TempDir dir;
    ASSERT_EQ(mrvpal(dir, {"new", "p.pal"}).status, 0);
    const std::string palette = contents(dir.file("p.pal"));
    for (const NotAFile& thing : make_things_that_are_no_file(dir)) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"new", thing.path}, {"set", thing.path, "1", "2", "3", "4"}}) {
            SCOPED_TRACE(args[0] + " " + thing.path);
            const Result r = mrvpal(dir, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "mrvpal: " + std::string(thing.path) + ": not a regular file (" + thing.kind +
                                 "), left as it is\n");
            EXPECT_EQ(r.out, "");
            struct stat st;
            // lstat looks at the link itself. stat would follow it, so link.pal would count as a
            // regular file and dangling.pal would give an error.
            ASSERT_EQ(::lstat(dir.file(thing.path).c_str(), &st), 0);
            // The mask drops the permission bits, leaving the file type alone to compare.
            EXPECT_EQ(st.st_mode & S_IFMT, thing.type);
        }
    }
    // The two links are checked by their targets too: the dangling one must not have created
    // nowhere.pal, nor the other have changed p.pal.
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.pal")));
    EXPECT_EQ(contents(dir.file("p.pal")), palette);
    // A regular file is still replaced, and a new name made.
    EXPECT_EQ(mrvpal(dir, {"set", "p.pal", "1", "2", "3", "4"}).status, 0);
    EXPECT_EQ(mrvpal(dir, {"new", "fresh.pal"}).status, 0);
    // palette was read before p.pal was changed above, so it is still the start palette that "new"
    // writes.
    EXPECT_EQ(contents(dir.file("fresh.pal")), palette);
}

// Reading never waits on a FIFO or a device, and takes only a regular file.
TEST(MrvpalCli, ShowAndSetReadOnlyARegularFile) {
    TempDir dir;
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // until the time limit.
    ASSERT_EQ(::mkfifo(dir.file("pipe.pal").c_str(), 0666), 0);
    // /dev/zero never ends and /dev/null is empty at once. Both must be refused for their type,
    // and not after reading or as too short.
    for (const char* path : {"pipe.pal", "/dev/zero", "/dev/null"}) {
        SCOPED_TRACE(path);
        const Result r = mrvpal(dir, {"show", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mrvpal: " + std::string(path) + ": not a regular file\n");
        EXPECT_EQ(r.out, "");
    }
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("pipe.pal").c_str(), &st), 0);
    // The refused FIFO must still be there afterwards.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A name reaches the terminal escaped: no control code, no bidirectional
// control that reorders the line, and two names never look alike.
TEST(MrvpalCli, MessagesShowFileNamesEscaped) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"esc\x1b]0;pwn\x07.pal", "esc\\x1b]0;pwn\\x07.pal"},
        {"line\nbreak.pal", "line\\nbreak.pal"},
        {"mrv_mus\u202e.ppa.pal", "mrv_mus\\u202e.ppa.pal"},
        {"isolate\u2066.pal", "isolate\\u2066.pal"},
        {"c1\u009b.pal", "c1\\u009b.pal"},
        {"latin1\xe9.pal", "latin1\\xe9.pal"},
        {"back\\slash.pal", "back\\\\slash.pal"},
        {"caf\u00e9.pal", "caf\u00e9.pal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // This must come before "new": the missing file is what brings the name into an error
        // message.
        Result r = mrvpal(dir, {"show", c.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mrvpal: " + c.shown + ": No such file or directory\n");
        ASSERT_EQ(mrvpal(dir, {"new", c.name}).status, 0);
        // Entry 255 is chosen because a successful change of it prints a note with the file name,
        // which tests the escaping on a second kind of message.
        r = mrvpal(dir, {"set", c.name, "255", "1", "2", "3"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "mrvpal: " + c.shown + ": note: a palette file keeps only the red of entry 255\n");
    }
}

TEST(MrvpalCli, UsageHelpAndVersion) {
    TempDir dir;
    const std::vector<std::string> bad_usage[] = {
        {}, {"paint", "p.pal"}, {"-x"}, {"new"}, {"new", "a", "b"}, {"show"},
        {"show", "a", "b"}, {"show", "--colour", "a"}, {"set", "p.pal", "1", "2", "3"},
    };
    for (const auto& args : bad_usage) {
        // The first case has no arguments at all, so args[0] would not exist.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const Result r = mrvpal(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("mrvpal: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("Try 'mrvpal --help' for more information.\n")) << r.err;
    }
    // The refused commands "new a b", "show a b" and "show --colour a" must leave no file behind;
    // a "new" that wrote before counting its arguments would.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));

    // --help wins wherever it stands, and makes no file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"new", "--help"}, {"show", "--all", "--help"}}) {
        SCOPED_TRACE(args.back() + " after " + args.front());
        const Result r = mrvpal(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with("usage: mrvpal new FILE\n")) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists("--help"));
    Result r = mrvpal(dir, {"--help"});
    r = mrvpal(dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("mrvpal ")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n"));

    // "--" lets a file name start with a dash.
    ASSERT_EQ(mrvpal(dir, {"new", "-p.pal"}).status, 0);
    // Matching the whole table shows that the name after "--" was opened as a file and not read as
    // an option.
    EXPECT_EQ(mrvpal(dir, {"show", "--", "-p.pal"}).out, kStartColours);
}

TEST(MrvpalCli, SwatchesOnlyOnATrueColourTerminal) {
    TempDir dir;
    ASSERT_EQ(mrvpal(dir, {"new", "p.pal"}).status, 0);
    // Entry 20 is text colour 6, so the change is visible with and without --all.
    ASSERT_EQ(mrvpal(dir, {"set", "p.pal", "20", "1", "32", "62"}).status, 0);

    // 6-bit components scaled to 8 bits, rounded: 1 -> 4, 32 -> 130, 62 -> 251.
    const std::string brown = "     6         20     1    32    62       4   130   251  \x1b[48;2;4;130;251m  \x1b[0m\n";
    const std::string white = "    15         63    63    63    63     255   255   255  \x1b[48;2;255;255;255m  \x1b[0m\n";
    for (const char* colorterm : {"truecolor", "24bit"}) {
        SCOPED_TRACE(colorterm);
        const std::string out = mrvpal_on_terminal(dir, {"show", "p.pal"}, colorterm);
        EXPECT_NE(out.find(brown), std::string::npos) << out;
        // White is the last row, so nothing may follow its reset and newline.
        EXPECT_TRUE(out.ends_with(white)) << out;
        // Starting the match at the end of the heading shows that the heading itself carries no
        // swatch.
        EXPECT_NE(out.find("(0-255)\n     0          0     0     0     0       0     0     0  \x1b[48;2;0;0;0m  \x1b[0m\n"),
                  std::string::npos)
            << out;
    }
    // Rows of --all have no text colour column, so the string used above cannot be reused; the
    // swatch is the same.
    const std::string all = mrvpal_on_terminal(dir, {"show", "--all", "p.pal"}, "truecolor");
    EXPECT_NE(all.find("\n         20     1    32    62       4   130   251  \x1b[48;2;4;130;251m  \x1b[0m\n"),
              std::string::npos);

    // Set to another value, set but empty, and unset. The cast gives the null the same type as the
    // two strings; with a bare nullptr the list's element type could not be deduced.
    for (const char* colorterm : {"256", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(colorterm ? colorterm : "(unset)");
        const std::string out = mrvpal_on_terminal(dir, {"show", "p.pal"}, colorterm);
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        // The newline right after 251 shows that not even the swatch's spaces are left. Finding
        // the row also proves that the program ran, which the missing escape code alone would not.
        EXPECT_NE(out.find("\n     6         20     1    32    62       4   130   251\n"), std::string::npos) << out;
    }
}

}  // namespace
