// What a terminal or door run may do once it serves a caller, enforced by
// the kernel before the first byte from the caller is read. Two parts, each
// as far as the kernel and the build have it:
//
// - Landlock: files are written only beneath the run's folder, and read only
//   there and in the paths named (a palette file); everything else the run
//   reads (fonts, terminfo, libraries) is read before. Where the kernel
//   scopes them, signals and abstract unix sockets reach no process outside
//   the run, and TCP connects and binds are refused.
// - seccomp (libseccomp): an allow-list of the system calls the program
//   makes from then on (the terminal, the saves, the signals and timers,
//   the C++ runtime's); any other call fails with EPERM. Some are allowed
//   only in part: signals only to the run itself, ioctl only the terminal's
//   requests, fcntl only its flags, send only on the connected log socket,
//   memory never made executable, files never linked nor folders made or
//   removed.
//
// In a sanitized build reads are not confined, and the allow-list also has
// what the sanitizers' reports and the leak checker need (it starts a thread
// that traces the process at its end and reads /proc).
#pragma once

#include <string>
#include <vector>

namespace cli {

// This build runs under AddressSanitizer, whose reports and leak checker
// need more of the sandbox open (see above).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

struct SandboxPlan {
    std::string folder;              // the one folder written: the run's own; empty: none
    std::vector<std::string> reads;  // besides it, the files read (a palette)
    bool landlock = true;            // false: as on a kernel without Landlock
    // A telnet call's relay (cli/telnet_front): besides the terminal's
    // calls it sets the program's pseudo-terminal's size and waits for the
    // program's process. Its folder is none: it writes no file.
    bool relay = false;
};

struct SandboxState {
    bool seccomp = false;     // the allow-list is in force
    int landlock_abi = 0;     // Landlock's version in force; 0 when none
    bool reads_confined = false;
    bool scoped = false;      // signals and abstract sockets scoped by Landlock
    std::string problem;      // why a part is missing, or empty

    // "landlock 7, seccomp", or "none": for the run's log line.
    std::string summary() const;
};

// Sandboxes the process for the rest of its life: no new privileges,
// Landlock as planned, then the allow-list. Best effort: what the kernel or
// build lacks is said in the state's problem, and the run goes on without it.
SandboxState sandbox_run(const SandboxPlan& plan);

}  // namespace cli
