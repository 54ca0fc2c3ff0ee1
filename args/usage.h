// What a program says about its command line: a refusal that points at
// --help, and the help and version texts themselves.
#pragma once

#include <string>

namespace args {

// The exit status of a bad command line.
inline constexpr int kUsageStatus = 2;

// "program: reason" and where to read how the command line should look, on
// standard error; returns kUsageStatus.
int usage_error(const char* program, const std::string& reason);

// text on standard output: 0 once it got there, else 1 with a line on
// standard error (--help and --version succeed only if their text arrived).
int print_to_stdout(const char* program, const std::string& text);

}  // namespace args
