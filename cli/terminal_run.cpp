// The program in the terminal on standard input and output.
//
// Standard input and output must be a terminal. With --charset cp437 (door
// mode, for a bulletin board's door) a byte stream will do as well: a pipe
// or a socket, with no terminal modes to set and a remote screen taken to
// be 80 x 25. Anything else, a plain file or /dev/null, is refused. How it
// is shown there, colours and sequences, is chosen in
// terminal/talk/display_choice.h.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args/usage.h"
#include "cli/displays.h"
#include "cli/drop_file_run.h"
#include "cli/run.h"
#include "cli/run_log.h"
#include "cli/sandbox.h"
#include "cli/spool.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "terminal/host.h"
#include "terminal/talk/dialect.h"
#include "terminal/talk/display_choice.h"
#include "terminal/time_limits.h"

namespace cli {
namespace {

// --colors as the start-up talk takes it.
term::NamedColours named_colours(Colours colours) {
    switch (colours) {
    case Colours::automatic: return std::nullopt;
    case Colours::direct24: return term::ColourDepth::direct;
    case Colours::indexed256: return term::ColourDepth::indexed256;
    case Colours::ansi16: return term::ColourDepth::ansi16;
    case Colours::palette: return term::ColourDepth::palette;
    }
    return std::nullopt;
}

bool byte_stream(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool usable(int fd, bool door) { return ::isatty(fd) || (door && byte_stream(fd)); }

bool same_terminal(int a, int b) {
    struct stat sa {}, sb {};
    return ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

// Once the screen is given back, where it stays readable: a terminal that
// claimed more than any screen holds was drawn on as if it were that large.
// Not after an ending signal, when the caller is gone or must not wait.
void tell_size_bound(const term::Session& session, int status) {
    int columns = 0, rows = 0;
    if (status >= 128 || !session.claimed_too_large(columns, rows)) return;
    std::fprintf(stderr, "mrvgen: the terminal said it was %d x %d characters, larger than any screen; "
                 "it was taken as %d x %d\n",
                 columns, rows, term::Session::kMaxColumns, term::Session::kMaxRows);
}

// "10 minutes", "1 minute", "90 seconds".
std::string duration(long long seconds) {
    if (seconds % 60 == 0) {
        const long long minutes = seconds / 60;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Which time limit ended the run, in words; empty when none did.
std::string time_up_reason(const Options& options, int status) {
    if (status == term::kIdleStatus) return "after " + duration(options.idle_limit_s) + " without a key";
    if (status == term::kTotalStatus) return "at its time limit of " + duration(options.time_limit_s);
    return "";
}

// A spool run's folder is made before the caller is heard from, and the
// run confined to it at once; its removal, when nothing was saved, is left
// to a process outside the sandbox. False, with the caller told and the
// sysop's line sent, where no folder can be made.
bool make_run_folder(Spool& spool, std::optional<RunLog>& log) {
    int folder = -1;
    const int error = spool.run_folder(folder);
    if (error != 0) {
        const std::string line = "mrvgen: no applications can be taken just now; please try again later\n";
        term::write_at_once(STDERR_FILENO, line.data(), line.size());
        if (log) log->refused("cannot make the run's folder in the spool: " + std::string(std::strerror(error)));
        return false;
    }
    spool.hand_removal_out();
    if (log) log->set_folder(spool.run_path());
    return true;
}

// A terminal run never executes a program, opens a socket or traces one,
// and writes only where it saves: its folder in the spool, or the current
// directory. Everything else it reads is read by now but the palette file,
// which the program loads when it starts.
void sandbox(const Options& options, Spool* spool, std::optional<RunLog>& log) {
    SandboxPlan plan;
    plan.folder = spool ? spool->run_path() : ".";
    if (!options.palette_path.empty()) plan.reads.push_back(options.palette_path);
    const SandboxState state = sandbox_run(plan);
    if (log) log->set_sandbox(state.summary());
}

// What a caller's run ends with, on either front: the time limit that
// ended it said, the spool's folder closed, the log's line.
int finish(const Options& options, Spool* spool, std::optional<RunLog>& log, int status) {
    // A time limit ended the run: the caller is told so on the terminal just
    // given back, without waiting on one that stopped reading.
    const std::string time_up = time_up_reason(options, status);
    if (!time_up.empty()) {
        const std::string line = "mrvgen: ended " + time_up + "; saved applications are kept\r\n";
        term::write_at_once(STDOUT_FILENO, line.data(), line.size());
    }
    if (spool) {
        // A folder whose every save failed is gone again: the line says none.
        if (!spool->finish() && log) log->set_folder("none");
    }
    if (log) log->ended(status, time_up);
    return status;
}

}  // namespace

int run_terminal(const Options& given, const pc::vga::FontBlock& rom_font, Spool* spool) {
    Options options = given;
    // A caller's run, over SSH or telnet or as a door, leaves a line in the
    // system log, or in the sysop's file.
    std::optional<RunLog> log;
    if (options.door || options.telnet || !options.spool_dir.empty() || !options.log_path.empty()) log.emplace();
    std::string log_error;
    if (!options.log_path.empty() && !log->to_file(options.log_path, log_error)) {
        std::fprintf(stderr, "mrvgen: --log %s\n", log_error.c_str());
        return args::kUsageStatus;
    }
    if (!options.caller.empty() && log) log->set_caller(options.caller);
    if (const std::optional<int> ended = apply_drop_file(options, log ? &*log : nullptr)) return *ended;
    const bool door = options.door;
    // A byte stream will do for a door, and for lines of plain text.
    const bool streams = door || options.plain || options.offer_plain;
    if (!usable(STDIN_FILENO, streams) || !usable(STDOUT_FILENO, streams)) {
        std::fputs(streams ? "mrvgen: standard input and output must be a terminal, a pipe or a socket "
                          "(or use --keys FILE)\n"
                        : "mrvgen: standard input and output must be a terminal (or use --keys FILE)\n",
                   stderr);
        std::fflush(stderr);
        if (log) log->refused("standard input and output are no terminal");
        return args::kUsageStatus;
    }

    term::HostSettings settings{term::display_settings(
        named_colours(options.colours), door,
        {std::getenv("COLORTERM"), std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX")})};
    settings.escape_delay_ms = term::escape_delay_ms();
    settings.limits = {std::chrono::seconds(options.idle_limit_s), std::chrono::seconds(options.time_limit_s)};

    if (spool && !make_run_folder(*spool, log)) return 1;
    term::SignalPipe signals;
    // Before the first byte from the caller is read.
    sandbox(options, spool, log);
    try {
        if (options.plain || (offers_plain(options) && caller_chooses_plain(options, signals)))
            return finish(options, spool, log, run_plain(options, rom_font, signals));
    } catch (const pc::ProgramExit& end) {
        return finish(options, spool, log, end.status);  // while the offer waited
    }
    term::Session session(STDIN_FILENO, STDOUT_FILENO);
    // The only session of the process: a crash or exit() gives its
    // terminal back too.
    session.give_back_on_crash_and_exit();
    if (door) session.set_sequences(term::door_enter_sequence({}), term::door_leave_sequence({}));
    // Entered in the first frame's write (a door's terminal is spoken to
    // before it).
    else session.hold_enter();
    // A telnet caller's keys come as the network sends them.
    if (options.telnet) settings.enter = term::LineEnding::network;
    // LF moves straight down only where the session turned output
    // processing off: on the terminal of standard input. Elsewhere something
    // may turn LF into CR LF; in a door nothing but sequences moves.
    settings.style.linefeed_moves = session.is_terminal() && same_terminal(STDIN_FILENO, STDOUT_FILENO);
    std::string error;
    if (!session.take(error)) {
        std::fprintf(stderr, "mrvgen: %s\n", error.c_str());
        if (log) log->ended(1);
        return 1;
    }

    int status = 1;
    const char* note = nullptr;
    try {
        term::Host host(session, signals, settings);
        // A door's terminal is asked what it is before the program starts:
        // whether the adapter has a VGA depends on its answer.
        host.meet_door_terminal();
        const pc::vga::AdapterKind adapter = term::display_adapter(options.adapter, host.depth(), settings.ask);
        auto machine = std::make_unique<pc::Machine>(adapter, options.mode, rom_font, host);
        try {
            // A terminal never runs out of keys: the program ends with a status.
            status = run_program(*machine).value_or(1);
            host.finish();
        } catch (const pc::ProgramExit& end) {
            status = end.status;  // from the final present, or its sending
        }
        note = term::palette_fallback_note(named_colours(options.colours), host.depth());
    } catch (const pc::ProgramExit& end) {
        status = end.status;  // from the door's first question
    } catch (const std::exception& e) {
        session.give_back();
        std::fprintf(stderr, "mrvgen: %s\n", e.what());
        status = 1;
    }
    session.give_back();
    // Once the terminal is back: on the alternate screen they would be lost.
    if (note) std::fputs(note, stderr);
    tell_size_bound(session, status);
    return finish(options, spool, log, status);
}

}  // namespace cli
