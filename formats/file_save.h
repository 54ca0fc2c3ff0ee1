// Saving a whole file so that it is either replaced completely or left as it
// was: a crash, a kill or a full disk never leaves half a file behind.
#pragma once

#include <cstddef>

namespace formats {

// Writes size bytes as the file name. The bytes go to a new temporary file in
// the same folder, which is then renamed over name, so a link planted at name
// is replaced, never followed. Where no temporary file can be made there, the
// file is written in place, again without following a link. An earlier file
// whose permissions forbid writing is left alone (EACCES).
// Returns 0, or the error number of the step that failed (ENOSPC for a write
// that stopped short without one).
int save_file(const char* name, const void* data, std::size_t size);

}  // namespace formats
