// The four application forms. Each paint operation fades out, paints its
// screen while it is black, fades in and runs its entry operation, which
// takes the fields, saves the record and returns with the screen faded out
// and cleared.
#pragma once

namespace mrv {

void musician();
void getmusician();
void artist();
void getartist();
void prog();
void getprog();
void net();
void getnet();

}  // namespace mrv
