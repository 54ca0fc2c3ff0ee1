#include "app/printers.h"

#include <cstring>

#include "pc/conio.h"

using namespace dos;

namespace mrv {
namespace {

enum { darkgrey = 8, green = 2, lightgreen = 10, white = 15 };

int length(const char* st) { return static_cast<int>(std::strlen(st)); }

int centred(const char* st) { return (80 - length(st)) / 2; }

// Texts shorter than a printer's ramp print only the positions they have.
void put(const char* st, int n, int i) {
    if (i >= 0 && i < n) cprintf("%c", st[i]);
}

// Characters 0, 1 and 2 in dark grey, green and light green.
void ramphead(const char* st, int n) {
    textattr(darkgrey);
    put(st, n, 0);
    textattr(green);
    put(st, n, 1);
    textattr(lightgreen);
    put(st, n, 2);
}

// Characters from..to in white; white is set even when there are none.
void whiterun(const char* st, int n, int from, int to) {
    textattr(white);
    for (int i = from; i <= to; ++i) put(st, n, i);
}

// Characters n-3, n-2 and n-1 in light green, green and dark grey.
void ramptail(const char* st, int n) {
    textattr(lightgreen);
    put(st, n, n - 3);
    textattr(green);
    put(st, n, n - 2);
    textattr(darkgrey);
    put(st, n, n - 1);
}

}  // namespace

void cbprintf(const char* st, int y) {
    const int n = length(st);
    gotoxy(centred(st), y);
    ramphead(st, n);
    whiterun(st, n, 3, n - 4);
    ramptail(st, n);
}

void cjprintf(const char* st, int y) {
    const int n = length(st);
    gotoxy(centred(st), y);
    ramphead(st, n);
    whiterun(st, n, 3, n - 1);
}

void jprintf(const char* st, int x, int y) {
    const int n = length(st);
    gotoxy(x, y);
    ramphead(st, n);
    whiterun(st, n, 3, n - 1);
}

// Character n-3 is written twice, white and then light green, so the text
// takes n + 1 cells.
void rcjprintf(const char* st, int y) {
    const int n = length(st);
    gotoxy(centred(st), y);
    whiterun(st, n, 0, n - 3);
    ramptail(st, n);
}

void qprintf(const char* st, int x, int y) {
    const int n = length(st);
    gotoxy(x, y);
    textattr(darkgrey);
    put(st, n, 0);
    textattr(green);
    for (int i = 1; i <= n - 2; ++i) put(st, n, i);
    textattr(darkgrey);
    put(st, n, n - 1);
}

}  // namespace mrv
