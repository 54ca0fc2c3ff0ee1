/*
 * Asks statvfs how much room a folder's file system has left and compares it with two reserves,
 * space before inodes; the first shortfall, or a failing call, ends the check with its reason in
 * why.
 */
#include "cli/disk_reserve.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace cli {

bool has_reserve(const std::string& dir, long long reserve_mib, long long reserve_inodes, std::string& why) {
    struct statvfs fs {};
    if (::statvfs(dir.c_str(), &fs) != 0) {
        why = dir + ": " + std::strerror(errno);
        return false;
    }
    // The product is shifted after multiplying, so a partial MiB is dropped: 1.9 MiB free counts
    // as 1.
    const unsigned long long free_mib = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >> 20;
    if (free_mib < static_cast<unsigned long long>(reserve_mib)) {
        why = dir + " has " + std::to_string(free_mib) + " MiB free, less than the reserve of " +
              std::to_string(reserve_mib) + " MiB";
        return false;
    }
    if (fs.f_files != 0 && fs.f_favail < static_cast<unsigned long long>(reserve_inodes)) {
        why = dir + " has " + std::to_string(fs.f_favail) + " inodes free, fewer than the reserve of " +
              std::to_string(reserve_inodes);
        return false;
    }
    return true;
}

}  // namespace cli
