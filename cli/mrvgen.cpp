#include "cli/mrvgen.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/disk_reserve.h"
#include "cli/displays.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/palette_file.h"
#include "app/flow.h"
#include "cli/rom_font.h"
#include "cli/run.h"
#include "cli/run_log.h"
#include "formats/spool.h"
#include "pc/script_host.h"

namespace cli {
namespace {

constexpr int kUsageError = 2;
constexpr int kKeysRanOut = 3;

int fail(const std::string& message) {
    std::fprintf(stderr, "mrvgen: %s\n", message.c_str());
    return kUsageError;
}

// A bad command line: the reason, then where to read how it should look.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "mrvgen: %s\nTry 'mrvgen --help' for more information.\n",
                 message.c_str());
    return kUsageError;
}

// --help and --version succeed only if their text reached standard output.
int print_to_stdout(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fputs("mrvgen: write error on standard output\n", stderr);
        return 1;
    }
    return 0;
}

int run_script(const Options& options, const pc::vga::FontBlock& rom_font) {
    std::vector<std::uint8_t> keys;
    std::string error;
    if (!read_file(options.keys_path, keys, error)) return fail(error);

    pc::ScriptHost host(std::move(keys));
    if (options.stop_at_ms >= 0) host.stop_at(options.stop_at_ms);
    auto machine = std::make_unique<pc::Machine>(options.adapter, options.mode, rom_font, host);
    const std::optional<int> status = run_program(*machine);

    if (!options.dump_path.empty() &&
        !write_file(options.dump_path, dump_json(*machine, status), error)) {
        std::fprintf(stderr, "mrvgen: %s\n", error.c_str());
        return 1;
    }
    if (!options.screenshot_path.empty() &&
        !write_screenshot(*machine, options.screenshot_path, error)) {
        std::fprintf(stderr, "mrvgen: %s\n", error.c_str());
        return 1;
    }
    return status ? *status : kKeysRanOut;
}

}  // namespace

int mrvgen_main(int argc, const char* const* argv) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) return usage_error(error);
    if (options.help) return print_to_stdout(kUsage);
    if (options.version) return print_to_stdout(std::string("mrvgen ") + MRV_VERSION + "\n");
    pc::vga::FontBlock rom_font{};
    if (!choose_rom_font(options.rom_font_path, rom_font, error)) return fail(error);
    if (!options.palette_path.empty()) {
        // A palette file that will not load stops the program before it
        // takes the screen.
        if (int result = try_load_palette(options.palette_path))
            return fail(options.palette_path + ": " + palette_error_reason(options.palette_path, result));
        mrv::startpalette = options.palette_path.c_str();
    }
    if (!options.spool_dir.empty()) {
        // Checked before the screen is taken; the run's folder itself is made
        // at its first save. Entering it changes the current directory, so
        // the files a script run writes at its end are named from here.
        if (!formats::check_spool(options.spool_dir, error)) return fail("--spool " + error);
        if (!has_reserve(options.spool_dir, options.reserve_mib, options.reserve_inodes, error)) {
            // The caller is told it is no fault of theirs; the sysop's log
            // says what is short.
            std::fputs("mrvgen: no applications can be taken just now, the disk is nearly full; "
                       "please try again later\n", stderr);
            std::fflush(stderr);
            if (options.keys_path.empty() && !options.window) RunLog().refused(error);
            return 1;
        }
        std::error_code ec;
        for (std::string* path : {&options.dump_path, &options.screenshot_path})
            if (!path->empty()) *path = std::filesystem::absolute(*path, ec).string();
        formats::use_spool(std::filesystem::absolute(options.spool_dir, ec).string());
    }
    if (!options.keys_path.empty()) return run_script(options, rom_font);
    if (options.window) return run_window(options, rom_font);
    return run_terminal(options, rom_font);
}

}  // namespace cli
