#include "tests/support/door_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace testing_support {

DoorProcess::DoorProcess(const std::string& folder, const std::vector<std::string>& args) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) std::abort();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("mrvgen"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ < 0) std::abort();
    if (child_ == 0) {
        ::dup2(sockets[1], 0);
        ::dup2(sockets[1], 1);
        ::close(sockets[0]);
        ::close(sockets[1]);
        ::unsetenv("TERM");
        ::unsetenv("COLORTERM");
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(MRVGEN_PATH, argv.data());
        ::_exit(127);
    }
    ::close(sockets[1]);
    fd_ = sockets[0];
}

DoorProcess::~DoorProcess() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ::close(fd_);
}

void DoorProcess::type(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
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
        if (n <= 0) {
            closed_ = true;
            break;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    return !closed_;
}

bool DoorProcess::read_until(const std::string& text, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
        if (!read_for(20)) break;
    return output_.find(text) != std::string::npos;
}

int DoorProcess::finish(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_ && std::chrono::steady_clock::now() < until) read_for(100);
    if (!closed_) ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DoorProcess::signal(int sig) const {
    if (child_ > 0) ::kill(child_, sig);
}

}  // namespace testing_support
