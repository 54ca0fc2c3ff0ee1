#include "formats/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "formats/spool.h"

namespace formats {
namespace {

int write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int close_checked(int fd, int error) {
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// The mode a newly created file gets under the current umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int save_in_place(const char* name, const void* data, std::size_t size) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    return close_checked(fd, write_all(fd, data, size));
}

}  // namespace

int save_file(const char* name, const void* data, std::size_t size) {
    if (const int error = enter_spool_folder()) return error;
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        return EACCES;

    const std::string path = name;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + base + ".XXXXXX";

    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return save_in_place(name, data, size);

    int error = write_all(fd, data, size);
    if (error == 0 && ::fchmod(fd, new_file_mode()) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    error = close_checked(fd, error);
    if (error == 0 && ::rename(temp.c_str(), name) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

}  // namespace formats
