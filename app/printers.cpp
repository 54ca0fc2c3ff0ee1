#include "app/printers.h"

#include <cstring>

#include "platform/conio.h"

using namespace dos;

namespace mrv {
namespace {

enum { darkgrey = 8, green = 2, lightgreen = 10, white = 15 };

int centred(const char* st) { return (80 - static_cast<int>(std::strlen(st))) / 2; }

// Texts shorter than a printer's ramp print only the positions they have.
void put(const char* st, int n, int i) {
    if (i >= 0 && i < n) cprintf("%c", st[i]);
}

// Characters 0, 1 and 2 in dark grey, green and light green, the rest white.
void ramp_start(const char* st, int n) {
    textattr(darkgrey);
    put(st, n, 0);
    textattr(green);
    put(st, n, 1);
    textattr(lightgreen);
    put(st, n, 2);
    textattr(white);
    for (int i = 3; i < n; ++i) put(st, n, i);
}

}  // namespace

void cbprintf(const char* st, int y) {
    const int n = static_cast<int>(std::strlen(st));
    gotoxy(centred(st), y);
    textattr(darkgrey);
    put(st, n, 0);
    textattr(green);
    put(st, n, 1);
    textattr(lightgreen);
    put(st, n, 2);
    textattr(white);
    for (int i = 3; i <= n - 4; ++i) put(st, n, i);
    textattr(lightgreen);
    put(st, n, n - 3);
    textattr(green);
    put(st, n, n - 2);
    textattr(darkgrey);
    put(st, n, n - 1);
}

void cjprintf(const char* st, int y) {
    gotoxy(centred(st), y);
    ramp_start(st, static_cast<int>(std::strlen(st)));
}

void jprintf(const char* st, int x, int y) {
    gotoxy(x, y);
    ramp_start(st, static_cast<int>(std::strlen(st)));
}

void rcjprintf(const char* st, int y) {
    const int n = static_cast<int>(std::strlen(st));
    gotoxy(centred(st), y);
    textattr(white);
    for (int i = 0; i <= n - 3; ++i) put(st, n, i);
    textattr(lightgreen);
    put(st, n, n - 3);
    textattr(green);
    put(st, n, n - 2);
    textattr(darkgrey);
    put(st, n, n - 1);
}

void qprintf(const char* st, int x, int y) {
    const int n = static_cast<int>(std::strlen(st));
    gotoxy(x, y);
    textattr(darkgrey);
    put(st, n, 0);
    textattr(green);
    for (int i = 1; i <= n - 2; ++i) put(st, n, i);
    textattr(darkgrey);
    put(st, n, n - 1);
}

}  // namespace mrv
