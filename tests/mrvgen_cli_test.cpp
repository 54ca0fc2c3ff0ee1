// mrvgen as other programs call it: a script run with --keys and --dump, its
// exit statuses, and the refusals of bad command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "pc/vga/adapter.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// `status` holds the exit code, or -1 when the shell did not exit normally, a value that none of
// the tests expects. `err` holds the whole of standard error, so a test can compare it byte for
// byte.
struct Result {
    int status;
    std::string err;
};

// Runs mrvgen with args in dir, after a command that runs it (such as
// "timeout 10"), if any.
Result mrvgen(const TempDir& dir, const std::string& args, const std::string& runner = "") {
    // The arguments go to the shell unquoted on purpose: a test can pass '' for an empty value or
    // add its own redirection, such as >help.txt or </dev/null. Because of the cd, relative names
    // in args, and stderr.txt itself, land in the test's own folder.
    const std::string command = "cd " + testing_support::shell_quoted(dir.path()) + " && " + runner + " " +
                                std::string(MRVGEN_PATH) + " " + args + " 2>stderr.txt";
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ""};
    r.err = testing_support::read_file(dir.file("stderr.txt")).value_or("");
    return r;
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before mrvgen is started. Binary mode and the string's own length keep zero bytes,
// which the key scripts contain.
void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// The value of a top-level key of the dump, as raw JSON text.
std::string field(const std::string& json, const std::string& key) {
    // The first match wins, wherever it is nested. Text inside a JSON string cannot match, since
    // its quotes are escaped there. A missing key gives an empty string, which fails the
    // comparisons with a value.
    const std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    // The 3 skips the two quotes and the colon. In {"exit":null,"clock_ms":10} the key exit is
    // found at 1, so its value starts at 1 + 4 + 3 = 8 and ends before the comma at 12. White
    // space after the colon would stay in the result.
    std::size_t start = at + key.size() + 3, depth = 0, i = start;
    bool in_string = false;
    for (; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Brackets and commas inside strings are never counted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') {
            // A closing bracket at depth 0 belongs to the object around the value, which is how
            // the last key's value ends. The test must come before the decrement, because depth is
            // unsigned and would wrap.
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) break;
    }
    return json.substr(start, i - start);
}

TEST(MrvgenCli, KeysRunningOutStopWithThreeAndANullExit) {
    TempDir dir;
    // The length is given because a plain literal would end at its first zero byte and leave the
    // script empty.
    write(dir.file("keys"), std::string("\0P", 2));
    EXPECT_EQ(mrvgen(dir, "--keys keys --dump out.json").status, 3);
    const std::string json = testing_support::read_file(dir.file("out.json")).value_or("");
    EXPECT_EQ(field(json, "exit"), "null");
    EXPECT_EQ(field(json, "clock_ms"), "2700");
    // The text is compared raw, so the order of the members and the lack of spaces count too.
    EXPECT_EQ(field(json, "cursor"), R"({"x":54,"y":9,"shape":0})");
    const std::string text = field(json, "text");
    // The opening quote in the pattern ties the match to the start of a row, so the word's column
    // is checked along with its text.
    EXPECT_NE(text.find("\"                                  programmer"), std::string::npos);
    const std::string chars = field(json, "chars");
    // A flat array of n numbers has n - 1 commas: 1999 for the 2000 cells here, and 767 below for
    // 256 DAC entries of three components.
    EXPECT_EQ(std::count(chars.begin(), chars.end(), ','), 25 * 80 - 1);
    const std::string dac = field(json, "dac");
    EXPECT_EQ(std::count(dac.begin(), dac.end(), ','), 767);
    // Twelve characters reach only the first digit of the sixth number, the blue of entry 1.
    EXPECT_EQ(dac.substr(0, 12), "[0,0,0,0,0,4");
    // Two hex digits for each of 8192 bytes, plus the two quotes that field() leaves around a
    // string.
    EXPECT_EQ(field(json, "font").size(), 8192u * 2 + 2);
    EXPECT_NE(field(json, "attrs").find(",32,32,"), std::string::npos);
}

TEST(MrvgenCli, QuittingEndsWithZeroAndShowsTheRestoredAdapter) {
    TempDir dir;
    write(dir.file("keys"), std::string("\0H\r ", 4));
    // Here the program ends by itself before the script runs out, so the status is 0 and "exit"
    // holds a number, where a run cut short gives 3 and null.
    EXPECT_EQ(mrvgen(dir, "--keys keys --dump out.json").status, 0);
    const std::string json = testing_support::read_file(dir.file("out.json")).value_or("");
    EXPECT_EQ(field(json, "exit"), "0");
    EXPECT_EQ(field(json, "cursor"), R"({"x":1,"y":1,"shape":2})");
    EXPECT_EQ(field(json, "clock_ms"), "4570");
}

TEST(MrvgenCli, TextRowsAreUnicodeAndEscaped) {
    TempDir dir;
    // The musician form: its rule and dots come out as their Unicode glyphs.
    write(dir.file("keys"), std::string("\0P\0P\0P\r\"\\", 9));
    EXPECT_EQ(mrvgen(dir, "--keys keys --dump out.json").status, 3);
    const std::string text = field(testing_support::read_file(dir.file("out.json")).value_or(""), "text");
    EXPECT_NE(text.find("\u2500\u2500\u2500"), std::string::npos);
    // field() does not decode escapes, so the typed quote appears as \" and the typed backslash as
    // \\, followed by the next dot of the unfilled field.
    EXPECT_NE(text.find(".handle. \\\"\\\\\u2219"), std::string::npos);
}

TEST(MrvgenCli, StopAtEndsTheRunAtAVirtualTime) {
    TempDir dir;
    write(dir.file("keys"), "");
    // After the first step of the first fade: every component one lower.
    EXPECT_EQ(mrvgen(dir, "--keys keys --stop-at 10 --dump out.json").status, 3);
    std::string json = testing_support::read_file(dir.file("out.json")).value_or("");
    EXPECT_EQ(field(json, "exit"), "null");
    EXPECT_EQ(field(json, "clock_ms"), "10");
    // Components at 42 have dropped to 41, while those already at 0 stay there.
    EXPECT_EQ(field(json, "dac").substr(0, 20), "[0,0,0,0,0,41,0,41,0");
    // During the title's hold, the title at full brightness.
    EXPECT_EQ(mrvgen(dir, "--keys keys --stop-at 1300 --dump out.json").status, 3);
    json = testing_support::read_file(dir.file("out.json")).value_or("");
    // The clock can pass the time asked for: a stop at 1300 leaves it at 1450.
    EXPECT_EQ(field(json, "clock_ms"), "1450");
    EXPECT_NE(field(json, "text").find("morvenda application"), std::string::npos);
    EXPECT_EQ(field(json, "dac").substr(0, 20), "[0,0,0,0,0,42,0,42,0");
}

TEST(MrvgenCli, AdapterAndModeOptions) {
    TempDir dir;
    write(dir.file("keys"), "");
    EXPECT_EQ(mrvgen(dir, "--keys keys --adapter ega --dump out.json").status, 3);
    EXPECT_EQ(field(testing_support::read_file(dir.file("out.json")).value_or(""), "clock_ms"), "200");
    EXPECT_EQ(mrvgen(dir, "--keys keys --mode 19 --dump out.json").status, 3);
    EXPECT_EQ(field(testing_support::read_file(dir.file("out.json")).value_or(""), "clock_ms"), "200");
    // The same options in their --name=value form. This run reaches 2700 ms, where the EGA adapter
    // and mode 19 both end at 200.
    EXPECT_EQ(mrvgen(dir, "--keys keys --adapter=mcga --mode=3 --dump out.json").status, 3);
    EXPECT_EQ(field(testing_support::read_file(dir.file("out.json")).value_or(""), "clock_ms"), "2700");
}

TEST(MrvgenCli, RomFontFromAPsfFile) {
    TempDir dir;
    std::string psf = {0x36, 0x04, 0x00, 0x10};
    // Each glyph is 16 rows of its own code, so a glyph stored in the wrong place shows at once.
    for (int code = 0; code < 256; ++code) psf += std::string(16, static_cast<char>(code));
    write(dir.file("rom.psf"), psf);
    write(dir.file("keys"), std::string("\0H\r ", 4));
    EXPECT_EQ(mrvgen(dir, "--keys keys --rom-font rom.psf --dump out.json").status, 0);
    const std::string font = field(testing_support::read_file(dir.file("out.json")).value_or(""), "font");
    // A glyph takes 32 bytes in the dump, or 64 hex digits, so glyph 41h starts at 1 + 65 * 64 =
    // 4161, after the opening quote. The 34 digits cover its 16 rows and the first byte of the
    // padding, which must be zero.
    EXPECT_EQ(font.substr(1 + 0x41 * 64, 34), "41414141414141414141414141414141" "00");
}

TEST(MrvgenCli, PaletteFileBecomesTheWorkingPalette) {
    TempDir dir;
    // The start palette with light green (DAC 3Ah) turned red.
    std::string pal = std::string("\x04TPL\0", 5);
    pc::vga::Adapter vga(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{});
    for (int i = 0; i < 256; ++i) {
        const pc::vga::Rgb6 e = i == 0x3A ? pc::vga::Rgb6{63, 0, 0} : vga.dac.entries[i];
        pal += static_cast<char>(e.r);
        // The last entry gets its red alone, which makes the file 5 + 255 * 3 + 1 = 771 bytes.
        // mrvgen has to accept that length.
        if (i < 255) pal += {static_cast<char>(e.g), static_cast<char>(e.b)};
    }
    write(dir.file("red.pal"), pal);
    write(dir.file("keys"), "");
    EXPECT_EQ(mrvgen(dir, "--keys keys --palette red.pal --dump out.json").status, 3);
    const std::string dac = field(testing_support::read_file(dir.file("out.json")).value_or(""), "dac");
    std::string entries;
    int commas = 0;
    for (char c : dac) {
        // Entry 3Ah follows comma 58 * 3 = 174, and the loop stops at comma 177. Comma 174 is
        // itself collected, hence the leading comma in the expected text.
        if (c == ',' && ++commas > 0x3A * 3 + 2) break;
        if (commas >= 0x3A * 3) entries += c;
    }
    EXPECT_EQ(entries, ",63,0,0");
}

struct Refusal {
    const char* args;
    const char* message;  // part of the first line
    bool usage;           // a bad command line: a second line points at --help
};

TEST(MrvgenCli, BadCommandLinesAreRefusedWithStatusTwo) {
    TempDir dir;
    write(dir.file("keys"), "");
    // A complete font of 256 glyphs, but 14 rows high, so it is the height that gets it refused.
    write(dir.file("small.psf"), std::string{0x36, 0x04, 0x00, 0x0E} + std::string(256 * 14, '\0'));
    // The key script is empty and valid, so cases that name it fail for their other option. Used
    // as a palette it is too short, while small.psf is long enough to reach the signature check.
    const Refusal cases[] = {
        {"--frobnicate", "unknown option '--frobnicate'", true},
        {"stray", "unexpected argument 'stray'", true},
        {"--keys", "--keys needs a value", true},
        {"--help=yes", "--help takes no value", true},
        {"--keys missing-file", "missing-file: No such file or directory", false},
        {"--keys keys --adapter cga", "unknown adapter 'cga'", true},
        {"--keys keys --mode x3", "--mode needs a decimal number", true},
        {"--keys keys --mode 256", "--mode needs a decimal number", true},
        {"--keys keys --rom-font missing.psf", "missing.psf", false},
        {"--keys keys --rom-font small.psf", "8 x 16", false},
        {"--dump out.json", "--dump needs --keys", true},
        {"--stop-at 5", "--stop-at needs --keys", true},
        {"--window --keys keys", "--window and --keys do not go together", true},
        {"--keys keys --window", "--window and --keys do not go together", true},
        {"--keys keys --stop-at -5", "--stop-at needs a number", true},
        {"--keys keys --palette keys", "keys: too short to be a palette file", false},
        {"--keys keys --palette small.psf", "small.psf: not a palette file (bad signature)", false},
        {"--keys keys --telnet", "--telnet, --dropfile and --log are for a run in the terminal", true},
        {"--window --log runs.log", "--telnet, --dropfile and --log are for a run in the terminal", true},
        {"--telnet --dropfile DOOR.SYS", "--telnet and --dropfile do not go together", true},
        {"--log ''", "--log needs a file", true},
        {"--door --log .", ".: Is a directory", false},
        {"--telnet </dev/null", "--telnet needs the caller's connection", false},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = mrvgen(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("mrvgen: ")) << r.err;
        // Without a newline, npos + 1 wraps to 0 and the first line becomes empty, so the search
        // for the message fails.
        const std::string first = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_NE(first.find(c.message), std::string::npos) << r.err;
        // Comparing all of standard error also rules out extra lines after the expected ones.
        EXPECT_EQ(r.err, c.usage ? first + "Try 'mrvgen --help' for more information.\n" : first);
    }
}

// A palette or font named on the command line is read only when it is a
// regular file: a FIFO is never waited on, a device never read.
TEST(MrvgenCli, PaletteAndRomFontMustBeRegularFiles) {
    TempDir dir;
    write(dir.file("keys"), "");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0666), 0);
    for (const char* option : {"--palette", "--rom-font"}) {
        for (const char* path : {"pipe", "/dev/zero", "/dev/null"}) {
            const std::string args = std::string("--keys keys ") + option + " " + path;
            SCOPED_TRACE(args);
            // Should mrvgen wait on the FIFO or read the device without end, timeout kills it and
            // exits with 124, so the test fails instead of hanging.
            const Result r = mrvgen(dir, args, "timeout 10");
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "mrvgen: " + std::string(path) + ": not a regular file\n");
        }
    }
}

TEST(MrvgenCli, HelpAndVersion) {
    TempDir dir;
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const Result r = mrvgen(dir, std::string(help) + " >help.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(testing_support::read_file(dir.file("help.txt")).value_or("").starts_with("usage: mrvgen "));
    }
    EXPECT_EQ(mrvgen(dir, "--version >version.txt").status, 0);
    EXPECT_EQ(testing_support::read_file(dir.file("version.txt")).value_or("").rfind("mrvgen ", 0), 0u);
    // The text must reach standard output, or the run failed.
    if (std::ofstream("/dev/full")) {
        // Writes to /dev/full fail for lack of space. Buffered output may meet that error only
        // when flushed, so mrvgen has to check the flush as well. Where the device cannot be
        // opened, this part is passed over.
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(option);
            const Result r = mrvgen(dir, std::string(option) + " >/dev/full");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "mrvgen: write error on standard output\n");
        }
    }
}

}  // namespace
