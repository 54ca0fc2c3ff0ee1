#include "formats/file_save.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

namespace formats {
namespace {

int write_all_at(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        p += n;
        offset += n;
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

// An earlier file is read-only when this process may not write it, as the
// kernel judges an open for writing (effective user and groups), or when it
// has no write bit at all: read-only for everyone, root included, as the
// read-only attribute was.
int refuse_read_only(int folder, const char* name, const struct stat& earlier) {
    if ((earlier.st_mode & 0222) == 0) return EACCES;
    if (::faccessat(folder, name, W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

// A new file of mode 0600 at prefix and six letters or digits (as mkstemp
// makes it), created exclusively; the name made is left in temp.
int make_temporary(int folder, const std::string& prefix, std::string& temp) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0;; ++attempt) {
        unsigned long long bits = random_bits();
        temp = prefix;
        for (int i = 0; i < 6; ++i, bits /= 62) temp += kLetters[bits % 62];
        const int fd = ::openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || attempt == 99) return fd;
    }
}

// The folder that holds name synced, so that the rename survives a crash.
// A folder this process may not open for reading goes unsynced; a file
// system that cannot sync a folder (EINVAL) is not a failed save.
int sync_folder_of(int folder, const std::string& folder_part) {
    const int fd = ::openat(folder, folder_part.empty() ? "." : folder_part.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    return close_checked(fd, error);
}

// The new bytes over an earlier regular file, in its own inode, so that a
// failure leaves the earlier record whole: first the part past its end
// (taken back if it does not fit), then the earlier bytes, whose room is
// already there, and only then is it cut to the new size.
int overwrite_in_place(int fd, const void* data, std::size_t size, std::size_t old_size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size > old_size) {
        const int error = write_all_at(fd, bytes + old_size, size - old_size, static_cast<off_t>(old_size));
        if (error != 0) {
            [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(old_size));
            return error;
        }
    }
    int error = write_all_at(fd, bytes, std::min(size, old_size), 0);
    if (error == 0 && size < old_size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    return error;
}

// Where no temporary file can be made beside name. Never follows a link,
// never waits on a FIFO, and writes into nothing but a regular file.
int save_in_place(int folder, const char* name, const void* data, std::size_t size, bool earlier) {
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::openat(folder, name, earlier ? kFlags : kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) return close_checked(fd, errno);
    if (!S_ISREG(st.st_mode)) return close_checked(fd, EINVAL);
    if (earlier) return close_checked(fd, overwrite_in_place(fd, data, size, static_cast<std::size_t>(st.st_size)));

    int error = write_all_at(fd, data, size, 0);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    error = close_checked(fd, error);
    if (error != 0) ::unlinkat(folder, name, 0);
    return error;
}

}  // namespace

unsigned long long random_bits() {
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        value = static_cast<unsigned long long>(now.tv_nsec) ^
                (static_cast<unsigned long long>(::getpid()) << 32);
    }
    return value;
}

int save_file(int folder, const char* name, const void* data, std::size_t size) {
    struct stat st;
    const bool exists = ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool earlier_file = exists && S_ISREG(st.st_mode);
    if (earlier_file)
        if (const int error = refuse_read_only(folder, name, st)) return error;
    // A FIFO, socket or device at name: the rename below replaces it; in
    // place it is refused.
    const bool special = exists && !earlier_file && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);

    const std::string path = name;
    const std::size_t slash = path.rfind('/');
    const std::string folder_part = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    const int fd = make_temporary(folder, folder_part + "." + base + ".", temp);
    if (fd < 0) {
        if (special) return EINVAL;
        return save_in_place(folder, name, data, size, exists);
    }

    int error = write_all_at(fd, data, size, 0);
    // The replacement keeps the earlier file's permissions, and its group
    // where this process may give it that group.
    if (error == 0 && earlier_file) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    const mode_t mode = earlier_file ? st.st_mode & 0777 : new_file_mode();
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    error = close_checked(fd, error);
    if (error == 0 && ::renameat(folder, temp.c_str(), folder, name) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(folder, temp.c_str(), 0);
        return error;
    }
    return sync_folder_of(folder, folder_part);
}

}  // namespace formats
