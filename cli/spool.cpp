/*
 * Gives a run its own folder under a shared one. Opening the spool checks the shared folder and
 * keeps a descriptor to it; the first request for the run's folder creates it through that
 * descriptor, keeps the new one too and tells the callback. Later requests return the kept
 * descriptor, and a request before a successful open fails with EBADF.
 */
#include "cli/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "formats/file_save.h"

namespace cli {

Spool::~Spool() {
    if (run_ >= 0) ::close(run_);
    if (spool_ >= 0) ::close(spool_);
}

bool Spool::open(const std::string& dir, std::string& error) {
    // O_PATH needs no read permission on the folder, yet serves as the base for mkdirat and
    // openat.
    const int fd = ::open(dir.c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // errno is read before close, which may change it.
        error = dir + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = dir + ": not a folder";
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = dir + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    spool_ = fd;
    dir_ = dir;
    return true;
}

std::string spool_folder_name(long long unix_seconds, unsigned long long random) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0: second 0 with random 255 gives
    // 19700101T000000Z-00000000000000ff.
    std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02dZ-%016llx", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, random);
    return name;
}

int Spool::run_folder(int& folder) {
    if (run_ >= 0) {
        folder = run_;
        return 0;
    }
    if (spool_ < 0) return EBADF;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name =
            spool_folder_name(static_cast<long long>(std::time(nullptr)), formats::random_bits());
        // mkdirat is an exclusive create: a folder that exists is never reused.
        if (::mkdirat(spool_, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        const int fd = ::openat(spool_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Kept because unlinkat may overwrite errno.
            const int error = errno;
            ::unlinkat(spool_, name.c_str(), AT_REMOVEDIR);
            return error;
        }
        run_ = folder = fd;
        if (made_) made_(fd, dir_ + "/" + name);
        return 0;
    }
    return EEXIST;
}

}  // namespace cli
