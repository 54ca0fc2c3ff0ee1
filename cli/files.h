// Whole-file reads and writes for the command-line programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The most read_file takes: far more than any key script.
inline constexpr std::size_t kMaxReadFile = std::size_t{64} << 20;

// On failure returns false with "PATH: reason" in error. Only a regular
// file is read (a FIFO, a device or a folder is refused, as for every file
// a user names), and none larger than kMaxReadFile.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
bool write_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace cli
