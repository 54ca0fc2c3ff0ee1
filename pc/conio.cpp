#include "pc/conio.h"

#include <cstdarg>

#include "pc/dos.h"
#include "pc/machine.h"

namespace dos {
namespace {

pc::Console& con() { return pc::current_machine().console; }
pc::vga::Adapter& vga() { return pc::current_machine().vga; }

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
            if (const char* s = va_arg(args, const char*)) console.write_text(s);
            break;
        case 'c':
            console.putch(static_cast<std::uint8_t>(va_arg(args, int)));
            break;
        case '%':
            console.putch('%');
            break;
        case '\0':
            --p;  // a lone % at the end prints nothing
            break;
        default:
            break;  // conversions the program never uses print nothing
        }
    }
    va_end(args);
}

void outportb(std::uint16_t port, std::uint8_t value) { vga().out_byte(port, value); }
void outport(std::uint16_t port, std::uint16_t value) { vga().out_word(port, value); }
std::uint8_t inportb(std::uint16_t port) { return vga().in_byte(port); }

void copy_to_segment(std::uint16_t segment, std::uint16_t offset, const void* from, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    for (std::size_t i = 0; i < size; ++i)
        vga().write_memory(segment, static_cast<std::uint16_t>(offset + i), bytes[i]);
}

void copy_from_segment(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(to);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = vga().read_memory(segment, static_cast<std::uint16_t>(offset + i));
}

void video_bios(Regs& regs) { vga().video_service(regs); }

}  // namespace dos
