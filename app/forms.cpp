/*
 * Gives the eight form functions empty bodies that return at once.
 */
#include "app/forms.h"

namespace mrv {

void musician() {}
void getmusician() {}
void artist() {}
void getartist() {}
void prog() {}
void getprog() {}
void net() {}
void getnet() {}

}  // namespace mrv
