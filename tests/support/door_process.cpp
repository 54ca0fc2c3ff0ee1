/*
 * Runs a child program under test and talks to it over a socket pair, two pipes or a
 * pseudo-terminal. The constructor forks the child with its standard streams on one end of the
 * link. The test writes to the other end, while the reading methods gather what comes back in one
 * growing buffer and note when the stream ends. Collecting the exit status or destroying the
 * object reaps the child.
 */
#include "tests/support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace testing_support {

DoorProcess::DoorProcess(const std::string& folder, const std::vector<std::string>& args, DoorLink link) {
    // The child's input and output ends, and the test's.
    int child_in = -1, child_out = -1;
    switch (link) {
    case DoorLink::socket: {
        int sockets[2];
        // Close-on-exec keeps the test's end out of the executed program, so closing it here
        // really ends the link. The copies dup2 makes on 0, 1 and 2 do not carry the flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) std::abort();
        fd_ = in_fd_ = sockets[0];
        child_in = child_out = sockets[1];
        break;
    }
    case DoorLink::pipes: {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
        in_fd_ = to_child[1];
        fd_ = from_child[0];
        child_in = to_child[0];
        child_out = from_child[1];
        break;
    }
    case DoorLink::pty: {
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        fd_ = in_fd_ = master;
        child_in = child_out = slave;
        break;
    }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("mrvgen"));
    // These pointers borrow from args, which outlives the execv call in the child.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ < 0) std::abort();
    if (child_ == 0) {
        if (link == DoorLink::pty) {
            ::setsid();
            ::ioctl(child_in, TIOCSCTTY, 0);
        }
        ::dup2(child_in, 0);
        ::dup2(child_out, 1);
        ::dup2(child_out, 2);
        ::unsetenv("TERM");
        ::unsetenv("COLORTERM");
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        // finish() would report 126 for a bad folder and 127 for a failed exec.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(MRVGEN_PATH, argv.data());
        ::_exit(127);
    }
    ::close(child_in);
    // Socket and pty use one descriptor for both directions, so it must be closed only once.
    if (child_out != child_in) ::close(child_out);
}

DoorProcess::~DoorProcess() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (in_fd_ >= 0 && in_fd_ != fd_) ::close(in_fd_);
    if (fd_ >= 0) ::close(fd_);
}

void DoorProcess::hang_up() {
    if (in_fd_ != fd_) ::close(in_fd_);
    ::close(fd_);
    in_fd_ = fd_ = -1;
    closed_ = true;
}

void DoorProcess::type(const std::string& bytes) const {
    std::size_t done = 0;
    // A write may take only part of the bytes, so continue from where it stopped; an error drops
    // the rest silently.
    while (done < bytes.size()) {
        const ssize_t n = ::write(in_fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool DoorProcess::read_for(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // Zero is end of stream; a pty master instead fails with EIO once the child's side is
        // closed.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    // True means the link is still open, even if the time ran out with nothing read.
    return !closed_;
}

bool DoorProcess::read_until(const std::string& text, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The search covers all output so far, so text that came earlier matches at once.
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
        if (!read_for(20)) break;
    return output_.find(text) != std::string::npos;
}

int DoorProcess::finish(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_ && std::chrono::steady_clock::now() < until) read_for(100);
    int status = 0;
    // After a hang-up nothing more is read: the door must end by itself.
    while (::waitpid(child_, &status, WNOHANG) == 0) {
        // Both loops share one deadline: with ms 1000 and output ending at 300, about 700 remain
        // for the exit.
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status, 0);
            child_ = -1;
            return -1;
        }
        ::usleep(2000);
    }
    // The pid is reaped and may be reused, so the destructor and signal() must not touch it.
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DoorProcess::signal(int sig) const {
    if (child_ > 0) ::kill(child_, sig);
}

}  // namespace testing_support
