/*
 * Reads a file whole into memory, as for a key script, or writes one out, as for a JSON dump; both
 * turn a failure into a one-line message.
 */
#include "cli/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "formats/regular_file.h"

namespace cli {

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    // One byte past the limit is asked for, so that 64 MiB exactly passes and anything longer
    // trips the size check.
    formats::FileRead read = formats::read_regular_file(path.c_str(), kMaxReadFile + 1);
    if (!read.ok()) {
        error = path + ": " + read.reason();
        return false;
    }
    if (read.bytes.size() > kMaxReadFile) {
        error = path + ": larger than " + std::to_string(kMaxReadFile >> 20) + " MiB";
        return false;
    }
    bytes = std::move(read.bytes);
    return true;
}

bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Kept because fclose may change errno.
    const int saved = errno;
    // fclose comes first, so the file is closed after a short write too; buffered bytes may fail
    // only there.
    if (std::fclose(f) != 0 || !written) {
        error = path + ": " + std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}


}  // namespace cli
