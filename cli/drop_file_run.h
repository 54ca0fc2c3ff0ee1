// A board's drop file (--dropfile) as a run takes it: the caller's time left
// limits the run, a caller without ANSI is told the door needs it, the
// node, user number and alias go into the run's line, and DOOR32.SYS's
// socket becomes standard input and output.
#pragma once

#include <optional>

#include "cli/options.h"
#include "cli/run_log.h"

namespace cli {

// Reads options.dropfile_path and applies it to options (the time limit)
// and log. nullopt: the run goes on; else the status to end with now (the
// reason told on standard error, or the caller told they need ANSI).
std::optional<int> apply_drop_file(Options& options, RunLog* log);

}  // namespace cli
