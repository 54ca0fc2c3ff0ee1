#include "cli/line_caller.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "formats/cp437.h"
#include "pc/host.h"
#include "plain/screen.h"
#include "terminal/device/signals.h"

namespace cli {
namespace {

constexpr int kGoneStatus = 128 + 1;  // a caller who has gone ends the run as SIGHUP does

constexpr std::uint8_t kEnter = 13, kLineFeed = 10, kBackspace = 8;

}  // namespace

LineCaller::LineCaller(int in_fd, int out_fd, term::SignalPipe& signals, const LineSettings& settings)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      signals_(signals),
      settings_(settings),
      decoder_(settings.cp437 ? term::InputCharset::cp437 : term::InputCharset::utf8),
      timer_(settings.limits, Clock::now()) {}

// Printable ASCII as it is; letters and signs above it in the caller's
// character set; graphics and control codes as "?", which no reader
// stumbles over.
std::string LineCaller::encoded(const std::string& text) const {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c >= 0x20 && c < 0x7F) out += ch;
        else if (c < 0x80 || plain::is_graphic(c)) out += '?';
        else if (settings_.cp437) out += ch;
        else formats::append_utf8(out, formats::cp437_to_unicode(c));
    }
    return out;
}

void LineCaller::say(const std::string& line) { send(encoded(line) + settings_.line_end); }

std::vector<std::uint8_t> LineCaller::ask(const std::string& question) {
    send(encoded(question) + " ");
    std::vector<std::uint8_t> line;
    // The echo of what came in one read goes out in one write: a screen
    // reader then hears a pasted or quickly typed answer as one.
    std::string echo;
    for (;;) {
        if (codes_.empty() && !echo.empty()) {
            send(echo);
            echo.clear();
        }
        std::uint8_t c = 0;
        next_code(c, std::nullopt);
        const bool after_cr = skip_linefeed_;
        skip_linefeed_ = false;
        if (c == kLineFeed && after_cr) continue;
        if (c == kEnter || c == kLineFeed) {
            skip_linefeed_ = c == kEnter;
            break;
        }
        if (c == 0) {
            // An extended key (an arrow, a function key): the line is edited
            // with Backspace alone, so it is dropped with its scan code.
            next_code(c, std::nullopt);
            continue;
        }
        if (c == kBackspace) {
            if (!line.empty()) {
                line.pop_back();
                if (settings_.echo) echo += "\b \b";
            }
            continue;
        }
        if (line.size() >= kMaxLine) continue;
        line.push_back(c);
        if (settings_.echo && c >= 0x20) echo += encoded(std::string(1, static_cast<char>(c)));
    }
    send(echo + settings_.line_end);
    return line;
}

std::optional<std::uint8_t> LineCaller::key_within(std::chrono::milliseconds wait) {
    std::uint8_t c = 0;
    if (!next_code(c, Clock::now() + wait)) return std::nullopt;
    codes_.clear();
    return c;
}

bool LineCaller::next_code(std::uint8_t& code, std::optional<Clock::time_point> until) {
    while (codes_.empty()) {
        const Clock::time_point now = Clock::now();
        end_if_time_is_up(now);
        if (until && now >= *until) return false;
        std::optional<Clock::time_point> wake = timer_.deadline();
        if (until) wake = wake ? std::min(*wake, *until) : *until;
        if (decoder_.pending()) {
            const Clock::time_point esc = now + std::chrono::milliseconds(settings_.escape_delay_ms);
            wake = wake ? std::min(*wake, esc) : esc;
        }
        int timeout = -1;
        if (wake)
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count(), 0, 60'000));
        pollfd fds[2] = {{in_fd_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) throw pc::ProgramExit{kGoneStatus};
        if (ready > 0 && fds[1].revents) end_if_signalled();
        if (ready > 0 && fds[0].revents) read_input(Clock::now());
        if (ready == 0 && decoder_.pending()) {
            std::vector<std::uint8_t> out;
            decoder_.timeout(out);
            codes_.insert(codes_.end(), out.begin(), out.end());
        }
    }
    code = codes_.front();
    codes_.pop_front();
    return true;
}

void LineCaller::read_input(Clock::time_point now) {
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) throw pc::ProgramExit{kGoneStatus};
    timer_.key_at(now);
    std::vector<std::uint8_t> out;
    decoder_.feed(buffer, static_cast<std::size_t>(n), out);
    codes_.insert(codes_.end(), out.begin(), out.end());
}

void LineCaller::end_if_time_is_up(Clock::time_point now) const {
    switch (timer_.reached(now)) {
    case term::TimeUp::idle: throw pc::ProgramExit{term::kIdleStatus};
    case term::TimeUp::total: throw pc::ProgramExit{term::kTotalStatus};
    case term::TimeUp::no: break;
    }
}

void LineCaller::end_if_signalled() {
    for (int sig = signals_.next(); sig != 0; sig = signals_.next())
        if (term::ends_program(sig)) throw pc::ProgramExit{128 + sig};
}

// Everything, waiting for room as long as the time limits allow: an alarm
// at their deadline makes a write stuck on a caller who reads no more
// return.
void LineCaller::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (const int sig = term::SignalPipe::ending()) throw pc::ProgramExit{128 + sig};
        const Clock::time_point now = Clock::now();
        end_if_time_is_up(now);
        if (const auto deadline = timer_.deadline())
            signals_.alarm_in(std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count()));
        const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
        signals_.alarm_in(0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{out_fd_, POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            throw pc::ProgramExit{kGoneStatus};
        }
    }
}

}  // namespace cli
