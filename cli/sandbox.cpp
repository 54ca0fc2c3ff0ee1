#include "cli/sandbox.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_add_rule) && defined(SYS_landlock_restrict_self)
#define MRV_HAVE_LANDLOCK 1
#endif
#if MRV_HAVE_SECCOMP
#include <seccomp.h>
#endif

namespace cli {
namespace {

constexpr bool kSanitized = kSanitizedBuild;

void add_problem(SandboxState& state, const std::string& what) {
    if (!state.problem.empty()) state.problem += "; ";
    state.problem += what;
}

// --- Landlock ----------------------------------------------------------------

#if MRV_HAVE_LANDLOCK
// The kernel's interface by its values, so that a build on older headers
// still asks for what a newer kernel offers. Rights of the file system:
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kTruncate = 1ULL << 14;  // version 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;  // version 5
// Of the network (version 4): TCP bind and connect.
constexpr std::uint64_t kNetwork = (1ULL << 0) | (1ULL << 1);
// Scopes (version 6): abstract unix sockets and signals.
constexpr std::uint64_t kScopes = (1ULL << 0) | (1ULL << 1);

constexpr int kRuleBeneath = 1;

struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

struct PathBeneath {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
} __attribute__((packed));

// What a save does in its folder: a temporary file made, written, renamed
// over the application file; an earlier one written over in place.
constexpr std::uint64_t kSaves = kReadFile | kReadDir | kWriteFile | kMakeReg | kRemoveFile | kTruncate;

// Every file system right of a version (1-5 and later).
std::uint64_t fs_rights_of(int abi) {
    std::uint64_t rights = (1ULL << 13) - 1;  // version 1: execute .. make_sym
    if (abi >= 2) rights |= 1ULL << 13;       // refer
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    // Reads are left alone where they are not confined.
    if (kSanitized) rights &= ~(kReadFile | kReadDir);
    return rights;
}

int landlock_version() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* version */);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

class Ruleset {
public:
    explicit Ruleset(int abi) {
        RulesetAttr attr{};
        attr.handled_access_fs = fs_rights_of(abi);
        attr.handled_access_net = abi >= 4 ? kNetwork : 0;
        attr.scoped = abi >= 6 ? kScopes : 0;
        handled_ = attr.handled_access_fs;
        // A kernel that knows a shorter form takes the longer one with its
        // unknown fields zero.
        fd_ = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    }
    ~Ruleset() {
        if (fd_ >= 0) ::close(fd_);
    }
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;

    bool ok() const { return fd_ >= 0; }
    // rights beneath the file or folder at path (file rights only on a
    // file); a path that does not exist is left out: nothing there to read.
    bool allow(const std::string& path, std::uint64_t rights) {
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT;
        struct stat st {};
        bool added = ::fstat(fd, &st) == 0;
        if (!S_ISDIR(st.st_mode)) rights &= kReadFile | kWriteFile | kTruncate;
        PathBeneath rule{rights & handled_, fd};
        if (added && rule.allowed_access != 0)
            added = ::syscall(SYS_landlock_add_rule, fd_, kRuleBeneath, &rule, 0) == 0;
        ::close(fd);
        return added;
    }
    bool enforce() { return ::syscall(SYS_landlock_restrict_self, fd_, 0) == 0; }

private:
    std::uint64_t handled_ = 0;
    int fd_ = -1;
};

void confine_files(const SandboxPlan& plan, SandboxState& state) {
    const int abi = landlock_version();
    if (abi <= 0) {
        add_problem(state, "landlock: not offered by this kernel");
        return;
    }
    Ruleset rules(abi);
    bool ok = rules.ok() && (plan.folder.empty() || rules.allow(plan.folder, kSaves));
    for (const std::string& path : plan.reads) ok = ok && rules.allow(path, kReadFile | kReadDir);
    if (!ok || !rules.enforce()) {
        add_problem(state, std::string("landlock: ") + std::strerror(errno));
        return;
    }
    state.landlock_abi = abi;
    state.reads_confined = !kSanitized;
    state.scoped = abi >= 6;
}
#else
void confine_files(const SandboxPlan&, SandboxState& state) { add_problem(state, "landlock: built without it"); }
#endif

// --- seccomp -----------------------------------------------------------------

#if MRV_HAVE_SECCOMP
// The calls a run makes once it serves a caller, allowed whatever their
// arguments. Names the architecture lacks are left out.
constexpr const char* kAllowed[] = {
    // The terminal, a door's pipe or socket, the signal pipe; the host's
    // wait on them (an epoll set of its own).
    "read", "readv", "write", "writev", "close", "poll", "ppoll", "select", "pselect6", "lseek",
    "epoll_create1", "epoll_ctl", "epoll_pwait2",
    // Saves and the palette file, where Landlock lets them be: a
    // temporary file written, synced and renamed over the application's.
    "openat", "open", "pread64", "pwrite64", "fstat", "newfstatat", "stat", "lstat", "statx", "access",
    "faccessat", "faccessat2", "getdents64", "rename", "renameat", "renameat2", "fsync", "fdatasync",
    "ftruncate", "fchmod", "fchown", "umask", "getrandom",
    // Memory and the C++ runtime (its allocator, locks and exit).
    "brk", "munmap", "mremap", "madvise", "futex", "sched_yield", "getpid", "gettid", "exit", "exit_group",
    // Signals and the time limits' timers.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall", "alarm", "setitimer",
    "getitimer", "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "time",
};

// What the sanitizers add: their reports read /proc and the program's own
// file, and the leak checker starts a thread that traces the process.
constexpr const char* kSanitizerAllowed[] = {
    "clone", "ptrace", "wait4", "getdents", "waitid", "prctl", "sched_getaffinity", "readlink", "readlinkat", "getppid",
    "getrlimit", "prlimit64", "setrlimit", "pipe", "pipe2", "dup", "dup2", "dup3", "uname", "getuid",
    "geteuid", "mprotect", "mmap", "fcntl", "ioctl",
};

// The terminal's requests: its modes, its size, dropping queued output.
constexpr unsigned long kIoctls[] = {TCGETS, TCSETS, TCSETSW, TCSETSF, TIOCGWINSZ, TCFLSH};
constexpr int kFcntls[] = {F_GETFL, F_SETFL, F_GETFD, F_SETFD};

// One comparison of a call's argument with every field given: the
// library's SCMP_A* macros leave the second datum out, which clang's
// missing-field warning takes as a fault.
scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
    return scmp_arg_cmp{index, op, a, b};
}

class Filter {
public:
    // Anything not allowed fails with EPERM.
    Filter() : ctx_(::seccomp_init(SCMP_ACT_ERRNO(EPERM))) {}
    ~Filter() {
        if (ctx_) ::seccomp_release(ctx_);
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool ok() const { return ctx_ != nullptr && rc_ == 0; }
    int error() const { return ctx_ ? -rc_ : ENOMEM; }

    // The call by name, with up to one condition on its arguments.
    template <typename... Conditions>
    void allow(const char* name, Conditions... conditions) {
        const int call = ::seccomp_syscall_resolve_name(name);
        if (call == __NR_SCMP_ERROR || !ok()) return;
        rc_ = ::seccomp_rule_add(ctx_, SCMP_ACT_ALLOW, call, sizeof...(conditions), conditions...);
    }
    bool load() {
        if (ok()) rc_ = ::seccomp_load(ctx_);
        return ok();
    }

private:
    scmp_filter_ctx ctx_;
    int rc_ = 0;
};

void allow_list(Filter& filter) {
    for (const char* name : kAllowed) filter.allow(name);
    const auto self = static_cast<scmp_datum_t>(::getpid());
    // Signals to the run itself: raise(), a crash's default action.
    filter.allow("kill", argument(0, SCMP_CMP_EQ, self));
    filter.allow("tgkill", argument(0, SCMP_CMP_EQ, self));
    if (kSanitized) {
        for (const char* name : kSanitizerAllowed) filter.allow(name);
        return;
    }
    // The descriptor's flags only: F_SETOWN would send SIGIO elsewhere.
    for (int command : kFcntls) filter.allow("fcntl", argument(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(command)));
    // The terminal's requests only: no typing into it (TIOCSTI), no
    // reaching the device behind it.
    for (unsigned long request : kIoctls)
        filter.allow("ioctl", argument(1, SCMP_CMP_MASKED_EQ, 0xffffffffULL, static_cast<scmp_datum_t>(request)));
    // Memory is never made executable.
    filter.allow("mmap", argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    filter.allow("mprotect", argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
}

void filter_calls(const SandboxPlan& plan, SandboxState& state) {
    Filter filter;
    allow_list(filter);
    if (plan.relay) {
        filter.allow("ioctl", argument(1, SCMP_CMP_MASKED_EQ, 0xffffffffULL, static_cast<scmp_datum_t>(TIOCSWINSZ)));
        filter.allow("wait4");
    }
    // The log line goes to the socket connected before, and nowhere else.
    filter.allow("sendto", argument(4, SCMP_CMP_EQ, 0));
    // Files are removed (a temporary one, after a failed save), never
    // folders: rmdir is not on the list either.
    filter.allow("unlinkat", argument(2, SCMP_CMP_MASKED_EQ, AT_REMOVEDIR, 0));
    filter.allow("unlink");
    if (!filter.load()) {
        add_problem(state, std::string("seccomp: ") + std::strerror(filter.error()));
        return;
    }
    state.seccomp = true;
}
#else
void filter_calls(const SandboxPlan&, SandboxState& state) { add_problem(state, "seccomp: built without libseccomp"); }
#endif

}  // namespace

std::string SandboxState::summary() const {
    std::string s;
    if (landlock_abi > 0) s = "landlock " + std::to_string(landlock_abi);
    if (seccomp) s += s.empty() ? "seccomp" : ", seccomp";
    return s.empty() ? "none" : s;
}

SandboxState sandbox_run(const SandboxPlan& plan) {
    SandboxState state;
    // Both parts need it from an unprivileged process; it also keeps any
    // program started later from gaining privileges.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Landlock first: its own calls are not on the allow-list.
    if (plan.landlock)
        confine_files(plan, state);
    else
        add_problem(state, "landlock: not asked for");
    filter_calls(plan, state);
    return state;
}

}  // namespace cli
