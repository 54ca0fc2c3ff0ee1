// The adapter model: DAC port protocol, the memory window under the driver's
// register sequences, and the BIOS queries of each adapter kind.
#include <gtest/gtest.h>

#include <vector>

#include "pc/vga/adapter.h"

namespace {

// These tests talk to the adapter as a program would, through ports, the memory window and the
// BIOS video call, then look at its registers and planes. The fixture starts in mode 3 with an
// all-zero font, so a non-zero byte in plane 2 must come from the test. open_font and close_font
// replay register sequences that move the window between text memory and the font, and closing
// assumes an earlier opening.
pc::vga::FontBlock blank_font() { return pc::vga::FontBlock{}; }

struct AdapterTest : ::testing::Test {
    pc::vga::Adapter vga{pc::vga::AdapterKind::vga, 3, blank_font()};

    // The driver's sequences, as port words.
    void open_font() {
        // The low byte of each word is the register index and the high byte its value. In order:
        // write to plane 2 only, address memory sequentially, read from plane 2, turn odd/even
        // off, and place the window at A000h.
        for (auto [port, word] : {std::pair{0x3C4, 0x0402}, {0x3C4, 0x0704}, {0x3CE, 0x0204},
                                  {0x3CE, 0x0005}, {0x3CE, 0x0406}})
            vga.out_word(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(word));
    }
    void close_font() {
        // Back to text: read map 1, window at B800h, odd/even on, writes to planes 0 and 1 only,
        // and odd/even addressing in the sequencer.
        for (auto [port, word] : {std::pair{0x3CE, 0x0104}, {0x3CE, 0x0E06}, {0x3CE, 0x1005},
                                  {0x3C4, 0x0302}, {0x3C4, 0x0304}})
            vga.out_word(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(word));
    }
};

TEST_F(AdapterTest, DacWritesAreMaskedToSixBits) {
    vga.out_byte(0x3C8, 0);
    // Three writes fill red, green and blue of entry 0. Only the low six bits stay, so 40h becomes
    // 0 and 41h becomes 1.
    for (std::uint8_t v : {0x40, 0x41, 0xFF}) vga.out_byte(0x3C9, v);
    vga.out_byte(0x3C7, 0);
    EXPECT_EQ(vga.in_byte(0x3C9), 0x00);
    EXPECT_EQ(vga.in_byte(0x3C9), 0x01);
    EXPECT_EQ(vga.in_byte(0x3C9), 0x3F);
}

TEST_F(AdapterTest, DriverReadSequenceReadsAllEntriesFromZero) {
    vga.out_byte(0x3C7, 0);
    // This sets the write index to 1, yet reading must still begin at entry 0. If it moved the
    // read position, each colour would arrive one entry early.
    vga.out_byte(0x3C8, 1);
    for (int i = 0; i < 256; ++i) {
        const pc::vga::Rgb6 want = vga.dac.entries[i];
        ASSERT_EQ(vga.in_byte(0x3C9), want.r) << "entry " << i;
        ASSERT_EQ(vga.in_byte(0x3C9), want.g) << "entry " << i;
        ASSERT_EQ(vga.in_byte(0x3C9), want.b) << "entry " << i;
    }
}

TEST_F(AdapterTest, DacStateTellsReadFromWriteMode) {
    vga.out_byte(0x3C7, 5);
    // Reading 3C7h returns the DAC state, not the index: 3 after a read index was set, 0 after a
    // write index.
    EXPECT_EQ(vga.in_byte(0x3C7), 3);
    vga.out_byte(0x3C8, 5);
    EXPECT_EQ(vga.in_byte(0x3C7), 0);
}

TEST_F(AdapterTest, DacEntryChangesOnlyWhenBlueArrivesAndIndexWraps) {
    vga.out_byte(0x3C8, 255);
    vga.out_byte(0x3C9, 10);
    vga.out_byte(0x3C9, 20);
    // Red and green are held back until blue completes the triple, so the entry is still black
    // here.
    EXPECT_EQ(vga.dac.entries[255], (pc::vga::Rgb6{0, 0, 0}));
    vga.out_byte(0x3C9, 30);
    EXPECT_EQ(vga.dac.entries[255], (pc::vga::Rgb6{10, 20, 30}));
    // No new index is written: after entry 255 the next triple goes to entry 0.
    for (std::uint8_t v : {1, 2, 3}) vga.out_byte(0x3C9, v);
    EXPECT_EQ(vga.dac.entries[0], (pc::vga::Rgb6{1, 2, 3}));
}

// A block output to the data port sets the DAC as the same bytes written
// one at a time: from mid-entry, across the wrap at 255, ending mid-entry,
// masked to six bits.
TEST_F(AdapterTest, DacBlockWriteIsTheSameAsByteWrites) {
    std::vector<std::uint8_t> bytes(800);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const struct {
        int start, lead, run;  // write index, bytes written one by one first, bytes in the block
    } cases[] = {{0, 0, 768}, {250, 0, 30}, {7, 1, 100}, {7, 2, 5}, {255, 0, 2}, {0, 0, 0}, {3, 2, 797}};
    for (const auto& c : cases) {
        pc::vga::Adapter one{pc::vga::AdapterKind::vga, 3, blank_font()};
        pc::vga::Adapter block{pc::vga::AdapterKind::vga, 3, blank_font()};
        for (pc::vga::Adapter* a : {&one, &block}) {
            a->out_byte(0x3C8, static_cast<std::uint8_t>(c.start));
            for (int i = 0; i < c.lead; ++i) a->out_byte(0x3C9, bytes[i]);
        }
        for (int i = 0; i < c.run; ++i) one.out_byte(0x3C9, bytes[c.lead + i]);
        block.out_bytes(0x3C9, bytes.data() + c.lead, static_cast<std::size_t>(c.run));
        SCOPED_TRACE(testing::Message() << "from " << c.start << ", " << c.lead << " then " << c.run);
        EXPECT_EQ(block.dac.entries, one.dac.entries);
        EXPECT_EQ(block.dac.address, one.dac.address);
        EXPECT_EQ(block.dac.phase, one.dac.phase);
        EXPECT_EQ(block.dac.latch, one.dac.latch);
    }
}

TEST_F(AdapterTest, PowerOnStateIsModeThree) {
    // Text colours 8 and 15 through the attribute palette to DAC 38h and 3Fh.
    EXPECT_EQ(vga.colour(8), (pc::vga::Rgb6{21, 21, 21}));
    EXPECT_EQ(vga.colour(10), (pc::vga::Rgb6{21, 63, 21}));
    EXPECT_EQ(vga.colour(15), (pc::vga::Rgb6{63, 63, 63}));
    EXPECT_EQ(vga.colour(6), (pc::vga::Rgb6{42, 21, 0}));
    EXPECT_EQ(vga.cell(0, 0).ch, 0x20);
    EXPECT_EQ(vga.cell(79, 24).attr, 0x07);
}

TEST_F(AdapterTest, TextWindowOddEvenWritesLandInPlanesZeroAndOne) {
    // Address bit 0 selects the plane and is dropped from the offset, so bytes 0 and 1 both land
    // at offset 0, the character in plane 0 and the attribute in plane 1.
    vga.write_memory(0xB800, 0, 'A');
    vga.write_memory(0xB800, 1, 0x1E);
    EXPECT_EQ(vga.memory.planes[0][0], 'A');
    EXPECT_EQ(vga.memory.planes[1][0], 0x1E);
    EXPECT_EQ(vga.memory.planes[2][0], 0);  // planes 2 and 3 are masked off
    EXPECT_EQ(vga.read_memory(0xB800, 0), 'A');
    EXPECT_EQ(vga.read_memory(0xB800, 1), 0x1E);
    EXPECT_EQ(vga.read_memory(0xA000, 0), 0xFF);  // outside the window
}

// Write mode 0 through the graphics controller's registers, on a character
// cell (plane 0) whose latches hold F0h: the byte lands as it is only while
// no register changes it; each that does, alone.
TEST(AdapterWriteMode, RegistersShapeWhatLandsInAPlane) {
    const struct {
        const char* what;
        std::uint8_t index, value;  // one graphics register set before the write
        std::uint8_t want;          // plane 0 after writing 5Ah
    } cases[] = {
        {"as the BIOS leaves it", 0x08, 0xFF, 0x5A},
        {"bit mask 0Fh keeps the latch's high bits", 0x08, 0x0F, 0xFA},
        {"rotate by 4", 0x03, 0x04, 0xA5},
        {"and with the latch", 0x03, 0x08, 0x50},
        {"or with the latch", 0x03, 0x10, 0xFA},
        {"xor with the latch", 0x03, 0x18, 0xAA},
        {"set/reset enabled for plane 0, reset", 0x01, 0x01, 0x00},
        {"set/reset enabled for plane 2 only", 0x01, 0x04, 0x5A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc::vga::Adapter vga{pc::vga::AdapterKind::vga, 3, blank_font()};
        vga.memory.planes[0][0] = 0xF0;
        vga.read_memory(0xB800, 0);  // loads the latches
        vga.out_word(0x3CE, static_cast<std::uint16_t>(c.index | c.value << 8));
        vga.write_memory(0xB800, 0, 0x5A);
        EXPECT_EQ(vga.memory.planes[0][0], c.want);
        EXPECT_EQ(vga.memory.planes[2][0], 0);  // masked off by odd/even
    }
    // Set with set/reset 01h: all ones whatever the byte.
    pc::vga::Adapter vga{pc::vga::AdapterKind::vga, 3, blank_font()};
    vga.out_word(0x3CE, 0x0100);
    vga.out_word(0x3CE, 0x0101);
    vga.write_memory(0xB800, 0, 0x5A);
    EXPECT_EQ(vga.memory.planes[0][0], 0xFF);
}

TEST_F(AdapterTest, OpenedFontWindowIsPlaneTwoAtA000) {
    const int glyph_row = 0x41 * 32 + 4;
    const std::uint8_t plane0_before = vga.memory.planes[0][glyph_row];
    open_font();
    vga.write_memory(0xA000, glyph_row, 0x5A);
    EXPECT_EQ(vga.memory.planes[2][glyph_row], 0x5A);
    EXPECT_EQ(vga.memory.planes[0][glyph_row], plane0_before);
    EXPECT_EQ(vga.read_memory(0xA000, glyph_row), 0x5A);
    // Text memory is not decoded while the font is open: writes are lost.
    vga.write_memory(0xB800, 0, 'Z');
    EXPECT_EQ(vga.read_memory(0xB800, 0), 0xFF);
    // Still the space from power-on, so the 'Z' did not slip into plane 0 by another route.
    EXPECT_EQ(vga.memory.planes[0][0], 0x20);
}

TEST_F(AdapterTest, ClosedWindowReadsCharactersDespiteReadMapOne) {
    open_font();
    close_font();
    // The closing sequence leaves read map 1, which would select attributes. Odd/even reads must
    // choose the plane by address bit 0 instead, or offset 2 would not return the 'A'.
    EXPECT_EQ(vga.graphics.read_map(), 1);
    vga.write_memory(0xB800, 2, 'A');
    vga.write_memory(0xB800, 3, 0x1E);
    EXPECT_EQ(vga.read_memory(0xB800, 2), 'A');
    EXPECT_EQ(vga.read_memory(0xB800, 3), 0x1E);
    // The font is write-protected again.
    vga.write_memory(0xA000, 0, 0xFF);
    // The address is outside the window and the map mask leaves out plane 2; either one keeps this
    // byte at 0.
    EXPECT_EQ(vga.memory.planes[2][0], 0);
}

TEST_F(AdapterTest, WordWriteSetsIndexAndValue) {
    // 0402h splits into index 02h and value 04h, as if both bytes had been sent to ports 3C4h and
    // 3C5h.
    vga.out_word(0x3C4, 0x0402);
    EXPECT_EQ(vga.sequencer.index, 0x02);
    EXPECT_EQ(vga.sequencer.map_mask(), 0x04);
    vga.out_word(0x3CE, 0x0406);
    EXPECT_EQ(vga.graphics.window_base(), 0xA0000u);
}

// Expected registers after call 1A00h. AL = 1Ah tells the caller that the call exists, and BL then
// holds the display code: 08h colour VGA, 0Ch colour MCGA, 07h monochrome VGA.
struct BiosCase {
    pc::vga::AdapterKind kind;
    std::uint16_t ax_after_1a00;
    std::uint16_t bx_after_1a00;
};

TEST(VgaBios, DisplayCombinationPerAdapter) {
    const BiosCase cases[] = {
        {pc::vga::AdapterKind::vga, 0x001A, 0x0008},
        {pc::vga::AdapterKind::mcga, 0x001A, 0x000C},
        {pc::vga::AdapterKind::vga_mono, 0x001A, 0x0007},
        {pc::vga::AdapterKind::ega, 0x1A00, 0x1234},  // unknown call: registers unchanged
    };
    for (const BiosCase& c : cases) {
        pc::vga::Adapter vga(c.kind, 3, pc::vga::FontBlock{});
        pc::vga::Regs r;
        r.ax = 0x1A00;
        // A recognisable value, so a BX left alone by the EGA differs from one that was filled in.
        r.bx = 0x1234;
        vga.video_service(r);
        EXPECT_EQ(r.ax, c.ax_after_1a00);
        EXPECT_EQ(r.bx, c.bx_after_1a00);
    }
}

TEST(VgaBios, CurrentModeReportsTheSetting) {
    for (std::uint8_t mode : {3, 7, 0x13}) {
        pc::vga::Adapter vga(pc::vga::AdapterKind::vga, mode, pc::vga::FontBlock{});
        pc::vga::Regs r;
        r.ax = 0x0F00;
        // BH starts as FFh, so the 0 expected below proves that the call wrote the page number.
        r.bx = 0xFF00;
        vga.video_service(r);
        EXPECT_EQ(r.al(), mode);
        EXPECT_EQ(r.ah(), 80);
        EXPECT_EQ(r.bh(), 0);
    }
}

}  // namespace
