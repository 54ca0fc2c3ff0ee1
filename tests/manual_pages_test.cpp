// The manual pages: they read without a warning from man, each names
// exactly the options its program's --help names, quotes the programs'
// own words, and its first example shows what it says it shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

std::vector<std::string> programs() {
    std::vector<std::string> names = {"mrvgen", "mrvpal"};
#if MRV_HAVE_MRVREAD
    names.push_back("mrvread");
#endif
    return names;
}

std::string page_path(const std::string& program) {
    return std::string(MRV_BUILD_DIR) + "/man/" + program + ".1";
}

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The same, run in dir.
int shell(const TempDir& dir, const std::string& command) {
    return shell("cd " + testing_support::shell_quoted(dir.path()) + " && " + command);
}

// The options a --help text names: every word that starts with one or two
// dashes and a letter.
std::set<std::string> options_in_help(const std::string& help) {
    static const std::regex option(R"((^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*))");
    std::set<std::string> found;
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
        found.insert((*it)[2]);
    return found;
}

// The options an mdoc page names: the arguments of every Fl macro. "\-" is a
// dash; "Fl rv" names -r and -v; "Fl h | \-help" names both.
std::set<std::string> options_in_page(const std::string& page) {
    std::set<std::string> found;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".\\\"", 0) == 0) continue;  // a comment
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] != "Fl" && w[i] != ".Fl") continue;
            for (std::size_t j = i + 1; j < w.size(); ++j) {
                std::string arg = std::regex_replace(w[j], std::regex(R"(\\-)"), "-");
                if (arg == "|") continue;
                if (arg.starts_with("-") && arg.size() > 1 && std::isalpha(static_cast<unsigned char>(arg[1]))) {
                    found.insert("-" + arg);
                } else if (!arg.empty() && std::islower(static_cast<unsigned char>(arg[0])) &&
                           std::all_of(arg.begin(), arg.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
                    for (char c : arg) found.insert(std::string("-") + c);
                } else {
                    break;  // a dash alone, punctuation or the next macro
                }
            }
        }
    }
    return found;
}

TEST(ManualPages, ReadWithoutWarnings) {
    if (shell("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    TempDir dir;
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        const int status = shell(dir, "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '" + page_path(program) +
                                 "' >page.txt 2>warnings.txt");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(dir.file("warnings.txt")).value_or("(none)"), "");
        const std::string text = read_file(dir.file("page.txt")).value_or("");
        for (const char* section : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
            EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
}

TEST(ManualPages, NameTheOptionsOfHelpAndNoOthers) {
    TempDir dir;
    const fs::path bin = fs::path(MRVGEN_PATH).parent_path();
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        ASSERT_EQ(shell(dir, "'" + (bin / program).string() + "' --help >help.txt"), 0);
        const std::set<std::string> help = options_in_help(read_file(dir.file("help.txt")).value_or(""));
        const std::set<std::string> page = options_in_page(read_file(page_path(program)).value_or(""));
        EXPECT_FALSE(help.empty());
        EXPECT_EQ(page, help);
    }
}

// text with every run of white space made one space, so that a phrase is
// found wherever a line was broken.
std::string one_line(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// Ctrl-C, Ctrl-Z and Ctrl-\ are keys of the PC here, not the terminal's: a
// user who expects them to stop the program learns the way out instead,
// from --help, the manual page and the README alike.
TEST(ManualPages, SayWhatTheControlKeysDoAndWhatEndsARun) {
    if (shell("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    TempDir dir;
    ASSERT_EQ(shell(dir, "'" + std::string(MRVGEN_PATH) + "' --help >help.txt"), 0);
    ASSERT_EQ(shell(dir, "LC_ALL=C.UTF-8 MANWIDTH=80 man -l '" + page_path("mrvgen") + "' >page.txt 2>/dev/null"),
              0);
    const std::pair<const char*, std::string> places[] = {
        {"--help", read_file(dir.file("help.txt")).value_or("")},
        {"the manual page", read_file(dir.file("page.txt")).value_or("")},
        {"the README", read_file(std::string(MRV_SOURCE_DIR) + "/README.md").value_or("")},
    };
    for (const auto& [place, text] : places) {
        SCOPED_TRACE(place);
        const std::string said = one_line(text);
        for (const char* phrase : {"Ctrl-C, Ctrl-Z and Ctrl-\\", "go to the program as on the PC",
                                   "quit to dos!", "closing the terminal", "a signal"})
            EXPECT_NE(said.find(phrase), std::string::npos) << phrase;
    }
}

// The page as man shows it, every run of white space one space, or empty
// where man is missing.
std::string shown_page(const std::string& program) {
    TempDir dir;
    // No hyphenation, so that a phrase is found across a line's end.
    if (shell(dir, "LC_ALL=C.UTF-8 MANWIDTH=80 man --nh -l '" + page_path(program) + "' >page.txt 2>/dev/null") != 0) return "";
    return one_line(read_file(dir.file("page.txt")).value_or(""));
}

// What a user sees on the screen, quoted in the page that describes it: a
// page that words it otherwise sends a reader looking for the wrong thing.
TEST(ManualPages, QuoteWhatTheProgramsShow) {
    if (shell("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    const std::string readme = one_line(read_file(std::string(MRV_SOURCE_DIR) + "/README.md").value_or(""));
    struct Quote {
        const char* place;      // a program's page, or the README
        const char* shown;      // as it must say it
        const char* not_shown;  // as it must not, or null
    } quotes[] = {
        // The prompt line after a failed save (app/form_parts.cpp).
        {"mrvgen", "r: retry, other: go on", "a key goes on"},
        // In the phone field Backspace is a key like any other.
        {"mrvgen", "every key, Backspace included, is stored as typed", nullptr},
        {"README", "every key, Backspace included, is stored as typed", nullptr},
#if MRV_HAVE_MRVREAD
        // The mark of an over-long value in mrvread --png's pictures.
        {"mrvread", "ends in \u2018\u00bb\u2019", "\u00ab"},
        {"README", "ends in `\u00bb`", "\u00ab"},
#endif
    };
    for (const Quote& q : quotes) {
        SCOPED_TRACE(std::string(q.place) + ": " + q.shown);
        const std::string text = std::string(q.place) == "README" ? readme : shown_page(q.place);
        EXPECT_NE(text.find(q.shown), std::string::npos);
        if (q.not_shown) {
            EXPECT_EQ(text.find(q.not_shown), std::string::npos);
        }
    }
}

// The first example of mrvgen's page, as a user copies it from the page:
// its commands run in an empty folder show the closing screen, not the
// blank screen a run leaves once it has ended.
TEST(ManualPages, MrvgensFirstExampleShowsTheClosingScreen) {
    if (!testing_support::have("jq")) GTEST_SKIP() << "jq is not installed (apt-get install jq)";
    const std::string page = read_file(page_path("mrvgen")).value_or("");
    const std::size_t examples = page.find("\n.Sh EXAMPLES\n");
    ASSERT_NE(examples, std::string::npos);
    const std::size_t start = page.find("\n.Bd -literal", examples);
    ASSERT_NE(start, std::string::npos);
    const std::size_t body = page.find('\n', start + 1) + 1;
    const std::size_t end = page.find("\n.Ed\n", body);
    ASSERT_NE(end, std::string::npos);
    // mdoc's escapes in a literal block: \e a backslash, \- a dash.
    std::string commands = page.substr(body, end + 1 - body);
    commands = std::regex_replace(commands, std::regex(R"(\\-)"), "-");
    commands = std::regex_replace(commands, std::regex(R"(\\e)"), "\\");

    TempDir dir;
    std::ofstream(dir.file("example.sh")) << commands;
    const std::string bin = fs::path(MRVGEN_PATH).parent_path().string();
    EXPECT_EQ(shell(dir, "PATH='" + bin + "':\"$PATH\" sh example.sh >out.txt 2>err.txt"), 0)
        << commands << read_file(dir.file("err.txt")).value_or("");
    EXPECT_NE(read_file(dir.file("out.txt")).value_or("").find("...press any key to continue..."), std::string::npos)
        << read_file(dir.file("out.txt")).value_or("");
    EXPECT_TRUE(fs::exists(dir.file("mrv_mus.app")));
}

TEST(ManualPages, OptionWordsAreFoundInBothForms) {
    // The two readers on a small sample of each form.
    EXPECT_EQ(options_in_help("usage: x [-h] --keys FILE\n  -r, --all  with --keys: a 0-63 vga-mono\n"),
              (std::set<std::string>{"-h", "--keys", "-r", "--all"}));
    EXPECT_EQ(options_in_page(".Op Fl rv\n.Fl h | \\-help | \\-version\n.It Fl \\-stop\\-at Ar ms\n"
                              ".Fl \\-keys Ns = Ns Ar file\n.Op Fl \\-\n.\\\" .Fl \\-secret\n"),
              (std::set<std::string>{"-r", "-v", "-h", "--help", "--version", "--stop-at", "--keys"}));
}

}  // namespace
