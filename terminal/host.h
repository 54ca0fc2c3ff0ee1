// The terminal host: the program in a real terminal. Frames go out through
// the renderer in one write each; keys come in through the key decoder;
// time is real, paced against absolute deadlines.
//
// - wait_ms counts its deadline from the previous one, so drawing time does
//   not stretch a fade; after a wait for a key, or when the previous
//   deadline is long past, from now. Keys typed meanwhile are kept.
// - Waiting is poll() on the terminal and the signal pipe, nothing else.
// - SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program with 128 + the
//   signal: pc::ProgramExit, thrown from the next host call (or from a write
//   the signal interrupted). A terminal that is gone ends it as SIGHUP.
// - SIGTSTP gives the terminal back and stops; SIGCONT takes it again and
//   redraws. SIGWINCH redraws at the new size.
// - Once the program must end, nothing more is drawn.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "terminal/frame.h"
#include "terminal/keys.h"
#include "terminal/probe.h"
#include "terminal/renderer.h"

namespace term {

class Session;
class SignalPipe;

struct HostSettings {
    RenderStyle style;
    InputCharset input = InputCharset::utf8;
    bool ask_direct = false;      // ask whether 24-bit colour works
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

private:
    using Clock = std::chrono::steady_clock;

    // Handles input and signals until `until` passes or, with for_key, a
    // key is queued; with neither, until something happens.
    void pump(std::optional<Clock::time_point> until, bool for_key);
    void read_input();
    void handle_signal(int sig);
    void take_reply(const std::string& reply);
    void retake();
    void follow_size();
    void redraw();
    void send(const std::string& bytes);
    [[noreturn]] void end(int status);
    void throw_if_ending() const;

    Session& session_;
    SignalPipe& signals_;
    Renderer renderer_;
    KeyDecoder decoder_;
    bool ask_direct_;
    Clock::duration escape_delay_;

    std::deque<std::uint8_t> keys_;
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
    Clock::time_point deadline_{};
    bool paced_ = false;
    int ending_ = 0;  // the exit status, once the program must end
    std::string out_;
};

}  // namespace term
