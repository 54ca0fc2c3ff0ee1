// mrvgen run as a bulletin board runs a door: a child process with both
// standard streams on one end of a socket pair, the test on the other end as
// the caller's terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class DoorProcess {
public:
    // Starts mrvgen in folder with args, TERM and COLORTERM unset (a board's
    // are no guide to its caller's terminal).
    explicit DoorProcess(const std::string& folder,
                         const std::vector<std::string>& args = {"--charset", "cp437", "--colors", "16"});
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
    pid_t pid() const { return child_; }

    // Everything the door has written so far.
    const std::string& output() const { return output_; }

private:
    pid_t child_ = -1;
    int fd_ = -1;
    bool closed_ = false;
    std::string output_;
};

}  // namespace testing_support
