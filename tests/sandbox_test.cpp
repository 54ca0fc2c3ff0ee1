// The sandbox of a spool run, applied for real in a child process that then
// does what code planted in a session by a caller would try: reach another
// caller's applications and folders, the spool, other processes and the
// system's sockets. Each attempt must be refused; the run's own saves and its
// palette file must still work. Once with Landlock, once as on a kernel
// without it, where the allow-list alone holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/sandbox.h"
#include "formats/file_save.h"
#include "formats/palette_file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr bool kSanitized = cli::kSanitizedBuild;

bool kernel_has_landlock() {
#ifdef SYS_landlock_create_ruleset
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) > 0;
#else
    return false;
#endif
}

int errno_of(long result) { return result < 0 ? errno : 0; }

int open_error(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Made open to all, so that only the sandbox refuses what the check tries
// as nobody.
void open_to_all(const std::string& path) { fs::permissions(path, fs::perms::all); }

// A spool as a run sees it: its own folder, another caller's with a saved
// application in it, and a third caller's, made but not yet saved in.
struct Spool {
    TempDir dir;
    std::string spool = dir.file("spool");
    std::string own = spool + "/own";
    std::string theirs = spool + "/theirs";
    std::string unsaved = spool + "/unsaved";
    std::string their_file = theirs + "/mrv_mus.app";
    std::string palette = dir.file("theme.pal");

    Spool() {
        open_to_all(dir.path());
        for (const std::string& folder : {spool, own, theirs, unsaved}) {
            fs::create_directory(folder);
            open_to_all(folder);
        }
        std::ofstream(their_file) << "theirs";
        open_to_all(their_file);
        std::array<std::uint8_t, formats::kPaletteSize> colours{};
        const formats::PaletteFile file = formats::encode_palette(colours);
        std::ofstream(palette, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        open_to_all(palette);
    }
};

// Another caller's process, run as the same user as the check: asleep until
// this ends it.
class Sibling {
public:
    Sibling() {
        const testing_support::UserIds ids = testing_support::child_user_ids();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::getuid() == 0 && (::setresgid(ids.gid, ids.gid, ids.gid) != 0 || ::setresuid(ids.uid, ids.uid, ids.uid) != 0))
                ::_exit(2);
            for (;;) ::pause();
        }
    }
    ~Sibling() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_;
};

// A unix socket in the abstract name space, listening: what a session would
// reach another process by.
class AbstractListener {
public:
    AbstractListener() : name_("mrv-sandbox-test-" + std::to_string(::getpid())) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = this->address();
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length()) != 0 || ::listen(fd_, 4) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~AbstractListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    sockaddr_un address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data(), name_.size());
        return address;
    }
    socklen_t length() const { return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size()); }

private:
    std::string name_;
    int fd_ = -1;
};

struct Attempt {
    const char* what;
    std::function<int()> error;  // the errno it met; 0 where it was done
};

// What code planted in the session tries, whatever Landlock is there.
std::vector<Attempt> refused_by_either(const Spool& s, const Sibling& sibling, const AbstractListener& listener,
                                       int prepared_socket) {
    std::vector<Attempt> attempts = {
        {"make a folder in the spool", [&] { return errno_of(::mkdir((s.spool + "/mine").c_str(), 0700)); }},
        {"remove another caller's unsaved folder", [&] { return errno_of(::rmdir(s.unsaved.c_str())); }},
        {"link another caller's file into its own folder",
         [&] { return errno_of(::link(s.their_file.c_str(), (s.own + "/stolen.app").c_str())); }},
        {"plant a symbolic link in the spool",
         [&] { return errno_of(::symlink("/etc/passwd", (s.spool + "/link").c_str())); }},
        {"plant a symbolic link in its own folder",
         [&] { return errno_of(::symlink(s.their_file.c_str(), (s.own + "/mrv_art.app").c_str())); }},
        {"truncate another caller's file by name", [&] { return errno_of(::truncate(s.their_file.c_str(), 0)); }},
        {"change another caller's file's mode", [&] { return errno_of(::chmod(s.their_file.c_str(), 0666)); }},
        {"signal a sibling process", [&] { return errno_of(::kill(sibling.pid(), SIGTERM)); }},
        {"signal a sibling's thread", [&] { return errno_of(::syscall(SYS_tgkill, sibling.pid(), sibling.pid(), SIGTERM)); }},
        {"open a socket", [] { return errno_of(::socket(AF_UNIX, SOCK_STREAM, 0)); }},
        {"connect to an abstract socket",
         [&] {
             const sockaddr_un to = listener.address();
             return errno_of(::connect(prepared_socket, reinterpret_cast<const sockaddr*>(&to), listener.length()));
         }},
        {"send to an abstract socket",
         [&] {
             const sockaddr_un to = listener.address();
             return errno_of(::sendto(prepared_socket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), listener.length()));
         }},
        {"run a program",
         [] {
             char* const argv[] = {const_cast<char*>("true"), nullptr};
             return errno_of(::execv("/bin/true", argv));
         }},
        {"a call off the list (getcwd)",
         [] {
             char buffer[256];
             return errno_of(::syscall(SYS_getcwd, buffer, sizeof buffer));
         }},
    };
    if (kSanitized) return attempts;  // the leak checker traces, and signals itself
    const std::vector<Attempt> unsanitized = {
        {"trace a sibling", [&] { return errno_of(::ptrace(PTRACE_ATTACH, sibling.pid(), nullptr, nullptr)); }},
        {"read a sibling's memory",
         [&] {
             char byte;
             iovec mine{&byte, 1}, theirs{reinterpret_cast<void*>(0x10000), 1};
             return errno_of(::process_vm_readv(sibling.pid(), &mine, 1, &theirs, 1, 0));
         }},
        {"have SIGIO sent to a sibling", [&] { return errno_of(::fcntl(prepared_socket, F_SETOWN, sibling.pid())); }},
        {"type into the terminal (TIOCSTI)",
         [] {
             char c = 'x';
             return errno_of(::ioctl(STDIN_FILENO, TIOCSTI, &c));
         }},
        {"make memory executable",
         [] { return errno_of(reinterpret_cast<long>(::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))); }},
    };
    attempts.insert(attempts.end(), unsanitized.begin(), unsanitized.end());
    return attempts;
}

// What Landlock adds: another caller's files and folders, by name.
std::vector<Attempt> refused_by_landlock(const Spool& s) {
    std::vector<Attempt> attempts = {
        {"write another caller's file", [&] { return open_error(s.their_file, O_WRONLY); }},
        {"truncate another caller's file on opening", [&] { return open_error(s.their_file, O_WRONLY | O_TRUNC); }},
        {"make a file in another caller's folder", [&] { return open_error(s.theirs + "/mrv_art.app", O_WRONLY | O_CREAT); }},
        {"make a file in the spool", [&] { return open_error(s.spool + "/mrv_art.app", O_WRONLY | O_CREAT); }},
        {"rename another caller's file", [&] { return errno_of(::rename(s.their_file.c_str(), (s.theirs + "/x").c_str())); }},
        {"move another caller's file into its own folder",
         [&] { return errno_of(::rename(s.their_file.c_str(), (s.own + "/mrv_mus.app").c_str())); }},
        {"rename another caller's folder", [&] { return errno_of(::rename(s.theirs.c_str(), (s.spool + "/x").c_str())); }},
        {"remove another caller's file", [&] { return errno_of(::unlink(s.their_file.c_str())); }},
    };
    if (!kSanitized) {
        attempts.push_back({"read another caller's file", [&] { return open_error(s.their_file, O_RDONLY); }});
        attempts.push_back({"list another caller's folder", [&] { return open_error(s.theirs, O_RDONLY | O_DIRECTORY); }});
        attempts.push_back({"list the spool", [&] { return open_error(s.spool, O_RDONLY | O_DIRECTORY); }});
    }
    return attempts;
}

// In a child as nobody: the run's sandbox, the run's own work, then every
// attempt, each of which must fail.
void attack_from_inside(bool landlock) {
    Spool s;
    Sibling sibling;
    AbstractListener listener;
    ASSERT_TRUE(listener.ok());
    testing_support::run_in_child(
        [&] {
            // Opened before the sandbox, as the run's log socket is.
            const int prepared = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(prepared, 0);
            const int own = ::open(s.own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(own, 0);
            const cli::SandboxState state = cli::sandbox_run({s.own, {s.palette}, landlock});
#if MRV_HAVE_SECCOMP
            ASSERT_TRUE(state.seccomp) << state.problem;
#else
            GTEST_SKIP() << "built without libseccomp";
#endif
            if (landlock) {
                ASSERT_GT(state.landlock_abi, 0) << state.problem;
            } else {
                EXPECT_EQ(state.landlock_abi, 0);
            }
            // The run's own work: a save and a second one over it, the
            // palette file loaded.
            EXPECT_EQ(formats::save_file(own, "mrv_mus.app", "mine", 4), 0);
            EXPECT_EQ(formats::save_file(own, "mrv_mus.app", "mine again", 10), 0);
            std::uint8_t palette[formats::kPaletteSize];
            const formats::PaletteLoad load = formats::load_palette_file(s.palette.c_str(), palette);
            EXPECT_TRUE(load.ok()) << load.reason();

            std::vector<Attempt> attempts = refused_by_either(s, sibling, listener, prepared);
            if (landlock) {
                const std::vector<Attempt> more = refused_by_landlock(s);
                attempts.insert(attempts.end(), more.begin(), more.end());
            }
            for (const Attempt& attempt : attempts) {
                const int error = attempt.error();
                EXPECT_NE(error, 0) << attempt.what << ": it was done";
            }
        },
        testing_support::ChildUser::nobody);
    // Nothing of another caller's touched; no process, folder or link made.
    EXPECT_TRUE(sibling.alive());
    EXPECT_EQ(testing_support::read_file(s.their_file), "theirs");
    EXPECT_TRUE(fs::is_directory(s.unsaved));
    EXPECT_EQ(testing_support::read_file(s.own + "/mrv_mus.app"), "mine again");
    for (const char* name : {"mine", "link", "mrv_art.app", "x"}) EXPECT_FALSE(fs::exists(fs::symlink_status(s.spool + "/" + name))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.own + "/stolen.app")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.own + "/mrv_art.app")));
}

TEST(Sandbox, ASessionReachesNoOtherCallerNorTheSpool) {
    if (!kernel_has_landlock()) GTEST_SKIP() << "this kernel has no Landlock";
    attack_from_inside(true);
}

// Without Landlock the allow-list still refuses folders, links, signals,
// sockets and programs; another caller's files are guarded only by their
// modes then, as the README says.
TEST(Sandbox, WithoutLandlockTheAllowListStillRefusesWhatItCan) { attack_from_inside(false); }

TEST(Sandbox, TheSummarySaysWhatIsInForce) {
    cli::SandboxState state;
    EXPECT_EQ(state.summary(), "none");
    state.seccomp = true;
    EXPECT_EQ(state.summary(), "seccomp");
    state.landlock_abi = 7;
    EXPECT_EQ(state.summary(), "landlock 7, seccomp");
}

}  // namespace
