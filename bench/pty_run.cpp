#include "bench/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What xterm answers to the start-up questions: REP repeats both kinds of
// character, the palette entry asked back, its device attributes.
const char kXtermReplies[] = "\x1b[3;4R\x1b[4;4R\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?64;1;22c";

}  // namespace

std::string self_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

pid_t fork_on_pty(int& master) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    return ::forkpty(&master, nullptr, nullptr, &ws);
}

ChildRun run_on_pty(const std::function<void()>& child, const std::string& typed_keys) {
    ChildRun run;
    char dir_template[] = "/tmp/mrv_bench_run_XXXXXX";
    if (!::mkdtemp(dir_template)) return run;
    const std::string dir = dir_template;
    int master;
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork_on_pty(master);
    if (pid < 0) return run;
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        child();
        ::_exit(127);
    }
    const std::string keys = kXtermReplies + typed_keys;
    std::string seen;
    bool typed = false;
    char buffer[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) break;  // a minute without a byte: stuck
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the program has ended
        if (typed) continue;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("\x1b[c") != std::string::npos) {
            for (std::size_t at = 0; at < keys.size();) {
                const ssize_t w = ::write(master, keys.data() + at, keys.size() - at);
                if (w <= 0) break;
                at += static_cast<std::size_t>(w);
            }
            typed = true;
        }
    }
    int status = 0;
    rusage usage{};
    if (!typed) ::kill(pid, SIGTERM);
    ::wait4(pid, &status, 0, &usage);
    run.wall_ms = ms_between(start, Clock::now());
    ::close(master);
    std::filesystem::remove_all(dir);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.finished = typed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

ChildRun run_on_pty(const std::vector<std::string>& argv, const std::string& keys) {
    return run_on_pty([&argv] {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
    }, keys);
}

// In the child: the steps on the terminal with the host's system calls
// (a write a frame; a wait as poll of the terminal and a signal pipe, what
// the terminal sends read, the pipe read once) and nothing else.
[[noreturn]] void replay(const std::vector<Step>& steps) {
    int signals[2];
    if (::pipe2(signals, O_NONBLOCK) != 0) ::_exit(1);
    const std::string hello = "\x1b[c";  // as the start-up questions end
    if (::write(STDOUT_FILENO, hello.data(), hello.size()) < 0) ::_exit(1);
    char buffer[4096];
    for (const Step& step : steps) {
        if (!step.bytes.empty()) {
            for (std::size_t at = 0; at < step.bytes.size();) {
                const ssize_t n = ::write(STDOUT_FILENO, step.bytes.data() + at, step.bytes.size() - at);
                if (n <= 0) ::_exit(1);
                at += static_cast<std::size_t>(n);
            }
            continue;
        }
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(step.wait_ms);
        for (;;) {
            if (::read(signals[0], buffer, 1) > 0) continue;
            const Clock::time_point now = Clock::now();
            if (now >= until) break;
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals[0], POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
            const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
            if (::ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[0].revents & POLLIN))
                if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) ::_exit(1);
        }
    }
    ::_exit(0);
}

}  // namespace bench
