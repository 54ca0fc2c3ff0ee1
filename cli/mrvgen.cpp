#include "cli/mrvgen.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "args/usage.h"
#include "cli/displays.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/palette_file.h"
#include "app/flow.h"
#include "cli/rom_font.h"
#include "cli/run.h"
#include "formats/spool.h"
#include "pc/script_host.h"

namespace cli {
namespace {

constexpr int kKeysRanOut = 3;

int fail(const std::string& message) {
    std::fprintf(stderr, "mrvgen: %s\n", message.c_str());
    return args::kUsageStatus;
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
    if (!parse_options(argc, argv, options, error)) return args::usage_error("mrvgen", error);
    if (options.help) return args::print_to_stdout("mrvgen", kUsage);
    if (options.version)
        return args::print_to_stdout("mrvgen", std::string("mrvgen ") + MRV_VERSION + "\n");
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
