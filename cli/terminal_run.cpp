// The program in the terminal on standard input and output.
//
// Standard input and output must be a terminal. With --charset cp437 (door
// mode, for a bulletin board's door) a byte stream will do as well: a pipe
// or a socket, with no terminal modes to set and a remote screen taken to
// be 80 x 25. Anything else, a plain file or /dev/null, is refused. A door
// is sent only the sequences of bulletin board terminals (terminal/dialect.h),
// in 16 colours unless --colors says otherwise, through the terminal's
// palette where it said it can be set (CTerm). The Linux console is painted
// through its palette unless --colors says otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/displays.h"
#include "cli/run.h"
#include "cli/run_log.h"
#include "cli/sandbox.h"
#include "formats/spool.h"
#include "terminal/dialect.h"
#include "terminal/host.h"
#include "terminal/session.h"
#include "terminal/signals.h"

namespace cli {
namespace {

constexpr int kUsageError = 2;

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

bool linux_console(const char* term) {
    return term && std::string_view(term).substr(0, 5) == "linux";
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

// The log of the run under way, for the spool's call once the run's
// folder is made.
RunLog* g_run_log = nullptr;

// The second step of a spool run's sandbox, where the run's folder becomes
// known: from now on the run writes in that folder alone.
void confine_to(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        confine_to_run_folder(fd);
        ::close(fd);
    }
    if (g_run_log) g_run_log->set_folder(folder);
}

// A terminal run never executes a program, opens a socket or traces one,
// and writes only where it saves: the spool, or the current directory.
// Everything else it reads is read by now but the palette file, which the
// program loads when it starts.
void sandbox(const Options& options, std::optional<RunLog>& log) {
    std::vector<std::string> reads;
    if (!options.palette_path.empty()) reads.push_back(options.palette_path);
    const bool spool = !options.spool_dir.empty();
    const SandboxState state = sandbox_run(spool ? options.spool_dir : ".", spool, reads);
    if (spool) formats::on_spool_folder(confine_to);
    if (!log) return;
    log->set_sandbox(state.summary());
    g_run_log = &*log;
}

}  // namespace

int run_terminal(const Options& options, const pc::vga::FontBlock& rom_font) {
    const bool door = options.door;
    // A caller's run, over SSH or as a door, leaves a line in the system log.
    std::optional<RunLog> log;
    if (door || !options.spool_dir.empty()) log.emplace();
    if (!usable(STDIN_FILENO, door) || !usable(STDOUT_FILENO, door)) {
        std::fputs(door ? "mrvgen: standard input and output must be a terminal, a pipe or a socket "
                          "(or use --keys FILE)\n"
                        : "mrvgen: standard input and output must be a terminal (or use --keys FILE)\n",
                   stderr);
        std::fflush(stderr);
        if (log) log->refused("standard input and output are no terminal");
        return kUsageError;
    }

    const char* term = std::getenv("TERM");
    const bool on_console = linux_console(term);
    const bool palette_asked = options.colours == Colours::palette;
    const bool automatic = options.colours == Colours::automatic;
    term::HostSettings settings;
    settings.palette_form = door         ? term::PaletteForm::one_per_string
                            : on_console ? term::PaletteForm::linux_console
                                         : term::PaletteForm::xterm;
    if (door && (automatic || palette_asked)) {
        // The environment is the board's, not its caller's. The palette
        // only where the caller's terminal says it can be set.
        settings.style.depth = term::ColourDepth::ansi16;
        settings.ask_door_palette = true;
    } else if (on_console && (automatic || palette_asked)) {
        // Its 16 colours give no fade but through the palette, which it
        // always lets a program set.
        settings.style.depth = term::ColourDepth::palette;
    } else if (automatic || palette_asked) {
        const term::ColourGuess guess =
            term::guess_colour_depth({std::getenv("COLORTERM"), term, std::getenv("STY"), std::getenv("TMUX")});
        settings.style.depth = guess.depth;
        settings.ask_direct = guess.ask_terminal;
        // Elsewhere the palette once the terminal answers the question
        // about it; until then, and without an answer, the depth guessed.
        settings.ask_palette = palette_asked;
    } else {
        settings.style.depth = options.colours == Colours::direct24     ? term::ColourDepth::direct
                               : options.colours == Colours::indexed256 ? term::ColourDepth::indexed256
                                                                        : term::ColourDepth::ansi16;
    }
    settings.style.charset = door ? term::OutputCharset::cp437 : term::OutputCharset::utf8;
    settings.input = door ? term::InputCharset::cp437 : term::InputCharset::utf8;
    // Bulletin board terminals and the Linux console brighten bold text.
    settings.style.bold_brights = door || on_console;
    // A door speaks what every BBS terminal takes, and more only where the
    // terminal names itself.
    settings.style.dialect.door = door;
    settings.escape_delay_ms = term::escape_delay_ms();

    sandbox(options, log);
    term::SignalPipe signals;
    term::Session session(STDIN_FILENO, STDOUT_FILENO);
    if (door) session.set_sequences(term::door_enter_sequence({}), term::door_leave_sequence({}));
    // LF moves straight down only where the session turned output
    // processing off: on the terminal of standard input. Elsewhere something
    // may turn LF into CR LF.
    settings.style.linefeed_moves = session.is_terminal() && same_terminal(STDIN_FILENO, STDOUT_FILENO);
    std::string error;
    if (!session.take(error)) {
        std::fprintf(stderr, "mrvgen: %s\n", error.c_str());
        if (log) log->ended(1);
        return 1;
    }

    int status = 1;
    try {
        term::Host host(session, signals, settings);
        // A door's terminal is asked what it is before the program starts:
        // whether the adapter has a VGA depends on its answer.
        host.meet_door_terminal();
        if (host.door_offers_palette()) host.use_palette();
        // Sixteen colours cannot show a fade: the program runs as on an
        // adapter without a VGA, and its driver leaves the palette alone.
        // Not while the palette mode may yet begin.
        pc::vga::AdapterKind adapter = options.adapter;
        if (host.depth() == term::ColourDepth::ansi16 && !settings.ask_palette &&
            (adapter == pc::vga::AdapterKind::vga || adapter == pc::vga::AdapterKind::mcga))
            adapter = pc::vga::AdapterKind::ega;
        auto machine = std::make_unique<pc::Machine>(adapter, options.mode, rom_font, host);
        try {
            // A terminal never runs out of keys: the program ends with a status.
            status = run_program(*machine).value_or(1);
        } catch (const pc::ProgramExit& end) {
            status = end.status;  // from the final present
        }
    } catch (const std::exception& e) {
        session.give_back();
        std::fprintf(stderr, "mrvgen: %s\n", e.what());
        status = 1;
    }
    session.give_back();
    tell_size_bound(session, status);
    if (log) log->ended(status);
    g_run_log = nullptr;
    return status;
}

}  // namespace cli
