// Saving a whole file so that it is either replaced completely or left as it
// was: a crash, a kill or a full disk never leaves half a file behind.
#pragma once

#include <cstddef>

namespace formats {

// Writes size bytes as the file name. The bytes go to a new temporary file in
// the same folder, which is then renamed over name, so a link planted at name
// is replaced, never followed; the new file keeps an earlier file's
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
// that stopped short without one).
int save_file(const char* name, const void* data, std::size_t size);

}  // namespace formats
