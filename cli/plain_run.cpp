// The program line by line (--plain), and the question that offers it to a
// caller before the full screen starts.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/displays.h"
#include "cli/line_caller.h"
#include "cli/run.h"
#include "plain/host.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"

namespace cli {
namespace {

constexpr auto kOfferWait = std::chrono::seconds(10);

bool dumb_terminal() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

LineSettings line_settings(const Options& options, const term::Session& session) {
    LineSettings settings;
    settings.cp437 = options.door;
    // Where standard input is a terminal, the session has turned its echo
    // and its output processing off; a door's caller sees only what is sent.
    const bool terminal = session.is_terminal();
    settings.echo = options.door || terminal;
    settings.line_end = options.door || terminal ? "\r\n" : "\n";
    settings.escape_delay_ms = term::escape_delay_ms();
    settings.limits = {std::chrono::seconds(options.idle_limit_s), std::chrono::seconds(options.time_limit_s)};
    return settings;
}

// A session that sets the terminal's modes and sends no sequence at all.
bool take_plainly(term::Session& session) {
    session.set_sequences("", "");
    std::string error;
    if (session.take(error)) return true;
    std::fprintf(stderr, "mrvgen: %s\n", error.c_str());
    return false;
}

}  // namespace

bool offers_plain(const Options& options) {
    return !options.plain && (options.offer_plain || (!options.door && dumb_terminal()));
}

bool caller_chooses_plain(const Options& options, term::SignalPipe& signals) {
    term::Session session(STDIN_FILENO, STDOUT_FILENO);
    if (!take_plainly(session)) return false;
    bool plain = false;
    try {
        LineCaller caller(STDIN_FILENO, STDOUT_FILENO, signals, line_settings(options, session));
        caller.say(dumb_terminal() ? "This terminal cannot show the screen: press p for plain text, line by line."
                                   : "Using a screen reader? Press p for plain text, line by line.");
        caller.say("Any other key, or 10 seconds' wait, starts the full screen.");
        const auto key = caller.key_within(kOfferWait);
        plain = key && std::tolower(*key) == 'p';
    } catch (const pc::ProgramExit&) {
        session.give_back();
        throw;
    }
    session.give_back();
    return plain;
}

int run_plain(const Options& options, const pc::vga::FontBlock& rom_font, term::SignalPipe& signals) {
    term::Session session(STDIN_FILENO, STDOUT_FILENO);
    if (!take_plainly(session)) return 1;
    int status = 1;
    try {
        LineCaller caller(STDIN_FILENO, STDOUT_FILENO, signals, line_settings(options, session));
        plain::Host host(caller);
        auto machine = std::make_unique<pc::Machine>(options.adapter, options.mode, rom_font, host);
        // The plain front never runs out of keys: the program ends with a status.
        status = run_program(*machine).value_or(1);
    } catch (const pc::ProgramExit& end) {
        status = end.status;
    }
    session.give_back();
    return status;
}

}  // namespace cli
