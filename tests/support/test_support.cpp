/*
 * Builds the surroundings tests run in: emulated machines fed from a key string, pipes, temporary
 * folders, a redirect for saves, forked checks, shell commands and loopback ports. The fixture
 * classes take their resource in the constructor and give it back in the destructor. In SaveDir
 * the TempDir base is built first and destroyed last, so the folder exists for as long as
 * SavesInto holds it open. run_program quotes its paths and arguments with shell_quoted, sends the
 * output to files and picks it up again with read_file.
 */
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/flow.h"
#include "cli/run.h"

namespace testing_support {

pc::vga::FontBlock numbered_font() {
    // A glyph takes 32 bytes, of which the first 16 are filled: code 65 sets bytes 2080 to 2095 to
    // 65 and leaves 2096 to 2111 zero.
    pc::vga::FontBlock font{};
    for (int code = 0; code < 256; ++code)
        for (int row = 0; row < 16; ++row) font[code * 32 + row] = static_cast<std::uint8_t>(code);
    return font;
}

std::string ScriptRun::row(int y) const {
    std::string text;
    for (int x = 1; x <= 80; ++x) text += static_cast<char>(ch(x, y));
    return text;
}

ScriptRun run_keys(const std::string& keys, pc::vga::AdapterKind kind, std::uint8_t mode,
                   const pc::vga::FontBlock& rom_font) {
    ScriptRun run;
    // Copied by iterators, so the zero byte that begins an extended key is kept. The host lives on
    // the heap because the machine is given a reference to it, and returning run must not move it.
    run.host = std::make_unique<pc::ScriptHost>(std::vector<std::uint8_t>(keys.begin(), keys.end()));
    run.machine = std::make_unique<pc::Machine>(kind, mode, rom_font, *run.host);
    run.exit = cli::run_program(*run.machine);
    return run;
}

Pipe::Pipe() { EXPECT_EQ(::pipe(fds_), 0); }

Pipe::~Pipe() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void Pipe::close_out() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // Marks the end as closed, so that neither a second call nor the destructor closes a number
    // the process may have reused.
    fds_[1] = -1;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mrvtest.XXXXXX").string();
    // mkdtemp writes the real name over the X's in pattern itself.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // The loop adds the owner's permissions to a folder before the iterator's next step descends
    // into it.
    std::error_code ignored;
    // Tests may leave folders without write permission behind.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

SavesInto::SavesInto(const std::string& folder) : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (folder_ < 0) std::abort();
    // Starts from a copy of the current settings, so only the save folder changes.
    mrv::RunSettings settings = mrv::run_settings();
    settings.save_folder = [fd = folder_](int& into) {
        into = fd;
        return 0;
    };
    scope_ = std::make_unique<mrv::RunScope>(std::move(settings));
}

SavesInto::~SavesInto() {
    // The scope ends before the descriptor is closed, since its settings hand that number out.
    scope_.reset();
    ::close(folder_);
}

UserIds child_user_ids() {
    UserIds ids{::geteuid(), ::getegid()};
    if (ids.uid != 0) return ids;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        ids = {nobody->pw_uid, nobody->pw_gid};
        // Without a group nogroup, nobody's primary group stands. Without a user nobody the ids
        // stay root's, which run_in_child takes as its sign to skip.
        if (const group* nogroup = ::getgrnam("nogroup")) ids.gid = nogroup->gr_gid;
    }
    return ids;
}

void run_in_child(const std::function<void()>& check, ChildUser user) {
    const bool drop = user == ChildUser::nobody && ::geteuid() == 0;
    const UserIds ids = child_user_ids();
    if (drop && ids.uid == 0) GTEST_SKIP() << "no user nobody to run as";
    // Output still buffered here would be copied into the child and written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        // Groups go first: once the user id is no longer root's, the process may not change them.
        if (drop && (::setgroups(0, nullptr) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
                     ::setresuid(ids.uid, ids.uid, ids.uid) != 0)) {
            std::perror("cannot become nobody");
            ::_exit(2);
        }
        check();
        // _exit runs no destructors or exit handlers of the parent's copied state, and flushes
        // nothing either.
        std::fflush(nullptr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the child was killed by signal " << WTERMSIG(status)
                      << (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the check failed in the child" << (drop ? ", as nobody" : "");
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file gives an empty string, not nullopt.
    out << in.rdbuf();
    return out.str();
}

std::string shell_quoted(const std::string& arg) {
    std::string q = "'";
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool have(const std::string& program) {
    return std::system(("command -v " + shell_quoted(program) + " >/dev/null 2>&1").c_str()) == 0;
}

int stretch(int loads) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // Rounds up: 9 loads on 4 cores give 12 / 4 = 3, and 4 loads give 1.
    return std::max(1, (loads + cores - 1) / std::max(1, cores));
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[8192];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::string built_program(const std::string& name) {
    return (std::filesystem::path(MRVGEN_PATH).parent_path() / name).string();
}

ProgramRun run_program(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
                       const std::string& env) {
    // env stays unquoted so that sh reads it as assignments.
    std::string command = "cd " + shell_quoted(folder) + " && " + env + " " + shell_quoted(program);
    for (const auto& a : args) command += " " + shell_quoted(a);
    command += " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(folder + "/stdout.txt").value_or(""),
            read_file(folder + "/stderr.txt").value_or("")};
}

int process_in(int pid, const std::string& folder) {
    if (pid <= 0) return 0;
    std::error_code ec;
    const auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec) return 0;
    // The link holds a resolved path, so folder is resolved before comparing.
    return cwd == std::filesystem::weakly_canonical(folder, ec) ? pid : 0;
}

int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the kernel choose one; getsockname then reads it back into
    // addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool loopback_port_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return open;
}

}  // namespace testing_support
