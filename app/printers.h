// The ramp printers: they place a text and give it the program's colour ramp
// (dark grey, green, light green, white) at its start, its end or both.
#pragma once

namespace mrv {

void cbprintf(const char* st, int y);          // centred, ramp at both ends
void cjprintf(const char* st, int y);          // centred, ramp at the start
void jprintf(const char* st, int x, int y);    // at (x, y), ramp at the start
void rcjprintf(const char* st, int y);         // centred, ramp at the end
void qprintf(const char* st, int x, int y);    // at (x, y), dark grey ends, green between

}  // namespace mrv
