// mrvpal's command line: a command, then its file and values.
#pragma once

#include <string>

namespace mrvpal {

enum class Command { help, version, make, show, set };  // make is "new"

struct CommandLine {
    Command command = Command::help;
    const char* file = nullptr;
    bool all = false;  // show --all
    int entry[4] = {};  // set: INDEX RED GREEN BLUE
};

// Fills line from argv; on a bad command line returns false with a one-line
// message in error. --help and --version win wherever they stand before
// "--", as in other tools: "mrvpal new --help" shows the help, it makes no
// file.
bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error);

extern const char kUsage[];

}  // namespace mrvpal
