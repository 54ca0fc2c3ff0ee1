// mrvgen's options as the program reads them, door mode by its name, and
// the command-line scanner's hold on getopt's state between two readings.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "args/command_line.h"
#include "cli/options.h"
#include "tests/support/door_process.h"
#include "tests/support/test_support.h"

namespace {

// Puts the program's name in front, since parse_options takes argc and argv as main receives them
// and the first word is not an option. A refused command line fails the calling test with the
// parser's message but does not stop it: the options come back as far as they were filled in.
cli::Options parsed(std::vector<const char*> args) {
    args.insert(args.begin(), "mrvgen");
    cli::Options options;
    std::string error;
    EXPECT_TRUE(cli::parse_options(static_cast<int>(args.size()), args.data(), options, error)) << error;
    return options;
}

TEST(Options, ValuesInBothSpellings) {
    // Mixes "--name value" with "--name=value". The last two words are one option and its value,
    // not two options: --rom-font needs a value and takes the next word whatever it looks like,
    // which is why o.window must stay false below.
    const cli::Options o = parsed({"--keys", "k", "--dump=d.json", "--screenshot", "s.png",
                                   "--adapter=vga-mono", "--mode", "19", "--stop-at=0",
                                   "--colors", "palette", "--palette", "p.pal", "--spool=/srv",
                                   "--rom-font", "--window-font"});
    EXPECT_EQ(o.keys_path, "k");
    EXPECT_EQ(o.dump_path, "d.json");
    EXPECT_EQ(o.screenshot_path, "s.png");
    EXPECT_EQ(o.adapter, pc::vga::AdapterKind::vga_mono);
    EXPECT_EQ(o.mode, 19);
    // Zero is a real stopping time and must stay distinct from the default of -1, checked below.
    EXPECT_EQ(o.stop_at_ms, 0);
    EXPECT_EQ(o.colours, cli::Colours::palette);
    EXPECT_EQ(o.palette_path, "p.pal");
    EXPECT_EQ(o.spool_dir, "/srv");
    EXPECT_EQ(o.rom_font_path, "--window-font");  // a value may start with a dash
    EXPECT_FALSE(o.door);
    EXPECT_FALSE(o.window);

    const cli::Options defaults = parsed({});
    EXPECT_EQ(defaults.colours, cli::Colours::automatic);
    EXPECT_EQ(defaults.adapter, pc::vga::AdapterKind::vga);
    EXPECT_EQ(defaults.mode, 3);
    EXPECT_EQ(defaults.stop_at_ms, -1);
}

TEST(Options, DoorModeIsNamedOrImpliedByCodePage437) {
    struct Case {
        std::vector<const char*> args;
        bool door;
    };
    const Case cases[] = {
        {{"--door"}, true},
        {{"--charset", "cp437"}, true},
        {{"--charset=cp437", "--door"}, true},
        {{"--charset", "utf8"}, false},
        {{"--charset", "cp437", "--charset", "utf8"}, false},  // the last word wins
        {{"--door", "--charset=utf8"}, false},
        {{"--charset", "utf8", "--door"}, true},
        {{"--dropfile", "DOOR32.SYS"}, true},  // a drop file is a board's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const cli::Options o = parsed(c.args);
        EXPECT_EQ(o.door, c.door);
        EXPECT_EQ(o.colours, cli::Colours::automatic);  // door mode picks its colours later
    }
}

// A caller (a spool's or a door's) who types nothing for ten minutes is
// gone; a local run waits for ever unless told otherwise.
TEST(Options, TimeLimitsByDefaultOnlyForCallers) {
    struct Case {
        std::vector<const char*> args;
        long long idle, total;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"--spool", "s"}, 600, 0},
        {{"--door"}, 600, 0},
        {{"--spool", "s", "--idle-limit", "0"}, 0, 0},
        {{"--idle-limit=30", "--time-limit", "1800"}, 30, 1800},
        {{"--door", "--time-limit", "60"}, 600, 60},
        {{"--telnet"}, 600, 0},
        {{"--dropfile", "DOOR.SYS"}, 600, 0},  // a board's caller: its door's
        {{"--keys", "k", "--spool", "s"}, 0, 0},  // a script run's time is virtual
        {{"--window", "--spool", "s"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const cli::Options o = parsed(c.args);
        EXPECT_EQ(o.idle_limit_s, c.idle);
        EXPECT_EQ(o.time_limit_s, c.total);
    }
}

TEST(Options, DoorOptionRunsTheDoorOnAByteStream) {
    testing_support::TempDir dir;
    // Outside door mode a socket is no terminal, and the program stops at
    // once; a door asks the caller's terminal who it is first.
    testing_support::DoorProcess door(dir.path(), {"--door", "--colors", "16"});
    ASSERT_TRUE(door.read_until("\x1b[c", 10000)) << door.output();
    EXPECT_EQ(door.output().compare(0, 3, "\x1b[c"), 0);
    door.signal(SIGTERM);
    door.finish(10000);
}

// Reads argv with the scanner: one line per item, as a test can compare.
std::vector<std::string> scan(std::vector<const char*> argv, args::Bundles bundles) {
    // The enumerators are the ids in the option table. "all" and "kind" have no short letter, so
    // only -r and -v can be bundled, and "kind" alone takes a value.
    enum { all, recursive, verbose, kind };
    static const args::Option options[] = {
        {"all", all},
        {"recursive", recursive, false, 'r'},
        {"verbose", verbose, false, 'v'},
        {"kind", kind, true},
    };
    // The scanner gets a whole argv, so a program name fills its first place and is never reported
    // as an operand.
    argv.insert(argv.begin(), "tool");
    args::Scanner scanner(static_cast<int>(argv.size()), argv.data(), options, bundles);
    std::vector<std::string> items;
    // The loop ends when next() returns false. Nothing here stops at a fault, so the tests that
    // expect a fault as the last item prove that the scanner itself stops there.
    for (args::Item item; scanner.next(item);) {
        using Kind = args::Item::Kind;
        switch (item.kind) {
        case Kind::option:
            // A null value means that none was given, while "--kind=" gives an empty one. The two
            // stay apart in the result, as "kind" and "kind=".
            items.push_back(std::string(item.option->name) + (item.value ? "=" + std::string(item.value) : ""));
            break;
        case Kind::operand: items.push_back("operand " + std::string(item.value)); break;
        case Kind::end_of_options: items.push_back("end"); break;
        case Kind::unknown_option: items.push_back("unknown " + item.text); break;
        case Kind::missing_value: items.push_back("missing " + item.text); break;
        case Kind::unwanted_value: items.push_back("unwanted " + item.text); break;
        }
    }
    return items;
}

using Items = std::vector<std::string>;

TEST(Scanner, ReadsInOrderAndStopsAtTheFirstFault) {
    using args::Bundles;
    // A lone "-" is an operand, and operands may stand between options. After "--" everything is
    // an operand, so "--all" and "-r" come back as plain words.
    EXPECT_EQ(scan({"a", "-rv", "--kind", "x", "-", "--kind=", "--", "--all", "-r"}, Bundles::yes),
              (Items{"operand a", "recursive", "verbose", "kind=x", "operand -", "kind=", "end",
                     "operand --all", "operand -r"}));
    // Without bundles "-rv" is refused as a whole and named in full. With them, each letter is
    // read in turn: "-rxv" yields r, then names only "-x", and neither its v nor the following
    // "-v" is reached.
    EXPECT_EQ(scan({"-rv"}, Bundles::no), (Items{"unknown -rv"}));
    EXPECT_EQ(scan({"-rxv", "-v"}, Bundles::yes), (Items{"recursive", "unknown -x"}));
    // Abbreviations getopt_long would take, and flags given values.
    EXPECT_EQ(scan({"--al"}, Bundles::no), (Items{"unknown --al"}));
    EXPECT_EQ(scan({"--=x"}, Bundles::no), (Items{"unknown --=x"}));
    EXPECT_EQ(scan({"--ki", "x"}, Bundles::no), (Items{"unknown --ki"}));
    // An empty value is still a value, so a flag refuses "--all=" just as it would "--all=x"; the
    // operand after it is not read.
    EXPECT_EQ(scan({"--all=", "a"}, Bundles::no), (Items{"unwanted --all="}));
    EXPECT_EQ(scan({"a", "--kind"}, Bundles::no), (Items{"operand a", "missing --kind"}));
    EXPECT_EQ(scan({"--kind", "--all"}, Bundles::no), (Items{"kind=--all"}));
}

TEST(Scanner, EveryReadingStartsAfresh) {
    // A fault halfway through "-xr" leaves getopt inside that argument; the
    // next reading must not carry on with its "r".
    EXPECT_EQ(scan({"-xr"}, args::Bundles::yes), (Items{"unknown -x"}));
    // Were the old position kept, this reading would begin with the "r" left over from "-xr" and
    // report "recursive" first.
    EXPECT_EQ(scan({"-v"}, args::Bundles::yes), (Items{"verbose"}));
    EXPECT_EQ(scan({"b", "--all"}, args::Bundles::yes), (Items{"operand b", "all"}));
    // mrvgen read twice in one process.
    EXPECT_EQ(parsed({"--mode", "1"}).mode, 1);
    EXPECT_EQ(parsed({"--mode", "2"}).mode, 2);
}

TEST(Scanner, NumbersArePlainDecimalDigits) {
    struct Case {
        const char* text;
        long long max;
        std::optional<long long> value;
    };
    // The limit is inclusive: 255 passes for 255 and 256 does not. Leading zeros are allowed, so
    // "007" is 7, but length counts too: nine digits pass and the ten of "0000000001" are refused,
    // though its value is 1. Signs, spaces, hexadecimal and empty text give no number.
    const Case cases[] = {
        {"0", 255, 0},           {"255", 255, 255},     {"256", 255, std::nullopt},
        {"007", 63, 7},          {"", 63, std::nullopt}, {"-1", 63, std::nullopt},
        {"+1", 63, std::nullopt}, {" 1", 63, std::nullopt}, {"0x1", 63, std::nullopt},
        {"999999999", 999'999'999, 999'999'999}, {"0000000001", 999'999'999, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(args::parse_number(c.text, c.max), c.value);
    }
}

}  // namespace
