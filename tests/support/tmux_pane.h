// A real terminal for tests: a detached tmux server of its own with one
// pane, whose shell script runs a program (mrvgen, or a terminal around it)
// and keeps its process id, its exit status and the terminal's modes before
// and after in files. The fault runs, the tmux tests and the live terminals
// of the terminal matrix all run in one of these.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace tmux_pane {

// Polls until done() holds; false if it never does.
bool wait_for(const std::function<bool()>& done, int seconds = 20);

// The tmux command line for a server of its own: no configuration but
// config, out of any tmux the tests themselves run in.
std::string tmux_command(const std::string& socket, const std::string& config = "/dev/null");

// Where a pane with its files in files finds the program's process id.
std::string pid_file(const std::string& files);

// A shell command that runs command as the process whose id it first writes
// to pid_file.
std::string recording_pid(const std::string& pid_file, const std::string& command);

// What the pane's script runs, in this order.
struct Script {
    std::string folder = {};         // the working folder
    std::string before = {};         // shell lines before the program
    std::string program = {};        // one shell line: recording_pid(pid_file(...), ...), or one that runs that
    bool job_control = false;        // the program as a job: a stop waits for continue_in_foreground()
    std::string while_stopped = {};  // shell lines run at each stop, with job_control
    std::string after = {};          // shell lines once it has ended, before its status is written
};

class Pane {
public:
    // files: the folder for the pane's script and its files (pid, status,
    // stty.before, stty.after, continue).
    Pane(const std::string& files, const Script& script, int columns = 80, int rows = 25);
    // Continues a stopped program, ends the server and with it the program,
    // which is killed if it outlives its terminal by two seconds: no run
    // outlives its test.
    ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    // A tmux command for this server; what it prints.
    std::string tmux(const std::string& args) const;
    // A display-message format, as tmux fills it in.
    std::string format(const std::string& f) const;
    // capture-pane -p, with flags (-e for colours).
    std::string capture(const std::string& flags = "") const;
    void keys(const std::string& k) const { tmux("send-keys " + k); }
    void resize(int columns, int rows) const;
    pid_t server_pid() const { return server_pid_; }

    // The pid the program's shell wrote, if any (0 otherwise).
    pid_t recorded_pid() const;
    // That process while it still runs in the script's folder, else 0.
    pid_t program() const;
    std::optional<int> status() const;
    void continue_in_foreground() const;
    // One of the files beside the script, "" when it is missing.
    std::string file(const std::string& name) const;

    // The terminal as it was before: the main screen, the cursor shown, the
    // same line discipline modes.
    void expect_given_back() const;
    // The line discipline modes only.
    void expect_stty_given_back() const;

private:
    std::string files_;
    std::string folder_;
    std::string socket_;
    std::string socket_path_;
    pid_t server_pid_ = 0;
};

}  // namespace tmux_pane

#define REQUIRE_TMUX() \
    if (!testing_support::have("tmux")) GTEST_SKIP() << "tmux is not installed"
