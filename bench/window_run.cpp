// The window's side of the whole path: the program from its start to the
// menu (the title's fades and the menu's) in the SDL window on an X server
// of its own, processor time per present, the time to its first frame and
// its peak memory, in a process of its own (mrv_bench --window-run).
#include "bench/whole_path.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bench/pty_run.h"
#include "cli/rom_font.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "tests/support/xvfb_server.h"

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

// "name value" lines from a command run with DISPLAY on an X server of its
// own, by name; empty when the server does not start.
std::map<std::string, double> figures_on_own_display(const std::string& command) {
    std::map<std::string, double> figures;
    // The server lives until this function returns, after pclose has waited for the command, so
    // the command never outlasts its display.
    const testing_support::XvfbServer server(1920, 1080);
    if (server.display().empty()) return figures;
    // SDL_VIDEODRIVER is unset so that a driver chosen in the caller's environment cannot draw the
    // window elsewhere than on this X server.
    const std::string line = "DISPLAY=" + server.display() + " env -u SDL_VIDEODRIVER " + command + " 2>/dev/null";
    if (std::FILE* p = ::popen(line.c_str(), "r")) {
        // The %63s below leaves the 64th byte for the terminator. Reading stops at the first text
        // that is not a name and a number, so a command that fails before printing gives an empty
        // map.
        char name[64];
        double value;
        while (std::fscanf(p, "%63s %lf", name, &value) == 2) figures[name] = value;
        ::pclose(p);
    }
    return figures;
}

// For an even count this is the upper of the two middle values (of 1, 2, 3 and 4 it gives v[2],
// 3), and for no values it is 0. The vector is a copy because sorting reorders it.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

#ifdef MRV_BENCH_WINDOW_ANCHOR
const char* const kAnchor = MRV_BENCH_WINDOW_ANCHOR;
#else
const char* const kAnchor = "";
#endif

}  // namespace

std::map<std::string, double> window_figures(int rounds) {
    std::map<std::string, double> figures;
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return figures;
    // The process id keeps benches running at the same time from writing over each other's
    // recording.
    const std::string recording =
        (std::filesystem::temp_directory_path() / ("mrv_bench_window_frames_" + std::to_string(::getpid())))
            .string();
    // Recorded once, ahead of the rounds, so that the anchor replays the same frames in each of
    // them. When nothing can be recorded the rounds go on and measure the program alone.
    const bool anchored = *kAnchor != '\0' && record_window_frames(recording) > 0;
    std::vector<double> program_ms, anchor_ms;
    for (int round = 0; round < rounds; ++round) {
        std::map<std::string, double> run = figures_on_own_display("'" + self_dir() + "/mrv_bench' --window-run");
        // One run without its figure gives up the whole measurement: print_window_path finds no
        // presents in the empty map and reports the window as not measured.
        if (!run.count("cpu_ms_to_menu")) return {};
        program_ms.push_back(run["cpu_ms_to_menu"]);
        // The first-frame time, the peak memory and the presents are thus those of the last round;
        // only the processor times are replaced by medians after the loop.
        figures = run;
        if (!anchored) continue;
        const std::map<std::string, double> anchor =
            figures_on_own_display("'" + std::string(kAnchor) + "' '" + recording + "'");
        if (anchor.count("anchor_cpu_ms")) {
            anchor_ms.push_back(anchor.at("anchor_cpu_ms"));
            figures["anchor_presents"] = anchor.at("anchor_presents");
        }
    }
    std::filesystem::remove(recording);
    figures["cpu_ms_to_menu"] = median(program_ms);
    if (!anchor_ms.empty()) figures["anchor_cpu_ms"] = median(anchor_ms);
    return figures;
}

void print_window_path(std::ostream& out, int rounds) {
    const std::map<std::string, double> w = window_figures(rounds);
    if (!w.count("presents_to_menu") || w.at("presents_to_menu") <= 0) {
        out << "\nThe window: not measured (no Xvfb, or no window in this build)\n\n";
        return;
    }
    const double frames = w.at("presents_to_menu");
    // Milliseconds for the whole run become microseconds for one frame: 90 ms over 300 frames is
    // 90 * 1000 / 300 = 300 µs. The test above has ruled out a division by zero.
    const double program_us = w.at("cpu_ms_to_menu") * 1000.0 / frames;
    char line[512];
    std::snprintf(line, sizeof line,
                  "\nThe window on Xvfb, from the start to the menu (the title's and the menu's fades, %.0f frames), "
                  "the median of %d runs side by side: %.1f µs of processor time a frame, %.1f ms in all",
                  frames, rounds, program_us, w.at("cpu_ms_to_menu"));
    out << line;
    // A ratio means something only over the same work, so the anchor's time is shown only if it
    // replayed as many presents as the program made.
    if (w.count("anchor_cpu_ms") && w.at("anchor_presents") == frames) {
        const double anchor_us = w.at("anchor_cpu_ms") * 1000.0 / frames;
        std::snprintf(line, sizeof line, "; its minimal anchor (mrv_bench_window_anchor) %.1f µs, ratio %.2f", anchor_us,
                      anchor_us > 0 ? program_us / anchor_us : 0.0);
        out << line;
    } else {
        out << "; its anchor: not measured";
    }
    std::snprintf(line, sizeof line, "; first frame after %.0f ms; peak memory %.1f MiB\n\n", w.at("first_frame_ms"),
                  w.at("peak_rss_kib") / 1024.0);
    out << line;
}

namespace {

// User and system time of this process with all its threads. The X server is another process, so
// its share of the drawing is not in the figure.
double cpu_ms_self() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // A timeval of 1 s and 250000 µs gives 1000 + 250 = 1250 ms.
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The colon is matched too, so that a key cannot match a longer name that begins with it. In a
// line such as "VmHWM:   20480 kB" stod skips the blanks and stops before the unit, giving 20480;
// without a matching line the result is -1.
double status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stod(line.substr(key.size() + 1));
    return -1;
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
        // Noted once the window's present has returned, so the time to the first frame includes
        // showing it.
        if (presents_++ == 0) first_frame = Clock::now();
    }
    std::uint8_t read_key() override {
        // The count and the processor time are taken before the quit event is pushed, which keeps
        // the closing of the window out of the figures. The event has to be queued before the
        // window's read_key is called, since no one is there to press a key.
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
    // Taken before the window opens, so first_frame_ms includes the opening; the processor time
    // starts later, at cpu_start.
    const Clock::time_point start = Clock::now();
    std::string error;
    bool no_display = false;
    std::unique_ptr<window::Host> window = window::Host::open(error, no_display);
    if (!window) {
        std::fprintf(stderr, "mrv_bench: %s\n", error.c_str());
        return 1;
    }
    // The program draws on watch, which passes each call on to the window. It holds only a
    // reference, so the window must be declared first and outlive it.
    MenuWatch watch(*window);
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, cli::fallback_rom_font(), watch);
    // Read with the window open and the machine built: the anchor also starts its count after
    // creating its window, so the two figures cover the same stretch.
    const double cpu_start = cpu_ms_self();
    cli::run_program(*machine);
    std::printf("presents_to_menu %zu\n", watch.presents_at_menu);
    std::printf("cpu_ms_to_menu %.1f\n", watch.cpu_ms_at_menu - cpu_start);
    std::printf("first_frame_ms %.1f\n", ms_between(start, watch.first_frame));
    // VmHWM is the peak resident size of the whole process so far, which is why it is read after
    // the run.
    std::printf("peak_rss_kib %.0f\n", status_kib("VmHWM"));
    return 0;
}
#else
int window_run_main() {
    std::fputs("mrv_bench: built without the window\n", stderr);
    return 1;
}
#endif

}  // namespace bench
