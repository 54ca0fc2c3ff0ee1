// The whole path a frame takes, measured on the real thing:
// - mrvgen itself on a pseudo-terminal, run through one scripted visit of
//   every form and the quit entry; this side of the terminal answers the
//   start-up questions as xterm does (REP works, the palette can be set)
//   and reads everything the program sends. Processor time is the child's
//   own (wait4), user and system together (this kernel may tell them apart
//   only by its ticks), divided by the frames the program
//   presented (every point where it waited, as a script run of the same
//   keys counts them); under strace, its system calls.
// - beside it, in the same rounds, the true floor: what the program wrote
//   in that run, recorded on this side of the terminal, replayed by a small
//   program of its own (bench/true_floor.c) that does nothing else.
// - beside them, the renderer alone on the frames of the same run, recorded
//   beforehand: the figure that leaves out capturing, colours, the writes
//   and the emulated PC.
// - the window (bench/window_run.cpp).
// The program confines itself once started (no executable mappings), so
// an instruction counter that translates code in the process cannot run
// it; MRV_BENCH_PERF_DIR=DIR records a sampling profile of each mode with
// perf instead (perf.24bit, ...; `perf report -i DIR/perf.24bit`).
// MRV_BENCH_OUTPUT_DIR=DIR keeps what each program wrote in each mode
// (output.24bit.0, ...), to compare builds byte for byte.
// MRV_BENCH_MODES=24bit,256,palette names the modes measured (all).
// MRV_BENCH_COMPARE=PATH measures another mrvgen (an earlier build, say)
// in the same rounds and gives its figures in a second row.
#include "bench/whole_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/flow.h"
#include "bench/pty_run.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "pc/script_host.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/palette.h"
#include "terminal/draw/renderer.h"
#include "tests/support/frame_recorder.h"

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

// Runs the program on host with its saves going to a scratch folder of the
// given name, which is removed afterwards; returns the program's status.
std::optional<int> run_in_scratch_folder(pc::Host& host, const char* name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::optional<int> status;
    {
        const mrv::RunScope run({.save_folder = [fd](int& folder) {
            folder = fd;
            return fd < 0 ? EBADF : 0;
        }});
        auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
        status = cli::run_program(*machine);
    }
    if (fd >= 0) ::close(fd);
    std::filesystem::remove_all(dir);
    return status;
}

// The frames the program presents for the script: every wait and every
// key read shows the screen.
std::size_t frames_of_script(std::optional<int>& status) {
    const std::string& keys = whole_script();
    pc::ScriptHost host(std::vector<std::uint8_t>(keys.begin(), keys.end()));
    status = run_in_scratch_folder(host, "mrv_bench_script");
    return host.frames();
}

// The renderer alone on every frame of the script, in microseconds a frame.
double renderer_alone_us(term::ColourDepth depth) {
    const std::string& keys = whole_script();
    testing_support::FrameRecorder recorder(keys, depth);
    run_in_scratch_folder(recorder, "mrv_bench_recorded");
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

std::string scratch_file(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("mrv_bench_" + name + "_" + std::to_string(::getpid()))).string();
}

#ifdef MRV_BENCH_FLOOR
const char* const kFloor = MRV_BENCH_FLOOR;
#else
const char* const kFloor = "mrv_bench_floor";
#endif

// One program in one colour mode beside its true floor: its writes as
// recorded on the terminal, replayed by mrv_bench_floor.
struct Measured {
    std::string program;
    std::string recording;  // the file the floor replays
    std::size_t groups = 0;
    bool finished = true;
    std::vector<double> program_ms, floor_ms;
    long long program_calls = -1, floor_calls = -1;
};

// Runs argv under strace -f -c, for the count of its system calls.
long long syscalls_of(std::vector<std::string> argv, const std::string& keys) {
    const std::string summary = scratch_file("strace");
    argv.insert(argv.begin(), {"strace", "-f", "-c", "-o", summary});
    const ChildRun run = run_on_pty(argv, keys);
    const long long calls = run.finished ? strace_calls(summary) : -1;
    std::filesystem::remove(summary);
    return calls;
}

bool have_program(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string fixed(double v, int digits) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(digits);
    s << v;
    return s.str();
}

}  // namespace

int bench_rounds() {
    const char* n = std::getenv("MRV_BENCH_ROUNDS");
    const int r = n ? std::atoi(n) : 3;
    return std::clamp(r, 1, 50);
}

void print_whole_path(std::ostream& out) {
    std::optional<int> status;
    const std::size_t frames = frames_of_script(status);
    const std::string mrvgen = self_dir() + "/mrvgen";
    const char* perf_dir = std::getenv("MRV_BENCH_PERF_DIR");
    const bool profile = perf_dir && *perf_dir && have_program("perf");
    const bool strace = have_program("strace");
    const int round_count = bench_rounds();
    out << "\nThe whole path: mrvgen on a pseudo-terminal through every form and the quit entry ("
        << frames << " frames" << (status == 0 ? "" : "; the script did not end the program!") << "), beside its "
        << "true floor, the median of " << round_count << " runs side by side\n\n"
        << "| colours | processor time a frame | true floor | ratio | system calls a frame | the floor's | "
           "renderer alone a frame |\n"
        << "|---|---:|---:|---:|---:|---:|---:|\n";
    const struct {
        const char* name;
        const char* option;
        term::ColourDepth depth;
    } modes[] = {{"24-bit", "24bit", term::ColourDepth::direct},
                 {"256", "256", term::ColourDepth::indexed256},
                 {"palette", "palette", term::ColourDepth::palette}};
    const std::string keys = terminal_bytes(whole_script());
    const char* compare = std::getenv("MRV_BENCH_COMPARE");
    std::vector<std::string> programs = {mrvgen};
    if (compare && *compare) programs.push_back(compare);
    auto per_frame = [&](double v) { return v / static_cast<double>(frames); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const char* only = std::getenv("MRV_BENCH_MODES");
    for (const auto& mode : modes) {
        if (only && *only && std::string(only).find(mode.option) == std::string::npos) continue;
        std::vector<Measured> measured;
        for (const std::string& program : programs) {
            Measured m;
            m.program = program;
            m.recording = scratch_file(std::string("recording.") + mode.option + "." + std::to_string(measured.size()));
            std::vector<Group> groups;
            const ChildRun first = run_on_pty({program, "--colors", mode.option}, keys, &groups);
            m.finished = first.finished && write_recording(m.recording, groups);
            if (const char* keep = std::getenv("MRV_BENCH_OUTPUT_DIR"); keep && *keep) {
                std::ofstream file(std::string(keep) + "/output." + mode.option + "." + std::to_string(measured.size()),
                                   std::ios::binary | std::ios::trunc);
                for (const Group& g : groups) file << g.bytes;
            }
            m.groups = groups.size();
            measured.push_back(std::move(m));
        }
        for (int round = 0; round < round_count; ++round) {
            for (Measured& m : measured) {
                const ChildRun run = run_on_pty({m.program, "--colors", mode.option}, keys);
                const ChildRun floor = run_on_pty({kFloor, m.recording}, keys);
                m.finished = m.finished && run.finished && floor.finished;
                m.program_ms.push_back(run.cpu_ms);
                m.floor_ms.push_back(floor.cpu_ms);
            }
        }
        for (Measured& m : measured) {
            if (strace) {
                m.program_calls = syscalls_of({m.program, "--colors", mode.option}, keys);
                m.floor_calls = syscalls_of({kFloor, m.recording}, keys);
            }
            if (profile) {
                const std::string name = std::string("perf.") + mode.option + (&m == &measured[0] ? "" : ".compared");
                run_on_pty({"perf", "record", "-q", "-e", "cpu-clock", "-F", "20000", "-g", "-o",
                            std::string(perf_dir) + "/" + name, "--", m.program, "--colors", mode.option},
                           keys);
                run_on_pty({"perf", "record", "-q", "-e", "cpu-clock", "-F", "20000", "-g", "-o",
                            std::string(perf_dir) + "/" + name + ".floor", "--", kFloor, m.recording},
                           keys);
            }
            std::filesystem::remove(m.recording);
            const double program_us = per_frame(median(m.program_ms)) * 1000.0;
            const double floor_us = per_frame(median(m.floor_ms)) * 1000.0;
            // The ratio of each round's two runs, taken one right after the
            // other, then their median: what the shared machine did
            // meanwhile weighs on both alike.
            std::vector<double> ratios;
            for (std::size_t r = 0; r < m.program_ms.size(); ++r)
                if (m.floor_ms[r] > 0) ratios.push_back(m.program_ms[r] / m.floor_ms[r]);
            auto calls = [&](long long n) { return n < 0 ? std::string("n/a") : fixed(per_frame(static_cast<double>(n)), 2); };
            out << "| " << mode.name << (&m == &measured[0] ? "" : ", " + m.program) << " | "
                << (m.finished ? fixed(program_us, 1) + " µs" : "failed") << " | "
                << (m.finished ? fixed(floor_us, 1) + " µs" : "failed") << " | "
                << (m.finished && !ratios.empty() ? fixed(median(ratios), 2) : "n/a") << " | "
                << calls(m.program_calls) << " | " << calls(m.floor_calls) << " | " << (&m == &measured[0] ? fixed(renderer_alone_us(mode.depth), 1) + " µs" : std::string(""))
                << " |\n";
            out.flush();
        }
    }
    out << "\nprocessor time: the child's user and system time for the whole run (wait4) over its frames.\n"
           "true floor: mrv_bench_floor replaying what the program wrote in the same mode, as recorded on the\n"
           "terminal (" << kFloor << "): raw mode, one write per group of bytes that came with no wait between\n"
           "them, one clock_nanosleep to each group's absolute time; what the kernel charges for the output\n"
           "alone, executed as the program is. ratio: the program's over the floor's in each round, the median.\n"
           "system calls: strace -f -c's count for the whole run, over the frames.\n"
           "renderer alone: term::Renderer on the same frames recorded beforehand (the fastest of five rounds).\n";

    print_window_path(out, round_count);
}

}  // namespace bench
