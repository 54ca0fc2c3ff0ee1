// A program on a pseudo-terminal of 80 x 25 that answers the start-up
// questions as xterm does and then types keys, and what it cost: the
// processor time of the child alone. Also the child that only makes the
// terminal host's writes and waits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    bool finished = false;  // ended by itself with status 0
    double cpu_ms = 0;      // user + system
    double wall_ms = 0;
};

// child runs in a process of its own on the terminal, in a folder of its
// own: once it has asked its start-up questions (its first frame is out,
// the terminal is raw), xterm's replies and then keys at once; it reads
// them as it gets to them.
ChildRun run_on_pty(const std::function<void()>& child, const std::string& keys);
// The same for the program argv, with TERM=xterm-256color and
// COLORTERM=truecolor.
ChildRun run_on_pty(const std::vector<std::string>& argv, const std::string& keys);

// Forks a child on a new pseudo-terminal of 80 x 25, as forkpty does: 0 in
// the child, its pid (or -1) in the parent, with the terminal's end in
// master.
pid_t fork_on_pty(int& master);

// What the terminal host does for a run: a write of bytes, or (bytes
// empty) a wait.
struct Step {
    int wait_ms;
    std::string bytes;
};

// In a child on the terminal: the steps with the host's system calls and
// nothing else.
[[noreturn]] void replay(const std::vector<Step>& steps);

// The directory of the running program.
std::string self_dir();

}  // namespace bench
