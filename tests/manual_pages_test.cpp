// The manual pages: they read without a warning from man, and each names
// exactly the options its program's --help names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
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

TEST(ManualPages, OptionWordsAreFoundInBothForms) {
    // The two readers on a small sample of each form.
    EXPECT_EQ(options_in_help("usage: x [-h] --keys FILE\n  -r, --all  with --keys: a 0-63 vga-mono\n"),
              (std::set<std::string>{"-h", "--keys", "-r", "--all"}));
    EXPECT_EQ(options_in_page(".Op Fl rv\n.Fl h | \\-help | \\-version\n.It Fl \\-stop\\-at Ar ms\n"
                              ".Fl \\-keys Ns = Ns Ar file\n.Op Fl \\-\n.\\\" .Fl \\-secret\n"),
              (std::set<std::string>{"-r", "-v", "-h", "--help", "--version", "--stop-at", "--keys"}));
}

}  // namespace
