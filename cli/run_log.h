// One line for the sysop per run served to a caller (over SSH or as a door):
// who called (the address and port sshd names in SSH_CONNECTION), the run's
// folder, what sandbox it ran in, and how it ended. Never anything the
// applicant typed. The line goes to the system log (/dev/log, facility
// auth, next to sshd's own lines), or to standard error where there is
// none.
#pragma once

#include <string>

namespace cli {

class RunLog {
public:
    // Connects to the system log now, while the process may still open
    // sockets; socket_path is for tests.
    explicit RunLog(const std::string& socket_path = "/dev/log");
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    void set_folder(const std::string& folder) { folder_ = folder; }
    void set_sandbox(const std::string& summary) { sandbox_ = summary; }

    // Sends the line, once: the run ended with status (128 + a signal for
    // an end by signal).
    void ended(int status);
    // Sends the line, once: the run did not start, for the reason given.
    void refused(const std::string& why);

    // The caller's address and port from SSH_CONNECTION's value, or
    // "unknown": only the characters an address or port can hold.
    static std::string caller_of(const char* ssh_connection);
    // The line, without the syslog header.
    std::string line(const std::string& ending) const;

private:
    void send(const std::string& ending);

    int fd_ = -1;
    bool sent_ = false;
    std::string caller_;
    std::string folder_ = "none";
    std::string sandbox_ = "none";
};

}  // namespace cli
