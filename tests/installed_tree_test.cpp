// The installed tree as a user gets it from cmake --install: the files and
// where they go, and the installed programs run from there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::shell_quoted;

struct Result {
    int status;
    std::string out;
};

// Runs a shell command in dir, standard output and error to files there.
Result run(const TempDir& dir, const std::string& command) {
    const int raw = std::system(("cd " + shell_quoted(dir.path()) + " && " + command + " >out.txt 2>err.txt").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir.file("out.txt")).value_or("")};
}

// Every regular file under root, as paths relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// One install per test run: cmake --install also rewrites the build folder's
// install_manifest.txt, which two installs at once would fight over.
TEST(InstalledTree, HoldsTheProgramsAndDocumentsOnlyAndTheyRun) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const Result install = run(dir, shell_quoted(MRV_CMAKE_COMMAND) + " --install " + shell_quoted(MRV_BUILD_DIR) +
                               " --prefix " + shell_quoted(prefix));
    ASSERT_EQ(install.status, 0) << read_file(dir.file("err.txt")).value_or("");

    std::set<std::string> expected = {
        "bin/mrvgen",
        "bin/mrvpal",
        "share/man/man1/mrvgen.1",
        "share/man/man1/mrvpal.1",
        "share/doc/mrvgen/README.md",
        "share/doc/mrvgen/ARCHITECTURE.md",
        "share/doc/mrvgen/LICENSE",
        "share/doc/mrvgen/copyright",
        "share/doc/mrvgen/changelog",
    };
#if MRV_HAVE_MRVREAD
    expected.insert({"bin/mrvread", "share/man/man1/mrvread.1"});
#endif
    // The README's pages and pictures go with it.
    for (const auto& entry : fs::directory_iterator(fs::path(MRV_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".png" || entry.path().extension() == ".md")
            expected.insert("share/doc/mrvgen/docs/" + entry.path().filename().string());
    EXPECT_EQ(files_under(prefix), expected);

    const std::string bin = prefix + "/bin/";
    // A musician's application, as in the README.
    const char keys[] = "\0P\0P\0P\rkettlefan\rname\rcity\r5551234567me@example.org\ryyyy\rhi\r\r\r\0H\r ";
    std::ofstream(dir.file("keys"), std::ios::binary) << std::string(keys, sizeof keys - 1);
    EXPECT_EQ(run(dir, shell_quoted(bin + "mrvgen") + " --keys keys").status, 0);
    const std::string application = read_file(dir.file("mrv_mus.app")).value_or("");
    EXPECT_EQ(application.size(), 418u);
    EXPECT_TRUE(application.starts_with(std::string("kettlefan\0", 10)));

#if MRV_HAVE_MRVREAD
    const Result read = run(dir, shell_quoted(bin + "mrvread") + " mrv_mus.app");
    EXPECT_EQ(read.status, 0) << read_file(dir.file("err.txt")).value_or("");
    EXPECT_NE(read.out.find("kettlefan"), std::string::npos) << read.out;
#else
    std::printf("mrvread is not built: its step is left out\n");
#endif

    ASSERT_EQ(run(dir, shell_quoted(bin + "mrvpal") + " new theme.pal").status, 0);
    const Result show = run(dir, shell_quoted(bin + "mrvpal") + " show theme.pal");
    EXPECT_EQ(show.status, 0);
    EXPECT_TRUE(show.out.starts_with("colour  dac index")) << show.out;
    EXPECT_TRUE(show.out.ends_with("    15         63    63    63    63     255   255   255\n")) << show.out;
}

}  // namespace
