/*
 * Serves the DOS console calls by passing them to the current machine's console, looked up anew on
 * each call. Only tolower, exit and cprintf do more than forward: a letter shift, a throw and a
 * small formatter.
 */
#include "pc/conio.h"

#include <cstdarg>

#include "pc/machine.h"

namespace dos {
namespace {

pc::Console& con() { return pc::current_machine().console; }

}  // namespace

void gotoxy(int x, int y) { con().gotoxy(x, y); }
int wherex() { return con().wherex(); }
int wherey() { return con().wherey(); }
void textattr(int attr) { con().textattr(attr); }
void textcolor(int colour) { con().textcolor(colour); }
void textbackground(int colour) { con().textbackground(colour); }
void putch(int c) { con().putch(static_cast<std::uint8_t>(c)); }
void clrscr() { con().clrscr(); }
void clreol() { con().clreol(); }
void _setcursortype(int shape) { con().setcursortype(shape); }
int getch() { return con().getch(); }
int getche() { return con().getche(); }
char* cgets(char* buf) { return con().cgets(buf); }
int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
void delay(unsigned ms) { con().delay(static_cast<int>(ms)); }
// Throws instead of ending the process, so whoever catches ProgramExit gets the status and locals
// are destroyed on the way.
void exit(int status) { throw pc::ProgramExit{status}; }

void cprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    pc::Console& console = con();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            console.putch(static_cast<std::uint8_t>(*p));
            continue;
        }
        switch (*++p) {
        case 's':
            // A null string prints nothing, but its argument is still consumed, so later ones stay
            // in step.
            if (const char* s = va_arg(args, const char*)) console.write_text(s);
            break;
        case 'c':
            console.putch(static_cast<std::uint8_t>(va_arg(args, int)));
            break;
        case '%':
            console.putch('%');
            break;
        case '\0':
            // Steps back onto the %, so the loop's ++p lands on the terminator and not past it.
            --p;  // a lone % at the end prints nothing
            break;
        default:
            break;  // conversions the program never uses print nothing
        }
    }
    va_end(args);
}

}  // namespace dos
