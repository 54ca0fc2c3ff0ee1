// The examples of README.md and of the pages in docs/, run from their own
// text so that the two cannot drift apart.
//
// The convention for README.md and docs/*.md (a comment at the top of the
// README points here):
//
// - Every ```sh block is an example, and the line right before its fence is
//   a marker in an HTML comment, which the rendered README does not show:
//       <!-- example: run -->
//       <!-- example: run, needs PROGRAM... -->
//       <!-- example: not run, WHY -->
//   "not run" is for what the test cannot or must not do: install packages,
//   need a terminal or a window, configure the build, write outside its
//   folder; WHY says which. A ```sh block without a marker fails the test,
//   so a new example cannot be left out by mistake. Other fences (``` alone,
//   ```json, ...) are not examples. "needs" names programs beyond the build
//   and a plain Debian (zip, jq): where one is missing the example is
//   skipped, saying so, as on a fresh machine before the test packages.
// - A run block runs under sh in a fresh empty folder in which ./build is
//   the build tree under test (build/mrvgen, build/mrvpal), and TMPDIR a
//   folder inside it, so that what mktemp makes goes with it. Its lines run
//   one after another in one shell, a line ending in a backslash going on
//   into the next. Each command must end with status 0, unless its line
//   ends in a comment "# status N": then with N. "# status N, writes FILE"
//   also checks that FILE exists afterwards. Other comments are free text.
//   A failure names the file and line of the command.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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

struct Example {
    std::string file;  // README.md, docs/NAME.md
    int line;          // of the fence, 1-based
    std::string marker;                    // "run", "run, needs ...", "not run, ...", or empty
    std::vector<std::pair<int, std::string>> commands;  // line number, command
};

// The ```sh blocks of the README, with their markers, and their commands:
// lines joined where they end in a backslash, blank and comment lines left out.
std::vector<Example> examples_of(const std::string& file, const std::string& text) {
    std::vector<Example> found;
    std::istringstream in(text);
    std::string line, previous;
    int number = 0;
    static const std::regex marker(R"(^<!-- example: (.*) -->$)");
    while (std::getline(in, line)) {
        ++number;
        if (line != "```sh") {
            previous = line;
            continue;
        }
        Example e{file, number, "", {}};
        std::smatch m;
        if (std::regex_match(previous, m, marker)) e.marker = m[1];
        std::string command;
        int start = 0;
        while (std::getline(in, line) && line != "```") {
            ++number;
            if (command.empty()) start = number;
            command += line;
            if (!command.empty() && command.back() == '\\') {
                command += '\n';
                continue;
            }
            const std::size_t first = command.find_first_not_of(" \t");
            if (first != std::string::npos && command[first] != '#') e.commands.emplace_back(start, command);
            command.clear();
        }
        ++number;  // the closing fence
        found.push_back(e);
        previous.clear();
    }
    return found;
}

std::string source_file(const std::string& name) {
    return testing_support::read_file(std::string(MRV_SOURCE_DIR) + "/" + name).value_or("");
}

std::vector<Example> readme() { return examples_of("README.md", source_file("README.md")); }

// The README's examples and those of every page in docs/, pages in name order.
std::vector<Example> every_example() {
    std::vector<Example> all = readme();
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(MRV_SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".md") pages.push_back("docs/" + entry.path().filename().string());
    std::sort(pages.begin(), pages.end());
    for (const std::string& page : pages)
        for (Example& e : examples_of(page, source_file(page))) all.push_back(std::move(e));
    return all;
}

bool is_run(const Example& e) { return e.marker == "run" || e.marker.rfind("run, needs ", 0) == 0; }

// The programs a run example says it needs that are not on PATH.
std::vector<std::string> missing_programs(const Example& e) {
    std::vector<std::string> missing;
    if (e.marker == "run") return missing;
    std::istringstream needs(e.marker.substr(std::string("run, needs ").size()));
    std::string program;
    while (needs >> program)
        if (!testing_support::have(program)) missing.push_back(program);
    return missing;
}

std::string where(const Example& e) { return e.file + ":" + std::to_string(e.line); }

// A shell script that runs the commands in order and stops at the first
// one that ends otherwise than its line says, naming it.
std::string checking_script(const Example& e) {
    static const std::regex expected(R"(#\s*status\s+(\d+)(?:,\s*writes\s+(\S+))?\s*$)");
    std::string script;
    for (const auto& [line, command] : e.commands) {
        std::smatch m;
        const bool has = std::regex_search(command, m, expected);
        const std::string status = has ? m[1].str() : "0";
        const std::string at = e.file + ":" + std::to_string(line);
        script += command + "\n";
        script += "s=$?; [ $s = " + status + " ] || { echo '" + at + ": status '$s', not " + status +
                  "' >&2; exit 1; }\n";
        if (has && m[2].matched)
            script += "[ -e '" + m[2].str() + "' ] || { echo '" + at + ": " + m[2].str() +
                      " was not written' >&2; exit 1; }\n";
    }
    return script;
}

TEST(Readme, EveryShellBlockIsMarkedRunOrNotRunWithAReason) {
    const std::vector<Example> all = every_example();
    ASSERT_FALSE(all.empty()) << "no ```sh block found in README.md";
    int run = 0;
    for (const Example& e : all) {
        SCOPED_TRACE("the ```sh block at " + where(e));
        if (e.marker == "run") ++run;
        else if (is_run(e)) EXPECT_GT(e.marker.size(), std::string("run, needs ").size()) << "needs nothing named";
        else EXPECT_TRUE(e.marker.rfind("not run, ", 0) == 0 && e.marker.size() > 9)
            << "marked '" << e.marker << "': the line before the fence must be "
            << "<!-- example: run -->, <!-- example: run, needs PROGRAM... --> or <!-- example: not run, WHY -->";
        EXPECT_FALSE(e.commands.empty());
    }
    EXPECT_GE(run, 1);
}

TEST(Readme, OpensWithTwoCommands) {
    const std::vector<Example> all = readme();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].commands.size(), 2u);
}

// A newcomer finds how to build and run it, and the keys and the way out,
// on the README's first screen, before any reference.
TEST(Readme, OpensWithTheCommandsAndTheKeys) {
    const std::string text = source_file("README.md");
    const auto line_of = [&](const std::string& what) {
        const std::size_t at = text.find(what);
        return at == std::string::npos ? -1 : static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
    };
    const std::vector<Example> all = readme();
    ASSERT_FALSE(all.empty());
    EXPECT_LE(all[0].line, 40) << "the two commands";
    const int keys = line_of("\n## Keys and the way out\n");
    EXPECT_GT(keys, 0);
    EXPECT_LE(keys, 60) << "the keys";
    EXPECT_LT(line_of("quit to dos!"), 70) << "the way out";
}

// The anchors of a page's headings, as a Markdown page is given them: the
// heading in lower case, spaces as dashes, other punctuation left out.
std::set<std::string> anchors(const std::string& page) {
    std::set<std::string> found;
    std::istringstream in(page);
    bool in_fence = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) in_fence = !in_fence;
        if (in_fence || !line.starts_with("#")) continue;
        std::string slug;
        for (char c : line.substr(line.find_first_not_of('#')))
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
                slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            else if (c == ' ')
                slug += '-';
        if (!slug.empty() && slug.front() == '-') slug.erase(0, 1);
        found.insert(slug);
    }
    return found;
}

// Every link of the README and of the pages in docs/ to a file of the tree
// names one that is there, as it is in the installed copy, which keeps the
// same folders, and a heading of that page where it names one.
TEST(Readme, EveryLinkToAFileHolds) {
    static const std::regex link(R"(\]\(([^)#:\s]+)(#[^)]*)?\))");
    std::vector<std::string> pages = {"README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(MRV_SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".md") pages.push_back("docs/" + entry.path().filename().string());
    for (const std::string& page : pages) {
        const std::string text = source_file(page);
        const std::filesystem::path folder = std::filesystem::path(MRV_SOURCE_DIR) / page;
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::filesystem::path target = folder.parent_path() / (*it)[1].str();
            EXPECT_TRUE(std::filesystem::exists(target)) << page << " links to " << (*it)[1];
            if ((*it)[2].matched && target.extension() == ".md") {
                const std::set<std::string> headings = anchors(testing_support::read_file(target.string()).value_or(""));
                EXPECT_TRUE(headings.contains((*it)[2].str().substr(1))) << page << " links to " << (*it)[0];
            }
        }
    }
}

TEST(Readme, EveryRunExampleEndsAsItsLinesSay) {
    const std::filesystem::path build = std::filesystem::path(MRVGEN_PATH).parent_path();
    std::string skipped;
    for (const Example& e : every_example()) {
        if (!is_run(e)) continue;
        SCOPED_TRACE("the example at " + where(e));
        if (const std::vector<std::string> missing = missing_programs(e); !missing.empty()) {
            skipped += "\n  " + where(e) + ": needs";
            for (const std::string& program : missing) skipped += " " + program;
            continue;
        }
        testing_support::TempDir dir;
        std::filesystem::create_directory_symlink(build, dir.file("build"));
        std::filesystem::create_directory(dir.file("tmp"));
        std::ofstream(dir.file("example.sh")) << checking_script(e);
        const int raw = std::system(("cd " + testing_support::shell_quoted(dir.path()) + " && TMPDIR=" +
                                     testing_support::shell_quoted(dir.file("tmp")) +
                                     " sh example.sh >out.txt 2>err.txt").c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
            << testing_support::read_file(dir.file("err.txt")).value_or("")
            << testing_support::read_file(dir.file("out.txt")).value_or("");
    }
    // Said last, once every other example has run: a skip after a failure
    // still fails the test.
    if (!skipped.empty()) GTEST_SKIP() << "examples not run, their programs are not installed:" << skipped;
}

}  // namespace
