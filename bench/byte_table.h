// The byte table the benchmark prints before its timings.
#pragma once

#include <ostream>

namespace bench {

// mrvgen's bytes per screen beside a plain renderer, ncurses and the floor,
// REP on and off, as Markdown tables.
void print_byte_table(std::ostream& out);

}  // namespace bench
