// A run of mrvgen in a real terminal, tmux, for the fault runs: a pane of
// the tests' tmux harness, ways to stall the terminal and to hold a save,
// and a tmpfs to fill. As root the program runs as nobody.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

namespace fault_run {

namespace fs = std::filesystem;
using testing_support::read_file;

inline bool root() { return ::geteuid() == 0; }

constexpr int kNobody = 65534;

using tmux_pane::wait_for;

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The size of each application file's record.
inline const std::map<std::string, std::size_t> kRecordSizes = {
    {"mrv_mus.app", 418}, {"mrv_prog.app", 418}, {"mrv_art.app", 417}, {"mrv_net.app", 496}};

// A tmpfs mounted for one run, unmounted afterwards.
class Tmpfs {
public:
    Tmpfs(const std::string& where, const std::string& options) : where_(where) {
        mounted_ = ::mount("mrvtest", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string error_;
};

// How the pane starts mrvgen.
struct Launch {
    bool job_control = false;  // under a shell's job control, continued by fg
    bool delay_fsync = false;  // under strace, every fsync held for 3 s
    bool direct_colour = false;  // 24-bit colour: every fade step repaints every cell
    std::string arguments = {};  // mrvgen's options, as shell words
};

// mrvgen in a tmux pane (tests/support/tmux_pane.h) in work(), with the
// pane's files in a control folder beside it.
class FaultRun {
public:
    explicit FaultRun() : work_(control_.file("work")) {
        fs::create_directory(work_);
        // nobody reaches the work folder through the control folder, and
        // may write in it.
        fs::permissions(control_.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        fs::permissions(work_, fs::perms::all);
    }
    ~FaultRun() {
        if (stalled_) resume_terminal();
    }
    FaultRun(const FaultRun&) = delete;
    FaultRun& operator=(const FaultRun&) = delete;

    const std::string& work() const { return work_; }
    std::string work_file(const std::string& name) const { return work_ + "/" + name; }
    // A file for the run's line (--log), in a folder of its own beside the
    // work folder, where the program (nobody, under root) may write it.
    std::string log_file() const {
        const std::string folder = control_.file("log");
        if (!fs::exists(folder)) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::all);
        }
        return folder + "/runs.log";
    }

    void start(const Launch& launch) {
        std::string program = launch.direct_colour ? "env COLORTERM=truecolor TERM=xterm-256color "
                                                   : "env -u COLORTERM TERM=xterm-256color ";
        if (root()) program += "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) + " --clear-groups ";
        program += MRVGEN_PATH;
        if (!launch.arguments.empty()) program += " " + launch.arguments;
        // LeakSanitizer cannot run under ptrace: a sanitized build would end 1.
        if (launch.delay_fsync)
            program = "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                      "strace -f -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=3000000 " + program;
        const std::string pid_file = tmux_pane::pid_file(control_.path());
        pane_.emplace(control_.path(), tmux_pane::Script{.folder = work_,
                                                         .program = tmux_pane::recording_pid(pid_file, program),
                                                         .job_control = launch.job_control});
    }

    const tmux_pane::Pane& pane() const { return *pane_; }
    std::string format(const std::string& f) const { return pane_->format(f); }
    std::string screen() const { return pane_->capture(); }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    void keys(const std::string& k) const { pane_->keys(k); }

    // The process that is mrvgen: the pane's own, or strace's child.
    int program_pid() const {
        int pid = pane_ ? pane_->recorded_pid() : 0;
        for (int depth = 0; pid > 0 && depth < 4; ++depth) {
            const std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm").value_or("");
            if (comm.rfind("mrvgen", 0) == 0) return testing_support::process_in(pid, work_);
            const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
            pid = std::atoi(read_file(path).value_or("0").c_str());
        }
        return 0;
    }
    bool program_started() const { return program_pid() > 0; }
    // mrvgen sits in a write(2) that does not return.
    bool blocked_in_write() const {
        const int pid = program_pid();
        return pid > 0 && read_file("/proc/" + std::to_string(pid) + "/syscall").value_or("").rfind("1 ", 0) == 0;
    }
    void signal(int sig) const {
        if (const int pid = program_pid()) ::kill(pid, sig);
    }
    std::optional<int> status() const { return pane_->status(); }
    void continue_in_foreground() const { pane_->continue_in_foreground(); }

    // The terminal stops reading: the tmux server is stopped, so what the
    // program writes fills the pane's buffer and then blocks.
    void stall_terminal() {
        ::kill(pane_->server_pid(), SIGSTOP);
        stalled_ = true;
    }
    void resume_terminal() {
        ::kill(pane_->server_pid(), SIGCONT);
        stalled_ = false;
    }

    // The menu has faded in: its items are white (of the 256 colours, or in
    // 24-bit colour).
    bool menu_shown() const {
        const std::string coloured = pane_->capture("-e");
        return shows("programmer") && (coloured.find("38;5;231m") != std::string::npos ||
                                       coloured.find("38;2;255;255;255m") != std::string::npos);
    }

    void expect_terminal_given_back() const { pane_->expect_given_back(); }
    void expect_stty_given_back() const { pane_->expect_stty_given_back(); }

private:
    testing_support::TempDir control_;
    std::string work_;
    std::optional<tmux_pane::Pane> pane_;
    bool stalled_ = false;
};

// The musician's form, typed in the terminal up to its last field; Enter
// then saves it.
inline void type_musician_form(const FaultRun& run) {
    run.keys("Down Down Down Enter");
    run.keys("-l handle");
    run.keys("Enter");
    run.keys("-l name");
    run.keys("Enter");
    run.keys("-l city");
    run.keys("Enter");
    run.keys("-l 5551234567");
    run.keys("-l me@example.org");
    run.keys("Enter");
    run.keys("-l yyyy");
    run.keys("Enter Enter");
    run.keys("-l hi");
    run.keys("Enter");
}

// What every run must leave in the work folder: no temporary file, and each
// application file whole.
inline void expect_no_half_file(const FaultRun& run) {
    for (const auto& entry : fs::directory_iterator(run.work())) {
        const std::string name = entry.path().filename().string();
        const auto size = kRecordSizes.find(name);
        if (size == kRecordSizes.end()) {
            ADD_FAILURE() << "left behind: " << name;
            continue;
        }
        EXPECT_EQ(fs::file_size(entry.path()), size->second) << name;
    }
}

}  // namespace fault_run
