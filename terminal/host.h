// The terminal host: the program in a real terminal. Frames go out through
// the renderer; keys come in through the key decoder; time is real, paced
// against absolute deadlines (pc/pacer.h).
//
// - The program's time runs ahead of real time until it shows something
//   different: a wait after which the screen looks the same costs no
//   wake-up. What changed goes out at the time the program showed it, in
//   one write for all it presented since it last waited, after one sleep to
//   that time's absolute deadline. A key is handed over no sooner than the
//   program's time has come to where it asks for it, so that what a user
//   sees happens when it would have without running ahead.
// - Waiting is one wait on the terminal and the signal pipe together
//   (terminal/device/input_wait.h), nothing else; the pipe is read only
//   when a signal came. Keys typed
//   during a wait are kept, and wake the wait at once.
// - SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program with 128 + the
//   signal: pc::ProgramExit, thrown from the next host call, or from a
//   write to a terminal that has stopped reading (each write looks for an
//   end first, and a wait for room watches the signal pipe too). The
//   terminal is then given back with what it takes at once. A terminal that
//   is gone ends it as SIGHUP.
// - While the terminal is too small for the screen (terminal/draw/renderer.h), a
//   notice shows instead, keys typed are held, and the program's time
//   stands still in its next wait: at the start, the title plays once it
//   can be seen; made too small mid-run, the program stops where it is
//   (a fade mid-step) and goes on from there once the screen shows again,
//   the held keys handed over in order. At the first frame a terminal of
//   fewer than 25 rows or 80 columns is asked to grow (XTWINOPS); the size
//   it gives, if any, comes as SIGWINCH.
// - SIGTSTP gives the terminal back and stops; SIGCONT takes it again and
//   redraws. SIGWINCH redraws at the new size.
// - The first frame goes out in one write with the enter sequence the
//   session held back, the questions and the default background set black:
//   nothing shows between the terminal's clearing its alternate screen and
//   the frame.
// - Time limits (terminal/time_limits.h): no key for the idle limit, or the
//   whole run's limit passed, ends the program with kIdleStatus or
//   kTotalStatus: in a wait, and in a write stuck on a terminal that reads
//   no more (an alarm at the deadline makes it return), after which the
//   terminal is given back with what it takes at once.
// - Once the program must end, nothing more is drawn.
// - The start-up conversation (terminal/talk/conversation.h) begins at the first
//   present, or in a door's dialect at meet_door_terminal, which waits a
//   little for the answer. Whatever the answers tell is followed when they
//   come: REP, the colour depth, a door's extras, the palette mode, the
//   default background and the cursor's shape to give back (the cursor is
//   drawn as the VGA's blinking underline only where the terminal said its
//   own shape; elsewhere the shape is left alone).
// - In the palette mode a frame whose text is unchanged sends only the
//   palette entries whose colour changed; the leave sequence gives the
//   palette back (also where the palette question was asked), and a retake
//   sets it again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/pacer.h"
#include "terminal/device/input_wait.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/palette.h"
#include "terminal/draw/renderer.h"
#include "terminal/keys.h"
#include "terminal/talk/conversation.h"
#include "terminal/talk/display_choice.h"
#include "terminal/time_limits.h"

namespace term {

class Session;
class SignalPipe;

// What the terminal is taken for and asked (terminal/talk/display_choice),
// and the host's own settings.
struct HostSettings : DisplaySettings {
    HostSettings() = default;
    explicit HostSettings(const DisplaySettings& display) : DisplaySettings(display) {}

    int escape_delay_ms = 25;
    TimeLimits limits;  // from the host's start
};

class Host : public pc::Host {
public:
    // now: the clock of its waits, deadlines and limits.
    Host(Session& session, SignalPipe& signals, const HostSettings& settings,
         pc::Pacer::Now now = pc::Pacer::Clock::now);

    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override;
    std::uint8_t read_key() override;
    void wait_ms(int ms) override;
    void bell() override;
    // The program has ended: what it presented last goes out, at its time,
    // and its last wait is waited out, before the terminal is given back.
    void finish();

    ColourDepth depth() const { return renderer_.style().depth; }

    // In a door's dialect: asks the terminal what it is now rather than at
    // the first present, and waits a little for the answer.
    void meet_door_terminal();

private:
    using Clock = pc::Pacer::Clock;

    // What ends a pump besides its deadline.
    enum class Awaiting { nothing, key, answer, screen };

    // Handles input and signals until `until` passes or what is awaited
    // comes; with neither, until something happens.
    void pump(std::optional<Clock::time_point> until, Awaiting awaiting);
    // The screen last presented, if it looks different from the one drawn,
    // appended to pending_.
    void draw_presented();
    // Sends what is pending at the program's time.
    void show();
    // Waits, handling input and signals, until real time reaches the program's.
    void catch_up();
    bool caught_up() const;
    bool key_ready() const;
    // Reads the signal pipe if a signal came, and handles what was read.
    void handle_signals();
    void read_input();
    void take_keys(Clock::time_point now);
    // SIGALRM at the first time limit's deadline, for a write stuck then.
    void set_alarm(Clock::time_point now);
    // Ends the program if a time limit is reached by now.
    void end_if_time_is_up(Clock::time_point now);
    void handle_signal(int sig);
    void take_reply(const std::string& reply);
    void open_conversation(std::string& out);
    // Sets the renderer, the session and the palette up for what the
    // terminal turned out to be.
    void follow(const TerminalTraits& traits);
    void retake();
    void follow_size();
    void redraw();
    // Appends the palette changes and the cells of the adapter's screen.
    void draw(const pc::vga::Adapter& vga, const pc::CursorState& cursor, std::string& out);
    // Tells the session what its leave sequence gives back as found: the
    // palette, the default background, the cursor's shape.
    void set_leave();
    void send(const std::string& bytes);
    void wait_for_output();
    [[noreturn]] void end_by_signal(int sig);
    [[noreturn]] void end(int status);
    void throw_if_ending() const;

    Session& session_;
    SignalPipe& signals_;
    Renderer renderer_;
    KeyDecoder decoder_;
    TerminalPalette palette_;
    Conversation conversation_;
    const Questions ask_;
    TerminalTraits traits_;  // what the renderer and the session are set up for
    pc::Pacer pacer_;
    RunTimer timer_;
    Clock::duration escape_delay_;
    InputWait waiting_;  // the terminal's input and the signal pipe

    std::deque<std::uint8_t> keys_;
    std::deque<int> held_signals_;  // read, not yet handled
    std::vector<std::uint8_t> decoded_;
    Clock::time_point last_input_{};

    // The adapter last presented: what a redraw draws from. The program
    // only waits right after presenting, so it still shows that screen.
    const pc::vga::Adapter* vga_ = nullptr;
    pc::CursorState cursor_;
    FrameSource drawn_;  // what the last frame drawn was captured from
    bool presented_ = false;  // presented since last drawn
    // The program's time: its last wait's deadline, which real time may
    // not have reached; none after a wait for a key.
    std::optional<Clock::time_point> program_time_;
    std::string pending_;     // drawn, to be sent at the program's time
    bool redraw_wanted_ = false;
    int ending_ = 0;  // the exit status, once the program must end
    std::string out_;
};

}  // namespace term
