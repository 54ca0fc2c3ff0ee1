#include "terminal/device/input_wait.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace term {

InputWait::InputWait(int input_fd, int signal_fd) : input_fd_(input_fd), signal_fd_(signal_fd) {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return;
    for (const int fd : {input_fd, signal_fd}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        // A descriptor epoll cannot watch (a plain file): poll() instead.
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(epoll_fd_);
            epoll_fd_ = -1;
            return;
        }
    }
}

InputWait::~InputWait() {
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

int InputWait::wait(const timespec* timeout, bool& input) {
    input = false;
    if (epoll_fd_ >= 0) {
        epoll_event events[2];
        const int ready = ::epoll_pwait2(epoll_fd_, events, 2, timeout, nullptr);
        // ENOSYS: a kernel before 5.11; EPERM: a system call filter that
        // does not know it. Neither changes: poll() from now on.
        if (ready >= 0 || (errno != ENOSYS && errno != EPERM)) {
            for (int i = 0; i < ready; ++i)
                if (events[i].data.fd == input_fd_) input = true;
            return ready;
        }
        ::close(epoll_fd_);
        epoll_fd_ = -1;
    }
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, timeout, nullptr);
    input = ready > 0 && fds[0].revents != 0;
    return ready;
}

}  // namespace term
