// The terminal host: the program in a real terminal. Frames go out through
// the renderer in one write each; keys come in through the key decoder;
// time is real, paced against absolute deadlines.
//
// - wait_ms counts its deadline from the previous one, so drawing time does
//   not stretch a fade; after a wait for a key, or when the previous
//   deadline is long past, from now. Keys typed meanwhile are kept.
// - Waiting is poll() on the terminal and the signal pipe, nothing else.
// - SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program with 128 + the
//   signal: pc::ProgramExit, thrown from the next host call, or from a
//   write to a terminal that has stopped reading (each write looks for an
//   end first, and a wait for room watches the signal pipe too). The
//   terminal is then given back with what it takes at once. A terminal that
//   is gone ends it as SIGHUP.
// - While the terminal is too small for the screen, a notice shows instead
//   and keys typed are held, then handed over in order once the screen is
//   shown again.
// - SIGTSTP gives the terminal back and stops; SIGCONT takes it again and
//   redraws. SIGWINCH redraws at the new size.
// - Once the program must end, nothing more is drawn.
// - In the palette mode a frame whose text is unchanged sends only the
//   palette entries whose colour changed; the leave sequence resets the
//   palette, and a retake sets it again. With ask_palette the mode starts
//   only once the terminal answers the palette question (terminal/probe.h).
// - In a door's dialect the first present (or meet_door_terminal) asks CSI c alone and waits a
//   little for the answer (keys typed meanwhile are kept); what the answer
//   names is switched on then, or whenever it comes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "terminal/dialect.h"
#include "terminal/frame.h"
#include "terminal/keys.h"
#include "terminal/palette.h"
#include "terminal/probe.h"
#include "terminal/renderer.h"

namespace term {

class Session;
class SignalPipe;

struct HostSettings {
    RenderStyle style;
    InputCharset input = InputCharset::utf8;
    bool ask_direct = false;      // ask whether 24-bit colour works
    bool ask_palette = false;     // ask whether the palette can be set, and use it then
    PaletteForm palette_form = PaletteForm::xterm;
    bool ask_door_palette = false;  // a door asks CTerm whether its palette can be set
    int escape_delay_ms = 25;
};

class Host : public pc::Host {
public:
    Host(Session& session, SignalPipe& signals, const HostSettings& settings);

    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override;
    std::uint8_t read_key() override;
    void wait_ms(int ms) override;
    void bell() override;

    ColourDepth depth() const { return renderer_.style().depth; }

    // In a door's dialect: asks the terminal what it is now rather than at
    // the first present, and waits a little for the answer.
    void meet_door_terminal();
    // The door's terminal said its palette can be set (CTerm, capability 3).
    bool door_offers_palette() const { return door_palette_; }
    // Paints through the terminal's palette from now on; the palette is
    // reset on every way the terminal is given back.
    void use_palette();

private:
    using Clock = std::chrono::steady_clock;

    // Handles input and signals until `until` passes or, with for_key, a
    // key is queued; with neither, until something happens.
    void pump(std::optional<Clock::time_point> until, bool for_key);
    bool key_ready() const;
    void read_input();
    void handle_signal(int sig);
    void take_reply(const std::string& reply);
    void ask_door_terminal();
    void take_door_answer(const std::string& reply);
    void retake();
    void follow_size();
    void redraw();
    // Appends the palette changes and the cells of the adapter's screen.
    void draw(const pc::vga::Adapter& vga, const pc::CursorState& cursor);
    void set_leave(std::string leave);
    int next_signal();
    void send(const std::string& bytes);
    void wait_for_output();
    [[noreturn]] void end_by_signal(int sig);
    [[noreturn]] void end(int status);
    void throw_if_ending() const;

    Session& session_;
    SignalPipe& signals_;
    Renderer renderer_;
    KeyDecoder decoder_;
    bool ask_direct_;
    bool ask_palette_;
    TerminalPalette palette_;
    bool palette_in_use_ = false;
    bool reset_armed_ = false;  // the leave sequence resets the palette
    Clock::duration escape_delay_;

    std::deque<std::uint8_t> keys_;
    std::deque<int> held_signals_;  // read while waiting to send
    std::vector<std::uint8_t> decoded_;
    Clock::time_point last_input_{};

    // The adapter last presented: what a redraw draws from. The program
    // only waits right after presenting, so it still shows that screen.
    const pc::vga::Adapter* vga_ = nullptr;
    pc::CursorState cursor_;
    FrameSource drawn_;  // what the last frame drawn was captured from
    bool started_ = false;
    bool redraw_wanted_ = false;

    ProbeAnswers answers_;
    std::optional<DoorTerminal> door_terminal_;  // what a door's terminal named itself as
    bool awaiting_answer_ = false;
    bool awaiting_capabilities_ = false;  // CTerm was asked CSI < 0 c
    bool ask_door_palette_;
    bool door_palette_ = false;
    Clock::time_point deadline_{};
    bool paced_ = false;
    int ending_ = 0;  // the exit status, once the program must end
    std::string out_;
};

}  // namespace term
