/*
 * Gives tests a terminal to play in two ways: a pair whose far end the test holds while a session
 * in this process runs on the other, or a forked child with a pseudo-terminal of its own. The far
 * end is non-blocking either way, so a read takes what is there and waiting is left to poll. A
 * child's output gathers in one string, which the reading calls extend and search. finish() reaps
 * the child and collects the rest, after which the destructor no longer signals it.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

winsize window_size(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    return ws;
}

// Close-on-exec keeps later children from inheriting the far end; a copy left open in one of them
// would keep the terminal from hanging up.
void add_flags(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In the child on its terminal: the environment, standard error, the
// working folder, then the program. Never returns.
[[noreturn]] void exec_in_child(const PtyLaunch& launch, int errors_to) {
    for (const std::string& e : launch.env) {
        // Split at the first '=', so A=b=c sets A to "b=c", and "A=" sets it empty rather than
        // unsetting it.
        const std::size_t eq = e.find('=');
        if (eq == std::string::npos) ::unsetenv(e.c_str());
        else ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // The copy made by dup2 does not carry close-on-exec, so it outlives the exec while errors_to
    // itself is closed by it.
    if (errors_to >= 0) ::dup2(errors_to, STDERR_FILENO);
    // _exit, not exit: the forked child must not run the test process's exit handlers or flush its
    // copied stdio buffers.
    if (!launch.folder.empty() && ::chdir(launch.folder.c_str()) != 0) ::_exit(126);
    if (launch.before_exec) launch.before_exec();
    std::vector<char*> argv{const_cast<char*>(launch.name.empty() ? launch.program.c_str() : launch.name.c_str())};
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(launch.program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

// ---- a pair ---------------------------------------------------------------

PtyPair::PtyPair(int columns, int rows) {
    winsize ws = window_size(columns, rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    add_flags(master_);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
}

void PtyPair::type(const std::string& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string PtyPair::take() {
    std::string out;
    char buffer[65536];
    // Ends when the terminal's buffer is empty and read fails with EAGAIN.
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

void PtyPair::resize(int columns, int rows) const {
    winsize ws = window_size(columns, rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyPair::hang_up() {
    ::close(master_);
    // Keeps the destructor from closing the number again, which by then may belong to another
    // file.
    master_ = -1;
}

HostOnPty::HostOnPty(PtyPair& pty, const term::HostSettings& settings) : session(pty.slave(), pty.slave()) {
    std::string error;
    if (!session.take(error)) std::abort();
    host = std::make_unique<term::Host>(session, signals, settings);
}

// ---- a program on a terminal of its own ----------------------------------

pid_t start_on_pty(const PtyLaunch& launch, int& master, int errors_to) {
    winsize ws = window_size(launch.columns, launch.rows);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) exec_in_child(launch, errors_to);
    if (pid > 0) add_flags(master);
    return pid;
}

PtyProgram::PtyProgram(const PtyLaunch& launch, Errors errors) {
    int errors_to = -1;
    if (errors == Errors::apart) {
        int ends[2];
        // The child keeps just its dup2 copy of the writing end, so the pipe ends when that copy
        // closes.
        if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
        errors_ = ends[0];
        errors_to = ends[1];
    } else if (errors == Errors::left_alone) {
        // A duplicate, so that the close below does not shut this process's own standard error.
        errors_to = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    pid_ = start_on_pty(launch, master_, errors_to);
    // While this process held the writing end, the read in finish() would not reach the end of the
    // pipe.
    if (errors_to >= 0) ::close(errors_to);
}

PtyProgram::~PtyProgram() {
    // Once finish() has reaped the child, its pid may be given to another process and must not be
    // signalled.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (errors_ >= 0) ::close(errors_);
}

void PtyProgram::type(const std::string& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PtyProgram::signal(int sig) const { ::kill(pid_, sig); }

bool PtyProgram::read_some(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;  // EIO: the program's side is closed
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool PtyProgram::read_until(const std::string& text, int ms, std::size_t from) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    // The gathered output is searched, not the latest read, so text split over two reads is still
    // found.
    while (output_.find(text, from) == std::string::npos) {
        if (Clock::now() > until || !read_some(20)) return output_.find(text, from) != std::string::npos;
    }
    return true;
}

void PtyProgram::read_for(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until && read_some(20)) {
    }
}

void PtyProgram::read_until_quiet(int quiet_ms) {
    for (;;) {
        const std::size_t before = output_.size();
        if (!read_some(quiet_ms) || output_.size() == before) return;
    }
}

int PtyProgram::finish(int ms) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    bool open = true;
    // Reads while it waits: a child that fills the terminal's buffer would block in write and not
    // end.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            ADD_FAILURE() << "the program still ran after " << ms << " ms";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        // After the hang-up poll returns at once, so the loop sleeps instead of spinning.
        if (open) open = read_some(20);
        else ::usleep(10000);
    }
    ended_ = true;
    // What it wrote before it ended is all in the terminal by now.
    for (pollfd p{master_, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && read_some(0);) {
    }
    if (errors_ >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(errors_, buffer, sizeof buffer)) > 0;)
            errors_text_.append(buffer, static_cast<std::size_t>(n));
    }
    return status;
}

}  // namespace testing_support
