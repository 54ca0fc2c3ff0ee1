// Room left for applications: a run that serves callers does not start
// while the file system of its spool is short of free space or inodes, so
// that the callers who fill it can never leave the system itself without.
#pragma once

#include <string>

namespace cli {

// Whether the file system holding dir has at least reserve_mib MiB and
// reserve_inodes inodes free for this process (0 checks nothing). A file
// system with no fixed number of inodes has them free. On false, why says
// what is short, or why it cannot be told.
bool has_reserve(const std::string& dir, long long reserve_mib, long long reserve_inodes, std::string& why);

}  // namespace cli
