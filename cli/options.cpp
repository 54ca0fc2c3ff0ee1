#include "cli/options.h"

#include <cstring>
#include <string_view>

namespace cli {

const char* const kUsage =
    "usage: mrvgen [options]\n"
    "Apply to join the morvenda group: fill in the forms, and the applications\n"
    "are saved as mrv_*.app files in the current directory.\n"
    "\n"
    "Without options the program runs in the terminal on standard input and\n"
    "output.\n"
    "\n"
    "  --window             show it in a window instead, as a VGA showed it\n"
    "                       (not with --keys)\n"
    "  --colors DEPTH       the terminal's colours: 24bit, 256, 16 or palette\n"
    "                       (default: as the terminal says; with 16 the program\n"
    "                       runs as on an adapter without a VGA, with no fades);\n"
    "                       palette paints 16 colours and fades by setting the\n"
    "                       terminal's own palette: xterm and terminals like it\n"
    "                       (VTE, kitty, foot, tmux) once they answer a palette\n"
    "                       question, the Linux console (its default there), and\n"
    "                       SyncTERM in door mode (its default there)\n"
    "  --charset SET        utf8 (default), or cp437 for a bulletin board's\n"
    "                       caller (door mode): code page 437 bytes both ways,\n"
    "                       only sequences every BBS terminal takes, 16 colours\n"
    "                       by default; standard input and output may be a pipe\n"
    "                       or socket\n"
    "  --keys FILE          run from a key script instead of the keyboard: raw key\n"
    "                       codes, one byte each, an extended key as 0 and its\n"
    "                       scan code; exit status 3 when the keys run out\n"
    "  --dump OUT.json      with --keys: write the final state as JSON\n"
    "  --screenshot OUT.png with --keys: write the final screen as a picture\n"
    "  --stop-at MS         with --keys: end the run, as when the keys run out,\n"
    "                       once the delays add up to MS milliseconds\n"
    "  --adapter KIND       the emulated adapter: vga (default), mcga, vga-mono, ega\n"
    "  --mode N             the video mode the BIOS reports (default 3)\n"
    "  --palette FILE       a palette file (see mrvpal) to use as the working\n"
    "                       palette: every fade aims at its colours\n"
    "  --spool DIR          save the applications into a new folder of this run's\n"
    "                       own under DIR (made at the first save, mode 0700),\n"
    "                       so that callers served at once never share files\n"
    "  --reserve-space MIB  with --spool: a run does not start while the spool's\n"
    "                       file system has less free space than this (default 64)\n"
    "  --reserve-inodes N   the same for free inodes (default 4096); 0 turns either\n"
    "                       check off\n"
    "  --rom-font FILE      the adapter's own font, a PSF font of 8 x 16 pixels\n"
    "                       (default: the system's console font)\n"
    "  -h, --help           show this text\n"
    "  --version            show the version\n";

namespace {

bool parse_adapter(std::string_view name, pc::vga::AdapterKind& kind) {
    if (name == "vga") kind = pc::vga::AdapterKind::vga;
    else if (name == "mcga") kind = pc::vga::AdapterKind::mcga;
    else if (name == "vga-mono") kind = pc::vga::AdapterKind::vga_mono;
    else if (name == "ega") kind = pc::vga::AdapterKind::ega;
    else return false;
    return true;
}

// Plain decimal digits, at most nine of them.
bool parse_number(std::string_view text, long long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parse_mode(std::string_view text, std::uint8_t& mode) {
    long long value = 0;
    if (!parse_number(text, value) || value > 255) return false;
    mode = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool has_value = false;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        auto take_value = [&](std::string_view& out) {
            if (has_value) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto flag = [&](bool& out) {
            if (has_value) {
                error = std::string(arg) + " takes no value";
                return false;
            }
            out = true;
            return true;
        };
        std::string_view v;
        if (arg == "--help" || arg == "-h") {
            if (!flag(options.help)) return false;
        } else if (arg == "--version") {
            if (!flag(options.version)) return false;
        } else if (arg == "--window") {
            if (!flag(options.window)) return false;
        } else if (arg == "--keys") {
            if (!take_value(v)) return false;
            options.keys_path = v;
        } else if (arg == "--dump") {
            if (!take_value(v)) return false;
            options.dump_path = v;
        } else if (arg == "--screenshot") {
            if (!take_value(v)) return false;
            options.screenshot_path = v;
        } else if (arg == "--rom-font") {
            if (!take_value(v)) return false;
            options.rom_font_path = v;
        } else if (arg == "--spool") {
            if (!take_value(v)) return false;
            if (v.empty()) {
                error = "--spool needs a folder";
                return false;
            }
            options.spool_dir = v;
        } else if (arg == "--reserve-space" || arg == "--reserve-inodes") {
            if (!take_value(v)) return false;
            if (!parse_number(v, arg == "--reserve-space" ? options.reserve_mib : options.reserve_inodes)) {
                error = std::string(arg) + " needs a number, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--palette") {
            if (!take_value(v)) return false;
            options.palette_path = v;
        } else if (arg == "--adapter") {
            if (!take_value(v)) return false;
            if (!parse_adapter(v, options.adapter)) {
                error = "unknown adapter '" + std::string(v) + "' (vga, mcga, vga-mono or ega)";
                return false;
            }
        } else if (arg == "--mode") {
            if (!take_value(v)) return false;
            if (!parse_mode(v, options.mode)) {
                error = "--mode needs a decimal number from 0 to 255, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--stop-at") {
            if (!take_value(v)) return false;
            if (!parse_number(v, options.stop_at_ms)) {
                error = "--stop-at needs a number of milliseconds, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--colors") {
            if (!take_value(v)) return false;
            if (v == "24bit") options.colours = Colours::direct24;
            else if (v == "256") options.colours = Colours::indexed256;
            else if (v == "16") options.colours = Colours::ansi16;
            else if (v == "palette") options.colours = Colours::palette;
            else {
                error = "--colors takes 24bit, 256, 16 or palette, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--charset") {
            if (!take_value(v)) return false;
            if (v != "utf8" && v != "cp437") {
                error = "--charset takes utf8 or cp437, not '" + std::string(v) + "'";
                return false;
            }
            options.door = v == "cp437";
        } else if (!arg.starts_with("-")) {
            error = "unexpected argument '" + std::string(argv[i]) + "'";
            return false;
        } else {
            error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    if (options.window && !options.keys_path.empty()) {
        // A script run has no display and no real time: it would ignore
        // the window, and the window would ignore the script.
        error = "--window and --keys do not go together (a script run shows nothing)";
        return false;
    }
    if (!options.dump_path.empty() && options.keys_path.empty()) {
        error = "--dump needs --keys";
        return false;
    }
    if (options.stop_at_ms >= 0 && options.keys_path.empty()) {
        error = "--stop-at needs --keys";
        return false;
    }
    if (!options.screenshot_path.empty() && options.keys_path.empty()) {
        error = "--screenshot needs --keys";
        return false;
    }
    return true;
}

}  // namespace cli
