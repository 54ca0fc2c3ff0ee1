#include "terminal/device/session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "terminal/device/signals.h"

namespace term {
namespace {

// Alternate screen, cursor hidden, no autowrap (a cell in the last column
// never scrolls), bracketed paste. The cursor's shape is the host's: set
// only where the terminal has said what to give back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?2004h";
// CAN first: it ends any sequence a cut-off write left open. The screen is
// cleared for terminals without an alternate screen.
constexpr char kLeave[] = "\x18\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCrashCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

// What a signal handler or exit() needs to give the terminal back, set up
// beforehand because a handler may touch nothing else.
struct Restore {
    volatile std::sig_atomic_t armed = 0;
    int in_fd = -1, out_fd = -1;
    bool has_modes = false;
    bool out_is_terminal = false;
    termios saved{};
    char leave[512];
    std::size_t leave_size = 0;
};
Restore g_restore;
// The session whose terminal g_restore gives back, and the one whose crash
// handlers are in: one at a time of each.
const void* g_restore_owner = nullptr;
const void* g_crash_owner = nullptr;
struct sigaction g_previous_crash[kCrashCount];
bool g_exit_hooked = false;
alignas(16) char g_alt_stack[64 * 1024];

// Gives up once the program must end and a write was interrupted or cut
// short: the terminal may have stopped reading. True when all was written.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR && !SignalPipe::ending()) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        if (size > 0 && SignalPipe::ending()) return false;
    }
    return true;
}


// Async-signal-safe: write(), fcntl(), tcflush() and tcsetattr() only. The
// modes are set with TCSANOW, which does not wait for output to drain.
void restore_now(bool wait) {
    if (!g_restore.armed) return;
    g_restore.armed = 0;
    const int fd = g_restore.out_fd;
    if (!wait || !write_all(fd, g_restore.leave, g_restore.leave_size)) {
        // The end may not wait on a terminal that has stopped reading: what
        // is still queued for it is dropped, so that the leave string fits,
        // whole and from its start (its CAN ends a sequence cut short).
        if (g_restore.out_is_terminal) ::tcflush(fd, TCOFLUSH);
        write_at_once(fd, g_restore.leave, g_restore.leave_size);
    }
    if (g_restore.has_modes) ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
}

void restore_at_exit() { restore_now(true); }

void on_crash(int sig) {
    const int saved = errno;
    restore_now(true);
    errno = saved;
    // SA_RESETHAND made the action the default one: the signal ends the
    // process as it would have, once this handler returns.
    ::raise(sig);
}

void hook_crashes() {
    // A stack overflow leaves no stack for the handler: it gets its own.
    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&stack, nullptr);
    for (int i = 0; i < kCrashCount; ++i) {
        struct sigaction action {};
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        ::sigaction(kCrashSignals[i], &action, &g_previous_crash[i]);
    }
    if (!g_exit_hooked) g_exit_hooked = std::atexit(restore_at_exit) == 0;
}

void unhook_crashes() {
    for (int i = 0; i < kCrashCount; ++i) ::sigaction(kCrashSignals[i], &g_previous_crash[i], nullptr);
}

// The program's terminal settings, group by group.
termios raw_modes(termios t) {
    // Input: a break is no SIGINT; keep all 8 bits; CR and LF arrive as
    // typed (CR is Enter, LF Ctrl+Enter); Ctrl-S and Ctrl-Q are keys, not
    // flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IGNBRK | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    // Output: bytes go out as written; LF is not turned into CR LF.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Line discipline: no echo, no line editing, no signals from keys
    // (Ctrl-C arrives as 3, Ctrl-Z as 26, Ctrl-\ as 28), no Ctrl-V quoting.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // Characters: 8 bits, no parity.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // read() returns as soon as one byte is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

void set_restore_leave(const std::string& leave) {
    g_restore.leave_size = std::min(leave.size(), sizeof g_restore.leave);
    std::memcpy(g_restore.leave, leave.data(), g_restore.leave_size);
}

}  // namespace

void write_at_once(int fd, const char* data, std::size_t size) {
    const int flags = ::fcntl(fd, F_GETFL);
    const bool set = flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    // A signal (the alarm of a time limit, a resize) may cut a write short
    // or stop it before it starts: what is left is written again.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    if (set) ::fcntl(fd, F_SETFL, flags);
}

Session::Session(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), enter_(kEnter), leave_modes_(kLeave), leave_(kLeave) {
    has_modes_ = ::isatty(in_fd_) && ::tcgetattr(in_fd_, &saved_) == 0;
}

Session::~Session() {
    give_back();
    if (g_restore_owner == this) g_restore_owner = nullptr;
    if (crashes_hooked_) {
        unhook_crashes();
        g_crash_owner = nullptr;
    }
}

bool Session::give_back_on_crash_and_exit() {
    if (crashes_hooked_) return true;
    if (g_crash_owner) return false;
    hook_crashes();
    g_crash_owner = this;
    crashes_hooked_ = true;
    return true;
}

const char* Session::enter_sequence() { return kEnter; }
const char* Session::leave_sequence() { return kLeave; }

void Session::set_sequences(const std::string& enter, const std::string& leave) {
    enter_ = enter;
    leave_modes_ = leave;
    compose_leave();
}

void Session::set_given_back(const std::string& found) {
    if (found == given_back_) return;
    given_back_ = found;
    compose_leave();
}

void Session::compose_leave() {
    leave_ = leave_modes_;
    leave_.insert(!leave_.empty() && leave_[0] == '\x18' ? 1 : 0, given_back_);
    if (!taken_ || !entered_) return;
    // Not armed while the string changes: a crash meanwhile skips it.
    g_restore.armed = 0;
    set_restore_leave(leave_);
    g_restore.armed = 1;
}

bool Session::take(std::string& error) {
    if (!taken_) {
        if (g_restore_owner && g_restore_owner != this) {
            error = "another session has a terminal taken";
            return false;
        }
        // Modes as they are now, to give back; not those of a taken terminal.
        if (has_modes_ && ::tcgetattr(in_fd_, &saved_) != 0) {
            error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
            return false;
        }
        g_restore.in_fd = in_fd_;
        g_restore.out_fd = out_fd_;
        g_restore.has_modes = has_modes_;
        g_restore.out_is_terminal = ::isatty(out_fd_);
        g_restore.saved = saved_;
        // Until the enter sequence is out, only the modes are given back:
        // the leave sequence would clear the screen the shell shows.
        entered_ = !hold_enter_;
        set_restore_leave(entered_ ? leave_ : std::string());
        g_restore_owner = this;
    }
    if (has_modes_) {
        const termios raw = raw_modes(saved_);
        if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) {
            error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
            if (!taken_) g_restore_owner = nullptr;
            return false;
        }
    }
    taken_ = true;
    g_restore.armed = 1;
    if (hold_enter_) {
        hold_enter_ = false;
        held_ = true;
        return true;
    }
    write_all(out_fd_, enter_.data(), enter_.size());
    return true;
}

std::string Session::held_enter() {
    if (!taken_ || !held_) return {};
    held_ = false;
    g_restore.armed = 0;
    set_restore_leave(leave_);
    entered_ = true;
    g_restore.armed = 1;
    return enter_;
}

void Session::give_back() {
    if (!taken_) return;
    taken_ = false;
    held_ = false;
    restore_now(true);
    g_restore_owner = nullptr;
}

void Session::give_back_at_once() {
    if (!taken_) return;
    taken_ = false;
    held_ = false;
    restore_now(false);
    g_restore_owner = nullptr;
}

bool Session::size(int& columns, int& rows) const {
    winsize ws{};
    for (int fd : {out_fd_, in_fd_})
        if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            if (ws.ws_col > kMaxColumns || ws.ws_row > kMaxRows) {
                claimed_columns_ = ws.ws_col;
                claimed_rows_ = ws.ws_row;
            }
            columns = std::min<int>(ws.ws_col, kMaxColumns);
            rows = std::min<int>(ws.ws_row, kMaxRows);
            return true;
        }
    return false;
}

bool Session::claimed_too_large(int& columns, int& rows) const {
    if (claimed_columns_ == 0) return false;
    columns = claimed_columns_;
    rows = claimed_rows_;
    return true;
}

}  // namespace term
