// mrvgen --telnet: a telnet caller served directly, one process a
// connection, started by inetd or a systemd socket unit (Accept=yes) with
// the connection on standard input and output.
//
// First the caller's client is asked for its type and window size
// (cli/telnet_link.h), waiting up to kAnswerWait for the answers. Then the
// run goes on as an ssh call does: the program runs on a pseudo-terminal of
// its own, in a child process that has it as its controlling terminal, and
// this process relays between the pty and the connection. A new window size
// is set on the pty, and the kernel tells the program with SIGWINCH. A
// hang-up closes the pty, which ends the program as a closed terminal does
// (SIGHUP): its folder goes if nothing was saved. When the program ends,
// what it wrote last is passed on and the connection closed.
//
// A client that names an xterm-like terminal (xterm, screen, tmux, rxvt,
// the Linux console, a VT) gets the terminal display with TERM set to that
// name; any other (SyncTERM, ANSI, ANSI-BBS...) or none gets door mode,
// the common set of every BBS terminal.
#include "cli/displays.h"

#include <cstdio>

#if MRV_HAVE_LIBTELNET
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/run_log.h"
#include "cli/sandbox.h"
#include "cli/telnet_link.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kAnswerWait = std::chrono::seconds(2);
// After the program ended, how long its last bytes may take to go out.
constexpr auto kDrainWait = std::chrono::seconds(2);
// After a hang-up, how long the program has to end before the relay does
// without waiting for it.
constexpr auto kEndWait = std::chrono::seconds(5);
constexpr int kHangUpStatus = 128 + SIGHUP;

bool byte_stream(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode));
}

// "203.0.113.9 port 51234", as the run's line names an ssh caller; empty
// where the connection is no internet socket.
std::string peer_of(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    } else {
        return "";
    }
    return std::string(text) + " port " + std::to_string(port);
}

// Terminals that take xterm's sequences, by the start of their names.
bool xterm_like(const std::string& type) {
    static constexpr std::string_view kFamilies[] = {"xterm", "screen", "tmux", "rxvt", "linux", "vt1", "vt2",
                                                     "vt3",   "vt4",    "vt5",  "putty", "konsole", "gnome",
                                                     "vte",   "alacritty", "kitty", "foot", "st-", "wezterm",
                                                     "iterm", "mlterm", "contour"};
    if (type == "st") return true;
    for (std::string_view family : kFamilies)
        if (std::string_view(type).substr(0, family.size()) == family) return true;
    return false;
}

// Waits for the client's answers, keeping whatever it types meanwhile.
// False when it hangs up first.
bool await_answers(TelnetLink& link) {
    link.negotiate();
    const Clock::time_point until = Clock::now() + kAnswerWait;
    while (!link.answered()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd fds[2] = {{link.in_fd(), POLLIN, 0}, {link.out_fd(), static_cast<short>(link.output_pending() ? POLLOUT : 0), 0}};
        if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
        if (fds[0].revents && !link.receive()) return false;
        if (!link.flush()) return false;
    }
    return link.flush();
}

void set_size(int fd, int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(fd, TIOCSWINSZ, &ws);
}

// The child's side: the pty its terminal, the program run on it.
int run_on_pty(Options options, const pc::vga::FontBlock& rom_font, Spool* spool, int pty, const std::string& type) {
    ::setsid();
    ::ioctl(pty, TIOCSCTTY, 0);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(pty, fd);
    if (pty > STDERR_FILENO) ::close(pty);
    ::unsetenv("COLORTERM");
    if (xterm_like(type)) {
        ::setenv("TERM", type.c_str(), 1);
    } else {
        ::unsetenv("TERM");
        options.door = true;
    }
    return run_terminal(options, rom_font, spool);
}

// What ends a relay.
enum class RelayEnd { program_ended, hang_up };

// Passes bytes both ways until the program or the caller is gone.
RelayEnd relay(TelnetLink& link, int pty) {
    for (;;) {
        if (link.take_size_change()) set_size(pty, link.columns(), link.rows());
        const short caller_in = link.keys_full() ? 0 : POLLIN;
        const short pty_events = static_cast<short>((link.output_full() ? 0 : POLLIN) | (link.keys().empty() ? 0 : POLLOUT));
        pollfd fds[3] = {{link.in_fd(), caller_in, 0},
                         {pty, pty_events, 0},
                         {link.out_fd(), static_cast<short>(link.output_pending() ? POLLOUT : 0), 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return RelayEnd::hang_up;
        }
        if (fds[0].revents && !link.receive()) return RelayEnd::hang_up;
        if (fds[1].revents & POLLOUT) {
            std::string& keys = link.keys();
            const ssize_t n = ::write(pty, keys.data(), keys.size());
            if (n > 0) keys.erase(0, static_cast<std::size_t>(n));
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::read(pty, buffer, sizeof buffer);
            if (n > 0) link.send(buffer, static_cast<std::size_t>(n));
            // EIO once the program has closed its side: it has ended.
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return RelayEnd::program_ended;
        }
        if (!link.flush()) return RelayEnd::hang_up;
    }
}

// The program's last bytes, as far as the caller takes them in time.
void drain(TelnetLink& link) {
    const Clock::time_point until = Clock::now() + kDrainWait;
    while (link.output_pending() && Clock::now() < until) {
        pollfd out{link.out_fd(), POLLOUT, 0};
        ::poll(&out, 1, 50);
        if (!link.flush()) return;
    }
}

int wait_for(pid_t child, Clock::duration limit) {
    const Clock::time_point until = Clock::now() + limit;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < until) ::usleep(1000);
    // Still running: it has its own time limits, and its own sandbox keeps
    // this one from signalling it.
    if (done == 0) return kHangUpStatus;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace

int run_telnet(const Options& given, const pc::vga::FontBlock& rom_font, Spool* spool) {
    if (!byte_stream(STDIN_FILENO) || !byte_stream(STDOUT_FILENO)) {
        std::fputs("mrvgen: --telnet needs the caller's connection on standard input and output "
                   "(from inetd or a systemd socket unit)\n", stderr);
        return 2;
    }
    Options options = given;
    options.caller = peer_of(STDIN_FILENO);
    TelnetLink link(STDIN_FILENO, STDOUT_FILENO);
    if (!await_answers(link)) {
        RunLog log;
        std::string error;
        if (!options.log_path.empty() && !log.to_file(options.log_path, error)) return 2;
        if (!options.caller.empty()) log.set_caller(options.caller);
        log.refused("the caller hung up before the program started");
        return kHangUpStatus;
    }

    // The program's terminal: raw from the start, so that keys typed ahead
    // reach it as they were typed.
    int pty = -1, program_end = -1;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(link.columns() > 0 ? link.columns() : 80);
    ws.ws_row = static_cast<unsigned short>(link.rows() > 0 ? link.rows() : 25);
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&pty, &program_end, nullptr, &raw, &ws) != 0) {
        std::perror("mrvgen: a pseudo-terminal");
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("mrvgen: fork");
        return 1;
    }
    if (child == 0) {
        ::close(pty);
        return run_on_pty(options, rom_font, spool, program_end, link.terminal_type());
    }
    ::close(program_end);
    // The relay writes no file and starts nothing; a caller gone is seen
    // in a write's error.
    SandboxPlan plan;
    plan.relay = true;
    sandbox_run(plan);
    std::signal(SIGPIPE, SIG_IGN);
    const int flags = ::fcntl(pty, F_GETFL);
    ::fcntl(pty, F_SETFL, flags | O_NONBLOCK);
    if (relay(link, pty) == RelayEnd::program_ended) {
        drain(link);
        ::close(pty);
        return wait_for(child, kEndWait);
    }
    // The caller is gone: the program's terminal goes too.
    ::close(pty);
    return wait_for(child, kEndWait);
}

}  // namespace cli

#else

namespace cli {

int run_telnet(const Options&, const pc::vga::FontBlock&, Spool*) {
    std::fputs("mrvgen: --telnet is not in this build (it was built without libtelnet)\n", stderr);
    return 2;
}

}  // namespace cli

#endif
