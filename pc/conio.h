// The console calls the program is written against, by their DOS names. Each
// is a one-line forward to the current machine's console.
#pragma once

#include <cstdint>

namespace dos {

enum { _NOCURSOR = 0, _SOLIDCURSOR = 1, _NORMALCURSOR = 2 };

void gotoxy(int x, int y);
int wherex();
int wherey();
void textattr(int attr);
void textcolor(int colour);
void textbackground(int colour);
void putch(int c);
// Formats as printf does for plain text, %s, %c and %%.
void cprintf(const char* format, ...);
void clrscr();
void clreol();
void _setcursortype(int shape);
int getch();
int getche();
char* cgets(char* buf);
int tolower(int c);
void delay(unsigned ms);
[[noreturn]] void exit(int status);

}  // namespace dos
