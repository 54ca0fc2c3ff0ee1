// The callers of the ssh load test: what each types and how its call ends,
// the key script that types the same into a script run, and the ssh client
// on a pty of its own that stands for the caller's terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace ssh_callers {

using Clock = std::chrono::steady_clock;

// One application: how far down the menu its form is, its file, and what
// is typed into the form, field by field, as UTF-8 with each line's Enter.
// Application n differs from every other in its records.
struct Application {
    int downs;
    const char* file;
    std::vector<std::string> fields;
};
Application application(int n);

// How a call ends.
enum class Ending {
    quits,     // by the closing screen
    idles,     // stops typing; mrvgen's idle limit ends the call
    hangs_up,  // the client is ended (SIGTERM) halfway through a form
    cut,       // the client is killed (SIGKILL) halfway through a form
};

struct Plan {
    std::vector<Application> forms;  // filled in, in this order
    Ending ending = Ending::quits;
    bool oversized = false;  // the terminal claims 65535 x 65535
};

// The keys of the whole call as a key script (--keys).
std::string script_keys(const Plan& plan);
// The files a script run of the plan's keys saves, by name; none for a
// call that ends halfway through a form.
std::map<std::string, std::string> expected_files(const Plan& plan);

// One ssh client on a pty of its own, as a caller's terminal.
struct Caller {
    Plan plan;
    pid_t pid = -1;
    int master = -1;
    std::string output;
    std::vector<std::string> bursts;  // what is typed, a burst at a time
    std::size_t next = 0;
    Clock::time_point started, last_output, next_burst;
    bool killed = false;
    int status = -1;  // waitpid's, once it has ended

    // The program's screen came up: the call got in.
    bool in() const;
};

// What the caller types: the menu keys, then one burst per field of each
// form; the caller who does not finish stops halfway through the first.
std::vector<std::string> bursts(const Plan& plan);

// Starts the caller's ssh (argv) on a new pty; with a barrier (the read
// end of a pipe), the client first waits for a byte from it, so that many
// connect at the moment the bytes are written.
void start(Caller& c, const std::vector<std::string>& argv, int barrier = -1);

}  // namespace ssh_callers
