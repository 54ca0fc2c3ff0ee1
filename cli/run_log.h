// One line for the sysop per run served to a caller (over SSH or as a door):
// who called (the address and port sshd names in SSH_CONNECTION), the run's
// folder, what sandbox it ran in, and how it ended; for a board's caller
// the node, user number and alias its drop file gives. Never anything the
// applicant typed. The line goes to the system log (/dev/log, facility
// auth, next to sshd's own lines), or to a file of the sysop's (--log), or
// where neither is there to standard error, but only where that is not the
// caller's screen: a terminal, or the stream of standard input or output.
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

    // Appends the line to the file at path instead (opened now, made mode
    // 0640 if it is not there); false with "PATH: reason" in error.
    bool to_file(const std::string& path, std::string& error);

    void set_caller(const std::string& caller) { caller_ = caller; }
    // What the board tells of its caller, each part escaped.
    void set_board_caller(int node, const std::string& user_id, const std::string& alias);
    void set_folder(const std::string& folder) { folder_ = folder; }
    void set_sandbox(const std::string& summary) { sandbox_ = summary; }

    // Sends the line, once: the run ended with status (128 + a signal for
    // an end by signal); why, if given, says what ended it ("after 10
    // minutes without a key").
    void ended(int status, const std::string& why = "");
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
    int file_fd_ = -1;
    bool sent_ = false;
    std::string caller_;
    std::string board_caller_;  // ", node 1, user 7, alias 'x'", or empty
    std::string folder_ = "none";
    std::string sandbox_ = "none";
};

}  // namespace cli
