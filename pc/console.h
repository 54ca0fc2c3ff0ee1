// The text console: cursor, current attribute and cursor shape, with the
// conio-style operations the program is written against. Characters and
// attributes go into the adapter's text memory through its memory window at
// B800h, so they land wherever the adapter's registers send them.
#pragma once

#include <cstdint>

#include "pc/host.h"
#include "pc/vga/adapter.h"

namespace pc {

class Console {
public:
    Console(vga::Adapter& vga, Host& host);

    void gotoxy(int x, int y);
    int wherex() const { return cursor_.x; }
    int wherey() const { return cursor_.y; }
    void textattr(int attr) { attr_ = static_cast<std::uint8_t>(attr); }
    void textcolor(int colour);
    void textbackground(int colour);
    std::uint8_t attribute() const { return attr_; }

    void putch(std::uint8_t c);
    void write_text(const char* text);
    void clrscr();
    void clreol();
    void setcursortype(int shape) { cursor_.shape = shape; }

    std::uint8_t getch();
    std::uint8_t getche();
    char* cgets(char* buf);
    void delay(int ms);

    // Shows the screen as it stands (each wait does this by itself).
    void present();
    const CursorState& cursor() const { return cursor_; }
    // The sum of every delay, in milliseconds.
    long long clock_ms() const { return clock_ms_; }

private:
    void put_cell(int column, int row, std::uint8_t ch, std::uint8_t attr);
    void new_line();
    void scroll_up();

    vga::Adapter& vga_;
    Host& host_;
    CursorState cursor_;
    std::uint8_t attr_ = 7;
    long long clock_ms_ = 0;
};

}  // namespace pc
