/*
 * Opens a path once and judges the open descriptor, not the path, so the type check and the bytes
 * concern the same file even if the path is renamed meanwhile. Bytes read before a failure stay in
 * the result beside its error number. For a regular file, a limit of 0 succeeds with no bytes.
 */
#include "formats/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace formats {

std::string FileRead::reason() const {
    if (error != 0) return std::strerror(error);
    return regular ? "" : kNotRegularFile;
}

FileRead read_regular_file(const char* path, std::size_t limit) {
    FileRead result;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        result.error = EISDIR;  // what reading it would say
    } else if (!S_ISREG(st.st_mode)) {
        result.regular = false;
    } else {
        result.size = static_cast<std::uint64_t>(st.st_size);
        // The buffer grows with what comes, not with what the file claims.
        constexpr std::size_t kChunk = 64 * 1024;
        std::vector<std::uint8_t>& bytes = result.bytes;
        while (bytes.size() < limit) {
            const std::size_t got = bytes.size();
            bytes.resize(got + std::min(kChunk, limit - got));
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // Saved at once, because the resize below may change errno.
            const int read_error = n < 0 ? errno : 0;
            // Cuts the buffer back to what arrived: with limit 771 and a read of 500, the next
            // pass asks for 271. An interrupted read adds nothing.
            bytes.resize(got + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (read_error == EINTR) continue;
            result.error = read_error;
            if (n <= 0) break;
        }
    }
    // A failed close cannot spoil bytes already read.
    ::close(fd);
    return result;
}

}  // namespace formats
