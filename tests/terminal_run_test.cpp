// mrvgen in a terminal as a user starts it: the refusal without one, and
// door mode, where a byte stream stands in for the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "terminal/dialect.h"
#include "tests/test_support.h"

namespace {

using testing_support::TempDir;

struct Result {
    int status;
    std::string err;
};

Result shell(const std::string& redirections, const std::string& args) {
    const std::string command = std::string(MRVGEN_PATH) + " " + args + " " + redirections + " 2>err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing_support::read_file("err.txt").value_or("")};
}

TEST(TerminalRun, WithoutATerminalSaysWhatItNeeds) {
    TempDir dir;
    std::ofstream("file") << "\r";
    const Result plain = shell("</dev/null >/dev/null", "");
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err, "mrvgen: standard input and output must be a terminal (or use --keys FILE)\n");
    EXPECT_EQ(shell("<file >out.txt", "").status, 2);  // a plain file is no terminal
    // Door mode takes a byte stream, but not a plain file or a device.
    EXPECT_EQ(shell("<file >/dev/null", "--charset cp437").status, 2);
    EXPECT_EQ(shell("</dev/null >/dev/null", "--charset cp437").status, 2);
}

// Bytes a terminal would take as controls, outside escape sequences: the
// screen's characters must never be among them.
std::string stray_controls(const std::string& out) {
    std::string found;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(out[i]);
        if (b == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
        } else if ((b < 0x20 && b != '\r' && b != '\b') || b == 0x7F) {
            found += std::to_string(b) + " ";
        }
    }
    return found;
}

TEST(TerminalRun, DoorModeRunsOverAPlainByteStream) {
    TempDir dir;
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(sockets[1], 0);
        ::dup2(sockets[1], 1);
        ::close(sockets[0]);
        ::close(sockets[1]);
        ::unsetenv("TERM");
        ::unsetenv("COLORTERM");
        ::execl(MRVGEN_PATH, "mrvgen", "--charset", "cp437", "--colors", "16", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sockets[1]);
    const int door = sockets[0];
    // Ctrl-C (nothing), Up to the last item, Enter, then any key on the
    // closing screen.
    const std::string keys = "\x03\x1b[A\r ";
    ASSERT_EQ(::write(door, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));

    std::string out;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd p{door, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char buffer[65536];
            const ssize_t n = ::read(door, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(door);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The one question a door asks first; leaving, nothing but what it set.
    const std::string enter = term::kDoorQuestion;
    const std::string leave = term::door_leave_sequence({});
    ASSERT_EQ(out.compare(0, enter.size(), enter), 0);
    ASSERT_GE(out.size(), enter.size() + leave.size());
    ASSERT_EQ(out.compare(out.size() - leave.size(), leave.size(), leave), 0);
    const std::string screens = out.substr(enter.size(), out.size() - enter.size() - leave.size());
    EXPECT_EQ(stray_controls(screens), "");
    EXPECT_EQ(screens.find("38;2;"), std::string::npos);
    EXPECT_EQ(screens.find("38;5;"), std::string::npos);
    EXPECT_NE(screens.find("continue"), std::string::npos);
}

}  // namespace
