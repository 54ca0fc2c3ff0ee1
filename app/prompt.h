// The prompt line (row 21) and single-key yes/no answers.
#pragma once

namespace mrv {

// Shows st centred on row 21 without moving the caller's cursor, and leaves
// white on black current for the input that follows.
void explain(const char* st);

// Waits at (x, y) for y or n in either case, shows "yes" or " no" there and
// returns 1 or 0. Every other key is ignored.
short yngets(int x, int y);

}  // namespace mrv
