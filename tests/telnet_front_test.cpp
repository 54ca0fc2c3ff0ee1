// mrvgen --telnet as inetd or systemd starts it: the connection on standard
// input and output. A scripted client answers the negotiation as telnet
// clients do (its type, its window size), strips the server's commands and
// shows the rest on an emulated screen; the `telnet` client itself runs in
// tmux against the shipped socket unit's command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/telnet_link.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/vterm_library.h"

namespace {

using testing_support::TempDir;

constexpr char IAC = '\xff', SB = '\xfa', SE = '\xf0', WILL = '\xfb', DO = '\xfd';
constexpr char TTYPE = 24, NAWS = 31;

std::string naws(int columns, int rows) {
    std::string sb = {IAC, SB, NAWS};
    for (int v : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
        sb += static_cast<char>(v);
        if (static_cast<char>(v) == IAC) sb += IAC;  // doubled inside a subnegotiation too
    }
    return sb + std::string{IAC, SE};
}

// A listening socket on a free loopback port.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            std::abort();
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    return fd;
}

// One call: mrvgen --telnet on the accepted connection, as inetd runs it
// (standard error to a file, as systemd's to the journal), and a scripted
// client on the other end.
class TelnetCall {
public:
    TelnetCall(const std::string& folder, const std::string& terminal, int columns, int rows,
               const std::vector<std::string>& args = {})
        : type_(terminal) {
        Listener listener;
        client_ = connect_to(listener.port);
        const int server = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(server, 0);
            ::dup2(server, 1);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(err, 2);
            std::vector<std::string> all = {"mrvgen", "--telnet", "--spool", "spool", "--log", "runs.log"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::unsetenv("TERM");
            ::execv(MRVGEN_PATH, argv.data());
            ::_exit(127);
        }
        ::close(server);
        // What a client offers at once: its type and size, 8-bit bytes.
        std::string hello = {IAC, WILL, TTYPE, IAC, WILL, NAWS};
        if (columns > 0) hello += naws(columns, rows);
        hello += std::string{IAC, WILL, 0, IAC, DO, 0, IAC, DO, 3, IAC, DO, 1};
        type(hello);
    }
    ~TelnetCall() {
        if (client_ >= 0) ::close(client_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void type(const std::string& bytes) const {
        if (client_ >= 0 && ::write(client_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            ADD_FAILURE() << "typing";
    }
    // Reads for up to ms; false once the server closed the connection.
    bool read_for(int ms) {
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buffer[65536];
        const ssize_t n = ::read(client_, buffer, sizeof buffer);
        if (n <= 0) return false;
        take(std::string(buffer, static_cast<std::size_t>(n)));
        return true;
    }
    bool read_until(const std::string& text, int seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (data_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            if (!read_for(50)) break;
        return data_.find(text) != std::string::npos;
    }
    // Reads to the end; the exit status, -1 if it did not end by itself.
    int finish(int seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (client_ >= 0 && std::chrono::steady_clock::now() < until && read_for(50)) {
        }
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) return -1;
            ::usleep(2000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void hang_up() {
        ::close(client_);
        client_ = -1;
    }
    pid_t pid() const { return pid_; }
    // What the server sent, its commands stripped.
    const std::string& data() const { return data_; }
    std::size_t raw_size() const { return raw_size_; }

private:
    // Strips commands, answering SB TTYPE SEND with the type.
    void take(const std::string& bytes) {
        raw_size_ += bytes.size();
        pending_ += bytes;
        std::size_t i = 0;
        while (i < pending_.size()) {
            if (pending_[i] != IAC) {
                data_ += pending_[i++];
                continue;
            }
            if (i + 1 >= pending_.size()) break;
            const char command = pending_[i + 1];
            if (command == IAC) {
                data_ += IAC;
                i += 2;
            } else if (command == SB) {
                const std::size_t end = pending_.find(std::string{IAC, SE}, i);
                if (end == std::string::npos) break;
                if (pending_.compare(i, 5, std::string{IAC, SB, TTYPE, 1, IAC}) == 0)
                    type(std::string{IAC, SB, TTYPE, 0} + type_ + std::string{IAC, SE});
                i = end + 2;
            } else if (command >= WILL || command == '\xfc' || command == '\xfe') {
                if (i + 2 >= pending_.size()) break;
                i += 3;
            } else {
                i += 2;
            }
        }
        pending_.erase(0, i);
    }

    std::string type_;
    int client_ = -1;
    pid_t pid_ = -1;
    std::string pending_, data_;
    std::size_t raw_size_ = 0;
};

// The musician form from the menu, Enter as `enter`: a line field, the
// phone's keys, yes/no questions, and the quit.
std::string musician_form(const std::string& enter, const std::string& down, const std::string& up) {
    return down + down + down + enter + "handle" + enter + "real name" + enter + "city" + enter + "5551234567" +
           "me@example.org" + enter + "yyyy" + "hi" + enter + "first" + enter + enter + enter + up + enter + " ";
}

std::vector<std::filesystem::path> folders(const std::string& spool) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) out.push_back(entry.path());
    return out;
}

// ---- the protocol, on its own -------------------------------------------------

// IAC doubled out, stripped in; the size with an escaped 255; the type cut
// to its bound and to the characters a name holds; a subnegotiation that
// never ends ends the call once libtelnet's buffer is full.
TEST(TelnetLink, CommandsAreStrippedAndBounded) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    cli::TelnetLink link(pair[0], pair[0]);
    link.send("a\xff" "b", 3);
    ASSERT_TRUE(link.flush());
    char buffer[64];
    ASSERT_EQ(::read(pair[1], buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "a\xff\xff" "b");

    auto arrive = [&](const std::string& bytes) {
        EXPECT_EQ(::write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return link.receive();
    };
    EXPECT_TRUE(arrive(std::string{'x', IAC, IAC, 'y', IAC, '\xf1', 'z'}));  // IAC IAC, IAC NOP
    EXPECT_EQ(link.keys(), "x\xffyz");
    EXPECT_TRUE(arrive(std::string{IAC, WILL, NAWS} + naws(255, 300)));
    EXPECT_EQ(link.columns(), 255);
    EXPECT_EQ(link.rows(), 300);
    EXPECT_TRUE(link.take_size_change());
    EXPECT_FALSE(link.take_size_change());
    EXPECT_TRUE(arrive(std::string{IAC, WILL, TTYPE, IAC, SB, TTYPE, 0} + "XTerm\x1b[2J" + std::string(100, 'a') +
                       std::string{IAC, SE}));
    EXPECT_EQ(link.terminal_type(), "xterm2j" + std::string(cli::TelnetLink::kMaxTypeLength - 7, 'a'));
    EXPECT_TRUE(link.answered());
    bool open = arrive(std::string{IAC, SB, TTYPE});
    const std::string flood(4096, 'q');
    for (int i = 0; open && i < 64; ++i) open = arrive(flood);
    EXPECT_FALSE(open) << "256 KiB of one subnegotiation were taken";
    EXPECT_LE(link.keys().size(), 4u) << "the flood came through as keys";
    ::close(pair[0]);
    ::close(pair[1]);
}

// ---- a scripted client ----------------------------------------------------------

#if MRV_HAVE_VTERM_HEADER

// Where text shows on a screen of the given size fed bytes: {column, row},
// 0-based, or {-1, -1}.
std::pair<int, int> where(const std::string& bytes, int columns, int rows, const std::string& text) {
    const Vterm* vt = Vterm::load();
    VTerm* term = vt->make(rows, columns);
    vt->set_utf8(term, 1);
    VTermScreen* screen = vt->screen(term);
    vt->reset(screen, 1);
    vt->input(term, bytes.data(), bytes.size());
    std::pair<int, int> found{-1, -1};
    for (int row = 0; row < rows && found.first < 0; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell{};
            vt->cell(screen, VTermPos{row, column}, &cell);
            line += cell.chars[0] > 0 && cell.chars[0] < 0x80 ? static_cast<char>(cell.chars[0]) : ' ';
        }
        if (const std::size_t at = line.find(text); at != std::string::npos) found = {static_cast<int>(at), row};
    }
    vt->free(term);
    return found;
}

// An xterm-like client gets the terminal display at the size it told; its
// call leaves the run's line with the caller's address in the log, none on
// its screen.
TEST(TelnetFront, AnXtermClientGetsTheTerminalDisplayAtItsSize) {
    if (!Vterm::load()) GTEST_SKIP() << "libvterm is not installed";
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    TelnetCall call(dir.path(), "XTERM-256COLOR", 100, 30);
    ASSERT_TRUE(call.read_until("quit to dos!"));
    call.read_for(300);
    // The 80 x 25 screen centred in 100 x 30: "quit to dos!" at column 34,
    // row 13 of the screen.
    EXPECT_EQ(where(call.data(), 100, 30, "quit to dos!"), (std::pair<int, int>{33 + 10, 12 + 2}));
    EXPECT_NE(call.data().find("\x1b[?1049h"), std::string::npos);
    // A new size on the line is the program's terminal's new size: redrawn
    // in the middle of 120 x 40.
    call.type(naws(120, 40));
    EXPECT_TRUE(tmux_pane::wait_for([&] {
        call.read_for(100);
        return where(call.data(), 120, 40, "quit to dos!") == std::pair<int, int>{33 + 20, 12 + 7};
    })) << "not redrawn at the new size";
    call.type("\x1b[A\r ");
    EXPECT_EQ(call.finish(), 0);
    EXPECT_EQ(call.data().find("mrvgen"), std::string::npos) << call.data().substr(call.data().size() - 200);
    const std::string logged = testing_support::read_file(dir.file("runs.log")).value_or("");
    EXPECT_TRUE(std::regex_search(logged, std::regex(": run from 127\\.0\\.0\\.1 port [0-9]+, folder none, sandbox [a-z0-9 ,]+: "
                                                     "quit \\(status 0\\)\n$")))
        << logged;
    EXPECT_EQ(testing_support::read_file(dir.file("err.txt")).value_or(""), "");
}

#endif

// A BBS terminal gets door mode; its Enter as the network sends it (CR NUL)
// saves what a script run's CR saves, in the call's folder of the spool.
TEST(TelnetFront, ABbsTerminalGetsDoorModeAndSavesWhatCrSaves) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    std::ofstream(dir.file("keys.bin"), std::ios::binary) << musician_form("\r", testing_support::kDown, testing_support::kUp);
    ASSERT_EQ(testing_support::run_program(dir.path(), MRVGEN_PATH, {"--keys", "keys.bin"}).status, 0);
    const std::optional<std::string> expected = testing_support::read_file(dir.file("mrv_mus.app"));
    ASSERT_TRUE(expected);

    TelnetCall call(dir.path(), "SyncTERM", 80, 25);
    ASSERT_TRUE(call.read_until("\x1b[c"));
    call.type(musician_form(std::string("\r\0", 2), "\x1b[B", "\x1b[A"));
    EXPECT_EQ(call.finish(), 0);
    EXPECT_EQ(call.data().find("\x1b[?1049h"), std::string::npos) << "xterm's sequences in door mode";
    const std::vector<std::filesystem::path> saved = folders(dir.file("spool"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(testing_support::read_file((saved[0] / "mrv_mus.app").string()), expected);
}

// A window the client claims beyond any screen is bounded as a terminal's
// claim is: the program draws as on the largest screen and says so.
TEST(TelnetFront, AWindowSizeBeyondAnyScreenIsBounded) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    TelnetCall call(dir.path(), "xterm", 65535, 65535);
    ASSERT_TRUE(call.read_until("quit to dos!"));
    call.type("\x1b[A\r ");
    EXPECT_EQ(call.finish(), 0);
    EXPECT_NE(call.data().find("the terminal said it was 65535 x 65535 characters"), std::string::npos);
    EXPECT_LT(call.raw_size(), 256u * 1024);
}

// A caller who hangs up halfway through a form: within moments no process
// of the call is left and no folder, and the log says how it ended.
TEST(TelnetFront, AHangUpMidFormLeavesNoProcessAndNoFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    TelnetCall call(dir.path(), "ansi-bbs", 80, 25);
    ASSERT_TRUE(call.read_until("\x1b[c"));
    call.type("\x1b[B\x1b[B\x1b[B\rhandle\rreal name\r");
    ASSERT_TRUE(call.read_until("real name"));
    // The program runs in a child of the relay.
    const std::string children =
        testing_support::read_file("/proc/" + std::to_string(call.pid()) + "/task/" + std::to_string(call.pid()) + "/children")
            .value_or("");
    const int program = std::atoi(children.c_str());
    ASSERT_GT(program, 0) << "no program process under the relay";
    const auto started = std::chrono::steady_clock::now();
    call.hang_up();
    EXPECT_EQ(call.finish(10), 128 + SIGHUP);
    auto gone = [&] {
        const std::string stat = testing_support::read_file("/proc/" + std::to_string(program) + "/stat").value_or("");
        const std::size_t paren = stat.rfind(')');
        return stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
    };
    EXPECT_TRUE(tmux_pane::wait_for(gone, 10));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "[ figure   ] hang-up to no process: " << took.count() << " ms\n";
    // The folder made at the start goes with the program.
    EXPECT_TRUE(tmux_pane::wait_for([&] { return folders(dir.file("spool")).empty(); }, 10));
    const std::string logged = testing_support::read_file(dir.file("runs.log")).value_or("");
    EXPECT_NE(logged.find("folder none, sandbox "), std::string::npos) << logged;
    EXPECT_NE(logged.find("ended by SIGHUP (status 129)"), std::string::npos) << logged;
}

// ---- the telnet client, against the shipped socket unit ------------------------

// The service's command line, with the built mrvgen and the test's spool.
std::vector<std::string> shipped_command(const std::string& spool) {
    std::ifstream unit(std::string(MRV_SOURCE_DIR) + "/contrib/telnet/mrvgen-telnet@.service");
    std::string line;
    std::vector<std::string> words;
    while (std::getline(unit, line))
        if (line.rfind("ExecStart=", 0) == 0) {
            std::istringstream in(line.substr(10));
            for (std::string w; in >> w;) words.push_back(w);
        }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i == 0) words[i] = MRVGEN_PATH;
        if (i > 0 && words[i - 1] == "--spool") words[i] = spool;
    }
    return words;
}

// `telnet localhost PORT` in tmux reaches the program the shipped socket
// unit starts (run by systemd-socket-activate, which does what the unit's
// Accept=yes does) and saves a form.
TEST(TelnetTmux, TheTelnetClientSavesAFormThroughTheShippedSocketUnit) {
    if (!testing_support::have("telnet")) GTEST_SKIP() << "the telnet client is not installed (apt-get install telnet)";
    if (!testing_support::have("systemd-socket-activate"))
        GTEST_SKIP() << "systemd-socket-activate is not installed (apt-get install systemd)";
    if (!testing_support::have("tmux")) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    std::filesystem::create_directory(dir.file("spool"));
    const std::vector<std::string> command = shipped_command(dir.file("spool"));
    ASSERT_GE(command.size(), 2u);
    int port = 0;
    {
        Listener probe;  // a free port, given back for the activator to take
        port = probe.port;
    }
    const pid_t activator = ::fork();
    // Ended however the test ends.
    struct Ender {
        pid_t pid;
        ~Ender() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    };
    if (activator == 0) {
        std::vector<std::string> all = {"systemd-socket-activate", "--inetd", "-l", "127.0.0.1:" + std::to_string(port), "-a"};
        all.insert(all.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::dup2(null, 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    const Ender ender{activator};
    ASSERT_TRUE(tmux_pane::wait_for([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        // A probe connection would start a call: only look for the port.
        const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        ::close(fd);
        return taken;
    }));
    {
        tmux_pane::Script script;
        script.folder = dir.path();
        script.program = tmux_pane::recording_pid(tmux_pane::pid_file(dir.file("pane")),
                                                  "telnet 127.0.0.1 " + std::to_string(port));
        std::filesystem::create_directory(dir.file("pane"));
        tmux_pane::Pane pane(dir.file("pane"), script);
        ASSERT_TRUE(tmux_pane::wait_for([&] { return pane.capture().find("quit to dos!") != std::string::npos; }))
            << pane.capture();
        pane.keys("Down Down Down Enter");
        ASSERT_TRUE(tmux_pane::wait_for([&] { return pane.capture().find("enter in your handle") != std::string::npos; }))
            << pane.capture();
        pane.keys("-l handle");
        pane.keys("Enter");
        for (const char* field : {"real name", "city"}) {
            pane.keys(std::string("-l '") + field + "'");
            pane.keys("Enter");
        }
        pane.keys("-l 5551234567me@example.org");
        pane.keys("Enter");
        pane.keys("-l yyyyhi");
        pane.keys("Enter");
        pane.keys("-l first");
        pane.keys("Enter Enter Enter");
        ASSERT_TRUE(tmux_pane::wait_for([&] {
            const std::vector<std::filesystem::path> saved = folders(dir.file("spool"));
            return saved.size() == 1 && std::filesystem::exists(saved[0] / "mrv_mus.app");
        })) << pane.capture();
        ASSERT_TRUE(tmux_pane::wait_for([&] { return pane.capture().find("quit to dos!") != std::string::npos; }));
        pane.keys("Up Enter");
        ASSERT_TRUE(tmux_pane::wait_for([&] { return pane.capture().find("press any key") != std::string::npos; }));
        pane.keys("Space");
        EXPECT_TRUE(tmux_pane::wait_for([&] { return pane.capture().find("Connection closed") != std::string::npos; }))
            << pane.capture();
    }
    const std::vector<std::filesystem::path> saved = folders(dir.file("spool"));
    ASSERT_EQ(saved.size(), 1u);
    // Byte for byte what a script run of the same keys saves.
    std::ofstream(dir.file("keys.bin"), std::ios::binary) << musician_form("\r", testing_support::kDown, testing_support::kUp);
    ASSERT_EQ(testing_support::run_program(dir.path(), MRVGEN_PATH, {"--keys", "keys.bin"}).status, 0);
    EXPECT_EQ(testing_support::read_file((saved[0] / "mrv_mus.app").string()), testing_support::read_file(dir.file("mrv_mus.app")));
}

}  // namespace
