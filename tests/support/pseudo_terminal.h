// Pseudo-terminals for the tests, the one place that makes them: a pair
// whose program's end a session in this process takes while the test holds
// the far end, as a terminal emulator would; and a program started on a
// terminal of its own, as a user's shell starts it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "terminal/host.h"

namespace testing_support {

// A pseudo-terminal pair of the given size. The far end does not block:
// reading it takes what the program's side has written so far. Aborts where
// the system gives no pseudo-terminal.
class PtyPair {
public:
    explicit PtyPair(int columns = 80, int rows = 25);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }  // the terminal's end
    int slave() const { return slave_; }    // the program's end

    void type(const std::string& bytes) const;
    // What the program's side wrote since the last call.
    std::string take();
    void resize(int columns, int rows) const;
    // Closes the terminal's end, as a terminal that goes away.
    void hang_up();

private:
    int master_ = -1, slave_ = -1;
};

// The terminal host on the program's end of a pair, its session taken: what
// mrvgen runs on, in this process.
struct HostOnPty {
    explicit HostOnPty(PtyPair& pty, const term::HostSettings& settings = {});
    term::SignalPipe signals;
    term::Session session;
    std::unique_ptr<term::Host> host;
};

// A program to start on a pseudo-terminal of its own.
struct PtyLaunch {
    std::string program = MRVGEN_PATH;  // a path, or a name looked up on the PATH
    std::vector<std::string> args{};    // after the program's name
    std::string name{};                 // its argv[0]; the program as given when empty
    std::vector<std::string> env{};     // NAME=VALUE to set, or NAME alone to unset
    std::string folder{};               // its working folder; this process's when empty
    int columns = 80, rows = 25;
    // Run in the child just before the program starts (for a barrier).
    std::function<void()> before_exec{};
};

// Starts launch on a new pseudo-terminal (standard input, output and error,
// and the child's controlling terminal); standard error goes to errors_to
// instead where that is given. The terminal's end, non-blocking and closed
// on exec, in master. The child's pid, or -1 where no terminal could be had.
pid_t start_on_pty(const PtyLaunch& launch, int& master, int errors_to = -1);

// A program running on a pseudo-terminal of its own, read as it writes;
// killed if it still runs when this goes.
class PtyProgram {
public:
    // Where the program's standard error goes.
    enum class Errors {
        on_terminal,  // with its output
        apart,        // to a pipe, read by finish() into errors()
        left_alone,   // to this process's standard error
    };

    explicit PtyProgram(const PtyLaunch& launch, Errors errors = Errors::on_terminal);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void type(const std::string& bytes) const;
    void signal(int sig) const;

    // Reads what comes within ms; false once the program's side is closed.
    bool read_some(int ms);
    // Reads until the output holds text at or after from, or ms pass.
    bool read_until(const std::string& text, int ms, std::size_t from = 0);
    // Reads for ms, or until the program's side is closed.
    void read_for(int ms);
    // Reads until nothing has come for quiet_ms.
    void read_until_quiet(int quiet_ms);
    // Reads until the program ends and then what is left; its wait status.
    // A program still running after ms is killed.
    int finish(int ms = 30000);

    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_text_; }

private:
    pid_t pid_ = -1;
    int master_ = -1, errors_ = -1;
    bool ended_ = false;
    std::string output_, errors_text_;
};

}  // namespace testing_support
