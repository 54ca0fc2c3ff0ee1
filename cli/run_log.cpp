/*
 * Builds the one line that records a run and delivers it to the first place able to take it. The
 * constructor opens the system log socket early, and the setters then fill in the caller, folder
 * and sandbox parts. ended() and refused() both pass through send(), where a shared flag lets one
 * line out per object. An opened log file takes precedence over the socket, and standard error
 * comes last.
 */
#include "cli/run_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

#include "formats/display_name.h"
#include "terminal/device/session.h"

namespace cli {
namespace {

// auth (4) * 8 + info (6), as sshd's own lines.
constexpr int kPriority = 4 * 8 + 6;

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be. The
// '%' admits an IPv6 zone suffix.
bool address_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '%';
}

// Standard error shows on the caller's screen: it is a terminal, or the
// socket or pipe the caller's keys come in on or the screen goes out on.
bool stderr_is_callers() {
    // A standard error that cannot be examined counts as the caller's, so in doubt nothing is
    // written to it.
    struct stat err {};
    if (::isatty(STDERR_FILENO) || ::fstat(STDERR_FILENO, &err) != 0) return true;
    // Duplicated descriptors share device and inode numbers, so this also recognises a pipe or
    // socket passed as both output and error.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat other {};
        if (::fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino) return true;
    }
    return false;
}

}  // namespace

RunLog::RunLog(const std::string& socket_path) : caller_(caller_of(std::getenv("SSH_CONNECTION"))) {
    // The time zone is read now: the sandbox may not let it be read later.
    ::tzset();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, which the copy below includes. A longer one
    // leaves fd_ at -1, and send() moves on to standard error.
    if (socket_path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Connecting here lets send() pass no address, the only form of sendto the sandbox's filter
    // allows.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RunLog::~RunLog() {
    if (fd_ >= 0) ::close(fd_);
    if (file_fd_ >= 0) ::close(file_fd_);
}

bool RunLog::to_file(const std::string& path, std::string& error) {
    // Never waits on a FIFO, and takes only a regular file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0640);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = formats::display_name(path) + ": " + (fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0) ::close(fd);
        return false;
    }
    // The earlier file is closed only once the new one has passed, so a failed call leaves the
    // current log in use.
    if (file_fd_ >= 0) ::close(file_fd_);
    file_fd_ = fd;
    return true;
}

void RunLog::set_board_caller(int node, const std::string& user_id, const std::string& alias) {
    // Starting afresh makes a second call replace the first. A node of 0 or less and empty strings
    // add nothing.
    board_caller_.clear();
    if (node > 0) board_caller_ += ", node " + std::to_string(node);
    if (!user_id.empty()) board_caller_ += ", user " + formats::display_name(user_id);
    if (!alias.empty()) board_caller_ += ", alias '" + formats::display_name(alias) + "'";
}

std::string RunLog::caller_of(const char* ssh_connection) {
    if (!ssh_connection) return "unknown";
    std::istringstream fields(ssh_connection);
    std::string address, port;
    fields >> address >> port;
    // One bad field makes the whole result "unknown", so a half-valid value never reaches the log.
    bool sound = !address.empty() && address.size() <= 64 && !port.empty() && port.size() <= 5 &&
                 port.find_first_not_of("0123456789") == std::string::npos;
    for (char c : address) sound = sound && address_char(c);
    return sound ? address + " port " + port : "unknown";
}

// With nothing set and no SSH_CONNECTION, the ending "quit (status 0)" gives "run from unknown,
// folder none, sandbox none: quit (status 0)".
std::string RunLog::line(const std::string& ending) const {
    return "run from " + caller_ + board_caller_ + ", folder " + folder_ + ", sandbox " + sandbox_ + ": " + ending;
}

void RunLog::ended(int status, const std::string& why) {
    std::string how;
    // A given reason wins over whatever the status would say; the number is still appended below.
    if (!why.empty()) {
        how = "ended " + why;
    } else if (status == 0) {
        how = "quit";
    } else if (status > 128 && status < 128 + NSIG) {
        // Status 143 gives 143 - 128 = 15, hence "ended by SIGTERM". A signal without an
        // abbreviation yields null and is shown by number.
        const char* name = ::sigabbrev_np(status - 128);
        how = std::string("ended by SIG") + (name ? name : std::to_string(status - 128).c_str());
    } else {
        how = "ended";
    }
    send(how + " (status " + std::to_string(status) + ")");
}

void RunLog::refused(const std::string& why) { send("refused to start: " + why); }

void RunLog::send(const std::string& ending) {
    if (sent_) return;
    // Set before delivery is tried, so a line that fails to go out is not sent again by a later
    // call.
    sent_ = true;
    const std::string text = line(ending);
    if (file_fd_ >= 0) {
        // One write of the whole line: appends of runs at once never mix.
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        const std::string entry = std::string(stamp) + " mrvgen[" + std::to_string(::getpid()) + "]: " + text + "\n";
        [[maybe_unused]] const ssize_t n = ::write(file_fd_, entry.data(), entry.size());
        return;
    }
    if (fd_ >= 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        // The priority works out as 4 * 8 + 6, so the message starts with "<38>".
        const std::string message = "<" + std::to_string(kPriority) + ">" + stamp + " mrvgen[" +
                                    std::to_string(::getpid()) + "]: " + text;
        // MSG_NOSIGNAL keeps a vanished log from raising SIGPIPE. A failed or short send falls
        // through to standard error.
        if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) return;
    }
    if (stderr_is_callers()) return;
    const std::string line = "mrvgen: " + text + "\n";
    term::write_at_once(STDERR_FILENO, line.data(), line.size());
}

}  // namespace cli
