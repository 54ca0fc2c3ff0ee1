// Running the program on an emulated PC, and what a script run leaves.
#pragma once

#include <optional>
#include <string>

#include "pc/machine.h"

namespace cli {

// Runs the program from its start on machine until it ends (its exit status)
// or the keys run out (nullopt). The screen is presented once more at the end.
std::optional<int> run_program(pc::Machine& machine);

// The state of machine as one JSON object: exit status (null when the keys
// ran out), cells, readable rows, cursor, DAC, font block 0, virtual clock.
std::string dump_json(const pc::Machine& machine, std::optional<int> exit_status);

}  // namespace cli
