/*
 * Writes a shell script, runs it in the single pane of a detached tmux server, and lets a test
 * watch and steer it. Input goes in through tmux commands on the server's own socket; results come
 * back as tmux's replies and as files in the pane's folder. The script records the terminal modes
 * around the program and writes the exit status after everything else, so a test polls with
 * wait_for until the status or the screen text it needs is there.
 */
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/test_support.h"

namespace tmux_pane {

using testing_support::shell_quoted;

// done() is asked before the clock is read, so it runs at least once even with seconds at 0; a
// slow done() can overrun the limit.
bool wait_for(const std::function<bool()>& done, int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string tmux_command(const std::string& socket, const std::string& config) {
    return "env -u TMUX tmux -f " + shell_quoted(config) + " -L " + shell_quoted(socket);
}

std::string pid_file(const std::string& files) { return files + "/pid"; }

// exec keeps the process id, so the $$ the shell wrote is then the command's own. It takes one
// simple command: in "a; b", b would never run.
std::string recording_pid(const std::string& pid_file, const std::string& command) {
    return "sh -c " + shell_quoted("echo $$ > " + shell_quoted(pid_file) + "; exec " + command);
}

Pane::Pane(const std::string& files, const Script& script, int columns, int rows)
    : files_(files), folder_(script.folder) {
    static int count = 0;
    // The process id keeps test processes apart, the count the panes within one: the second pane
    // of process 1234 gets mrvpane-1234-2.
    socket_ = "mrvpane-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    const auto at = [&](const char* name) { return shell_quoted(files_ + "/" + name); };
    std::ofstream out(files_ + "/pane.sh");
    out << "cd " << shell_quoted(folder_) << "\n"
        << "ulimit -c 0\n"
        << "stty -a > " << at("stty.before") << "\n";
    if (script.job_control) out << "set -m\n";
    out << script.before << script.program << "\n"
        << "status=$?\n";
    // Stopped (128 + SIGTSTP): wait for the word to continue in the
    // foreground, as a user's fg does.
    if (script.job_control)
        out << "while [ $status = 148 ]; do\n"
            << script.while_stopped << "  until [ -e " << at("continue") << " ]; do sleep 0.05; done\n"
            << "  rm " << at("continue") << "; fg >/dev/null; status=$?\n"
            << "done\n";
    // The modes are written before the status, so whoever sees a status can already compare them.
    // The sleep keeps the pane open for captures after the program has ended.
    out << "stty -a > " << at("stty.after") << "\n"
        << script.after << "echo $status > " << at("status") << "\n"
        << "exec sleep 600\n";
    out.close();
    // Quoted twice: the shell that runs tmux undoes the outer layer, the shell tmux starts in the
    // pane the inner one.
    tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
         shell_quoted("sh " + shell_quoted(files_ + "/pane.sh")));
    socket_path_ = format("#{socket_path}");
    server_pid_ = std::atoi(format("#{pid}").c_str());
}

Pane::~Pane() {
    const pid_t pid = program();
    // A stopped process does not act on the terminal's hang-up until it is continued.
    if (pid > 0) ::kill(pid, SIGCONT);
    tmux("kill-server");
    // tmux leaves the socket file behind.
    if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    // A sanitized build's leak check at exit can wait for ever on a helper
    // that the terminal's hang-up of the whole process group killed.
    for (int i = 0; i < 200 && pid > 0 && testing_support::process_in(pid, folder_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Looked up again after the wait of up to 200 x 10 ms, so that the signal goes only to a
    // process still running in the pane's folder.
    if (pid > 0 && testing_support::process_in(pid, folder_)) ::kill(pid, SIGKILL);
}

std::string Pane::tmux(const std::string& args) const {
    return testing_support::command_output(tmux_command(socket_) + " " + args + " 2>/dev/null");
}

std::string Pane::format(const std::string& f) const {
    std::string out = tmux("display-message -p " + shell_quoted(f));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string Pane::capture(const std::string& flags) const {
    return tmux("capture-pane -p" + (flags.empty() ? "" : " " + flags));
}

void Pane::resize(int columns, int rows) const {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

pid_t Pane::recorded_pid() const {
    return std::atoi(testing_support::read_file(pid_file(files_)).value_or("").c_str());
}

pid_t Pane::program() const { return testing_support::process_in(recorded_pid(), folder_); }

// The shell creates the file before echo fills it, so an empty file still counts as no status.
std::optional<int> Pane::status() const {
    const std::string text = file("status");
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
}

void Pane::continue_in_foreground() const { std::ofstream(files_ + "/continue") << ""; }

std::string Pane::file(const std::string& name) const {
    return testing_support::read_file(files_ + "/" + name).value_or("");
}

void Pane::expect_given_back() const {
    EXPECT_EQ(format("#{alternate_on}"), "0");
    EXPECT_EQ(format("#{cursor_flag}"), "1");
    expect_stty_given_back();
}

void Pane::expect_stty_given_back() const { EXPECT_EQ(file("stty.after"), file("stty.before")); }

}  // namespace tmux_pane
