#include "cli/run_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "terminal/device/session.h"

namespace cli {
namespace {

// auth (4) * 8 + info (6), as sshd's own lines.
constexpr int kPriority = 4 * 8 + 6;

bool address_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '%';
}

}  // namespace

RunLog::RunLog(const std::string& socket_path) : caller_(caller_of(std::getenv("SSH_CONNECTION"))) {
    // The time zone is read now: the sandbox may not let it be read later.
    ::tzset();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RunLog::~RunLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::string RunLog::caller_of(const char* ssh_connection) {
    if (!ssh_connection) return "unknown";
    std::istringstream fields(ssh_connection);
    std::string address, port;
    fields >> address >> port;
    bool sound = !address.empty() && address.size() <= 64 && !port.empty() && port.size() <= 5 &&
                 port.find_first_not_of("0123456789") == std::string::npos;
    for (char c : address) sound = sound && address_char(c);
    return sound ? address + " port " + port : "unknown";
}

std::string RunLog::line(const std::string& ending) const {
    return "run from " + caller_ + ", folder " + folder_ + ", sandbox " + sandbox_ + ": " + ending;
}

void RunLog::ended(int status, const std::string& why) {
    std::string how;
    if (!why.empty()) {
        how = "ended " + why;
    } else if (status == 0) {
        how = "quit";
    } else if (status > 128 && status < 128 + NSIG) {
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
    sent_ = true;
    const std::string text = line(ending);
    if (fd_ >= 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        const std::string message = "<" + std::to_string(kPriority) + ">" + stamp + " mrvgen[" +
                                    std::to_string(::getpid()) + "]: " + text;
        if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) return;
    }
    const std::string line = "mrvgen: " + text + "\n";
    term::write_at_once(STDERR_FILENO, line.data(), line.size());
}

}  // namespace cli
