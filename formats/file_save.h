// Saving a whole file so that it is either replaced completely or left as it
// was: a crash, a kill or a full disk never leaves half a file behind.
#pragma once

#include <fcntl.h>

#include <cstddef>

namespace formats {

// The folder argument that names the current directory.
inline constexpr int kCurrentDirectory = AT_FDCWD;

// Writes size bytes as the file name in folder: a descriptor of an open
// folder, or kCurrentDirectory (name may be a path, taken from folder as
// openat takes it). The bytes go to a new temporary file in the same folder,
// which is then renamed over name and the folder synced, so a link planted
// at name is replaced, never followed; the new file keeps an earlier file's
// permission bits, and its group where this process may set it.
//
// Where no temporary file can be made there (a read-only folder, no free
// inodes), an earlier regular file is overwritten in place and kept whole
// when that fails; a link, FIFO, socket or device at name is refused there
// (ELOOP, EINVAL), and nothing waits on it.
//
// An earlier file this process may not write (judged as the kernel would
// judge opening it, with the effective user and groups), or one with no
// write bit at all, is left alone: EACCES (EROFS on a read-only file system).
// Returns 0, or the error number of the step that failed (ENOSPC for a write
// that stopped short without one). A folder that cannot be synced after the
// rename fails the save although the new file is in place: it may not be
// there after a crash, and saving again is harmless.
int save_file(int folder, const char* name, const void* data, std::size_t size);

// Bits for names that another process cannot guess (temporary files, a
// run's folder): from the kernel's random source, else from the clock and
// the process. An exclusive create still decides; these only make a clash
// unlikely.
unsigned long long random_bits();

}  // namespace formats
