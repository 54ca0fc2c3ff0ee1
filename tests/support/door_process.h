// mrvgen run as a bulletin board runs a door: a child process with its
// standard streams on one end of a socket pair (a board's socket mode), on
// two pipes, or on a pseudo-terminal of the test's (a board's stdio mode),
// the test on the other end as the caller's terminal. Standard error goes
// where standard output goes, as under a board.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

enum class DoorLink { socket, pipes, pty };

class DoorProcess {
public:
    // Starts mrvgen in folder with args, TERM and COLORTERM unset (a board's
    // are no guide to its caller's terminal). The pty is 80 x 25, the door's
    // controlling terminal.
    explicit DoorProcess(const std::string& folder,
                         const std::vector<std::string>& args = {"--charset", "cp437", "--colors", "16"},
                         DoorLink link = DoorLink::socket);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    void type(const std::string& bytes) const;
    // Reads what arrives within ms; false once the door has closed its end.
    bool read_for(int ms);
    // Reads until output() holds text, or ms pass; true when it does.
    bool read_until(const std::string& text, int ms);
    // Reads to the end, up to ms (then kills it); the exit status, or -1
    // when it did not exit by itself.
    int finish(int ms);
    void signal(int sig) const;
    // The caller hangs up: the test's end of the link is closed.
    void hang_up();
    pid_t pid() const { return child_; }

    // Everything the door has written so far.
    const std::string& output() const { return output_; }

private:
    pid_t child_ = -1;
    int fd_ = -1;      // what the test reads
    int in_fd_ = -1;   // what the test writes: fd_ but for pipes
    bool closed_ = false;
    std::string output_;
};

}  // namespace testing_support
