// The plain front's applicant on standard input and output: a terminal (in
// raw mode, which the session sets), a door's socket or pipe, or a pipe.
// Lines go out once each; a line comes back edited here (Backspace takes
// back the last key), echoed where the other side does not echo, and
// decoded by the terminal display's own key decoder, so that what is typed
// gives the same key codes as on the full screen.
//
// A signal that ends the program, a time limit and a caller who has gone
// end the run (pc::ProgramExit) as they do on the full screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "plain/caller.h"
#include "terminal/keys.h"
#include "terminal/time_limits.h"

namespace term {
class SignalPipe;
}

namespace cli {

struct LineSettings {
    bool cp437 = false;         // a door's caller: code page 437 both ways
    bool echo = true;           // the other side shows nothing of what is typed
    const char* line_end = "\r\n";
    int escape_delay_ms = 25;
    term::TimeLimits limits;    // from the caller's start
};

class LineCaller : public plain::Caller {
public:
    LineCaller(int in_fd, int out_fd, term::SignalPipe& signals, const LineSettings& settings);

    void say(const std::string& line) override;
    std::vector<std::uint8_t> ask(const std::string& question) override;

    // The first key typed within wait, if any; what came with it is dropped.
    std::optional<std::uint8_t> key_within(std::chrono::milliseconds wait);

    // The longest line taken; keys past it are ignored until Enter.
    static constexpr std::size_t kMaxLine = 200;

private:
    using Clock = std::chrono::steady_clock;

    std::string encoded(const std::string& text) const;
    void send(const std::string& bytes);
    // Waits for the next key code; false once until passes without one.
    bool next_code(std::uint8_t& code, std::optional<Clock::time_point> until);
    void read_input(Clock::time_point now);
    void end_if_time_is_up(Clock::time_point now) const;
    void end_if_signalled();

    int in_fd_, out_fd_;
    term::SignalPipe& signals_;
    LineSettings settings_;
    term::KeyDecoder decoder_;
    term::RunTimer timer_;
    std::deque<std::uint8_t> codes_;
    bool skip_linefeed_ = false;  // a CR ended the last line: its LF is no line of its own
};

}  // namespace cli
