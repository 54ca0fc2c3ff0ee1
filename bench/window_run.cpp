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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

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

// The window's figures from mrv_bench --window-run, by name.
}  // namespace

std::map<std::string, double> window_figures() {
    std::map<std::string, double> figures;
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return figures;
    const testing_support::XvfbServer server(1920, 1080);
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

namespace {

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

}  // namespace bench
