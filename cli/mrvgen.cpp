#include "cli/mrvgen.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "args/usage.h"
#include "cli/call_places.h"
#include "cli/disk_reserve.h"
#include "cli/displays.h"
#include "cli/files.h"
#include "cli/options.h"
#include "app/flow.h"
#include "cli/rom_font.h"
#include "cli/run.h"
#include "cli/run_log.h"
#include "cli/spool.h"
#include "formats/palette_file.h"
#include "pc/script_host.h"

namespace cli {
namespace {

// The exit status of a script whose keys ended before the program did.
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
    // Empty when the program did not end by itself; the dump and the screenshot are still written
    // then, and show the screen where it stopped.
    const std::optional<int> status = run_program(*machine);

    // A dump that fails returns 1 at once, so no screenshot is tried and the program's own status
    // is lost.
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

// The sysop's line for a run that does not start, where --log says or in
// the system log.
void log_refusal(const Options& options, const std::string& why) {
    RunLog log;
    std::string unused;  // where --log cannot be opened the line has nowhere to go
    if (!options.log_path.empty()) log.to_file(options.log_path, unused);
    log.refused(why);
}

// A call over SSH takes one of its address's places (--calls-per-address)
// for as long as it runs; with none free it does not start, and the caller
// is told to try again, the sysop's log why.
bool take_place(const Options& options, const Spool& spool) {
    static CallPlaces place;
    const std::string address = caller_address(std::getenv("SSH_CONNECTION"));
    if (options.calls_per_address == 0 || address.empty() || !options.keys_path.empty() || options.window) return true;
    std::string error;
    const CallPlaces::Taken taken = place.take(spool.folder(), address, options.calls_per_address, error);
    if (taken == CallPlaces::Taken::yes) return true;
    if (taken == CallPlaces::Taken::all_held)
        std::fputs("mrvgen: as many calls as one address may hold are under way from yours; "
                   "please try again when one has ended\n", stderr);
    else
        std::fputs("mrvgen: no applications can be taken just now; please try again later\n", stderr);
    std::fflush(stderr);
    log_refusal(options, error);
    return false;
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
    mrv::RunSettings settings;
    if (!options.palette_path.empty()) {
        // A palette file that will not load stops the program before it
        // takes the screen.
        std::array<std::uint8_t, formats::kPaletteSize> scratch{};
        const formats::PaletteLoad load = formats::load_palette_file(options.palette_path.c_str(), scratch);
        if (!load.ok()) return fail(options.palette_path + ": " + load.reason());
        settings.start_palette = options.palette_path.c_str();
    }
    // Checked before the screen is taken. A terminal run makes its folder
    // at once, before its sandbox; the others at their first save.
    Spool spool;
    if (!options.spool_dir.empty()) {
        if (!spool.open(options.spool_dir, error)) return fail("--spool " + error);
        if (!has_reserve(options.spool_dir, options.reserve_mib, options.reserve_inodes, error)) {
            // The caller is told it is no fault of theirs; the sysop's log
            // says what is short.
            std::fputs("mrvgen: no applications can be taken just now, the disk is nearly full; "
                       "please try again later\n", stderr);
            std::fflush(stderr);
            if (options.keys_path.empty() && !options.window) log_refusal(options, error);
            return 1;
        }
        if (!take_place(options, spool)) return 1;
        settings.save_folder = [&spool](int& folder) { return spool.run_folder(folder); };
    }
    const mrv::RunScope run(std::move(settings));
    int status;
    if (!options.keys_path.empty())
        status = run_script(options, rom_font);
    else if (options.window)
        status = run_window(options, rom_font);
    else if (options.telnet)
        status = run_telnet(options, rom_font, options.spool_dir.empty() ? nullptr : &spool);
    else
        status = run_terminal(options, rom_font, options.spool_dir.empty() ? nullptr : &spool);
    // A run with nothing saved leaves no folder, also when a save failed.
    spool.finish();
    return status;
}

}  // namespace cli
