// The three programs' command lines as a caller meets them: for each line
// the exit status, every byte on standard error, and whether the help, the
// version or nothing came on standard output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// What standard error holds: a usage error is the tool's name, the reason
// and a line pointing at --help; any other text stands as it is.
struct Stderr {
    // The conversion has to stay implicit: a table row copy-initialises its err field straight
    // from a literal such as "", and an explicit constructor would make those rows fail to
    // compile. It leaves usage false, so the literal is compared exactly as written, final newline
    // included.
    Stderr(const char* text) : text(text) {}  // NOLINT: rows read as plain text
    // Needed beside the one above because usage() must set the flag and nothing_read() builds its
    // text as a std::string, which the const char* constructor does not accept. The text is taken
    // by value so that a temporary can be moved into the field.
    Stderr(std::string text, bool usage) : text(std::move(text)), usage(usage) {}
    // For a usage error this is the bare reason, with no tool name and no newline, since check()
    // adds both. Otherwise it is the complete output, and an empty text means that standard error
    // must stay empty.
    std::string text;
    // Tells check() which of the two readings of text applies; the one-argument constructor relies
    // on this default.
    bool usage = false;
};
// The tool's name is left out here because check() knows it, so one helper serves all three
// tables. The braces pick the two-argument constructor, the reason becoming a std::string on the
// way.
Stderr usage(const char* reason) { return {reason, true}; }

// What standard output starts with: nothing at all, the help, the version.
const char* const kNothing = "";
// Only a prefix: the help text after it can be reworded without touching the tables.
const char* const kHelp = "usage: ";
// A marker and not the text expected: check() recognises it by its address and looks for the
// tool's name and a blank instead. A row must therefore name this constant; a literal "version"
// written in a row need not have the same address and could be taken as an ordinary prefix.
const char* const kVersion = "version";

// One row of a table, filled by position as an aggregate, so changing the order of the fields
// means changing every row.
struct Case {
    // The arguments after the program's name, one element each. An empty list is a bare call of
    // the tool, while an element "" is an argument that is there but empty; the tables test both.
    std::vector<std::string> args;
    // In all three tables 0 goes with help or version and 2 with a usage error. A missing file
    // gives 2 from mrvgen but 1 from mrvpal and mrvread, and 3 is what mrvgen returns when it
    // accepts a line and runs the empty key script.
    int status;
    Stderr err;
    // A prefix of standard output, except that an empty string asks for no output at all. Besides
    // the constants above a row may give its own text, as the CSV row of mrvread does with
    // "path,member,".
    const char* out;
};

// Runs every case in a folder holding an empty key script called keys.
void check(const std::string& tool, const std::vector<Case>& cases) {
    // One folder serves the whole table, so whatever a row leaves behind is there for the rows
    // after it. Names the tables expect to be absent, such as missing, f and d/x.pal, must not be
    // created by an earlier row.
    TempDir dir;
    // Opening the stream creates the file, and the temporary is destroyed at the end of the
    // statement, so the file is closed before the first program starts. Its emptiness matters
    // twice for mrvgen: as a script it leads to status 3, and given to --palette it is refused as
    // too short.
    std::ofstream(dir.file("keys")).flush();
    // Looked up once for the table. The messages are still compared with tool, the plain name, and
    // not with this string.
    const std::string program = testing_support::built_program(tool);
    for (const Case& c : cases) {
        // The line as shown when a row fails. The brackets make empty arguments and blanks
        // visible: --mode followed by " 3" reads [--mode] [ 3], which differs from [--mode] [3].
        std::string line;
        for (const std::string& a : c.args) line += " [" + a + "]";
        // Holds until the end of this pass of the loop, so each failed check below names the row
        // it belongs to; the rows carry no other label.
        SCOPED_TRACE(tool + line);
        // The temporary folder goes along with the call because the rows use relative names such
        // as keys, missing and "." for the spool.
        const testing_support::ProgramRun r = testing_support::run_program(dir.path(), program, c.args);
        // The checks are EXPECT and not ASSERT, so a wrong status still lets the two streams be
        // compared, and one bad row does not hide the rows after it.
        EXPECT_EQ(r.status, c.status);
        // For mrvgen with --keys alone the row holds "--keys needs a value", which becomes
        // "mrvgen: --keys needs a value", a newline, then "Try 'mrvgen --help' for more
        // information." and a newline. Text that is no usage error already holds its tool's name
        // and newlines and passes unchanged.
        const std::string err =
            c.err.usage ? tool + ": " + c.err.text + "\nTry '" + tool + " --help' for more information.\n"
                        : c.err.text;
        // Compared whole, so an extra warning, a second message or a lost newline fails the row
        // just as a wrong reason does.
        EXPECT_EQ(r.err, err);
        // This compares pointers, not characters. For mrvpal the marker turns into "mrvpal ", the
        // blank included; the number that follows is not checked, so a new version does not break
        // the tables.
        const std::string out = c.out == kVersion ? tool + " " : c.out;
        // Nothing expected needs a check of its own: every string starts with the empty string, so
        // starts_with would accept any output here.
        if (out.empty()) EXPECT_EQ(r.out, "");
        else EXPECT_TRUE(r.out.starts_with(out)) << r.out;
    }
}

// Help and version come only after the whole line has been found good: -h --frobnicate is still an
// error, and --help --dump x still complains that --keys is absent. With both asked for, the row
// here gets the help. Names must be complete and in the right case, short options are not bundled
// (-hh is unknown), and -- is no separator but an unknown option.
TEST(CommandLines, Mrvgen) {
    // An option that needs a value takes the next word whatever it looks like: --keys --dump tries
    // to open a file called --dump. Numbers are limited in length as well as in value: --mode
    // refuses 0000000003, ten digits worth 3, while --stop-at accepts 000000009 and 999999999 but
    // not 1000000000. The accepted rows that start a run name the key script, and end with status
    // 3 and nothing on either stream; some repeat an option, which is no error.
    check("mrvgen", {
        {{"--help"}, 0, "", kHelp},
        {{"-h"}, 0, "", kHelp},
        {{"--version"}, 0, "", kVersion},
        {{"--keys", "keys", "--help", "--version"}, 0, "", kHelp},
        {{"--version", "--keys", "keys"}, 0, "", kVersion},
        {{"--frobnicate"}, 2, usage("unknown option '--frobnicate'"), kNothing},
        {{"--frob=1"}, 2, usage("unknown option '--frob=1'"), kNothing},
        {{"stray"}, 2, usage("unexpected argument 'stray'"), kNothing},
        {{""}, 2, usage("unexpected argument ''"), kNothing},
        {{"-"}, 2, usage("unknown option '-'"), kNothing},
        {{"--"}, 2, usage("unknown option '--'"), kNothing},
        {{"--=x"}, 2, usage("unknown option '--=x'"), kNothing},
        {{"-x"}, 2, usage("unknown option '-x'"), kNothing},
        {{"-h=x"}, 2, usage("unknown option '-h=x'"), kNothing},
        {{"-hh"}, 2, usage("unknown option '-hh'"), kNothing},
        {{"-hx"}, 2, usage("unknown option '-hx'"), kNothing},
        {{"-keys", "keys"}, 2, usage("unknown option '-keys'"), kNothing},
        {{"--win"}, 2, usage("unknown option '--win'"), kNothing},
        {{"--he"}, 2, usage("unknown option '--he'"), kNothing},
        {{"--ke", "keys"}, 2, usage("unknown option '--ke'"), kNothing},
        {{"--ke"}, 2, usage("unknown option '--ke'"), kNothing},
        {{"--keys"}, 2, usage("--keys needs a value"), kNothing},
        {{"--keys", "keys", "--keys"}, 2, usage("--keys needs a value"), kNothing},
        {{"--help=yes"}, 2, usage("--help takes no value"), kNothing},
        {{"--help="}, 2, usage("--help takes no value"), kNothing},
        {{"--version=1"}, 2, usage("--version takes no value"), kNothing},
        {{"--window=1"}, 2, usage("--window takes no value"), kNothing},
        {{"-h", "--frobnicate"}, 2, usage("unknown option '--frobnicate'"), kNothing},
        {{"--help", "stray"}, 2, usage("unexpected argument 'stray'"), kNothing},
        {{"--frobnicate", "--help"}, 2, usage("unknown option '--frobnicate'"), kNothing},
        {{"--help", "--window", "--keys", "keys"}, 2, usage("--window and --keys do not go together (a script run shows nothing)"), kNothing},
        {{"--help", "--dump", "x"}, 2, usage("--dump needs --keys"), kNothing},
        {{"--keys", "keys", "--adapter", "cga"}, 2, usage("unknown adapter 'cga' (vga, mcga, vga-mono or ega)"), kNothing},
        {{"--keys", "keys", "--adapter="}, 2, usage("unknown adapter '' (vga, mcga, vga-mono or ega)"), kNothing},
        {{"--keys", "keys", "--adapter", "VGA"}, 2, usage("unknown adapter 'VGA' (vga, mcga, vga-mono or ega)"), kNothing},
        {{"--keys", "keys", "--mode", "x3"}, 2, usage("--mode needs a decimal number from 0 to 255, not 'x3'"), kNothing},
        {{"--keys", "keys", "--mode", "256"}, 2, usage("--mode needs a decimal number from 0 to 255, not '256'"), kNothing},
        {{"--keys", "keys", "--mode", "-1"}, 2, usage("--mode needs a decimal number from 0 to 255, not '-1'"), kNothing},
        {{"--keys", "keys", "--mode", "+3"}, 2, usage("--mode needs a decimal number from 0 to 255, not '+3'"), kNothing},
        {{"--keys", "keys", "--mode", ""}, 2, usage("--mode needs a decimal number from 0 to 255, not ''"), kNothing},
        {{"--keys", "keys", "--mode", "0000000003"}, 2, usage("--mode needs a decimal number from 0 to 255, not '0000000003'"), kNothing},
        {{"--keys", "keys", "--mode", " 3"}, 2, usage("--mode needs a decimal number from 0 to 255, not ' 3'"), kNothing},
        {{"--mode"}, 2, usage("--mode needs a value"), kNothing},
        {{"--keys", "keys", "--stop-at", "1000000000"}, 2, usage("--stop-at needs a number of milliseconds, not '1000000000'"), kNothing},
        {{"--keys", "keys", "--stop-at", "-5"}, 2, usage("--stop-at needs a number of milliseconds, not '-5'"), kNothing},
        {{"--keys", "keys", "--stop-at="}, 2, usage("--stop-at needs a number of milliseconds, not ''"), kNothing},
        {{"--keys", "keys", "--colors", "8"}, 2, usage("--colors takes 24bit, 256, 16 or palette, not '8'"), kNothing},
        {{"--keys", "keys", "--colors="}, 2, usage("--colors takes 24bit, 256, 16 or palette, not ''"), kNothing},
        {{"--keys", "keys", "--colors", "24BIT"}, 2, usage("--colors takes 24bit, 256, 16 or palette, not '24BIT'"), kNothing},
        {{"--keys", "keys", "--charset", "latin1"}, 2, usage("--charset takes utf8 or cp437, not 'latin1'"), kNothing},
        {{"--keys", "keys", "--charset", "CP437"}, 2, usage("--charset takes utf8 or cp437, not 'CP437'"), kNothing},
        {{"--keys", "keys", "--charset="}, 2, usage("--charset takes utf8 or cp437, not ''"), kNothing},
        {{"--spool", ""}, 2, usage("--spool needs a folder"), kNothing},
        {{"--spool="}, 2, usage("--spool needs a folder"), kNothing},
        {{"--spool"}, 2, usage("--spool needs a value"), kNothing},
        {{"--dump", "x"}, 2, usage("--dump needs --keys"), kNothing},
        {{"--stop-at", "5"}, 2, usage("--stop-at needs --keys"), kNothing},
        {{"--screenshot", "x"}, 2, usage("--screenshot needs --keys"), kNothing},
        {{"--window", "--keys", "keys"}, 2, usage("--window and --keys do not go together (a script run shows nothing)"), kNothing},
        {{"--keys", "keys", "--window"}, 2, usage("--window and --keys do not go together (a script run shows nothing)"), kNothing},
        {{"--window", "--dump", "x"}, 2, usage("--dump needs --keys"), kNothing},
        {{"--idle-limit", "ten"}, 2, usage("--idle-limit needs a number of seconds, not 'ten'"), kNothing},
        {{"--time-limit", "-1"}, 2, usage("--time-limit needs a number of seconds, not '-1'"), kNothing},
        {{"--keys", "keys", "--idle-limit", "5"}, 2, usage("--idle-limit is for a run in the terminal (not with --keys or --window)"), kNothing},
        {{"--window", "--time-limit", "5"}, 2, usage("--time-limit is for a run in the terminal (not with --keys or --window)"), kNothing},
        {{"--keys", "--dump"}, 2, "mrvgen: --dump: No such file or directory\n", kNothing},
        {{"--keys", "keys", "--dump", "--stop-at"}, 3, "", kNothing},
        {{"--keys", "keys", "--", "x"}, 2, usage("unknown option '--'"), kNothing},
        {{"--keys", "missing"}, 2, "mrvgen: missing: No such file or directory\n", kNothing},
        {{"--keys=missing"}, 2, "mrvgen: missing: No such file or directory\n", kNothing},
        {{"--keys=keys"}, 3, "", kNothing},
        {{"--keys", "keys", "--mode=3", "--adapter=mcga", "--colors=16", "--charset=utf8", "--charset", "cp437"}, 3, "", kNothing},
        {{"--keys", "keys", "--stop-at", "000000009"}, 3, "", kNothing},
        {{"--keys", "keys", "--stop-at=999999999"}, 3, "", kNothing},
        {{"--keys", "keys", "--colors", "palette", "--colors", "24bit", "--colors", "256", "--spool", "."}, 3, "", kNothing},
        {{"--keys", "keys", "--palette", "keys"}, 2, "mrvgen: keys: too short to be a palette file\n", kNothing},
        {{"--keys", "keys", "--rom-font", "missing.psf"}, 2, "mrvgen: missing.psf: No such file or directory\n", kNothing},
        {{"--keys", "keys", "--door=1"}, 2, usage("--door takes no value"), kNothing},
        {{"--keys", "keys", "--door"}, 3, "", kNothing},
        {{"--keys", "keys", "--doo"}, 2, usage("unknown option '--doo'"), kNothing},
    });
}

// Here help and version win over mistakes, on either side of them: --bogus --help and --help
// --bogus both print the help. They have to be exact words, though: --help=1 and -h are unknown
// options. A leading -- is refused even with --help after it. Only show treats -- as the end of
// options; new counts it as an operand, so new -- --help has two files and fails.
TEST(CommandLines, Mrvpal) {
    // The set rows name a file that does not exist and still get usage errors, which pins that the
    // numbers are checked before the file is opened. The index ends at 255 and each colour at 63,
    // so 256 and 64 are the first values refused; ten digits are refused even when they are worth
    // 1. For set, --all is just a file name, whereas show takes it as an option before or after
    // the file, and more than once.
    check("mrvpal", {
        {{}, 2, usage("no command given"), kNothing},
        {{"-x"}, 2, usage("unknown option '-x'"), kNothing},
        {{"--all"}, 2, usage("unknown option '--all'"), kNothing},
        {{"--"}, 2, usage("unknown option '--'"), kNothing},
        {{"-"}, 2, usage("unknown command '-'"), kNothing},
        {{"frob"}, 2, usage("unknown command 'frob'"), kNothing},
        {{"new"}, 2, usage("new takes one FILE"), kNothing},
        {{"new", "a", "b"}, 2, usage("new takes one FILE"), kNothing},
        {{"show"}, 2, usage("show takes one FILE"), kNothing},
        {{"show", "-a", "f"}, 2, usage("unknown option '-a'"), kNothing},
        {{"show", "--al", "f"}, 2, usage("unknown option '--al'"), kNothing},
        {{"show", "--all=1", "f"}, 2, usage("unknown option '--all=1'"), kNothing},
        {{"show", "-ab", "f"}, 2, usage("unknown option '-ab'"), kNothing},
        {{"show", "--=x", "f"}, 2, usage("unknown option '--=x'"), kNothing},
        {{"show", "a", "b"}, 2, usage("show takes one FILE"), kNothing},
        {{"show", "--", "--all"}, 1, "mrvpal: --all: No such file or directory\n", kNothing},
        {{"show", "--all", "--", "--", "f"}, 2, usage("show takes one FILE"), kNothing},
        {{"show", "-", "--all"}, 1, "mrvpal: -: No such file or directory\n", kNothing},
        {{"show", "f", "--all"}, 1, "mrvpal: f: No such file or directory\n", kNothing},
        {{"show", "--all", "f", "--all"}, 1, "mrvpal: f: No such file or directory\n", kNothing},
        {{"set", "f", "256", "0", "0", "0"}, 2, usage("bad index '256': want a decimal number from 0 to 255"), kNothing},
        {{"set", "f", "1", "64", "0", "0"}, 2, usage("bad red '64': want a decimal number from 0 to 63"), kNothing},
        {{"set", "f", "-1", "0", "0", "0"}, 2, usage("bad index '-1': want a decimal number from 0 to 255"), kNothing},
        {{"set", "f", "1", "2", "3", "x"}, 2, usage("bad blue 'x': want a decimal number from 0 to 63"), kNothing},
        {{"set", "f", "1", "2", "3", ""}, 2, usage("bad blue '': want a decimal number from 0 to 63"), kNothing},
        {{"set", "f", "0000000001", "2", "3", "4"}, 2, usage("bad index '0000000001': want a decimal number from 0 to 255"), kNothing},
        {{"set", "f"}, 2, usage("set takes FILE INDEX RED GREEN BLUE"), kNothing},
        {{"set", "f", "1", "2", "3", "4", "5"}, 2, usage("set takes FILE INDEX RED GREEN BLUE"), kNothing},
        {{"set", "--all", "1", "2", "3", "4"}, 1, "mrvpal: --all: No such file or directory\n", kNothing},
        {{"new", "--help"}, 0, "", kHelp},
        {{"--help=1"}, 2, usage("unknown option '--help=1'"), kNothing},
        {{"show", "--help=1", "f"}, 2, usage("unknown option '--help=1'"), kNothing},
        {{"new", "--", "--help"}, 2, usage("new takes one FILE"), kNothing},
        {{"--version", "x"}, 0, "", kVersion},
        {{"x", "--version"}, 0, "", kVersion},
        {{"--", "--help"}, 2, usage("unknown option '--'"), kNothing},
        {{"--help", "--bogus"}, 0, "", kHelp},
        {{"--bogus", "--help"}, 0, "", kHelp},
        {{"-h"}, 2, usage("unknown option '-h'"), kNothing},
        {{"show", "-h", "f"}, 2, usage("unknown option '-h'"), kNothing},
        {{"SHOW", "f"}, 2, usage("unknown command 'SHOW'"), kNothing},
        {{"", "f"}, 2, usage("unknown command ''"), kNothing},
        {{"new", ""}, 1, "mrvpal: : No such file or directory\n", kNothing},
        {{"show", "-\xc3""\xa9", "f"}, 2, usage("unknown option '-\xc3""\xa9""'"), kNothing},
        {{"show", "---", "f"}, 2, usage("unknown option '---'"), kNothing},
        {{"new", "d/x.pal"}, 1, "mrvpal: d/x.pal: No such file or directory\n", kNothing},
    });
}

#if MRV_HAVE_MRVREAD
// mrvread's summary when no file could be read.
Stderr nothing_read(const std::string& failures, int failed) {
    // The failures come first, each a complete line with its own newline, and the summary follows.
    // The count is passed separately and not derived from them, so a row must keep the two in
    // step: "--" and "missing" both unreadable are two lines and a 2. The flag is false because
    // this is the tool's whole output, without the line about --help.
    return {failures + "mrvread: 0 applications shown (0 musician, 0 artist, 0 programmer, 0 network); " +
                "0 passed over; " + std::to_string(failed) + " could not be read\n",
            false};
}

// An unknown option is an error even beside --help, but help and version come before the checks on
// how options combine: --json --csv --help prints the help, while --json --csv f is refused. Short
// options may be bundled and are judged one byte at a time, so -rx blames x, -r=1 blames the
// equals sign, and a two-byte UTF-8 character is reported by its first byte alone, where mrvpal
// names the whole word.
TEST(CommandLines, Mrvread) {
    // Options may follow the files, up to the first --; after it everything is a file, a second --
    // included. As the value of --kind, however, -- is taken as a kind and refused. Values are
    // judged before the files are counted: --kind= alone complains of the kind, not of the absent
    // FILE. The row with --csv and a missing file still expects the header on standard output,
    // whereas --json prints nothing there when no file could be read.
    check("mrvread", {
        {{}, 2, usage("no FILE, FOLDER or ZIP given"), kNothing},
        {{"--frobnicate"}, 2, usage("unknown option '--frobnicate'"), kNothing},
        {{"--frob=1", "f"}, 2, usage("unknown option '--frob=1'"), kNothing},
        {{"-x", "f"}, 2, usage("unknown option '-x'"), kNothing},
        {{"-rx", "f"}, 2, usage("unknown option '-x'"), kNothing},
        {{"-xr", "f"}, 2, usage("unknown option '-x'"), kNothing},
        {{"-r=1", "f"}, 2, usage("unknown option '-='"), kNothing},
        {{"-h"}, 2, usage("unknown option '-h'"), kNothing},
        {{"-rh"}, 2, usage("unknown option '-h'"), kNothing},
        {{"-:"}, 2, usage("unknown option '-:'"), kNothing},
        {{"-;"}, 2, usage("unknown option '-;'"), kNothing},
        {{"-?"}, 2, usage("unknown option '-?'"), kNothing},
        {{"-W", "f"}, 2, usage("unknown option '-W'"), kNothing},
        {{"-\xc3""\xa9"}, 2, usage("unknown option '-\xc3""'"), kNothing},
        {{"--json=1", "f"}, 2, usage("unknown option '--json=1'"), kNothing},
        {{"--help=1"}, 2, usage("unknown option '--help=1'"), kNothing},
        {{"--rec", "f"}, 2, usage("unknown option '--rec'"), kNothing},
        {{"--k", "artist", "f"}, 2, usage("unknown option '--k'"), kNothing},
        {{"--kind"}, 2, usage("option '--kind' needs KIND"), kNothing},
        {{"f", "--kind"}, 2, usage("option '--kind' needs KIND"), kNothing},
        {{"f", "--as"}, 2, usage("option '--as' needs KIND"), kNothing},
        {{"--as=painter", "f"}, 2, usage("unknown kind 'painter': want musician, artist, programmer or network"), kNothing},
        {{"--as", "artist", "f"}, 2, usage("--as artist: want musician or programmer (the size tells the other kinds)"), kNothing},
        {{"--sort", "size", "f"}, 2, usage("unknown order 'size': want name, time or kind"), kNothing},
        {{"--sort=Time", "f"}, 2, usage("unknown order 'Time': want name, time or kind"), kNothing},
        {{"f", "--sort"}, 2, usage("option '--sort' needs ORDER"), kNothing},
        {{"f", "--png"}, 2, usage("option '--png' needs DIR"), kNothing},
        {{"--png=", "f"}, 2, usage("--png needs a DIR"), kNothing},
        {{"--unique=1", "f"}, 2, usage("unknown option '--unique=1'"), kNothing},
        {{"--kind="}, 2, usage("unknown kind '': want musician, artist, programmer or network"), kNothing},
        {{"--kind=", "f"}, 2, usage("unknown kind '': want musician, artist, programmer or network"), kNothing},
        {{"--kind=painter", "f"}, 2, usage("unknown kind 'painter': want musician, artist, programmer or network"), kNothing},
        {{"--kind", "painter", "f"}, 2, usage("unknown kind 'painter': want musician, artist, programmer or network"), kNothing},
        {{"--ki=artist", "f"}, 2, usage("unknown option '--ki=artist'"), kNothing},
        {{"--kind", "--json", "f"}, 2, usage("unknown kind '--json': want musician, artist, programmer or network"), kNothing},
        {{"--kind", "--", "f"}, 2, usage("unknown kind '--': want musician, artist, programmer or network"), kNothing},
        {{"--csv", "f"}, 2, usage("--csv needs --kind KIND"), kNothing},
        {{"--json", "--csv", "f"}, 2, usage("--json and --csv do not go together"), kNothing},
        {{"--csv", "--json", "--kind", "artist", "f"}, 2, usage("--json and --csv do not go together"), kNothing},
        {{"--json", "--csv", "--help"}, 0, "", kHelp},
        {{"--json", "--csv", "--version"}, 0, "", kVersion},
        {{"--help", "--bogus"}, 2, usage("unknown option '--bogus'"), kNothing},
        {{"--version", "--bogus"}, 2, usage("unknown option '--bogus'"), kNothing},
        {{"--bogus", "--help"}, 2, usage("unknown option '--bogus'"), kNothing},
        {{"--", "--bogus"}, 1, nothing_read("mrvread: --bogus: No such file or directory\n", 1), kNothing},
        {{"-"}, 1, nothing_read("mrvread: -: No such file or directory\n", 1), kNothing},
        {{""}, 1, nothing_read("mrvread: : No such file or directory\n", 1), kNothing},
        {{"--", "-r"}, 1, nothing_read("mrvread: -r: No such file or directory\n", 1), kNothing},
        {{"-r", "-v", "-rv", "--recursive", "--verbose", "missing"}, 1, nothing_read("mrvread: missing: No such file or directory\n", 1), kNothing},
        {{"missing", "-r"}, 1, nothing_read("mrvread: missing: No such file or directory\n", 1), kNothing},
        {{"--", "--", "missing"}, 1, nothing_read("mrvread: --: No such file or directory\nmrvread: missing: No such file or directory\n", 2), kNothing},
        {{"--kind=artist", "--csv", "--"}, 2, usage("no FILE, FOLDER or ZIP given"), kNothing},
        {{"-rv"}, 2, usage("no FILE, FOLDER or ZIP given"), kNothing},
        {{"--json", "--json", "missing"}, 1, nothing_read("mrvread: missing: No such file or directory\n", 1), kNothing},
        {{"--csv", "--csv", "--kind", "network", "missing"}, 1, nothing_read("mrvread: missing: No such file or directory\n", 1), "path,member,"},
        {{"--", "--help"}, 1, nothing_read("mrvread: --help: No such file or directory\n", 1), kNothing},
        {{"f", "--", "--help"}, 1, nothing_read("mrvread: f: No such file or directory\nmrvread: --help: No such file or directory\n", 2), kNothing},
        {{"--=x", "f"}, 2, usage("unknown option '--=x'"), kNothing},
        {{"---", "f"}, 2, usage("unknown option '---'"), kNothing},
        {{"---json", "f"}, 2, usage("unknown option '---json'"), kNothing},
    });
}
#endif

}  // namespace
