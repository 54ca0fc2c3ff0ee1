#include "tpal/tpal.h"

#include <cstdio>
#include <cstring>

#include "pc/conio.h"
#include "pc/dos.h"
#include "tpal/tpal_internal.h"

int tpalinit;
unsigned char origpal[768];
unsigned char pdata[769];
unsigned char origfont[8193];

namespace {

using namespace tpal_internal;

constexpr std::uint16_t kSequencer = 0x3C4;
constexpr std::uint16_t kGraphics = 0x3CE;
constexpr std::uint16_t kFontSegment = 0xA000;

// The whole DAC from entry 0. The write index is set to 1 after the read
// index; the adapter's reads still start at entry 0.
void read_dac(unsigned char* palette) {
    dos::outportb(kDacReadIndex, 0);
    dos::outportb(kDacWriteIndex, 1);
    for (int i = 0; i < 768; ++i) palette[i] = dos::inportb(kDacData);
}

}  // namespace

int TGetVGA() {
    dos::Regs r;
    r.ax = 0x1A00;
    dos::video_bios(r);
    return r.al() == 0x1A && (r.bl() == 0x08 || r.bl() == 0x0C);
}

int TErrChk() {
    if (!TGetVGA()) return 1;
    dos::Regs r;
    r.ax = 0x0F00;
    dos::video_bios(r);
    if (r.al() >= 4) return 1;
    if (tpalinit == 0) {
        std::fputs("\nYou must call 'InitTPALDriver' to use these routines!\n\a", stdout);
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

// Plane 2 as plain memory at A000:0: plane 2 only, sequential addressing,
// reads from plane 2, no odd/even, the 64 KiB window at A0000h.
void Von() {
    dos::outport(kSequencer, 0x0402);
    dos::outport(kSequencer, 0x0704);
    dos::outport(kGraphics, 0x0204);
    dos::outport(kGraphics, 0x0005);
    dos::outport(kGraphics, 0x0406);
}

// Back to colour text: read map 01h (odd/even reads take the plane from the
// address, so characters still come from plane 0), the window at B8000h with
// chained odd/even, odd/even reads, planes 0 and 1, odd/even writes.
void Voff() {
    dos::outport(kGraphics, 0x0104);
    dos::outport(kGraphics, 0x0E06);
    dos::outport(kGraphics, 0x1005);
    dos::outport(kSequencer, 0x0302);
    dos::outport(kSequencer, 0x0304);
}

void InitTPALDriver() {
    if (!TGetVGA() || tpalinit == 1) return;
    read_dac(pdata);
    std::memcpy(origpal, pdata, 768);
    Von();
    dos::copy_from_segment(kFontSegment, 0, origfont, 8192);
    Voff();
    tpalinit = 1;
}

void TFadeOutPalette(int wait_ms) {
    if (TErrChk()) return;
    for (int level = 1; level <= 62; ++level) {
        write_level(level);
        dos::delay(static_cast<unsigned>(wait_ms));
    }
    TBlankPalette();
}

void TFadeInPalette(int wait_ms) {
    if (TErrChk()) return;
    for (int level = 63; level >= 1; --level) {
        write_level(level);
        dos::delay(static_cast<unsigned>(wait_ms));
    }
    write_dac(pdata);
}

void TBlankPalette() {
    if (TErrChk()) return;
    static const unsigned char black[768] = {};
    write_dac(black);
}

void TSetFont(const unsigned char* font) {
    if (TErrChk()) return;
    Von();
    dos::copy_to_segment(kFontSegment, 0, font, 8192);
    Voff();
}

void TPALDone() {
    if (TErrChk()) return;
    TSetFont(origfont);
    write_dac(origpal);
    tpalinit = 0;
}

void TPowerOnState() {
    tpalinit = 0;
    std::memset(origpal, 0, sizeof origpal);
    std::memset(pdata, 0, sizeof pdata);
    std::memset(origfont, 0, sizeof origfont);
}
