// mrvgen's command line.
#pragma once

#include <cstdint>
#include <string>

#include "pc/vga/bios.h"

namespace cli {

// --colors: the terminal's colours, or automatic when not given.
enum class Colours { automatic, direct24, indexed256, ansi16, palette };

// The idle limit when --idle-limit is not given: a caller served over SSH
// (a spool) or as a door who types nothing for ten minutes has gone.
inline constexpr long long kCallerIdleLimitSeconds = 600;

struct Options {
    std::string keys_path;        // --keys: a script run
    std::string dump_path;        // --dump
    std::string screenshot_path;  // --screenshot
    std::string rom_font_path;    // --rom-font
    std::string palette_path;     // --palette
    std::string spool_dir;        // --spool: save into a new folder of the run's own under it
    std::string log_path;         // --log: the run's line appended here instead of the system log
    std::string dropfile_path;    // --dropfile: the board's drop file about its caller
    long long reserve_mib = 64;       // --reserve-space: the spool's free space a run needs to start
    long long reserve_inodes = 4096;  // --reserve-inodes: the same in inodes
    int calls_per_address = 0;        // --calls-per-address: calls one address holds at once, 0 for no bound
    pc::vga::AdapterKind adapter = pc::vga::AdapterKind::vga;
    std::uint8_t mode = 3;
    long long stop_at_ms = -1;    // --stop-at: end a script run at this virtual time
    // A terminal run's time limits in seconds, 0 for none: --idle-limit (by
    // default kCallerIdleLimitSeconds with --spool or --door, else none) and
    // --time-limit. -1 while parsing: not given.
    long long idle_limit_s = -1;
    long long time_limit_s = -1;
    bool window = false;
    Colours colours = Colours::automatic;  // --colors
    bool door = false;            // --door (or --charset cp437): a bulletin board's caller
    bool telnet = false;          // --telnet: a telnet caller on standard input and output
    std::string caller;           // who called, for the run's line, where SSH_CONNECTION does not say
    bool plain = false;           // --plain: line by line, for a screen reader or braille
    bool offer_plain = false;     // --offer-plain: ask the caller first
    bool help = false;
    bool version = false;
};

// Fills options from argv; on a usage error returns false with a one-line
// message in error.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);

extern const char* const kUsage;

}  // namespace cli
