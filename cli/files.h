// Whole-file reads and writes for the command-line programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// On failure returns false with "PATH: reason" in error.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
bool write_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace cli
