// What a terminal run may do once it serves a caller, enforced by the
// kernel. Two parts, each as far as the kernel and the build have it:
//
// - seccomp (libseccomp): execve, sockets and ptrace are refused (EPERM)
//   for the rest of the process's life. A terminal run needs none of them;
//   the system log's socket is opened before.
// - Landlock: files may be written only beneath the run's folder, and read
//   only there and in the paths named (a palette file); everything else the
//   run reads (fonts, terminfo, libraries) is read before. A spool run is
//   confined in two steps: at its start beneath the spool, where its folder
//   is yet to be made, and once the folder exists to that folder alone.
//
// In a sanitized build reads are not confined and ptrace is allowed: the
// leak checker attaches to the process at its end and reads /proc and its
// suppressions file.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct SandboxState {
    bool seccomp = false;     // execve, sockets and ptrace refused
    int landlock_abi = 0;     // Landlock's version in force; 0 when none
    bool reads_confined = false;
    bool ptrace_refused = false;
    std::string problem;      // why a part is missing, or empty

    // "landlock 7, seccomp", or "none": for the run's log line.
    std::string summary() const;
};

// Sandboxes the process from now on: seccomp, then Landlock on folder
// (writable beneath; with make_folders, folders may also be made and
// removed there; an empty folder: none may be written) and the paths in
// reads (readable). A path in reads that
// does not exist is left out. Best effort: what the kernel or build lacks is
// said in the state's problem, and the run goes on without it.
SandboxState sandbox_run(const std::string& folder, bool make_folders, const std::vector<std::string>& reads);

// The second step of a spool run: from now on files are written only
// beneath the folder at dirfd (a descriptor of the run's own folder).
// False where Landlock could not add the step (the first still holds).
bool confine_to_run_folder(int dirfd);

}  // namespace cli
