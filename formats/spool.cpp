/*
 * Gives a run its own folder by moving the whole process into it, so files later opened by
 * relative name land there. use_spool only records the parent folder, without checking it;
 * check_spool is the separate test. The first enter_spool_folder call then creates and enters the
 * folder, and the flag set there turns later calls into no-ops until use_spool clears it.
 */
#include "formats/spool.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace formats {
namespace {

std::string spool_dir;        // empty: saves go to the current directory
bool in_run_folder = false;
void (*folder_made)(const std::string& path) = nullptr;

unsigned long long random_bits() {
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // No entropy source: the clock and the process still tell runs apart,
        // and mkdir's exclusive create catches what they do not.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Nanoseconds stay below 2^30, so the process id in the upper half does not overlap them.
        value = static_cast<unsigned long long>(now.tv_nsec) ^
                (static_cast<unsigned long long>(::getpid()) << 32);
    }
    return value;
}

}  // namespace

bool check_spool(const std::string& dir, std::string& error) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return false;
    }
    // Adding an entry to a folder takes both write and search permission.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void on_spool_folder(void (*made)(const std::string& path)) { folder_made = made; }

void use_spool(const std::string& dir) {
    spool_dir = dir;
    in_run_folder = false;
}

std::string spool_folder_name(long long unix_seconds, unsigned long long random) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char name[64];
    // 0 seconds with random 255 gives 19700101T000000Z-00000000000000ff; fixed widths and zero
    // padding make text order match time order.
    std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02dZ-%016llx", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, random);
    return name;
}

int enter_spool_folder() {
    if (spool_dir.empty() || in_run_folder) return 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string path =
            spool_dir + "/" + spool_folder_name(static_cast<long long>(std::time(nullptr)), random_bits());
        // mkdir is an exclusive create: a folder that exists is never reused.
        if (::mkdir(path.c_str(), 0700) != 0) {
            // The next attempt draws new random bits, hence another name.
            if (errno == EEXIST) continue;
            return errno;
        }
        if (::chdir(path.c_str()) != 0) {
            // Saved first, since rmdir may overwrite errno.
            const int error = errno;
            ::rmdir(path.c_str());
            return error;
        }
        // Set only after chdir succeeds, so a failure leaves the next call free to retry.
        in_run_folder = true;
        if (folder_made) folder_made(path);
        return 0;
    }
    return EEXIST;
}

}  // namespace formats
