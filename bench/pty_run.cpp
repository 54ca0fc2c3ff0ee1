/*
 * Forks a child on a pseudo-terminal and reads its output until the terminal closes or a minute
 * passes in silence. The output is kept until the device attributes' question turns up in it; then
 * the replies worked out from it and the caller's keys are written together, once. The argv form
 * of run_on_pty wraps an exec in a function and hands it to the other form, so both are timed and
 * judged alike. write_recording turns the groups gathered on the way into a file.
 */
#include "bench/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// xterm's own 16 colours, as it answers for them.
constexpr std::uint32_t kXtermColours[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                             0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                             0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

// Doubles each byte to get four digits a channel: 0xcd0000 becomes rgb:cdcd/0000/0000.
std::string xterm_rgb(std::uint32_t c) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb:%02x%02x/%02x%02x/%02x%02x", c >> 16 & 255, c >> 16 & 255, c >> 8 & 255,
                  c >> 8 & 255, c & 255, c & 255);
    return text;
}

// What xterm answers to the start-up questions in seen, which end with
// the device attributes' question: the cursor's place after each REP test
// (REP repeats both kinds of character), its palette entries as they stand
// (one the program set answered as set: xterm takes the palette), its
// background, its device attributes.
std::string xterm_replies(const std::string& seen) {
    // A copy per call, so the colours one program sets do not reach the answers of the next run.
    std::uint32_t palette[16];
    std::copy(std::begin(kXtermColours), std::end(kXtermColours), palette);
    std::string replies;
    int reports = 0;
    for (std::size_t at = seen.find('\x1b'); at != std::string::npos; at = seen.find('\x1b', at + 1)) {
        const std::string_view rest = std::string_view(seen).substr(at);
        if (rest.starts_with("\x1b[6n")) {
            // The first report gives row 3, the second row 4, both column 4.
            replies += "\x1b[" + std::to_string(3 + reports++) + ";4R";
        } else if (rest.starts_with("\x1b]11;?")) {
            replies += "\x1b]11;" + xterm_rgb(0) + "\x1b\\";
        } else if (rest.starts_with("\x1b]4;")) {
            char* end = nullptr;
            // strtol stops at the semicolon, so end[1] is either the question mark of a query or
            // the start of a colour to set. After 1;rgb:12/34/56 entry 1 is 0x123456, and a later
            // query for it gets rgb:1212/3434/5656. Order matters: a query before the setting gets
            // the old colour.
            const long entry = std::strtol(rest.data() + 4, &end, 10);
            if (entry < 0 || entry > 15 || *end != ';') continue;
            unsigned r = 0, g = 0, b = 0;
            if (end[1] == '?') replies += "\x1b]4;" + std::to_string(entry) + ";" + xterm_rgb(palette[entry]) + "\x1b\\";
            else if (std::sscanf(end + 1, "rgb:%2x/%2x/%2x", &r, &g, &b) == 3) palette[entry] = r << 16 | g << 8 | b;
        } else if (rest.starts_with("\x1b[c")) {
            replies += "\x1b[?64;1;22c";
            break;
        }
    }
    return replies;
}

constexpr Clock::duration kGroupGap = std::chrono::milliseconds(3);

}  // namespace

std::string self_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating null, so the length comes from its count; on failure the path,
    // and so the result, is empty.
    std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

pid_t fork_on_pty(int& master) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    return ::forkpty(&master, nullptr, nullptr, &ws);
}

// child has to end the process itself, by exec or exit: if it returns, the status is 127 and the
// run does not count as finished. A failed chdir gives 126. Both leave through _exit, which skips
// the exit handlers and stdio buffers copied from the parent.
ChildRun run_on_pty(const std::function<void()>& child, const std::string& typed_keys, std::vector<Group>* groups) {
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
    std::string seen;
    bool typed = false;
    char buffer[65536];
    Clock::time_point first{}, last{};
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) break;  // a minute without a byte: stuck
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the program has ended
        if (groups) {
            const Clock::time_point now = Clock::now();
            if (groups->empty()) first = now;
            // The gap is measured from the last read, not from the group's start: reads at 0, 2
            // and 4 ms form one group, and one at 8 ms opens the next with at_ns 8000000.
            if (groups->empty() || now - last >= kGroupGap)
                groups->push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(now - first).count(), {}});
            groups->back().bytes.append(buffer, static_cast<std::size_t>(n));
            last = now;
        }
        // Comes after the recording above, so groups also get what the child writes once the keys
        // are in.
        if (typed) continue;
        seen.append(buffer, static_cast<std::size_t>(n));
        // Searches all output so far, since a question may be split between two reads.
        if (seen.find("\x1b[c") != std::string::npos) {
            const std::string keys = xterm_replies(seen) + typed_keys;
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
    // A child that never asked may still be running, and wait4 would wait along with it. One that
    // has already ended is not yet reaped, so its pid is still its own.
    if (!typed) ::kill(pid, SIGTERM);
    ::wait4(pid, &status, 0, &usage);
    // Taken before the folder is removed, so that clearing up does not count.
    run.wall_ms = ms_between(start, Clock::now());
    ::close(master);
    std::filesystem::remove_all(dir);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.finished = typed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

ChildRun run_on_pty(const std::vector<std::string>& argv, const std::string& keys, std::vector<Group>* groups) {
    // Runs after the fork, so the variables change in the child alone. It also runs after the
    // chdir: a relative path with a slash in argv[0] is looked up from the new folder.
    return run_on_pty([&argv] {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
    }, keys, groups);
}

bool write_recording(const std::string& path, const std::vector<Group>& groups) {
    std::string file;
    auto little_endian = [&file](unsigned long long v, int bytes) {
        for (int i = 0; i < bytes; ++i, v >>= 8) file += static_cast<char>(v & 255);
    };
    for (const Group& g : groups) {
        // Twelve bytes go before each group's own: the time in eight, the length in four. A group
        // of 3 bytes takes 15.
        little_endian(static_cast<unsigned long long>(g.at_ns), 8);
        little_endian(g.bytes.size(), 4);
        file += g.bytes;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Flushed before the test, so that a write error held back by buffering still shows.
    return static_cast<bool>(out.flush());
}

// The summary's last line: "100.00 SECONDS USECS/CALL CALLS [ERRORS] total".
long long strace_calls(const std::string& summary) {
    std::ifstream in(summary);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find(" total") != std::string::npos) last = line;
    std::istringstream fields(last);
    std::string percent, seconds, per_call;
    long long calls = -1;
    // Stops at the fourth field, so an errors column after it makes no difference. With no total
    // line, or no file, the reads fail and the result is -1.
    fields >> percent >> seconds >> per_call >> calls;
    return fields ? calls : -1;
}

}  // namespace bench
