#include "terminal/host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "terminal/device/input_wait.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "terminal/draw/frame.h"

namespace term {
namespace {

constexpr int kLostTerminal = 128 + SIGHUP;
// DECSCUSR 3: a blinking underline, as the VGA draws the cursor.
constexpr char kUnderlineCursor[] = "\x1b[3 q";
// Drawn but unsent bytes are sent at once past this: keys typed far ahead
// gather no more than this.
constexpr std::size_t kPendingLimit = 64 * 1024;

timespec to_timespec(std::chrono::steady_clock::duration d) {
    const long long ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace
Host::Host(Session& session, SignalPipe& signals, const HostSettings& settings, pc::Pacer::Now now)
    : session_(session), signals_(signals), renderer_(settings.style), decoder_(settings.input, settings.enter),
      palette_(settings.palette_form), conversation_(settings.style, settings.ask), ask_(settings.ask),
      traits_(conversation_.traits()), pacer_(std::move(now)),
      timer_(settings.limits, pacer_.now()),
      escape_delay_(std::chrono::milliseconds(std::max(settings.escape_delay_ms, 0))),
      waiting_(session.in_fd(), signals.fd()) {
    decoder_.on_reply = [this](const std::string& reply) { take_reply(reply); };
    int columns = Frame::kColumns, rows = Frame::kRows;
    session_.size(columns, rows);
    renderer_.resize(columns, rows);
    // The palette question sets entry 0 before asking it back.
    set_leave();
    set_alarm(pacer_.now());
}

void Host::present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    if (ending_) return;
    meet_door_terminal();
    vga_ = &vga;
    cursor_ = cursor;
    // Drawn when the program next waits: screens presented with no wait
    // between them go out as the last of them, in one write.
    presented_ = true;
}

void Host::draw_presented() {
    if (!presented_ || ending_) return;
    presented_ = false;
    // The same screen as last drawn (a fade step that changed no colour, a
    // wait on an unchanged screen): nothing to capture or send. In the
    // palette mode a fade step changes palette entries alone.
    if (conversation_.opened() && drawn_.unchanged(*vga_, cursor_, depth())) {
        if (depth() == ColourDepth::palette) palette_.update(*vga_, drawn_.shown_colours(), pending_);
        return;
    }
    if (!conversation_.opened()) open_conversation(pending_);
    draw(*vga_, cursor_, pending_);
}

void Host::show() {
    draw_presented();
    if (pending_.empty()) return;
    catch_up();
    // A redraw while waiting sent the screen as it is now instead.
    if (pending_.empty()) return;
    send(pending_);
    pending_.clear();
}

void Host::catch_up() {
    // The pump reads the clock once and returns at once if real time is
    // there already.
    if (program_time_) pump(*program_time_, Awaiting::nothing);
}

bool Host::caught_up() const { return !program_time_ || pacer_.now() >= *program_time_; }

void Host::finish() {
    if (ending_) return;
    show();
    catch_up();
}

// The first write: the enter sequence the session held back, the
// questions, the default background black, and the first frame, in one,
// so that nothing the terminal shows comes between.
void Host::open_conversation(std::string& out) {
    const std::string questions = conversation_.open(pacer_.now());
    // The default background asked, then set, before the alternate screen
    // is entered: it is cleared in black. (xterm repaints when a palette
    // entry changes, even mid-write: set later, its white showed.)
    std::size_t asked = 0;
    if (ask_.background && questions.rfind(kBackgroundQuestion, 0) == 0) {
        asked = sizeof kBackgroundQuestion - 1;
        out += kBackgroundQuestion;
        out += background_set(kRunningBackground);
    }
    out += session_.held_enter();
    // Fewer than 25 rows or 80 columns: asked for them (xterm's window
    // operation, which some terminals allow); a new size comes as SIGWINCH.
    if (renderer_.columns() < Frame::kColumns || renderer_.rows() < Frame::kRows)
        out += "\x1b[8;" + std::to_string(std::max(renderer_.rows(), Frame::kRows)) + ";" +
                std::to_string(std::max(renderer_.columns(), Frame::kColumns)) + "t";
    out.append(questions, asked);
}

std::uint8_t Host::read_key() {
    throw_if_ending();
    // Every screen a key read shows is drawn, also with keys typed ahead,
    // and goes out with the next wake-up, or once plenty has gathered. A key
    // typed ahead is the program's once its own time has come to where it
    // asks for it.
    draw_presented();
    if (pending_.size() >= kPendingLimit) show();
    if (!key_ready() || !caught_up()) {
        show();
        catch_up();
        if (!key_ready()) {
            pacer_.waited_for_key();
            program_time_.reset();
            pump(std::nullopt, Awaiting::key);
        }
    }
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void Host::wait_ms(int ms) {
    throw_if_ending();
    // What changed shows at the time the program showed it; a wait after
    // which nothing looks different needs no waking up.
    show();
    if (!renderer_.fits()) {
        // The notice hides the screen: the program's time stands still
        // until it shows again (the title plays once it can be seen), and
        // its pace starts afresh then.
        pump(std::nullopt, Awaiting::screen);
        pacer_.waited_for_key();
    }
    program_time_ = pacer_.deadline_of(ms);
    // While the start-up questions wait for their answers, which change how
    // the screen is drawn, every wait is waited out to take them as they
    // come. A signal that came is seen to now (a new size redraws).
    if (!conversation_.settled()) catch_up();
    handle_signals();
    if (redraw_wanted_) redraw();
}

void Host::bell() {
    if (ending_) return;
    // After the screen it follows, in the same write.
    draw_presented();
    pending_ += '\a';
}

void Host::meet_door_terminal() {
    if (conversation_.opened() || !traits_.dialect.door) return;
    send(conversation_.open(pacer_.now()));
    while (const std::optional<Clock::time_point> until = conversation_.waiting_until()) {
        pump(*until, Awaiting::answer);
        conversation_.time_is(pacer_.now());
    }
}

// ---- waiting: input, the ESC delay, signals ------------------------------

void Host::pump(std::optional<Clock::time_point> until, Awaiting awaiting) {
    for (;;) {
        handle_signals();
        if (redraw_wanted_) redraw();
        if (awaiting == Awaiting::key && key_ready()) return;
        if (awaiting == Awaiting::answer && !conversation_.waiting_until()) return;
        if (awaiting == Awaiting::screen && renderer_.fits()) return;
        const Clock::time_point now = pacer_.now();
        end_if_time_is_up(now);
        if (until && now >= *until) return;

        std::optional<Clock::time_point> wake = until;
        if (const auto limit = timer_.deadline(); limit && (!wake || *limit < *wake)) wake = limit;
        if (decoder_.pending()) {
            // A lone ESC, or part of a sequence: decided once the ESC delay
            // passes with nothing more.
            const Clock::time_point resolve = last_input_ + escape_delay_;
            if (now >= resolve) {
                decoded_.clear();
                decoder_.timeout(decoded_);
                take_keys(now);
                continue;
            }
            if (!wake || resolve < *wake) wake = resolve;
        }

        timespec timeout{};
        if (wake) timeout = to_timespec(*wake - now);
        bool input = false;
        const int ready = waiting_.wait(wake ? &timeout : nullptr, input);
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            end(kLostTerminal);
        }
        // Slept out to `until` with nothing come: real time is there (the
        // kernel sleeps no shorter than asked), and the clock need not be
        // read again to know it. A time limit that passed meanwhile is seen
        // to by the next write or wait.
        if (ready == 0 && wake == until) return;
        if (input) read_input();
    }
}

void Host::handle_signals() {
    // The pipe is read only when a signal came (poll wakes for it too).
    if (signals_.came())
        while (const int sig = signals_.next()) held_signals_.push_back(sig);
    while (!held_signals_.empty()) {
        const int sig = held_signals_.front();
        held_signals_.pop_front();
        handle_signal(sig);
    }
}

bool Host::key_ready() const {
    // While the terminal is too small the notice hides the program: keys
    // typed then wait, in order, until it is shown again.
    return !keys_.empty() && renderer_.fits();
}

void Host::read_input() {
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(session_.in_fd(), buffer, sizeof buffer);
    if (n > 0) {
        last_input_ = pacer_.now();
        decoded_.clear();
        decoder_.feed(buffer, static_cast<std::size_t>(n), decoded_);
        take_keys(last_input_);
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of input, EIO after a hang-up: the terminal is gone.
    end(kLostTerminal);
}

// The keys just decoded. Bytes that made no key (a terminal's answer, an
// unknown sequence) do not count as the caller being there.
void Host::take_keys(Clock::time_point now) {
    if (decoded_.empty()) return;
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    timer_.key_at(now);
    set_alarm(now);
}

void Host::set_alarm(Clock::time_point now) {
    if (const auto deadline = timer_.deadline())
        signals_.alarm_in(std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count()));
}

void Host::end_if_time_is_up(Clock::time_point now) {
    const TimeUp up = timer_.reached(now);
    if (up == TimeUp::no) return;
    // The alarm has done its part, and is not to cut the last writes short.
    signals_.alarm_in(0);
    // The terminal may have stopped reading: nothing may wait on it now.
    session_.give_back_at_once();
    end(up == TimeUp::idle ? kIdleStatus : kTotalStatus);
}

void Host::handle_signal(int sig) {
    switch (sig) {
    case SIGWINCH:
        follow_size();
        break;
    case SIGTSTP:
        session_.give_back();
        // An end that came while the terminal was given back.
        if (const int ending = SignalPipe::ending()) end_by_signal(ending);
        // Back here once continued, or at once when no job control could
        // ever continue the process (an orphaned process group).
        signals_.stop_self();
        retake();
        break;
    case SIGCONT:
        // Also after a stop that never passed through here (SIGSTOP).
        retake();
        break;
    default:
        if (ends_program(sig)) end_by_signal(sig);
        break;
    }
}

// ---- what the terminal's answers tell ------------------------------------

void Host::take_reply(const std::string& reply) {
    const std::string next_question = conversation_.take(reply);
    follow(conversation_.traits());
    if (!next_question.empty()) send(next_question);
}

void Host::follow(const TerminalTraits& traits) {
    const TerminalTraits was = traits_;
    traits_ = traits;
    if (traits.dialect != was.dialect) {
        const std::string enter = door_enter_sequence(traits.dialect.extras);
        session_.set_sequences(enter, door_leave_sequence(traits.dialect.extras));
        send(enter);
        renderer_.set_dialect(traits.dialect);
        redraw_wanted_ = true;
    }
    // The palette to give back, as far as the terminal has told it.
    set_leave();
    // The VGA's cursor, a blinking underline, where the terminal has said
    // what shape to give back.
    if (traits.cursor_shape_before && !was.cursor_shape_before) send(kUnderlineCursor);
    renderer_.set_repeat(traits.repeat);
    if (traits.depth != was.depth) {
        renderer_.set_depth(traits.depth);
        palette_.forget();
        drawn_.clear();
        redraw_wanted_ = true;
    }
}

// The colours given back: all 16 entries once the palette mode began, else
// the one the question set; the default background as the terminal said it
// was, or its own default where it did not; the cursor's shape where the
// terminal said it.
void Host::set_leave() {
    std::string colours;
    if (traits_.palette_touched()) {
        const int entries = traits_.depth == ColourDepth::palette ? 16 : 1;
        colours = palette_reset(palette_.form(), traits_.palette_before, entries);
    }
    if (ask_.background) colours += background_reset(traits_.background_before);
    if (traits_.cursor_shape_before) colours += "\x1b[" + std::to_string(*traits_.cursor_shape_before) + " q";
    session_.set_given_back(colours);
}

// ---- drawing, and again after a new size or a resume ----------------------

void Host::retake() {
    std::string ignored;
    session_.take(ignored);
    if (ask_.background) send(background_set(kRunningBackground));
    if (traits_.cursor_shape_before) send(kUnderlineCursor);
    follow_size();
}

void Host::follow_size() {
    int columns = renderer_.columns(), rows = renderer_.rows();
    session_.size(columns, rows);
    // Even at the same size: the terminal may have redrawn or reflowed.
    renderer_.resize(columns, rows);
    // After a stop the palette was reset; a resize may come with another.
    palette_.forget();
    drawn_.clear();
    redraw_wanted_ = true;
}

void Host::redraw() {
    redraw_wanted_ = false;
    if (!vga_ || ending_) return;
    // The screen as it is now, in place of what waited to be sent: that
    // was drawn against the terminal as it was before.
    pending_.clear();
    presented_ = false;
    out_.clear();
    draw(*vga_, cursor_, out_);
    send(out_);
}

void Host::draw(const pc::vga::Adapter& vga, const pc::CursorState& cursor, std::string& out) {
    drawn_.take(vga, cursor, depth());
    // The entries first: cells painted next show in their colours at once.
    if (depth() == ColourDepth::palette) palette_.update(vga, drawn_.shown_colours(), out);
    // A fade step goes out from the last step's template where that holds,
    // without capturing the screen.
    if (depth() == ColourDepth::direct && renderer_.render_colours(drawn_.colour_step(), out))
        return;
    renderer_.render(drawn_.capture(vga, cursor, depth()), out);
}

// ---- sending, and the end -------------------------------------------------

void Host::send(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Before every write, and so after one a signal interrupted or cut
        // short: a stalled terminal and a signal to end leave the rest.
        if (const int sig = SignalPipe::ending()) end_by_signal(sig);
        end_if_time_is_up(pacer_.now());
        const ssize_t n = ::write(session_.out_fd(), data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            wait_for_output();
            continue;
        }
        end(kLostTerminal);
    }
}

void Host::wait_for_output() {
    pollfd fds[2] = {{session_.out_fd(), POLLOUT, 0}, {signals_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || !fds[1].revents) return;
    // Signals that do not end the program wait until the output is sent.
    while (const int sig = signals_.next()) {
        if (ends_program(sig)) end_by_signal(sig);
        held_signals_.push_back(sig);
    }
}

void Host::end_by_signal(int sig) {
    // Nothing may wait now: the terminal may have stopped reading.
    session_.give_back_at_once();
    end(128 + sig);
}

void Host::end(int status) {
    ending_ = status;
    throw pc::ProgramExit{status};
}

void Host::throw_if_ending() const {
    if (ending_) throw pc::ProgramExit{ending_};
}

}  // namespace term
