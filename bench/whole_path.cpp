// The whole path a frame takes, measured on the real thing:
// - mrvgen itself on a pseudo-terminal, run through one scripted visit of
//   every form and the quit entry; this side of the terminal answers the
//   start-up questions as xterm does (REP works, the palette can be set)
//   and reads everything the program sends. Processor time is the child's
//   own (wait4), divided by the frames the program presented (every point
//   where it waited, as a script run of the same keys counts them); under
//   callgrind, its instructions per frame for the whole run, and those of
//   term::Host::present (capture, render, write) alone.
// - beside them, the renderer alone on the frames of the same run, recorded
//   beforehand: the figure that leaves out capturing, colours, the writes
//   and the emulated PC.
// - the window: the program from its start to the menu (the title's fades
//   and the menu's) in the SDL window on Xvfb, processor time per present,
//   the time to its first frame and its peak memory, in a process of its
//   own (mrv_bench --window-run).
// MRV_BENCH_CALLGRIND_DIR=DIR keeps the callgrind profiles there
// (callgrind.24bit, ...) for callgrind_annotate. MRV_BENCH_COMPARE=PATH
// measures another mrvgen (an earlier build, say) in the same rounds and
// gives its figures in a second row.
#include "bench/whole_path.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/rom_font.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "pc/script_host.h"
#include "terminal/frame.h"
#include "terminal/palette.h"
#include "terminal/renderer.h"
#include "tests/frame_recorder.h"

#if MRV_HAVE_SDL2
#include "window/host.h"
#include "window/sdl_api.h"
#endif

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// --- the script --------------------------------------------------------------

// Key codes as getch returns them: an extended key is 0 and its scan code.
std::string down() { return std::string("\0P", 2); }
std::string up() { return std::string("\0H", 2); }

std::string applicant(int item, const char* c1, const char* c2, const char* c3, const char* c4) {
    std::string k;
    for (int i = 0; i < item; ++i) k += down();
    k += "\rhndl\rReal Name\rTown\r4165550123me@host.ca\r";
    for (const char* c : {c1, c2, c3, c4})
        if (c) k += c;
    return k + "xm\rline\rline\rline\r";
}

// Every form filled in and saved, from the menu, then the quit entry and a
// key on the closing screen.
const std::string& whole_script() {
    static const std::string keys = [] {
        std::string k = "\rboard\r5195550101" "4\r28800\rsw\rfm\rGEcho\ryn" "sysop\rReal Name\rGuelph\r"
                        "5195550199s@b.net\rline\rline\rline\r";
        k += applicant(1, "y", "n", "y", "n");
        k += applicant(2, "y", "y", "n", nullptr);
        k += applicant(3, "y", "n", "y", "n");
        return k + up() + "\r ";
    }();
    return keys;
}

// The same keys as a terminal sends them.
std::string terminal_bytes(const std::string& codes) {
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == '\0' && i + 1 < codes.size()) {
            const char scan = codes[++i];
            out += scan == 'H' ? "\x1b[A" : scan == 'P' ? "\x1b[B" : "";
        } else {
            out += codes[i];
        }
    }
    return out;
}

// The frames the program presents for the script: every wait and every
// key read shows the screen.
std::size_t frames_of_script(std::optional<int>& status) {
    const std::string& keys = whole_script();
    pc::ScriptHost host(std::vector<std::uint8_t>(keys.begin(), keys.end()));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mrv_bench_script";
    std::filesystem::create_directories(dir);
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    status = cli::run_program(*machine);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    return host.frames();
}

// The renderer alone on every frame of the script, in microseconds a frame.
double renderer_alone_us(term::ColourDepth depth) {
    const std::string& keys = whole_script();
    testing_support::FrameRecorder recorder(keys, depth);
    {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mrv_bench_recorded";
        std::filesystem::create_directories(dir);
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, recorder);
        cli::run_program(*machine);
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }
    term::RenderStyle style;
    style.depth = depth;
    std::string out;
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        term::Renderer renderer(style);
        renderer.set_repeat(term::Repeat::any);
        const Clock::time_point start = Clock::now();
        for (const term::Frame& f : recorder.frames) {
            out.clear();
            renderer.render(f, out);
        }
        best = std::min(best, ms_between(start, Clock::now()) * 1000.0 / static_cast<double>(recorder.frames.size()));
    }
    return best;
}

constexpr int kRounds = 3;

// --- the program on a pseudo-terminal -------------------------------------------

std::string self_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

struct ChildRun {
    bool finished = false;  // ended by itself with status 0
    double cpu_ms = 0;      // user + system
    double wall_ms = 0;
};

// What xterm answers to the start-up questions: REP repeats both kinds of
// character, the palette entry asked back, its device attributes.
const char kXtermReplies[] = "\x1b[3;4R\x1b[4;4R\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?64;1;22c";

// argv run on an 80 x 25 pseudo-terminal in a folder of its own: once it
// has asked its start-up questions (its first frame is out, the terminal
// is raw), the replies and then every key of the script at once; it reads
// them as it gets to them.
ChildRun run_on_pty(const std::function<void()>& child) {
    ChildRun run;
    char dir_template[] = "/tmp/mrv_bench_run_XXXXXX";
    if (!::mkdtemp(dir_template)) return run;
    const std::string dir = dir_template;
    int master;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return run;
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        child();
        ::_exit(127);
    }
    const std::string keys = kXtermReplies + terminal_bytes(whole_script());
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

ChildRun run_on_pty(const std::vector<std::string>& argv) {
    return run_on_pty([&argv] {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
    });
}

// --- the same writes and waits alone ------------------------------------------

// What the terminal host does for the script, as a list: the bytes of each
// frame (as its frame source, palette and renderer make them, answered as
// xterm answers) and each wait.
struct Step {
    int wait_ms;        // a wait, when bytes is empty
    std::string bytes;  // a write
};

class StepRecorder : public pc::Host {
public:
    StepRecorder(const std::string& keys, term::ColourDepth depth)
        : keys_(keys), depth_(depth), renderer_(style(depth)) {
        renderer_.set_repeat(term::Repeat::any);
    }
    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override {
        const bool apart = depth_ == term::ColourDepth::palette;
        std::string out;
        if (started_ && drawn_.unchanged(vga, cursor, apart)) {
            if (apart) palette_.update(vga, drawn_.shown_colours(), out);
        } else {
            started_ = true;
            drawn_.take(vga, cursor);
            if (apart) palette_.update(vga, drawn_.shown_colours(), out);
            renderer_.render(term::capture_frame(vga, cursor, depth_), out);
        }
        if (!out.empty()) steps.push_back({0, std::move(out)});
    }
    std::uint8_t read_key() override {
        if (next_ >= keys_.size()) throw pc::KeysExhausted{};
        return static_cast<std::uint8_t>(keys_[next_++]);
    }
    void wait_ms(int ms) override { steps.push_back({ms, {}}); }

    std::vector<Step> steps;

private:
    static term::RenderStyle style(term::ColourDepth depth) {
        term::RenderStyle s;
        s.depth = depth;
        return s;
    }
    std::string keys_;
    std::size_t next_ = 0;
    term::ColourDepth depth_;
    term::FrameSource drawn_;
    term::TerminalPalette palette_;
    term::Renderer renderer_;
    bool started_ = false;
};

std::vector<Step> host_steps(term::ColourDepth depth) {
    StepRecorder recorder(whole_script(), depth);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mrv_bench_steps";
    std::filesystem::create_directories(dir);
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, recorder);
    cli::run_program(*machine);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    return std::move(recorder.steps);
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

// --- callgrind ------------------------------------------------------------------

struct Instructions {
    bool ok = false;
    double total = 0;    // the whole run
    double present = 0;  // term::Host::present, with all it calls
    double presents = 0; // its calls
};

// Reads a callgrind profile of the Ir event alone: the totals, and the
// inclusive cost and calls of term::Host::present (names are compressed to
// "(id)" after their first mention).
Instructions read_callgrind(const std::string& path) {
    Instructions in;
    std::ifstream file(path);
    std::string line;
    std::string present_id;
    bool in_present = false, to_present = false;
    auto cost_of = [](const std::string& l) {
        const std::size_t sp = l.find_last_of(' ');
        return sp == std::string::npos ? 0.0 : std::strtod(l.c_str() + sp + 1, nullptr);
    };
    auto id_of = [](const std::string& rest) {
        return rest.size() > 1 && rest[0] == '(' ? rest.substr(0, rest.find(')') + 1) : rest;
    };
    while (std::getline(file, line)) {
        if (line.compare(0, 7, "totals:") == 0 || line.compare(0, 8, "summary:") == 0) {
            in.total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
            in.ok = true;
        } else if (line.compare(0, 3, "fn=") == 0 || line.compare(0, 4, "cfn=") == 0) {
            const bool called = line[0] == 'c';
            const std::string rest = line.substr(called ? 4 : 3);
            const std::string id = id_of(rest);
            if (present_id.empty() && rest.find("term::Host::present(") != std::string::npos) present_id = id;
            if (called) to_present = !present_id.empty() && id == present_id;
            else in_present = !present_id.empty() && id == present_id;
        } else if (line.compare(0, 6, "calls=") == 0) {
            if (to_present) in.presents += std::strtod(line.c_str() + 6, nullptr);
        } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                     line[0] == '-' || line[0] == '*')) {
            if (in_present) in.present += cost_of(line);
        }
    }
    return in;
}

bool have_program(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// --- the window -------------------------------------------------------------------

// An X server of its own; empty display when Xvfb is not there.
class Xvfb {
public:
    Xvfb() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') display_ += c;
        ::close(ready[0]);
        if (!display_.empty()) display_ = ":" + display_;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The window's figures from mrv_bench --window-run, by name.
std::map<std::string, double> window_figures() {
    std::map<std::string, double> figures;
    if (!have_program("Xvfb")) return figures;
    const Xvfb server;
    if (server.display().empty()) return figures;
    const std::string command = "DISPLAY=" + server.display() + " env -u SDL_VIDEODRIVER '" + self_dir() +
                                "/mrv_bench' --window-run 2>/dev/null";
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char name[64];
        double value;
        while (std::fscanf(p, "%63s %lf", name, &value) == 2) figures[name] = value;
        ::pclose(p);
    }
    return figures;
}

double cpu_ms_self() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stod(line.substr(key.size() + 1));
    return -1;
}

std::string fixed(double v, int digits) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(digits);
    s << v;
    return s.str();
}

}  // namespace

#if MRV_HAVE_SDL2
namespace {

// Counts the frames and notes the processor time at the first key read:
// the menu, faded in. Then closes the window, which ends the program.
class MenuWatch : public pc::Host {
public:
    explicit MenuWatch(window::Host& window) : window_(window) {}
    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override {
        window_.present(vga, cursor);
        if (presents_++ == 0) first_frame = Clock::now();
    }
    std::uint8_t read_key() override {
        if (presents_at_menu == 0) {
            presents_at_menu = presents_;
            cpu_ms_at_menu = cpu_ms_self();
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            window::sdl().SDL_PushEvent(&quit);
        }
        return window_.read_key();
    }
    void wait_ms(int ms) override { window_.wait_ms(ms); }
    void bell() override { window_.bell(); }

    Clock::time_point first_frame{};
    std::size_t presents_at_menu = 0;
    double cpu_ms_at_menu = 0;

private:
    window::Host& window_;
    std::size_t presents_ = 0;
};

}  // namespace

int window_run_main() {
    const Clock::time_point start = Clock::now();
    std::string error;
    bool no_display = false;
    std::unique_ptr<window::Host> window = window::Host::open(error, no_display);
    if (!window) {
        std::fprintf(stderr, "mrv_bench: %s\n", error.c_str());
        return 1;
    }
    MenuWatch watch(*window);
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, cli::fallback_rom_font(), watch);
    const double cpu_start = cpu_ms_self();
    cli::run_program(*machine);
    std::printf("presents_to_menu %zu\n", watch.presents_at_menu);
    std::printf("cpu_ms_to_menu %.1f\n", watch.cpu_ms_at_menu - cpu_start);
    std::printf("first_frame_ms %.1f\n", ms_between(start, watch.first_frame));
    std::printf("peak_rss_kib %.0f\n", status_kib("VmHWM"));
    return 0;
}
#else
int window_run_main() {
    std::fputs("mrv_bench: built without the window\n", stderr);
    return 1;
}
#endif

void print_whole_path(std::ostream& out, bool instructions) {
    std::optional<int> status;
    const std::size_t frames = frames_of_script(status);
    const std::string mrvgen = self_dir() + "/mrvgen";
    const bool callgrind = instructions && have_program("valgrind");
    out << "\nThe whole path: mrvgen on a pseudo-terminal through every form and the quit entry ("
        << frames << " frames" << (status == 0 ? "" : "; the script did not end the program!") << ")\n\n"
        << "| colours | processor time a frame | the same writes and waits alone | instructions a frame, whole run | "
           "instructions a frame, present | renderer alone a frame |\n"
        << "|---|---:|---:|---:|---:|---:|\n";
    const struct {
        const char* name;
        const char* option;
        term::ColourDepth depth;
    } modes[] = {{"24-bit", "24bit", term::ColourDepth::direct},
                 {"256", "256", term::ColourDepth::indexed256},
                 {"palette", "palette", term::ColourDepth::palette}};
    const char* compare = std::getenv("MRV_BENCH_COMPARE");
    std::vector<std::string> programs = {mrvgen};
    if (compare && *compare) programs.push_back(compare);
    for (const auto& mode : modes) {
        // Processor times are the median of three runs each, the programs'
        // and the floor's taken in turn: the machine may be shared.
        const std::vector<Step> steps = host_steps(mode.depth);
        std::vector<std::vector<double>> program_ms(programs.size());
        std::vector<double> floor_ms;
        bool finished = true;
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                const ChildRun run = run_on_pty({programs[p], "--colors", mode.option});
                finished = finished && run.finished;
                program_ms[p].push_back(run.cpu_ms);
            }
            const ChildRun floor = run_on_pty([&steps] { replay(steps); });
            finished = finished && floor.finished;
            floor_ms.push_back(floor.cpu_ms);
        }
        auto per_frame = [&](std::vector<double> ms) {
            std::sort(ms.begin(), ms.end());
            return finished ? fixed(ms[ms.size() / 2] * 1000.0 / static_cast<double>(frames), 1) + " µs"
                            : std::string("failed");
        };
        for (std::size_t p = 0; p < programs.size(); ++p) {
            std::string total = "n/a", present = "n/a";
            if (callgrind) {
                const char* keep = std::getenv("MRV_BENCH_CALLGRIND_DIR");
                const std::string name = std::string("callgrind.") + mode.option + (p == 0 ? "" : ".compared");
                const std::string profile =
                    keep && *keep ? std::string(keep) + "/" + name
                                  : (std::filesystem::temp_directory_path() /
                                     ("mrv_bench_" + name + "_" + std::to_string(::getpid())))
                                        .string();
                const ChildRun under = run_on_pty({"valgrind", "--tool=callgrind", "--log-file=/dev/null",
                                                   "--callgrind-out-file=" + profile, programs[p], "--colors",
                                                   mode.option});
                const Instructions in = read_callgrind(profile);
                if (!(keep && *keep)) std::filesystem::remove(profile);
                if (under.finished && in.ok) {
                    total = fixed(in.total / 1000.0 / static_cast<double>(frames), 1) + " k";
                    present = fixed(in.present / 1000.0 / static_cast<double>(frames), 1) + " k";
                    if (static_cast<std::size_t>(in.presents) != frames)
                        present += " (" + fixed(in.presents, 0) + " presents)";
                }
            }
            out << "| " << mode.name << (p == 0 ? "" : ", " + programs[p]) << " | " << per_frame(program_ms[p])
                << " | " << per_frame(floor_ms) << " | " << total << " | " << present << " | "
                << (p == 0 ? fixed(renderer_alone_us(mode.depth), 1) + " µs" : std::string("")) << " |\n";
            out.flush();
        }
    }
    out << "\nprocessor time: the child's user and system time for the whole run (wait4) over its frames, the\n"
           "median of three runs.\n"
           "the same writes and waits alone: a child that makes the host's system calls for the run (its writes of\n"
           "the same bytes, its waits) and does nothing else: what the kernel charges, the part no work saves.\n"
           "instructions: callgrind's count for the whole run, and for term::Host::present with all it calls.\n"
           "renderer alone: term::Renderer on the same frames recorded beforehand (the fastest of five rounds).\n";

    const std::map<std::string, double> w = window_figures();
    if (w.count("presents_to_menu") && w.at("presents_to_menu") > 0) {
        const double steps = w.at("presents_to_menu");
        out << "\nThe window on Xvfb, from the start to the menu (the title's and the menu's fades, " << fixed(steps, 0)
            << " frames): " << fixed(w.at("cpu_ms_to_menu") * 1000.0 / steps, 0) << " µs of processor time a frame, "
            << fixed(w.at("cpu_ms_to_menu"), 0) << " ms in all; first frame after "
            << fixed(w.at("first_frame_ms"), 0) << " ms; peak memory " << fixed(w.at("peak_rss_kib") / 1024.0, 1)
            << " MiB\n\n";
    } else {
        out << "\nThe window: not measured (no Xvfb, or no window in this build)\n\n";
    }
}

}  // namespace bench
