#include "terminal/device/signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace term {
namespace {

constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGALRM, SIGPIPE};
constexpr int kCount = sizeof kWatched / sizeof kWatched[0];

bool g_installed = false;  // a SignalPipe lives
int g_write_fd = -1;
volatile std::sig_atomic_t g_ending = 0;
volatile std::sig_atomic_t g_came = 0;  // counts the signals handled, modulo its range
struct sigaction g_previous[kCount];

void on_signal(int sig) {
    const int saved = errno;
    // Once the program must end, an alarm each second interrupts a write that
    // began just after the end came and would otherwise wait on a terminal
    // that reads no more.
    if (ends_program(sig)) g_ending = sig;
    if (g_ending && (sig == SIGALRM || ends_program(sig))) ::alarm(1);
    g_came = static_cast<std::sig_atomic_t>((static_cast<unsigned>(g_came) + 1) & 0x7fffffff);
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_write_fd >= 0) {
        // A full pipe already holds plenty to act on.
        [[maybe_unused]] const ssize_t ignored = ::write(g_write_fd, &byte, 1);
    }
    errno = saved;
}

void set_flags(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

bool ends_program(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT; }

SignalPipe::SignalPipe() {
    if (g_installed) throw std::logic_error("a second SignalPipe while one is installed");
    g_installed = true;
    int fds[2];
    if (::pipe(fds) == 0) {
        set_flags(fds[0]);
        set_flags(fds[1]);
        read_fd_ = fds[0];
        g_write_fd = fds[1];
    }
    g_ending = 0;
    for (int i = 0; i < kCount; ++i) {
        struct sigaction action {};
        action.sa_handler = kWatched[i] == SIGPIPE ? SIG_IGN : on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(kWatched[i], &action, &g_previous[i]);
    }
}

SignalPipe::~SignalPipe() {
    ::alarm(0);
    for (int i = 0; i < kCount; ++i) ::sigaction(kWatched[i], &g_previous[i], nullptr);
    if (g_write_fd >= 0) ::close(g_write_fd);
    if (read_fd_ >= 0) ::close(read_fd_);
    g_write_fd = -1;
    g_installed = false;
}

int SignalPipe::next() {
    unsigned char byte;
    if (read_fd_ < 0) return 0;
    // Before reading: one that comes meanwhile is read now and looked for
    // once more, never missed.
    seen_ = static_cast<unsigned>(g_came);
    for (;;) {
        const ssize_t n = ::read(read_fd_, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

bool SignalPipe::came() const { return static_cast<unsigned>(g_came) != seen_; }

int SignalPipe::ending() { return g_ending; }

void SignalPipe::stop_self() {
    struct sigaction stop {}, ours {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, &ours);
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, &old);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

void SignalPipe::alarm_in(long long ms) {
    if (g_ending) return;
    ms = std::max(ms, 0LL);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    // An end that came meanwhile keeps its alarm each second.
    if (g_ending) ::alarm(1);
}

}  // namespace term
