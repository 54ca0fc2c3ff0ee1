// The host's one sleep: until the terminal's input or the signal pipe has
// something, or a timeout to the nanosecond passes. Both descriptors sit in
// an epoll set made once, so that a wait costs the kernel no look at each of
// them, as poll() takes at every call (a fade waits once a step). Where the
// kernel lacks epoll_pwait2 or a confinement refuses it, ppoll() does the
// same.
#pragma once

#include <ctime>

namespace term {

class InputWait {
public:
    InputWait(int input_fd, int signal_fd);
    ~InputWait();
    InputWait(const InputWait&) = delete;
    InputWait& operator=(const InputWait&) = delete;

    // Waits until either descriptor is ready or timeout passes (null: no
    // limit). As ppoll(): how many are ready, 0 once the timeout passed, -1
    // with errno set; input tells whether the terminal's input is one of
    // them (data, an end or an error to read).
    int wait(const timespec* timeout, bool& input);

private:
    int input_fd_, signal_fd_;
    int epoll_fd_ = -1;  // -1: ppoll()
};

}  // namespace term
