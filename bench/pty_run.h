// A program on a pseudo-terminal of 80 x 25 that answers the start-up
// questions as xterm does and then types keys, and what it cost: the
// processor time of the child alone. What the program wrote can be
// recorded, for the true floor (bench/true_floor.c) to replay.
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

// Bytes the program wrote with no wait between them (no gap of 3 ms as
// they arrived), and when they came, after the first group.
struct Group {
    long long at_ns;
    std::string bytes;
};

// child runs in a process of its own on the terminal, in a folder of its
// own: once it has asked its start-up questions (its first frame is out,
// the terminal is raw), xterm's replies and then keys at once; it reads
// them as it gets to them. xterm takes the palette: the entry the palette
// question sets is answered back as set. groups, when given, gets
// everything the child wrote.
ChildRun run_on_pty(const std::function<void()>& child, const std::string& keys,
                    std::vector<Group>* groups = nullptr);
// The same for the program argv (executed), with TERM=xterm-256color and
// COLORTERM=truecolor.
ChildRun run_on_pty(const std::vector<std::string>& argv, const std::string& keys,
                    std::vector<Group>* groups = nullptr);

// Forks a child on a new pseudo-terminal of 80 x 25, as forkpty does: 0 in
// the child, its pid (or -1) in the parent, with the terminal's end in
// master.
pid_t fork_on_pty(int& master);

// The groups in the file form mrv_bench_floor reads; false if it could not
// be written.
bool write_recording(const std::string& path, const std::vector<Group>& groups);

// The system calls strace -c counted in its summary file, or -1.
long long strace_calls(const std::string& summary);

// The directory of the running program.
std::string self_dir();

}  // namespace bench
