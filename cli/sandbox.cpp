#include "cli/sandbox.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#if __has_include(<linux/landlock.h>) && defined(SYS_landlock_create_ruleset)
#include <linux/landlock.h>
#define MRV_HAVE_LANDLOCK 1
#endif
#if MRV_HAVE_SECCOMP
#include <seccomp.h>
#endif

namespace cli {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void add_problem(SandboxState& state, const std::string& what) {
    if (!state.problem.empty()) state.problem += "; ";
    state.problem += what;
}

// --- seccomp ---------------------------------------------------------------

bool refuse_exec_sockets_ptrace(SandboxState& state) {
#if MRV_HAVE_SECCOMP
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) {
        add_problem(state, "seccomp: cannot make a filter");
        return false;
    }
    // execveat is execve by descriptor; io_uring can open sockets without
    // a system call of its own; process_vm_* reach another process's memory
    // as ptrace does.
    int refused[] = {SCMP_SYS(execve),         SCMP_SYS(execveat),          SCMP_SYS(socket),
                     SCMP_SYS(socketpair),     SCMP_SYS(io_uring_setup),    SCMP_SYS(ptrace),
                     SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)};
    int rc = 0;
    for (int call : refused) {
        if (kSanitized && call == SCMP_SYS(ptrace)) continue;
        if (rc == 0) rc = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
    }
    if (rc == 0) rc = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (rc != 0) {
        add_problem(state, std::string("seccomp: ") + std::strerror(-rc));
        return false;
    }
    state.ptrace_refused = !kSanitized;
    return true;
#else
    add_problem(state, "seccomp: built without libseccomp");
    return false;
#endif
}

// --- Landlock ----------------------------------------------------------------

#if MRV_HAVE_LANDLOCK
// Rights of later versions than the headers may know, by their values in
// the kernel's interface.
constexpr std::uint64_t kTruncate = 1ULL << 14;   // version 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;   // version 5

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadDir = LANDLOCK_ACCESS_FS_READ_DIR;
// What a save does in its folder: a temporary file made, written, renamed
// over the application file; an earlier one written over in place.
constexpr std::uint64_t kSaves = kReadFile | kReadDir | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                 LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE | kTruncate;
constexpr std::uint64_t kFolders = LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR;

// Every file system right of a version (1-5 and later).
std::uint64_t rights_of(int abi) {
    std::uint64_t rights = (1ULL << 13) - 1;  // version 1: execute .. make_sym
    if (abi >= 2) rights |= 1ULL << 13;       // refer
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    return rights;
}

int landlock_version() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

class Ruleset {
public:
    explicit Ruleset(std::uint64_t handled) : handled_(handled) {
        landlock_ruleset_attr attr{};
        attr.handled_access_fs = handled;
        fd_ = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    }
    ~Ruleset() {
        if (fd_ >= 0) ::close(fd_);
    }
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;

    bool ok() const { return fd_ >= 0; }
    // rights beneath the file or folder at fd (file rights only on a file).
    bool allow(int fd, std::uint64_t rights) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) rights &= kReadFile | LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncate;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = rights & handled_;
        rule.parent_fd = fd;
        if (rule.allowed_access == 0) return true;  // nothing handled to allow
        return ::syscall(SYS_landlock_add_rule, fd_, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    }
    bool allow(const std::string& path, std::uint64_t rights) {
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT;  // nothing there to read
        const bool added = allow(fd, rights);
        ::close(fd);
        return added;
    }
    bool enforce() { return ::syscall(SYS_landlock_restrict_self, fd_, 0) == 0; }

private:
    std::uint64_t handled_;
    int fd_ = -1;
};

// Reads are left alone where they are not confined.
std::uint64_t handled_for(int abi) {
    std::uint64_t rights = rights_of(abi);
    if (kSanitized) rights &= ~(kReadFile | kReadDir);
    return rights;
}
#endif

}  // namespace

std::string SandboxState::summary() const {
    std::string s;
    if (landlock_abi > 0) s = "landlock " + std::to_string(landlock_abi);
    if (seccomp) s += s.empty() ? "seccomp" : ", seccomp";
    return s.empty() ? "none" : s;
}

SandboxState sandbox_run(const std::string& folder, bool make_folders, const std::vector<std::string>& reads) {
    SandboxState state;
    // Both parts need it from an unprivileged process; it also keeps any
    // program started later from gaining privileges.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    state.seccomp = refuse_exec_sockets_ptrace(state);
#if MRV_HAVE_LANDLOCK
    const int abi = landlock_version();
    if (abi <= 0) {
        add_problem(state, "landlock: not offered by this kernel");
        return state;
    }
    Ruleset rules(handled_for(abi));
    bool ok = rules.ok() && (folder.empty() || rules.allow(folder, kSaves | (make_folders ? kFolders : 0)));
    for (const std::string& path : reads) ok = ok && rules.allow(path, kReadFile | kReadDir);
    if (!ok || !rules.enforce()) {
        add_problem(state, std::string("landlock: ") + std::strerror(errno));
        return state;
    }
    state.landlock_abi = abi;
    state.reads_confined = !kSanitized;
#else
    (void)folder;
    (void)make_folders;
    (void)reads;
    add_problem(state, "landlock: built without it");
#endif
    return state;
}

bool confine_to_run_folder(int dirfd) {
#if MRV_HAVE_LANDLOCK
    const int abi = landlock_version();
    if (abi <= 0) return false;
    // Removing a folder is left to the first step, beneath the spool: a run
    // may take its own empty folder away again.
    Ruleset rules(handled_for(abi) & ~std::uint64_t{LANDLOCK_ACCESS_FS_REMOVE_DIR});
    return rules.ok() && rules.allow(dirfd, kSaves) && rules.enforce();
#else
    (void)dirfd;
    return false;
#endif
}

}  // namespace cli
