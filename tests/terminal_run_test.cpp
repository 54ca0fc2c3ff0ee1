// mrvgen in a terminal as a user starts it: the refusal without one, and
// door mode, where a byte stream stands in for the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "terminal/device/session.h"
#include "terminal/talk/dialect.h"
#include "tests/support/door_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

struct Result {
    int status;
    std::string err;
};

// mrvgen run by sh in dir with args and redirections, standard error to a file.
Result shell(const TempDir& dir, const std::string& redirections, const std::string& args) {
    const std::string command = "cd " + testing_support::shell_quoted(dir.path()) + " && " + MRVGEN_PATH + " " +
                                args + " " + redirections + " 2>err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing_support::read_file(dir.file("err.txt")).value_or("")};
}

TEST(TerminalRun, WithoutATerminalSaysWhatItNeeds) {
    TempDir dir;
    std::ofstream(dir.file("file")) << "\r";
    const Result plain = shell(dir, "</dev/null >/dev/null", "");
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err, "mrvgen: standard input and output must be a terminal (or use --keys FILE)\n");
    EXPECT_EQ(shell(dir, "<file >out.txt", "").status, 2);  // a plain file is no terminal
    // Door mode takes a byte stream, but not a plain file or a device.
    EXPECT_EQ(shell(dir, "<file >/dev/null", "--charset cp437").status, 2);
    EXPECT_EQ(shell(dir, "</dev/null >/dev/null", "--charset cp437").status, 2);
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
    testing_support::DoorProcess door(dir.path());
    // Ctrl-C (nothing), Up to the last item, Enter, then any key on the
    // closing screen.
    door.type("\x03\x1b[A\r ");
    EXPECT_EQ(door.finish(30000), 0);
    const std::string& out = door.output();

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

// A terminal that stopped reading: the program's output stream, a pty or a
// socket nobody reads, held open so the program blocks on it.
enum class Stream { pty, socket, nonblocking_socket };

struct StallCase {
    const char* name;
    Stream stream;
    int signal;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

// The system call the process is in, from /proc; -1 when it cannot be read.
long syscall_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
    return number;
}

// What the other end of fd can still read, until nothing comes for a while.
std::string read_all(int fd, int quiet_ms = 200) {
    std::string out;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, quiet_ms) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The program's output stream for a case, and the test's end of it: a pty,
// its modes kept to compare, or a socket pair with a small send buffer.
struct StallStream {
    std::optional<testing_support::PtyPair> pty;
    int program_end = -1, reader = -1;
    termios modes_before{};
    ~StallStream() {
        if (pty) return;
        if (reader >= 0) ::close(reader);
        if (program_end >= 0) ::close(program_end);
    }
};

void open_stream(const StallCase& c, StallStream& s) {
    if (c.stream == Stream::pty) {
        s.pty.emplace();
        s.reader = s.pty->master();
        s.program_end = s.pty->slave();
        ASSERT_EQ(::tcgetattr(s.program_end, &s.modes_before), 0);
        return;
    }
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    s.reader = sockets[0];
    s.program_end = sockets[1];
    const int small = 4096;
    ::setsockopt(s.program_end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    if (c.stream == Stream::nonblocking_socket)
        ::fcntl(s.program_end, F_SETFL, ::fcntl(s.program_end, F_GETFL) | O_NONBLOCK);
}

// mrvgen in dir with the stream as its standard input and output: on a pty
// as a user starts it, on a socket as a door.
pid_t start_mrvgen(const StallCase& c, const StallStream& s, const TempDir& dir) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::dup2(s.program_end, 0);
    ::dup2(s.program_end, 1);
    ::close(s.reader);
    ::close(s.program_end);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    if (c.stream == Stream::pty)
        ::execl(MRVGEN_PATH, "mrvgen", static_cast<char*>(nullptr));
    else
        ::execl(MRVGEN_PATH, "mrvgen", "--charset", "cp437", "--colors", "24bit", static_cast<char*>(nullptr));
    ::_exit(127);
}

// Until the program is stuck on its output: in a write to the pty, or
// with its socket's send queue full.
void wait_until_stuck(const StallCase& c, const StallStream& s, pid_t child) {
    int sndbuf = 0;
    socklen_t length = sizeof sndbuf;
    if (c.stream != Stream::pty) ::getsockopt(s.program_end, SOL_SOCKET, SO_SNDBUF, &sndbuf, &length);
    bool can_tell = true;
    auto stuck = [&] {
        if (c.stream == Stream::pty) {
            const long number = syscall_of(child);
            can_tell = number >= 0;
            return number == SYS_write;
        }
        int queued = 0;
        return ::ioctl(s.program_end, SIOCOUTQ, &queued) == 0 && queued >= sndbuf;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int stuck_for = 0;
    while (stuck_for < 5 && can_tell && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stuck_for = stuck() ? stuck_for + 1 : 0;
    }
    if (!can_tell) {
        // No /proc to look at: the fades fill the pty well within this.
        std::printf("cannot see the program's system call; waiting 4 s for the stall\n");
        std::this_thread::sleep_for(std::chrono::seconds(4));
    } else {
        EXPECT_EQ(stuck_for, 5) << "the output never stalled";
    }
}

// The program ends with 128 + the signal within 10 s; on a pty, with the
// modes back and the screen given back.
void expect_ended_by(const StallCase& c, const StallStream& s, pid_t child) {
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = ::waitpid(child, &status, WNOHANG);
    }
    if (ended == 0) {
        ADD_FAILURE() << "still running 10 s after the signal, blocked on its output";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    if (c.stream != Stream::pty) return;
    // The modes are back even though the terminal took no more output.
    termios after{};
    ASSERT_EQ(::tcgetattr(s.program_end, &after), 0);
    EXPECT_EQ(after.c_lflag, s.modes_before.c_lflag);
    EXPECT_EQ(after.c_iflag, s.modes_before.c_iflag);
    EXPECT_EQ(after.c_oflag, s.modes_before.c_oflag);
    // What was queued for the terminal made way for the leave sequence:
    // once the terminal reads again, the screen is given back whole, after
    // whatever cut-off sequence it had.
    // The leave sequence: its CAN, what the terminal is given back (here
    // the default background's reset), then the modes.
    const std::string out = read_all(s.reader);
    const std::string modes = term::Session::leave_sequence() + 1;
    const std::size_t can = out.rfind('\x18');
    EXPECT_TRUE(can != std::string::npos && out.size() >= modes.size() &&
                out.compare(out.size() - modes.size(), modes.size(), modes) == 0 &&
                out.compare(can + 1, 7, "\x1b]111\x1b\\") == 0)
        << "the output ends with " << testing::PrintToString(out.substr(out.size() - std::min<std::size_t>(out.size(), 80)));
}

class StalledTerminal : public testing::TestWithParam<StallCase> {};

TEST_P(StalledTerminal, ASignalStillEndsTheProgram) {
    const StallCase& c = GetParam();
    TempDir dir;
    StallStream stream;
    ASSERT_NO_FATAL_FAILURE(open_stream(c, stream));
    const pid_t child = start_mrvgen(c, stream, dir);
    ASSERT_GE(child, 0);
    wait_until_stuck(c, stream, child);
    ASSERT_EQ(::kill(child, c.signal), 0);
    expect_ended_by(c, stream, child);
}

INSTANTIATE_TEST_SUITE_P(
    Program, StalledTerminal,
    testing::Values(StallCase{"pty_sigterm", Stream::pty, SIGTERM},
                    StallCase{"pty_sigint", Stream::pty, SIGINT},
                    StallCase{"socket_sigterm", Stream::socket, SIGTERM},
                    StallCase{"socket_sighup", Stream::socket, SIGHUP},
                    StallCase{"nonblocking_socket_sigterm", Stream::nonblocking_socket, SIGTERM}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// mrvgen in dir on a pty of its own of the given size, with env set: keys
// are typed once its screen has settled (after answer, typed first, where
// a question comes before the screen); the whole output, and what
// inspect(pid) saw while it ran.
struct PtyRun {
    int status = -1;
    std::string out;
};

PtyRun run_on_pty(const TempDir& dir, int columns, int rows, const std::vector<std::string>& args,
                  const std::string& keys, const std::vector<std::string>& env = {},
                  const std::function<void(pid_t)>& inspect = nullptr, const std::string& answer = "") {
    testing_support::PtyLaunch launch{.args = args,
                                      .name = "mrvgen",
                                      .env = {"TERM=xterm-256color", "COLORTERM"},
                                      .folder = dir.path(),
                                      .columns = columns,
                                      .rows = rows};
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    testing_support::PtyProgram program(launch);
    if (!program.started()) return {};
    program.read_until_quiet(2500);
    if (!answer.empty()) {
        program.type(answer);
        program.read_until_quiet(2500);
    }
    if (inspect) inspect(program.pid());
    program.type(keys);
    program.read_until_quiet(1500);
    const int status = program.finish();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, program.output()};
}

// What the program wrote after it gave the terminal back.
std::string after_leave(const std::string& out) {
    // After its CAN the leave sequence gives the terminal's colours back
    // (as it told them) before the modes: the modes end it.
    const std::string leave = term::Session::leave_sequence() + 1;
    const std::size_t at = out.rfind(leave);
    return at == std::string::npos ? "(never left)" : out.substr(at + leave.size());
}

// The Up, Enter and any key that quit from the menu.
const std::string kQuit = "\x1b[A\r ";

// TERM dumb: the terminal is asked nothing, neither by the full screen
// (the questions of its start) nor by the question that offers the plain
// front, which is asked instead and is answered here with the full screen.
TEST(TerminalRun, ATerminalThatAnswersNothingIsAskedNothing) {
    TempDir dir;
    const PtyRun run = run_on_pty(dir, 80, 25, {}, kQuit, {"TERM=dumb"}, nullptr, "x");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("press p for plain text"), std::string::npos) << run.out.substr(0, 400);
    EXPECT_NE(run.out.find("t to dos!"), std::string::npos) << "the menu never showed";
    // Cursor position and device attribute reports, DECRQSS, OSC colour
    // questions: what a terminal would answer, or show.
    for (const char* question : {"\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[<0c", "\x1bP$q", ";?"})
        EXPECT_EQ(run.out.find(question), std::string::npos) << testing::PrintToString(std::string(question));
}

// A terminal that claims a window no screen has: the program draws as on
// the largest it believes, sending no more than for 80 x 25, and says so on
// standard error once it has given the screen back.
TEST(TerminalRun, AWindowLargerThanAnyScreenIsTakenAsTheBoundAndSaidSo) {
    TempDir dir;
    const PtyRun run = run_on_pty(dir, 40000, 40000, {}, kQuit);
    EXPECT_EQ(run.status, 0);
    // The screen centred on 2000 x 1000: the title's first row is on row 488.
    EXPECT_NE(run.out.find("\x1b[488;961H"), std::string::npos);
    EXPECT_LT(run.out.size(), 256u * 1024) << "the margins were written cell by cell";
    EXPECT_EQ(after_leave(run.out),
              "mrvgen: the terminal said it was 40000 x 40000 characters, larger than any screen; "
              "it was taken as 2000 x 1000\r\n");
}

// A caller's run: sandboxed while it runs (seccomp's filter in force, no
// new privileges), and one line for the sysop at its end, in the file
// --log names (or the system log), never on the terminal given back.
TEST(TerminalRun, ASpoolRunIsSandboxedAndLeavesOneLineForTheSysop) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    std::string status;
    const std::vector<std::string> env = {"SSH_CONNECTION=203.0.113.9 51234 192.0.2.1 22"};
    const PtyRun run = run_on_pty(dir, 80, 25, {"--spool", "spool", "--log", "runs.log"}, kQuit, env,
                                  [&](pid_t pid) { status = testing_support::read_file("/proc/" + std::to_string(pid) + "/status").value_or(""); });
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
#if MRV_HAVE_SECCOMP
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
#endif
    EXPECT_EQ(after_leave(run.out), "");
    const std::regex form("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z mrvgen\\[[0-9]+\\]: run from 203\\.0\\.113\\.9 port 51234, "
                          "folder none, sandbox [a-z0-9 ,]+: quit \\(status 0\\)\n");
    const std::string logged = testing_support::read_file(dir.file("runs.log")).value_or("");
    EXPECT_TRUE(std::regex_match(logged, form)) << logged;
    // Without --log and without a system log the line has nowhere to go
    // but a terminal's screen, and is not written there.
    const PtyRun plain = run_on_pty(dir, 80, 25, {"--spool", "spool"}, kQuit, env);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(after_leave(plain.out), "");
}

}  // namespace
