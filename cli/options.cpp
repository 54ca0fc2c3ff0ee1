/*
 * Turns the command line into an Options in two passes. The first walks the arguments by the
 * kOptions table and hands each option to take(), which checks its value alone and stores it. The
 * second, at the end of parse_options, looks at the options together: it refuses those that
 * contradict each other and then fills in defaults that depend on what else was given. Until then
 * an empty path or a negative number stands for an option not given. The first problem found ends
 * the parse, with its message left in error.
 */
#include "cli/options.h"

#include <string_view>

#include "args/command_line.h"
#include "cli/call_places.h"

namespace cli {

// mrvgen_main prints this for --help. The defaults and bounds in it are plain text, not taken from
// the constants: a change to kCallerIdleLimitSeconds (600 here) or kMostCallsPerAddress (64 here)
// has to be made here as well.
const char* const kUsage =
    "usage: mrvgen [options]\n"
    "Apply to join the morvenda group: fill in the forms, and the applications\n"
    "are saved as mrv_*.app files in the current directory.\n"
    "\n"
    "Without options the program runs in the terminal on standard input and\n"
    "output.\n"
    "\n"
    "Ctrl-C, Ctrl-Z and Ctrl-\\ go to the program as on the PC, not to the\n"
    "terminal: they neither stop nor suspend it (at the menu they do nothing,\n"
    "in a field they are typed like any other key). The way out is the menu's\n"
    "last entry, quit to dos!, then any key. From outside, closing the\n"
    "terminal (or the window) or a signal ends a run: SIGHUP, SIGTERM, SIGINT\n"
    "or SIGQUIT; so does a time limit (--idle-limit, --time-limit).\n"
    "\n"
    "  --window             show it in a window instead, as a VGA showed it\n"
    "                       (not with --keys)\n"
    "  --colors DEPTH       the terminal's colours: 24bit, 256, 16 or palette\n"
    "                       (default: as the terminal says; with 16 the program\n"
    "                       runs as on an adapter without a VGA, with no fades);\n"
    "                       palette paints 16 colours and fades by setting the\n"
    "                       terminal's own palette: xterm and terminals like it\n"
    "                       (st, VTE, kitty, foot, tmux) once they show they set\n"
    "                       it, the Linux console (its default there), and\n"
    "                       SyncTERM in door mode (its default there)\n"
    "  --door               serve a bulletin board's caller (door mode): code\n"
    "                       page 437 bytes both ways, only sequences every BBS\n"
    "                       terminal takes, 16 colours by default; standard\n"
    "                       input and output may be a pipe or socket\n"
    "  --charset SET        utf8 (default), or cp437, which is door mode\n"
    "  --dropfile PATH      the board's drop file about its caller: DOOR32.SYS,\n"
    "                       DOOR.SYS or DORINFO1.DEF; its time left limits the\n"
    "                       run, a caller without ANSI is told the door needs it,\n"
    "                       and DOOR32.SYS's socket is the caller's line\n"
    "  --telnet             serve a telnet caller on standard input and output\n"
    "                       (from inetd or a systemd socket): the terminal's type\n"
    "                       and size are asked; a BBS terminal gets door mode\n"
    "  --log FILE           append the run's line (who called, its folder, how\n"
    "                       it ended) to FILE instead of the system log; without\n"
    "                       either, the line goes to standard error only where\n"
    "                       that is not the caller's screen\n"
    "  --plain              ask the questions line by line in plain text, for a\n"
    "                       screen reader or a braille display; the same forms\n"
    "                       and the same files (also in door mode)\n"
    "  --offer-plain        first ask in one line of plain text whether the caller\n"
    "                       wants --plain (asked anyway where TERM is dumb)\n"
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
    "  --calls-per-address N  with --spool: a call over SSH does not start while\n"
    "                       N others from its address (an IPv6 one by its /64)\n"
    "                       are under way (1 to 64; default 0: no bound)\n"
    "  --idle-limit SECONDS end the run once no key has come for this long, with\n"
    "                       a line to say so (default 600 with --spool or --door,\n"
    "                       else 0: none)\n"
    "  --time-limit SECONDS end the run this long after it began (default 0: none);\n"
    "                       both are for a run in the terminal, not with --keys\n"
    "                       (its time is virtual) or --window\n"
    "  --rom-font FILE      the adapter's own font, a PSF font of 8 x 16 pixels\n"
    "                       (default: the system's console font)\n"
    "  -h, --help           show this text\n"
    "  --version            show the version\n";

namespace {

// These ids tie a row of kOptions to its case in take(). Their order is free, since each row names
// its id.
enum Id { help, version, window, keys, dump, screenshot, rom_font, spool, palette, adapter, mode,
          stop_at, colors, charset, door, plain, offer_plain, reserve_space, reserve_inodes, calls_per_address,
          idle_limit, time_limit, log, dropfile, telnet };

// The third field is true where the option takes a value; left out, it is false, and a value given
// anyway is refused. A new option needs an id above, a row here, a case in take() and its lines in
// kUsage.
const args::Option kOptions[] = {
    {"help", help, false, 'h'},
    {"version", version},
    {"window", window},
    {"door", door},
    {"telnet", telnet},
    {"log", log, true},
    {"dropfile", dropfile, true},
    {"plain", plain},
    {"offer-plain", offer_plain},
    {"keys", keys, true},
    {"dump", dump, true},
    {"screenshot", screenshot, true},
    {"rom-font", rom_font, true},
    {"spool", spool, true},
    {"reserve-space", reserve_space, true},
    {"reserve-inodes", reserve_inodes, true},
    {"calls-per-address", calls_per_address, true},
    {"idle-limit", idle_limit, true},
    {"time-limit", time_limit, true},
    {"palette", palette, true},
    {"adapter", adapter, true},
    {"mode", mode, true},
    {"stop-at", stop_at, true},
    {"colors", colors, true},
    {"charset", charset, true},
};

// The names are matched here but also spelled out in take()'s error message and in kUsage, so a
// new adapter goes into all three.
const args::Choice<pc::vga::AdapterKind> kAdapters[] = {
    {"vga", pc::vga::AdapterKind::vga},
    {"mcga", pc::vga::AdapterKind::mcga},
    {"vga-mono", pc::vga::AdapterKind::vga_mono},
    {"ega", pc::vga::AdapterKind::ega},
};

// As with the adapters, the error message in take() and kUsage list these names again.
const args::Choice<Colours> kColours[] = {
    {"24bit", Colours::direct24},
    {"256", Colours::indexed256},
    {"16", Colours::ansi16},
    {"palette", Colours::palette},
};

// The character sets; code page 437 is what a bulletin board's caller
// has, so it is door mode.
const args::Choice<bool> kCharsets[] = {
    {"utf8", false},
    {"cp437", true},
};

// Gives back false each time, so that a check can set the message and leave its function in one
// return statement.
bool refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// The quotes make an empty or blank value visible in a message.
std::string quoted(std::string_view value) { return "'" + std::string(value) + "'"; }

// One option's value into options; false with error set when it is not one
// the option takes.
bool take(const args::Option& option, std::string_view v, Options& options, std::string& error) {
    // The switch has no default, so a compiler that checks enum switches can point out an id that
    // lacks a case. Most cases simply assign, so an option given twice keeps its last value.
    switch (static_cast<Id>(option.id)) {
    // Only noted here. The scan and the checks go on, so a wrong option after --help is still an
    // error and the help text is not shown.
    case help: options.help = true; break;
    case version: options.version = true; break;
    case window: options.window = true; break;
    case door: options.door = true; break;
    case telnet: options.telnet = true; break;
    case log:
        // An empty path means "not given" to the rest of the program, so taking one here would
        // silently drop the option. The same holds for --dropfile and --spool below: with an empty
        // spool_dir, mrvgen_main would save without a spool and skip its disk check.
        if (v.empty()) return refuse(error, "--log needs a file");
        options.log_path = v;
        break;
    case dropfile:
        if (v.empty()) return refuse(error, "--dropfile needs a file");
        options.dropfile_path = v;
        break;
    case plain: options.plain = true; break;
    case offer_plain: options.offer_plain = true; break;
    case keys: options.keys_path = v; break;
    case dump: options.dump_path = v; break;
    case screenshot: options.screenshot_path = v; break;
    case rom_font: options.rom_font_path = v; break;
    case palette: options.palette_path = v; break;
    case spool:
        if (v.empty()) return refuse(error, "--spool needs a folder");
        options.spool_dir = v;
        break;
    case reserve_space:
    case reserve_inodes: {
        // Both reserves share this case, and option.id picks the name for the message and the
        // field that gets the number. Keep the two choices in step when editing.
        const auto n = args::parse_number(v, 999'999'999);
        const char* name = option.id == reserve_space ? "--reserve-space" : "--reserve-inodes";
        if (!n) return refuse(error, std::string(name) + " needs a number, not " + quoted(v));
        (option.id == reserve_space ? options.reserve_mib : options.reserve_inodes) = *n;
        break;
    }
    case calls_per_address: {
        // The bound goes into the parse itself, so a number above it is refused like a word that
        // is no number. 0 is accepted and means no bound: take_place then lets the call through at
        // once.
        const auto n = args::parse_number(v, kMostCallsPerAddress);
        if (!n) return refuse(error, "--calls-per-address needs a number from 0 to " +
                                         std::to_string(kMostCallsPerAddress) + ", not " + quoted(v));
        options.calls_per_address = static_cast<int>(*n);
        break;
    }
    case idle_limit:
    case time_limit: {
        // A 0 given here is stored as 0, which differs from the negative "not given". With --spool
        // --idle-limit 0, the default further down is therefore not applied and the run has no
        // idle limit.
        const auto n = args::parse_number(v, 999'999'999);
        const char* name = option.id == idle_limit ? "--idle-limit" : "--time-limit";
        if (!n) return refuse(error, std::string(name) + " needs a number of seconds, not " + quoted(v));
        (option.id == idle_limit ? options.idle_limit_s : options.time_limit_s) = *n;
        break;
    }
    case adapter: {
        const auto kind = args::choose(v, kAdapters);
        if (!kind) return refuse(error, "unknown adapter " + quoted(v) + " (vga, mcga, vga-mono or ega)");
        options.adapter = *kind;
        break;
    }
    case mode: {
        // The largest value, 255, is also the largest a std::uint8_t holds, so the cast below
        // loses nothing.
        const auto n = args::parse_number(v, 255);
        if (!n) return refuse(error, "--mode needs a decimal number from 0 to 255, not " + quoted(v));
        options.mode = static_cast<std::uint8_t>(*n);
        break;
    }
    case stop_at: {
        const auto n = args::parse_number(v, 999'999'999);
        if (!n) return refuse(error, "--stop-at needs a number of milliseconds, not " + quoted(v));
        // 0 is a real stopping time here, as run_script calls stop_at for any value from 0 up;
        // only a negative one means that the option was not given.
        options.stop_at_ms = *n;
        break;
    }
    case colors: {
        const auto colours = args::choose(v, kColours);
        if (!colours) return refuse(error, "--colors takes 24bit, 256, 16 or palette, not " + quoted(v));
        options.colours = *colours;
        break;
    }
    case charset: {
        // Tested for a match, not for its value: utf8 is found and holds false, while an unknown
        // name finds nothing.
        const auto cp437 = args::choose(v, kCharsets);
        if (!cp437) return refuse(error, "--charset takes utf8 or cp437, not " + quoted(v));
        // This writes the same field as --door, so the later of the two wins: --door --charset
        // utf8 leaves door mode off, --charset utf8 --door turns it on.
        options.door = *cp437;
        break;
    }
    }
    return true;
}

}  // namespace

// On false, options may be partly filled from the arguments before the bad one, so the caller must
// not run with it; mrvgen_main ends with a usage error instead.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error) {
    using Kind = args::Item::Kind;
    args::Scanner scanner(argc, argv, kOptions, args::Bundles::no);
    for (args::Item item; scanner.next(item);) {
        switch (item.kind) {
        case Kind::option:
            // An option without a value has a null item.value, and a std::string_view cannot be
            // made from a null pointer, so take() gets an empty string in its place.
            if (!take(*item.option, item.value ? item.value : "", options, error)) return false;
            break;
        // The program takes no operands, so each one is an error.
        case Kind::operand:
            // getopt's operand "-" (standard input elsewhere) is no file here.
            if (std::string_view(item.value) == "-") return refuse(error, "unknown option '-'");
            return refuse(error, "unexpected argument " + quoted(item.value));
        // Refused even as the last word, since no operands could follow it.
        case Kind::end_of_options: return refuse(error, "unknown option '--'");
        case Kind::unknown_option: return refuse(error, "unknown option " + quoted(item.text));
        // The name in these two messages comes from the table, so they show the long form even
        // where the short one was typed.
        case Kind::missing_value:
            return refuse(error, std::string("--") + item.option->name + " needs a value");
        case Kind::unwanted_value:
            return refuse(error, std::string("--") + item.option->name + " takes no value");
        }
    }
    // A script run has no display and no real time: it would ignore the
    // window, and the window would ignore the script.
    if (options.window && !options.keys_path.empty())
        return refuse(error, "--window and --keys do not go together (a script run shows nothing)");
    // With both options given, the message names --plain.
    if ((options.plain || options.offer_plain) && (options.window || !options.keys_path.empty()))
        return refuse(error, std::string(options.plain ? "--plain" : "--offer-plain") +
                                 " is for a run on standard input and output (not with --keys or --window)");
    // run_script writes the dump and the screenshot and sets the stopping time, and mrvgen_main
    // calls it only when there is a key script. Without one, these three options would do nothing,
    // so they are refused.
    if (!options.dump_path.empty() && options.keys_path.empty())
        return refuse(error, "--dump needs --keys");
    if (options.stop_at_ms >= 0 && options.keys_path.empty())
        return refuse(error, "--stop-at needs --keys");
    if (!options.screenshot_path.empty() && options.keys_path.empty())
        return refuse(error, "--screenshot needs --keys");
    // The same split as in mrvgen_main, where --keys and --window each lead to a run of their own
    // and everything else, --telnet included, is served on standard input and output.
    const bool in_terminal = options.keys_path.empty() && !options.window;
    if (!in_terminal && (options.telnet || !options.dropfile_path.empty() || !options.log_path.empty()))
        return refuse(error, "--telnet, --dropfile and --log are for a run in the terminal (not with --keys or --window)");
    if (options.telnet && !options.dropfile_path.empty())
        return refuse(error, "--telnet and --dropfile do not go together (a drop file is a board's)");
    // This check and the next have to come before the defaults are filled in. Afterwards both
    // limits are 0 or more whether given or not, and every --window or --keys run would be
    // refused. An explicit 0 is refused here too.
    if (!in_terminal && options.idle_limit_s >= 0)
        return refuse(error, "--idle-limit is for a run in the terminal (not with --keys or --window)");
    if (!in_terminal && options.time_limit_s >= 0)
        return refuse(error, "--time-limit is for a run in the terminal (not with --keys or --window)");
    // take_place runs only once a spool folder is open, so without --spool the bound would go
    // unchecked. A bound of 0 asks for nothing and passes.
    if (options.calls_per_address > 0 && options.spool_dir.empty())
        return refuse(error, "--calls-per-address needs --spool (the places are kept there)");
    // Only a limit not given gets a default. A run likely to serve a caller gets
    // kCallerIdleLimitSeconds: --spool alone is enough, and so is --charset cp437, which has set
    // door by now. A bare run at a shell gets 0, as does --keys with --spool. The drop file is
    // tested by its path because it turns door on only after this.
    if (options.idle_limit_s < 0)
        options.idle_limit_s =
            in_terminal && (options.door || options.telnet || !options.dropfile_path.empty() || !options.spool_dir.empty())
                ? kCallerIdleLimitSeconds
                : 0;
    // A drop file is a board's: its caller is a door's.
    if (!options.dropfile_path.empty()) options.door = true;
    // From here on 0 means no limit. apply_drop_file relies on this later: it replaces 0 with the
    // caller's time left, and cuts a longer limit down to it, so --time-limit 1800 with 600
    // seconds left gives 600.
    if (options.time_limit_s < 0) options.time_limit_s = 0;
    return true;
}

}  // namespace cli
