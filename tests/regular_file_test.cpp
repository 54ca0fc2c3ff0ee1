// Reading the start of a file a user names: what is read, what is refused,
// and that nothing at the path can make the read wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "formats/regular_file.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// One table drives the whole test: each row pairs a path and a byte limit with the full result
// expected, so an error, a refusal and a short read are all checked by the same assertions.
TEST(RegularFile, ReadsTheStartOfARegularFileAndRefusesTheRest) {
    TempDir dir;
    const std::string text(100000, 'x');
    std::ofstream(dir.file("long"), std::ios::binary) << text;
    std::ofstream(dir.file("empty"), std::ios::binary);
    // The target is relative, so it resolves in the directory that holds the link and reaches the
    // file "long" made above.
    ASSERT_EQ(::symlink("long", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer comes unless O_NONBLOCK is given, so a
    // plain open in the reader would hang the test here.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    struct Case {
        const char* path;
        std::size_t limit;
        int error;
        // Stays true in the rows that expect an error: false means the path opened to something
        // other than a file, not that opening or reading failed.
        bool regular;
        std::size_t got;
        // The file's whole length, whatever the limit: "long" read up to 771 gives 771 bytes and a
        // size of 100000.
        std::uint64_t size;
    };
    const Case cases[] = {
        {"long", 200000, 0, true, 100000, 100000},
        {"long", 771, 0, true, 771, 100000},
        {"long", 0, 0, true, 0, 100000},
        {"empty", 771, 0, true, 0, 0},
        {"link", 10, 0, true, 10, 100000},  // a link is followed
        {"dangling", 771, ENOENT, true, 0, 0},
        {"missing", 771, ENOENT, true, 0, 0},
        {"pipe", 771, 0, false, 0, 0},  // with no writer: an open that would wait
        {"folder", 771, EISDIR, true, 0, 0},
        {"/dev/zero", 771, 0, false, 0, 0},
        {"/dev/null", 771, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " up to " + std::to_string(c.limit));
        const std::string path = c.path[0] == '/' ? c.path : dir.file(c.path);
        const formats::FileRead read = formats::read_regular_file(path.c_str(), c.limit);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.regular, c.regular);
        EXPECT_EQ(read.ok(), c.error == 0 && c.regular);
        EXPECT_EQ(read.bytes.size(), c.got);
        EXPECT_EQ(read.size, c.size);
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), text.substr(0, c.got));
        // An error is named first, so the folder gives the text for EISDIR; the pipe, with error
        // 0, gives "not a regular file"; a good read gives an empty reason.
        EXPECT_EQ(read.reason(), c.error != 0 ? std::strerror(c.error) : c.regular ? "" : "not a regular file");
    }
}

}  // namespace
