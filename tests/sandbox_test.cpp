// The sandbox of a terminal run, applied for real in a child process: the
// kernel refuses writes outside the run's folder, reads outside what was
// named, and execve, sockets and ptrace. Skipped where the kernel has no
// Landlock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/sandbox.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

bool kernel_has_landlock() {
#ifdef SYS_landlock_create_ruleset
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) > 0;
#else
    return false;
#endif
}

#define REQUIRE_LANDLOCK() \
    if (!kernel_has_landlock()) GTEST_SKIP() << "this kernel has no Landlock"

// The errno of making (or, with existing, opening for writing) the file at
// path; 0 when it could be written.
int write_error(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const bool written = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return written ? 0 : EIO;
}

int read_error(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int errno_of(int result) { return result < 0 ? errno : 0; }

// A folder anyone may write in, since the check runs as nobody.
std::string open_folder(const std::string& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
    return path;
}

TEST(Sandbox, ATerminalRunWritesOnlyInItsFolderReadsWhatItNamedAndStartsNothing) {
    REQUIRE_LANDLOCK();
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string run = open_folder(dir.file("run"));
    std::ofstream(dir.file("theme.pal")) << "palette";
    std::ofstream(dir.file("earlier.app")) << "earlier";
    std::ofstream(dir.file("secret")) << "secret";
    for (const char* name : {"theme.pal", "earlier.app", "secret"}) fs::permissions(dir.file(name), fs::perms::all);

    testing_support::run_in_child(
        [&] {
            const cli::SandboxState state = cli::sandbox_run(run, false, {dir.file("theme.pal"), dir.file("missing")});
            ASSERT_GT(state.landlock_abi, 0) << state.problem;
#if MRV_HAVE_SECCOMP
            EXPECT_TRUE(state.seccomp) << state.problem;
#endif
            EXPECT_EQ(write_error(run + "/mrv_mus.app"), 0);
            EXPECT_EQ(errno_of(::rename((run + "/mrv_mus.app").c_str(), (run + "/mrv_art.app").c_str())), 0);
            // Outside its folder: no new file, no writing over an old one,
            // no folder, not even one inside its own.
            EXPECT_EQ(write_error(dir.file("outside.app")), EACCES);
            EXPECT_EQ(write_error(dir.file("earlier.app")), EACCES);
            EXPECT_EQ(errno_of(::mkdir(dir.file("folder").c_str(), 0700)), EACCES);
            EXPECT_EQ(errno_of(::mkdir((run + "/folder").c_str(), 0700)), EACCES);
            EXPECT_EQ(errno_of(::unlink(dir.file("earlier.app").c_str())), EACCES);
            EXPECT_EQ(read_error(dir.file("theme.pal")), 0);
            if (state.reads_confined) {
                EXPECT_EQ(read_error(dir.file("secret")), EACCES);
            }

            char* const argv[] = {const_cast<char*>("true"), nullptr};
            EXPECT_EQ(errno_of(::execv("/bin/true", argv)), state.seccomp ? EPERM : EACCES);
            if (state.seccomp) {
                EXPECT_EQ(errno_of(::socket(AF_INET, SOCK_STREAM, 0)), EPERM);
                EXPECT_EQ(errno_of(::socket(AF_UNIX, SOCK_DGRAM, 0)), EPERM);
                int pair[2];
                EXPECT_EQ(errno_of(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair)), EPERM);
            }
            if (state.ptrace_refused) {
                EXPECT_EQ(errno_of(static_cast<int>(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr))), EPERM);
            }
        },
        testing_support::ChildUser::nobody);
    EXPECT_FALSE(fs::exists(dir.file("outside.app")));
    EXPECT_EQ(testing_support::read_file(dir.file("earlier.app")), "earlier");
    EXPECT_TRUE(fs::exists(run + "/mrv_art.app"));
}

TEST(Sandbox, ASpoolRunMakesItsFolderThenWritesInThatFolderAlone) {
    REQUIRE_LANDLOCK();
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string spool = open_folder(dir.file("spool"));
    testing_support::run_in_child(
        [&] {
            const cli::SandboxState state = cli::sandbox_run(spool, true, {});
            ASSERT_GT(state.landlock_abi, 0) << state.problem;
            EXPECT_EQ(write_error(dir.file("outside.app")), EACCES);
            // Beneath the spool a folder may be made: the run's own, once it
            // saves, and (before it is known) another.
            ASSERT_EQ(errno_of(::mkdir((spool + "/own").c_str(), 0700)), 0);
            ASSERT_EQ(errno_of(::mkdir((spool + "/other").c_str(), 0700)), 0);
            const int own = ::open((spool + "/own").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ASSERT_TRUE(cli::confine_to_run_folder(own));
            ::close(own);
            EXPECT_EQ(write_error(spool + "/own/mrv_net.app"), 0);
            EXPECT_EQ(write_error(spool + "/other/mrv_net.app"), EACCES);
            EXPECT_EQ(write_error(spool + "/mrv_net.app"), EACCES);
            EXPECT_EQ(errno_of(::mkdir((spool + "/third").c_str(), 0700)), EACCES);
            // An empty folder may still be taken away: a run leaves none.
            EXPECT_EQ(errno_of(::rmdir((spool + "/other").c_str())), 0);
        },
        testing_support::ChildUser::nobody);
    EXPECT_TRUE(fs::exists(spool + "/own/mrv_net.app"));
    EXPECT_FALSE(fs::exists(spool + "/other"));
    EXPECT_FALSE(fs::exists(spool + "/third"));
}

TEST(Sandbox, TheSummarySaysWhatIsInForce) {
    cli::SandboxState state;
    EXPECT_EQ(state.summary(), "none");
    state.seccomp = true;
    EXPECT_EQ(state.summary(), "seccomp");
    state.landlock_abi = 7;
    EXPECT_EQ(state.summary(), "landlock 7, seccomp");
}

}  // namespace
