// The start-up conversation with the terminal: the questions put to it once
// the program starts, and what its answers tell. It holds no terminal and
// reads no clock: the host sends what it returns, hands over each reply the
// key decoder passes on, and tells it the time where an answer is waited for.
//
// In xterm's dialect (terminal/talk/probe.h) the questions go out in the first
// frame's write and nothing waits: each answer is taken when it comes, and
// the device attributes, answered by every terminal, settle the rest.
//
// In a door's dialect (terminal/talk/dialect.h) one question, CSI c, goes out
// before the program starts, and the program waits a little for the answer:
//
//   asked CSI c ── answer names CTerm, its palette wanted ──> asked CSI < 0 c
//        │                                                        │
//        ├── any other answer naming a terminal ──> settled <─────┤ answer,
//        └── 500 ms, no answer ──────────────────> settled <──────┘ or 500 ms more
//
// A name that comes once the wait is over is still taken; CTerm's palette
// only within the wait, before the program has chosen its adapter.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/draw/palette.h"
#include "terminal/draw/style.h"
#include "terminal/talk/colour_depth.h"
#include "terminal/talk/dialect.h"
#include "terminal/talk/probe.h"

namespace term {

// What the conversation asks beyond what every start asks.
struct Questions {
    bool direct = false;        // whether 24-bit colour works (from 16 or 256), or 256 (from 16)
    bool palette = false;       // whether the palette can be set; it is used then
    bool door_palette = false;  // a door asks CTerm whether its palette can be set
    bool background = false;    // the default background, to paint black and give back
    bool cursor_shape = false;  // the cursor's shape, to give back (DECRQSS)
    // Nothing at all, not even what every start asks: a terminal that says
    // it answers nothing (TERM dumb), where the questions would only show.
    bool none = false;
};

// What the terminal turned out to be, as far as it has said.
struct TerminalTraits {
    ColourDepth depth = ColourDepth::direct;
    Repeat repeat = Repeat::none;  // what REP repeats
    Dialect dialect;               // in a door, with the extras the terminal named
    std::string_view door_terminal;  // what a door's terminal named itself as, if it did
    bool palette_asked = false;    // the palette question set entry 0
    TerminalColours palette_before{};  // its entries 0-15 before, as far as it said
    std::optional<ReportedColour> background_before;  // its default background, if it said
    std::optional<int> cursor_shape_before;  // its cursor's shape (DECSCUSR), if it said

    // The palette was set or asked about: leaving resets it.
    bool palette_touched() const { return palette_asked || depth == ColourDepth::palette; }
    bool operator==(const TerminalTraits&) const = default;
};

class Conversation {
public:
    using Clock = std::chrono::steady_clock;

    // The terminal is taken to be what style says until it answers.
    Conversation(const RenderStyle& style, const Questions& ask);

    // The questions to send at the start; now starts a door's wait.
    std::string open(Clock::time_point now);
    bool opened() const { return phase_ != Phase::unopened; }
    // Every answer that can change the drawing is in (or no longer awaited).
    bool settled() const { return phase_ == Phase::settled; }

    // Takes one reply the key decoder passed on; returns what to ask next
    // (mostly nothing).
    std::string take(const std::string& reply);

    // While the program should wait for an answer: until when.
    std::optional<Clock::time_point> waiting_until() const;
    // The time is now: a wait whose time is up is over.
    void time_is(Clock::time_point now);

    const TerminalTraits& traits() const { return traits_; }

private:
    enum class Phase {
        unopened,               // nothing asked yet
        asking,                 // xterm's questions out; answers come as they may
        awaiting_name,          // a door asked CSI c and waits
        awaiting_capabilities,  // a door asked CTerm CSI < 0 c and waits
        settled,                // nothing waits any more
    };

    void take_probe_answer(const std::string& reply);
    std::string take_door_answer(const std::string& reply);

    const OutputCharset charset_;
    const Questions ask_;
    Phase phase_ = Phase::unopened;
    Clock::time_point deadline_{};
    ProbeAnswers answers_;
    TerminalTraits traits_;
};

}  // namespace term
