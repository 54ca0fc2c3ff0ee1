// The terminal's modes while the program runs, and giving them back. One
// session owns them: raw input, the alternate screen, a hidden cursor, no
// autowrap, bracketed paste. It
// restores them from its destructor and give_back() (safe to call twice),
// and, once give_back_on_crash_and_exit() is called, from exit() and the
// crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), whose handler
// writes a prepared restore string and re-raises the signal with its
// default action. One session at a time may have a terminal taken: what a
// handler gives back is kept for one.
//
// The streams need not be a terminal: a byte stream (a door's socket or
// pipe) gets its sequences without terminal modes or a size. A door sends
// other sequences (set_sequences): only what it set is undone.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace term {

// Writes what the stream at fd takes at once, without waiting: it is made
// non-blocking for the moment of the write. For an end that must not wait
// on a terminal that has stopped reading; safe in a signal handler.
void write_at_once(int fd, const char* data, std::size_t size);

class Session {
public:
    Session(int in_fd, int out_fd);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the terminal, or takes it again after a stop (the shell may
    // have changed the modes meanwhile). On failure error says why; also
    // while another session has a terminal taken.
    bool take(std::string& error);
    // From now until this session ends, exit() and the crash signals give
    // the terminal back too, while it is taken. False while another
    // session has them (nothing changes then).
    bool give_back_on_crash_and_exit();
    // Puts the terminal back as it was before take(); does nothing when
    // it is not taken. Stops waiting once a signal has come that ends the
    // program and a write was interrupted or cut short, and ends as
    // give_back_at_once() does.
    void give_back();
    // The same, sending only what the terminal takes at once: for an end
    // that must not wait on a terminal that has stopped reading. On a
    // terminal, what is still queued for it is dropped first, so that the
    // leave sequence fits.
    void give_back_at_once();
    bool taken() const { return taken_; }

    // The next take() sends no enter sequence: held_enter() hands it to the
    // caller, who sends it in one write with the first frame, so that the
    // terminal shows nothing between clearing its alternate screen and the
    // frame (rxvt-unicode, which keeps its own background, flashes it).
    // Until then only the modes are given back.
    void hold_enter() { hold_enter_ = true; }
    // The enter sequence held back, once; "" when none is.
    std::string held_enter();

    int in_fd() const { return in_fd_; }
    int out_fd() const { return out_fd_; }
    // Standard input is a terminal whose modes we set.
    bool is_terminal() const { return has_modes_; }
    // The window's size, when the output is a terminal that knows it; a
    // size beyond kMaxColumns x kMaxRows is taken as that bound.
    bool size(int& columns, int& rows) const;
    // No screen shows more: an 8K screen (7680 x 4320 pixels) in a font of
    // 4 x 8 pixels is 1920 x 540 cells. A terminal that claims more is
    // mistaken or hostile.
    static constexpr int kMaxColumns = 2000, kMaxRows = 1000;
    // The last size beyond the bound the terminal claimed, as it claimed
    // it, if it ever did.
    bool claimed_too_large(int& columns, int& rows) const;

    // What take() and give_back() send by default: xterm's modes.
    static const char* enter_sequence();
    static const char* leave_sequence();
    // Sends these instead from now on (the next take(), and every way of
    // giving the terminal back). The leave string is cut at 512 bytes.
    void set_sequences(const std::string& enter, const std::string& leave);
    // What the terminal had before the program changed it, given back as
    // found when leaving: its colours, its cursor's shape. It goes right
    // after the leave sequence's leading CAN, which must end any sequence a
    // cut-off write left open; before the modes otherwise.
    void set_given_back(const std::string& found);
    const std::string& enter() const { return enter_; }
    // The whole leave sequence: what was found, then the modes.
    const std::string& leave() const { return leave_; }

private:
    int in_fd_, out_fd_;
    bool has_modes_ = false;
    bool taken_ = false;
    bool hold_enter_ = false, held_ = false;
    bool entered_ = false;  // the enter sequence is out: the leave is armed
    bool crashes_hooked_ = false;
    termios saved_{};

    // Makes leave_ of its parts and hands it to the restore of a crash or
    // exit() where the leave is armed.
    void compose_leave();
    std::string enter_;
    std::string leave_modes_, given_back_;  // as set
    std::string leave_;                     // the two together, as sent
    mutable int claimed_columns_ = 0, claimed_rows_ = 0;
};

}  // namespace term
