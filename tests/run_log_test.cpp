// The line a caller's run leaves for the sysop: sent to a real datagram
// socket as the system log's would be, and the caller's address taken from
// SSH_CONNECTION only where it looks like one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>

#include "cli/run_log.h"
#include "tests/support/test_support.h"

namespace {

// A datagram socket bound at path, as syslogd's /dev/log.
class LogSocket {
public:
    // Keeps the result of bind for bound() because gtest's ASSERT macros cannot be used in a
    // constructor. The address starts zeroed and at most one byte less than sun_path is copied, so
    // the path always ends in a NUL.
    explicit LogSocket(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~LogSocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    // The next message, or "" when none is waiting.
    std::string next() const {
        char buffer[2048];
        // Without MSG_DONTWAIT an empty queue would block the test; with it recv returns -1 and
        // the caller gets "". A message longer than the buffer is cut to 2048 bytes.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(RunLog, OneLinePerRunGoesToTheSystemLog) {
    testing_support::TempDir dir;
    LogSocket syslog(dir.file("log"));
    ASSERT_TRUE(syslog.bound());
    ::setenv("SSH_CONNECTION", "203.0.113.9 51234 192.0.2.1 22", 1);
    {
        // The socket is bound and SSH_CONNECTION set before this is made, so the log finds both
        // whichever moment it looks at them.
        cli::RunLog log(dir.file("log"));
        log.set_folder("/var/spool/morvenda/20261223T153012Z-3f9c0a7e51d2b846");
        log.set_sandbox("landlock 7, seccomp");
        // A status of 128 plus a signal's number stands for an end by that signal: SIGHUP is 1, so
        // 129, and the line names it.
        log.ended(128 + SIGHUP);
        log.ended(0);  // once only
    }
    ::unsetenv("SSH_CONNECTION");
    // The datagram waits in the socket's queue, so it can still be read after the log is gone.
    const std::string message = syslog.next();
    // The syslog form: 38 is facility 4 times 8 plus severity 6, and the day of the month is
    // padded with a space. The whole message must match, and since "." takes no newline, a
    // trailing one would fail.
    const std::regex form(R"(<38>[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d mrvgen\[\d+\]: (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, form)) << message;
    EXPECT_EQ(m[1].str(),
              "run from 203.0.113.9 port 51234, folder /var/spool/morvenda/20261223T153012Z-3f9c0a7e51d2b846, "
              "sandbox landlock 7, seccomp: ended by SIGHUP (status 129)");
    // An empty queue here shows that the second ended() sent nothing.
    EXPECT_EQ(syslog.next(), "");
}

TEST(RunLog, TheEndsOfARun) {
    const std::string nowhere = "/nonexistent/log";
    // Never ended; it only builds the expected text through line(), with no folder or sandbox set,
    // just like the logs in the loop.
    const cli::RunLog log(nowhere);
    struct Case {
        int status;
        const char* why;
        // A reason given in why takes the place of the wording chosen from the status; with none,
        // 0 reads as "quit", 143 (128 + 15) as SIGTERM, and 1 as a plain "ended".
        const char* ending;
    } cases[] = {{0, "", "quit (status 0)"},
                 {143, "", "ended by SIGTERM (status 143)"},
                 {1, "", "ended (status 1)"},
                 {4, "after 10 minutes without a key", "ended after 10 minutes without a key (status 4)"}};
    for (const Case& c : cases) {
        // A new log for each case, since a log reports only its first end.
        cli::RunLog one(nowhere);
        testing::internal::CaptureStderr();
        one.ended(c.status, c.why);
        const std::string err = testing::internal::GetCapturedStderr();
        // No system log at that path: the line goes to standard error.
        EXPECT_EQ(err, "mrvgen: " + log.line(c.ending) + "\n") << c.status;
    }
    EXPECT_EQ(log.line("x"), "run from unknown, folder none, sandbox none: x");
}

// Anything not shaped like an address and a port gives "unknown" as a whole, never a part of the
// input. The newline case matters because a copied newline could start a second, forged line in
// the log.
TEST(RunLog, TheCallerIsTakenOnlyAsAnAddressAndPort) {
    struct Case {
        const char* ssh_connection;
        const char* caller;
    } cases[] = {
        {"203.0.113.9 51234 192.0.2.1 22", "203.0.113.9 port 51234"},
        {"2001:db8::7 40000 2001:db8::1 22", "2001:db8::7 port 40000"},
        {"fe80::1%eth0 40000 fe80::2%eth0 22", "fe80::1%eth0 port 40000"},
        {"", "unknown"},
        {"203.0.113.9", "unknown"},
        {"203.0.113.9 port", "unknown"},
        {"203.0.113.9 123456 a b", "unknown"},
        {"1.2.3.4\n<1>forged 22", "unknown"},
        {"1.2.3.4;rm 22", "unknown"},
        {"\x1b[2J 22", "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::RunLog::caller_of(c.ssh_connection), c.caller) << c.ssh_connection;
    // getenv returns a null pointer for a variable that is not set, so this is the case of a run
    // started without SSH.
    EXPECT_EQ(cli::RunLog::caller_of(nullptr), "unknown");
    // Digits alone pass as address characters in the rows above, so the length of 65 is what is
    // tried here.
    EXPECT_EQ(cli::RunLog::caller_of((std::string(65, '1') + " 22").c_str()), "unknown");
}

}  // namespace
