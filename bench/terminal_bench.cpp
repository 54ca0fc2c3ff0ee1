// The terminal display's figures:
// - first the byte table (bench/byte_table.cpp): bytes per screen beside
//   a plain renderer, ncurses and the floor;
// - bytes per fade step the renderer sends for the program's own screens
//   (title, menu, each form, closing screen), beside a full repaint that
//   sets both colours before every cell, and the time a step takes to
//   render; the screens come from the real program run from a key script
//   on a host that records each frame (bench/screens.cpp);
// - the renderer's time per frame over every frame of a whole run, and the
//   capture of a frame from the adapter against the check that it would be
//   the one already drawn;
// - the pace of the real program on the terminal host over a pseudo-
//   terminal: real time against the program's own sum of delays;
// - mrvgen itself on a pseudo-terminal: time to its first frame (all of
//   it read from the terminal), memory, and the processor time it uses
//   while it waits at the menu.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/byte_table.h"
#include "bench/pty_run.h"
#include "bench/screens.h"
#include "bench/whole_path.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/renderer.h"
#include "terminal/host.h"
#include "terminal/talk/probe.h"
#include "tests/support/frame_recorder.h"

namespace {

const std::vector<term::Frame>& screen(const std::string& name, term::ColourDepth depth) {
    return bench::screen(name, depth).frames;
}

int non_blank(const term::Frame& f) {
    int n = 0;
    for (const term::FrameCell& c : f.cells) n += !term::blank_glyph(c.ch);
    return n;
}

void fade_steps(benchmark::State& state, const std::string& name, term::ColourDepth depth, term::Repeat repeat) {
    const std::vector<term::Frame>& frames = screen(name, depth);
    term::RenderStyle style;
    style.depth = depth;
    std::size_t bytes = 0, steps = 0;
    std::string out;
    for (auto _ : state) {
        state.PauseTiming();
        term::Renderer renderer(style);
        renderer.set_repeat(repeat);
        out.clear();
        renderer.render(frames.front(), out);
        state.ResumeTiming();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            out.clear();
            renderer.render(frames[i], out);
            bytes += out.size();
            ++steps;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / static_cast<double>(steps);
    state.counters["steps"] = static_cast<double>(frames.size() - 1);
    state.counters["non_blank_cells"] = non_blank(frames.back());
    state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}

// Every cell with its full colours, rows addressed one by one.
void full_repaint(benchmark::State& state, const std::string& name) {
    const std::vector<term::Frame>& frames = screen(name, term::ColourDepth::direct);
    const term::GlyphTable& glyphs = term::glyph_table(term::OutputCharset::utf8);
    std::size_t bytes = 0, steps = 0;
    std::string out;
    auto rgb = [](std::string& s, std::uint32_t c) {
        s += std::to_string(c >> 16 & 255) + ';' + std::to_string(c >> 8 & 255) + ';' +
             std::to_string(c & 255);
    };
    for (auto _ : state) {
        for (const term::Frame& f : frames) {
            out.clear();
            for (int row = 0; row < term::Frame::kRows; ++row) {
                out += "\x1b[" + std::to_string(row + 1) + "H";
                for (int column = 0; column < term::Frame::kColumns; ++column) {
                    const term::FrameCell& c = f.at(column, row);
                    out += "\x1b[38;2;";
                    rgb(out, c.pen.fg);
                    out += ";48;2;";
                    rgb(out, c.pen.bg);
                    out += 'm';
                    out.append(glyphs[c.ch].bytes, glyphs[c.ch].size);
                }
            }
            bytes += out.size();
            ++steps;
        }
    }
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / static_cast<double>(steps);
}

// The renderer on every frame a whole run presents, unchanged ones too.
void render_whole_run(benchmark::State& state, term::ColourDepth depth) {
    const std::vector<term::Frame>& frames = bench::whole_run(depth);
    term::RenderStyle style;
    style.depth = depth;
    std::string out;
    std::size_t bytes = 0, silent = 0;
    for (auto _ : state) {
        term::Renderer renderer(style);
        renderer.set_repeat(term::Repeat::any);
        silent = 0;
        for (const term::Frame& f : frames) {
            out.clear();
            renderer.render(f, out);
            bytes += out.size();
            silent += out.empty();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frames_sending_nothing"] = static_cast<double>(silent);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations() * frames.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
}

// The menu on the adapter, as the host sees it while the program waits.
struct MenuMachine {
    testing_support::FrameRecorder recorder{""};
    std::unique_ptr<pc::Machine> machine;
    MenuMachine() {
        machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, recorder);
        cli::run_program(*machine);
    }
};

void capture(benchmark::State& state) {
    const MenuMachine m;
    const pc::CursorState cursor{1, 1, 0};
    for (auto _ : state) {
        term::Frame f = term::capture_frame(m.machine->vga, cursor, term::ColourDepth::direct);
        benchmark::DoNotOptimize(f.cells.data());
    }
}

void unchanged_check(benchmark::State& state) {
    const MenuMachine m;
    const pc::CursorState cursor{1, 1, 0};
    term::FrameSource drawn;
    drawn.take(m.machine->vga, cursor, term::ColourDepth::direct);
    for (auto _ : state) benchmark::DoNotOptimize(drawn.unchanged(m.machine->vga, cursor, term::ColourDepth::direct));
}

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Reads whatever the program's side of a pseudo-terminal writes, so that it
// never blocks.
class Drain {
public:
    explicit Drain(int master) : thread_([this, master] {
        char buffer[65536];
        while (!stop_) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::read(master, buffer, sizeof buffer) <= 0) break;
        }
    }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The program from its start to its end (Up, Enter, any key, typed at
// once and kept until it reads them) on the terminal host: the real time it
// took against the sum of its delays.
void pace(benchmark::State& state) {
    for (auto _ : state) {
        int master, slave;
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        double real_ms = 0;
        long long virtual_ms = 0;
        {
            Drain drain(master);
            term::SignalPipe signals;
            term::Session session(slave, slave);
            std::string error;
            session.take(error);
            term::HostSettings settings;
            settings.style.depth = term::ColourDepth::direct;
            term::Host host(session, signals, settings);
            auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
            const std::string keys("\x1b[A\r ", 5);
            [[maybe_unused]] const ssize_t typed = ::write(master, keys.data(), keys.size());
            const Clock::time_point start = Clock::now();
            cli::run_program(*machine);
            host.finish();
            real_ms = ms_between(start, Clock::now());
            virtual_ms = machine->console.clock_ms();
            session.give_back();
        }
        ::close(slave);
        ::close(master);
        state.counters["delays_ms"] = static_cast<double>(virtual_ms);
        state.counters["real_ms"] = real_ms;
        state.counters["behind_ms"] = real_ms - static_cast<double>(virtual_ms);
    }
}


// A figure from /proc/PID/status, in KiB.
double status_kib(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stod(line.substr(key.size() + 1));
    return -1;
}

// utime + stime of a process, in milliseconds.
double cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::stod(f);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The first frame mrvgen sends on an 80 x 25 terminal with 24-bit colour
// that answers nothing, after its questions to the terminal.
std::size_t first_frame_size() {
    std::string out;
    term::Renderer renderer({});
    renderer.render(bench::whole_run(term::ColourDepth::direct).front(), out);
    return out.size();
}

// mrvgen on a pseudo-terminal: exec to its first frame, memory at the menu,
// processor time over five seconds waiting there.
void mrvgen_process(benchmark::State& state) {
    const std::string mrvgen = bench::self_dir() + "/mrvgen";
    const std::string questions = term::probe_queries(false);
    const std::size_t frame_size = first_frame_size();
    for (auto _ : state) {
        int master;
        const Clock::time_point start = Clock::now();
        const pid_t pid = bench::fork_on_pty(master);
        if (pid == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("COLORTERM", "truecolor", 1);
            ::execl(mrvgen.c_str(), "mrvgen", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        char buffer[65536];
        pollfd p{master, POLLIN, 0};
        // Until the whole first frame is in: the terminal's modes, the
        // start-up questions, then the frame.
        std::string seen_bytes;
        double first_ms = -1;
        auto frame_in = [&] {
            const std::size_t at = seen_bytes.find(questions);
            return at != std::string::npos && seen_bytes.size() - at - questions.size() >= frame_size;
        };
        while (!frame_in() && ::poll(&p, 1, 5000) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen_bytes.append(buffer, static_cast<std::size_t>(n));
        }
        if (frame_in()) first_ms = ms_between(start, Clock::now());
        // The title and the menu fade in: about 2.7 s, then the menu waits.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(3500);
        while (Clock::now() < until) {
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0) break;
            }
        }
        const double cpu_before = cpu_ms(pid);
        const Clock::time_point idle_start = Clock::now();
        while (ms_between(idle_start, Clock::now()) < 5000)
            if (::poll(&p, 1, 100) > 0 && ::read(master, buffer, sizeof buffer) <= 0) break;
        const double idle_cpu = cpu_ms(pid) - cpu_before;
        const double rss = status_kib(pid, "VmHWM");
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::poll(&p, 1, 100) > 0 && ::read(master, buffer, sizeof buffer) > 0) {
        }
        ::waitpid(pid, &status, 0);
        ::close(master);
        state.counters["first_frame_ms"] = first_ms;
        state.counters["peak_rss_kib"] = rss;
        state.counters["idle_cpu_ms_per_5s"] = idle_cpu;
        state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

void register_all() {
    benchmark::RegisterBenchmark("pace/program_on_pty", pace)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mrvgen/startup_memory_idle", mrvgen_process)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    using term::ColourDepth;
    benchmark::RegisterBenchmark("render/whole_run/24bit", render_whole_run, ColourDepth::direct)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("render/whole_run/256", render_whole_run, ColourDepth::indexed256)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("capture/frame", capture);
    benchmark::RegisterBenchmark("capture/unchanged_check", unchanged_check);
    for (const char* name : {"title", "menu", "net_form", "programmer_form", "artist_form",
                             "musician_form", "closing"}) {
        const std::string n = name;
        // REP of every glyph, of ASCII only (tmux before 3.5), or none.
        benchmark::RegisterBenchmark(("fade/24bit/" + n).c_str(), fade_steps, n, ColourDepth::direct, term::Repeat::any);
        benchmark::RegisterBenchmark(("fade/24bit_ascii_rep/" + n).c_str(), fade_steps, n, ColourDepth::direct,
                                     term::Repeat::ascii);
        benchmark::RegisterBenchmark(("fade/24bit_no_rep/" + n).c_str(), fade_steps, n, ColourDepth::direct, term::Repeat::none);
        benchmark::RegisterBenchmark(("fade/256/" + n).c_str(), fade_steps, n, ColourDepth::indexed256, term::Repeat::any);
        benchmark::RegisterBenchmark(("fade/256_ascii_rep/" + n).c_str(), fade_steps, n, ColourDepth::indexed256,
                                     term::Repeat::ascii);
        benchmark::RegisterBenchmark(("full_repaint/24bit/" + n).c_str(), full_repaint, n);
    }
}

}  // namespace

// --no-table: the timings only; --table-only: the byte table only;
// --whole-path: the whole path's figures (minutes: the real program runs
// through every form in each colour mode) and nothing else; --window-path:
// the window's line of it alone.
int main(int argc, char** argv) {
    bool table = true, timings = true, whole_path = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-table") table = false;
        else if (arg == "--table-only") timings = false;
        else if (arg == "--whole-path") whole_path = true;
        else if (arg == "--window-run") return bench::window_run_main();
        else if (arg == "--window-path") return bench::print_window_path(std::cout, bench::bench_rounds()), 0;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (whole_path) {
        bench::print_whole_path(std::cout);
        return 0;
    }
    if (table) {
        bench::print_byte_table(std::cout);
        std::cout.flush();
    }
    if (!timings) return 0;
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
