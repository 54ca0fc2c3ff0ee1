// Reading a file a user names: the open never waits (a FIFO with no writer,
// a terminal, a device), and only a regular file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// What a message says of a path that names no regular file.
inline constexpr char kNotRegularFile[] = "not a regular file";

// What reading the start of a file met.
struct FileRead {
    int error = 0;             // the error number of a failed open, fstat or read; EISDIR for a folder
    bool regular = true;       // false: a FIFO, device or socket; nothing was read
    std::uint64_t size = 0;    // the file's size when it was opened
    std::vector<std::uint8_t> bytes;  // its first bytes, no more than were asked for

    bool ok() const { return error == 0 && regular; }
    // The error's text, or kNotRegularFile.
    std::string reason() const;
};

// Opens path for reading without waiting (O_NONBLOCK, which a regular file
// does not heed), takes it only when fstat finds a regular file there (a
// link is followed to what it names), and reads from its start until limit
// bytes or its end.
FileRead read_regular_file(const char* path, std::size_t limit);

}  // namespace formats
