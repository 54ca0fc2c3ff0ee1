/*
 * Reads and writes whole files through stdio, and pushes text at a descriptor without blocking on
 * it. The file functions report failure through error, while write_at_once reports nothing.
 */
#include "cli/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves bytes as it was; a read error
    // leaves the part read so far.
    bytes.clear();
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f);
    // Kept because fclose may change errno.
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        error = path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
    // fclose flushes what stdio still buffers, so a full disk may show only here. It stands first
    // so that the file is closed even after a short write.
    if (std::fclose(f) != 0 || !written) {
        error = path + ": " + std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}

void write_at_once(int fd, const std::string& text) {
    const int flags = ::fcntl(fd, F_GETFL);
    const bool set = flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    // A signal (the alarm of a time limit, a resize) may cut a write short
    // or stop it before it starts: what is left is written again.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        // A full pipe or terminal ends the loop here, and the rest of the text is dropped.
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (set) ::fcntl(fd, F_SETFL, flags);
}

}  // namespace cli
