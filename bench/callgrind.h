// What a callgrind profile says of a run.
#pragma once

#include <string>

namespace bench {

struct Instructions {
    bool ok = false;
    double total = 0;     // the whole run
    // term::Host::present and term::Host::draw_presented (where the host
    // draws what was presented, once it is to be sent), with all they call
    double present = 0;
    double presents = 0;  // its calls
};

// Reads a profile of the Ir event alone.
Instructions read_callgrind(const std::string& path);

}  // namespace bench
