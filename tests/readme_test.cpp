// The examples of README.md, run from the README's own text so that the two
// cannot drift apart.
//
// The convention for README.md (a comment at its top points here):
//
// - Every ```sh block is an example, and the line right before its fence is
//   a marker in an HTML comment, which the rendered README does not show:
//       <!-- example: run -->
//       <!-- example: not run, WHY -->
//   "not run" is for what the test cannot or must not do: install packages,
//   need a terminal or a window, configure the build, write outside its
//   folder; WHY says which. A ```sh block without a marker fails the test,
//   so a new example cannot be left out by mistake. Other fences (``` alone,
//   ```json, ...) are not examples.
// - A run block runs under sh in a fresh empty folder in which ./build is
//   the build tree under test (build/mrvgen, build/mrvpal), and TMPDIR a
//   folder inside it, so that what mktemp makes goes with it. Its lines run
//   one after another in one shell, a line ending in a backslash going on
//   into the next. Each command must end with status 0, unless its line
//   ends in a comment "# status N": then with N. "# status N, writes FILE"
//   also checks that FILE exists afterwards. Other comments are free text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct Example {
    int line;  // of the fence, 1-based
    std::string marker;                    // "run", "not run, ...", or empty
    std::vector<std::pair<int, std::string>> commands;  // line number, command
};

// The ```sh blocks of the README, with their markers, and their commands:
// lines joined where they end in a backslash, blank and comment lines left out.
std::vector<Example> examples(const std::string& readme) {
    std::vector<Example> found;
    std::istringstream in(readme);
    std::string line, previous;
    int number = 0;
    static const std::regex marker(R"(^<!-- example: (.*) -->$)");
    while (std::getline(in, line)) {
        ++number;
        if (line != "```sh") {
            previous = line;
            continue;
        }
        Example e{number, "", {}};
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

std::string readme() {
    return testing_support::read_file(std::string(MRV_SOURCE_DIR) + "/README.md").value_or("");
}

// A shell script that runs the commands in order and stops at the first
// one that ends otherwise than its line says, naming it.
std::string checking_script(const Example& e) {
    static const std::regex expected(R"(#\s*status\s+(\d+)(?:,\s*writes\s+(\S+))?\s*$)");
    std::string script;
    for (const auto& [line, command] : e.commands) {
        std::smatch m;
        const bool has = std::regex_search(command, m, expected);
        const std::string status = has ? m[1].str() : "0";
        const std::string where = "README.md:" + std::to_string(line);
        script += command + "\n";
        script += "s=$?; [ $s = " + status + " ] || { echo '" + where + ": status '$s', not " + status +
                  "' >&2; exit 1; }\n";
        if (has && m[2].matched)
            script += "[ -e '" + m[2].str() + "' ] || { echo '" + where + ": " + m[2].str() +
                      " was not written' >&2; exit 1; }\n";
    }
    return script;
}

TEST(Readme, EveryShellBlockIsMarkedRunOrNotRunWithAReason) {
    const std::vector<Example> all = examples(readme());
    ASSERT_FALSE(all.empty()) << "no ```sh block found in README.md";
    int run = 0;
    for (const Example& e : all) {
        SCOPED_TRACE("the ```sh block at README.md:" + std::to_string(e.line));
        if (e.marker == "run") ++run;
        else EXPECT_TRUE(e.marker.rfind("not run, ", 0) == 0 && e.marker.size() > 9)
            << "marked '" << e.marker << "': the line before the fence must be "
            << "<!-- example: run --> or <!-- example: not run, WHY -->";
        EXPECT_FALSE(e.commands.empty());
    }
    EXPECT_GE(run, 1);
}

TEST(Readme, OpensWithTwoCommands) {
    const std::vector<Example> all = examples(readme());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].commands.size(), 2u);
}

TEST(Readme, EveryRunExampleEndsAsItsLinesSay) {
    const std::filesystem::path build = std::filesystem::path(MRVGEN_PATH).parent_path();
    for (const Example& e : examples(readme())) {
        if (e.marker != "run") continue;
        SCOPED_TRACE("the example at README.md:" + std::to_string(e.line));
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
}

}  // namespace
