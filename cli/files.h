// Whole-file reads and writes for the command-line programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// On failure returns false with "PATH: reason" in error.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
bool write_file(const std::string& path, const std::string& bytes, std::string& error);

// Writes what the stream at fd takes at once, without waiting: for a run
// that may end because its terminal stopped reading, and must not wait on
// it now.
void write_at_once(int fd, const std::string& text);

}  // namespace cli
