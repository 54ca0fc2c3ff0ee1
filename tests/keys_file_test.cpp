// The key script mrvgen --keys reads: a regular file, as every file a user
// names; a FIFO, a device or a folder is refused at once, never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/files.h"

namespace {

TEST(KeysFile, OnlyARegularFileIsRead) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mrv_keys_file.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "keys", std::ios::binary) << "ab\r";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    std::vector<std::uint8_t> keys;
    std::string error;
    ASSERT_TRUE(cli::read_file((dir / "keys").string(), keys, error)) << error;
    EXPECT_EQ(keys, (std::vector<std::uint8_t>{'a', 'b', '\r'}));

    struct Refused {
        std::string path;
        std::string reason;
    };
    const Refused refused[] = {
        {(dir / "fifo").string(), "not a regular file"},  // no writer: an open that waited would hang
        {"/dev/zero", "not a regular file"},              // would never end
        {dir.string(), "Is a directory"},
        {(dir / "none").string(), "No such file or directory"},
    };
    for (const Refused& r : refused) {
        error.clear();
        EXPECT_FALSE(cli::read_file(r.path, keys, error)) << r.path;
        EXPECT_EQ(error, r.path + ": " + r.reason);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
