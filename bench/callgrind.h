// What a callgrind profile says of a run.
#pragma once

#include <string>

namespace bench {

struct Instructions {
    bool ok = false;
    double total = 0;     // the whole run
    double present = 0;   // term::Host::present, with all it calls
    double presents = 0;  // its calls
};

// Reads a profile of the Ir event alone.
Instructions read_callgrind(const std::string& path);

}  // namespace bench
