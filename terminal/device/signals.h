// Signals as events. The handlers only write the signal's number to a pipe
// that the host's poll() watches beside the terminal; all the work happens
// there, in the program's own time.
//
// Watched: SIGTERM, SIGHUP, SIGINT, SIGQUIT (end the program), SIGTSTP
// (stop), SIGCONT (resumed), SIGWINCH (resized). SIGPIPE is ignored, so a
// vanished terminal shows up as a failed write. No handler restarts system
// calls: a write stuck on a stalled terminal returns when one comes, and
// once one has come that ends the program, SIGALRM comes every second until
// the pipe is closed, so that a write begun just after it returns too.
#pragma once

namespace term {

class SignalPipe {
public:
    // Installs the handlers. One SignalPipe at a time: a second while one
    // lives throws std::logic_error.
    SignalPipe();
    // Puts the previous handlers back.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // The end to poll for reading.
    int fd() const { return read_fd_; }
    // The next signal that came, or 0.
    int next();
    // Whether a signal came since next() last looked: the pipe need not be
    // read otherwise.
    bool came() const;
    // The last signal that ends the program, or 0: for a write to look at
    // before it starts and after it was interrupted or cut short.
    static int ending();

    // Stops the process as SIGTSTP's default would; returns once continued.
    void stop_self();

    // SIGALRM comes once, after ms milliseconds, in place of any alarm set
    // before (none with 0): a write stuck on a terminal that reads no more
    // returns then. Not once the program must end, which has its alarms.
    void alarm_in(long long ms);

private:
    int read_fd_ = -1;
    unsigned seen_ = 0;  // the count of signals that had come when next() last looked
};

// Signals that end the program when they come from outside.
bool ends_program(int sig);

}  // namespace term
