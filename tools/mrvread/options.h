// mrvread's command line.
#pragma once

#include <string>
#include <vector>

#include "reader/application_reader.h"

namespace mrvread {

struct CommandLine {
    reader::ReaderOptions options;       // --json or --csv as its format
    std::vector<std::string> paths;   // FILE, FOLDER or ZIP, in order
    bool help = false;
    bool version = false;
};

// Fills line from argv, GNU style: options anywhere, "--" ends them, -rv
// bundles, --kind KIND or --kind=KIND. On a bad command line returns false
// with a one-line message in error. --help and --version are told before the
// options are checked against each other and for a path.
bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error);

extern const char kUsage[];

}  // namespace mrvread
