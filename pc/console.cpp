/*
 * Emulates a text screen with a 1-based cursor and a current attribute, writing cells through the
 * adapter's memory window. Printed bytes come in through putch, which acts on the control codes
 * and leaves line ends to new_line, which scrolls at the bottom row. Each wait, for a key or for
 * time, presents the screen first, so the host has the output made so far.
 */
#include "pc/console.h"

namespace pc {
namespace {

constexpr int kColumns = vga::Adapter::kColumns;
constexpr int kRows = vga::Adapter::kRows;

// Two bytes a cell, character then attribute: column 80 of row 25 gives 2 * (24 * 80 + 79) = 3998.
std::uint16_t cell_offset(int column, int row) {
    return static_cast<std::uint16_t>(2 * ((row - 1) * kColumns + (column - 1)));
}

}  // namespace

// Reads the adapter, so that must be built first; cell() counts from 0, and the mask drops the
// blink bit.
Console::Console(vga::Adapter& vga, Host& host) : vga_(vga), host_(host) {
    // The first attribute is the one of the cell under the cursor.
    attr_ = vga_.cell(cursor_.x - 1, cursor_.y - 1).attr & 0x7F;
}

void Console::gotoxy(int x, int y) {
    if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
    cursor_.x = x;
    cursor_.y = y;
}

void Console::textcolor(int colour) {
    // Keeps the background bits and takes the colour with its blink bit: 17h with textcolor(0x8E)
    // becomes 9Eh.
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x8F));
}

void Console::textbackground(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 7) << 4));
}

void Console::put_cell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    const std::uint16_t offset = cell_offset(column, row);
    vga_.write_memory(vga::Adapter::kTextSegment, offset, ch);
    vga_.write_memory(vga::Adapter::kTextSegment, static_cast<std::uint16_t>(offset + 1), attr);
}

void Console::scroll_up() {
    // Goes from the top down, so each row is read before the next step overwrites it.
    for (int row = 2; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            const std::uint16_t from = cell_offset(column, row);
            const std::uint8_t ch = vga_.read_memory(vga::Adapter::kTextSegment, from);
            const std::uint8_t attr =
                vga_.read_memory(vga::Adapter::kTextSegment, static_cast<std::uint16_t>(from + 1));
            put_cell(column, row - 1, ch, attr);
        }
    for (int column = 1; column <= kColumns; ++column) put_cell(column, kRows, ' ', attr_);
}

void Console::new_line() {
    if (cursor_.y < kRows)
        ++cursor_.y;
    else
        scroll_up();
}

void Console::putch(std::uint8_t c) {
    switch (c) {
    case 7:
        host_.bell();
        return;
    case 8:
        if (cursor_.x > 1) --cursor_.x;
        return;
    case 10:
        new_line();
        return;
    case 13:
        cursor_.x = 1;
        return;
    default:
        break;
    }
    put_cell(cursor_.x, cursor_.y, c, attr_);
    // Wraps as soon as column 80 is filled, so a character printed there on row 25 scrolls the
    // screen at once.
    if (++cursor_.x > kColumns) {
        cursor_.x = 1;
        new_line();
    }
}

void Console::write_text(const char* text) {
    for (; *text; ++text) putch(static_cast<std::uint8_t>(*text));
}

void Console::clrscr() {
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) put_cell(column, row, ' ', attr_);
    cursor_.x = 1;
    cursor_.y = 1;
}

void Console::clreol() {
    for (int column = cursor_.x; column <= kColumns; ++column)
        put_cell(column, cursor_.y, ' ', attr_);
}

void Console::present() { host_.present(vga_, cursor_); }

std::uint8_t Console::getch() {
    present();
    return host_.read_key();
}

std::uint8_t Console::getche() {
    const std::uint8_t c = getch();
    putch(c);
    return c;
}

// buf[0] is the capacity including the terminator; the length goes to buf[1] and the text starts
// at buf[2]. A capacity of 5 holds 4 characters and needs 7 bytes.
char* Console::cgets(char* buf) {
    const int capacity = static_cast<std::uint8_t>(buf[0]);
    int held = 0;
    for (;;) {
        std::uint8_t c = getch();
        if (c == 13) break;
        if (c == 0) {
            // An extended key: only Left edits, the rest are ignored.
            if (getch() != 75) continue;
            c = 8;
        }
        if (c == 8) {
            if (held > 0) {
                --held;
                // Steps back, blanks the cell and steps back again, as code 8 alone only moves the
                // cursor.
                putch(8);
                putch(' ');
                putch(8);
            }
        } else if (held < capacity - 1) {
            putch(c);
            buf[2 + held++] = static_cast<char>(c);
        }
    }
    buf[1] = static_cast<char>(held);
    buf[2 + held] = '\0';
    return buf + 2;
}

void Console::delay(int ms) {
    if (ms < 0) ms = 0;
    // Counts the time before the host waits, as wait_ms may throw to end the run.
    clock_ms_ += ms;
    present();
    host_.wait_ms(ms);
}

}  // namespace pc
