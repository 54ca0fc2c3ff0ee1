/*
 * Runs the program in an SDL2 window and, when a path is given, saves its last screen as a PNG.
 * The host is opened first, the machine is built on it and run, and the screenshot is then read
 * from the finished machine. A build without window or PNG support keeps both functions, which
 * then report the lack and fail.
 */
#include <cstdio>
#include <memory>

#include "args/usage.h"
#include "cli/displays.h"
#include "cli/run.h"

#if MRV_HAVE_SDL2
#include "window/host.h"
#endif
#if MRV_HAVE_PNG
#include "picture/png_file.h"
#include "picture/text_picture.h"
#endif

namespace cli {


int run_window(const Options& options, const pc::vga::FontBlock& rom_font) {
#if MRV_HAVE_SDL2
    std::string error;
    bool no_display = false;
    std::unique_ptr<window::Host> host = window::Host::open(error, no_display);
    if (!host) {
        std::fprintf(stderr, "mrvgen: %s: %s\n",
                     no_display ? "no display to open a window on" : "cannot open a window",
                     error.c_str());
        return no_display ? args::kUsageStatus : 1;
    }
    // Declared after the host it is given, so the machine is destroyed first and the host outlives
    // it.
    auto machine = std::make_unique<pc::Machine>(options.adapter, options.mode, rom_font, *host);
    // A window never runs out of keys, so the program always ends with a status.
    const int status = run_program(*machine).value_or(1);
    // A failed screenshot makes the status 1, even after a run that ended with 0.
    if (!options.screenshot_path.empty() &&
        !write_screenshot(*machine, options.screenshot_path, error)) {
        std::fprintf(stderr, "mrvgen: %s\n", error.c_str());
        return 1;
    }
    return status;
#else
    (void)options;
    (void)rom_font;
    std::fputs("mrvgen: this mrvgen was built without a window display\n", stderr);
    return 2;
#endif
}

bool write_screenshot(const pc::Machine& machine, const std::string& path, std::string& error) {
#if MRV_HAVE_PNG
    const std::vector<std::uint8_t> rgb =
        picture::text_picture_rgb(machine.vga, machine.console.cursor());
    // The writer gives 0 on success, turned here into true.
    return picture::write_png_rgb(path.c_str(), picture::TextPicture::kWidth, picture::TextPicture::kHeight,
                             rgb.data(), error) == 0;
#else
    (void)machine;
    error = path + ": this mrvgen was built without PNG support";
    return false;
#endif
}

}  // namespace cli
