// The displays mrvgen can run the program on, besides the script run.
#pragma once

#include <string>

#include "cli/options.h"
#include "pc/machine.h"

namespace term {
class SignalPipe;
}

namespace cli {

class Spool;

// The program in the terminal on standard input and output; returns the
// exit status. spool is the run's spool, or null without one.
int run_terminal(const Options& options, const pc::vga::FontBlock& rom_font, Spool* spool);

// A telnet caller on standard input and output (--telnet): the client asked
// for its type and size, then the program on a pseudo-terminal of its own,
// relayed; returns the exit status.
int run_telnet(const Options& options, const pc::vga::FontBlock& rom_font, Spool* spool);
// The program line by line on standard input and output (--plain); returns
// the exit status.
int run_plain(const Options& options, const pc::vga::FontBlock& rom_font, term::SignalPipe& signals);

// Whether the plain front is offered before the full screen starts: with
// --offer-plain, and where TERM is dumb.
bool offers_plain(const Options& options);
// Offers it in one line of plain text; true when the caller takes it.
bool caller_chooses_plain(const Options& options, term::SignalPipe& signals);

// The program in a window; returns the exit status.
int run_window(const Options& options, const pc::vga::FontBlock& rom_font);

// A PNG picture of the machine's screen as the adapter shows it. On failure
// returns false with "PATH: reason" in error.
bool write_screenshot(const pc::Machine& machine, const std::string& path, std::string& error);

}  // namespace cli
