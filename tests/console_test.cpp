// The text console: cursor movement, control bytes, wrapping and scrolling,
// clearing, and line input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/conio.h"
#include "pc/machine.h"
#include "pc/script_host.h"

namespace {

// The members are built in this order and destroyed in reverse: machine uses host, and scope makes
// machine the one that the free dos functions act on. Moving one of them breaks that chain.
struct ConsoleTest : ::testing::Test {
    // TEST_F builds the fixture without arguments, so these tests have no keys to read.
    explicit ConsoleTest(const std::string& keys = "") : host(std::vector<std::uint8_t>(keys.begin(), keys.end())) {}
    pc::ScriptHost host;
    pc::Machine machine{pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host};
    pc::MachineScope scope{machine};

    // Tests count from 1 as gotoxy does, the adapter's cells from 0: ch(80, 25) reads cell(79,
    // 24).
    std::uint8_t ch(int x, int y) const { return machine.vga.cell(x - 1, y - 1).ch; }
    std::uint8_t attr(int x, int y) const { return machine.vga.cell(x - 1, y - 1).attr; }
    void expect_cursor(int x, int y) {
        EXPECT_EQ(dos::wherex(), x);
        EXPECT_EQ(dos::wherey(), y);
    }
};

TEST_F(ConsoleTest, StartsWithTheAttributeUnderTheCursor) {
    // No textattr call comes first, so the 0x07 has to come from the screen as the machine starts
    // it.
    dos::putch('a');
    EXPECT_EQ(attr(1, 1), 0x07);
}

TEST_F(ConsoleTest, GotoxyIgnoresPositionsOffTheScreen) {
    dos::gotoxy(5, 6);
    // One step beyond each edge, then a negative column. A refused move changes neither
    // coordinate, even when the other one is valid. Only the first pair names its type; the rest
    // take it from there.
    for (auto [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, 4}}) {
        dos::gotoxy(x, y);
        expect_cursor(5, 6);
    }
    dos::gotoxy(80, 25);
    expect_cursor(80, 25);
}

TEST_F(ConsoleTest, ControlBytesMoveWithoutWriting) {
    dos::gotoxy(10, 5);
    // a and b go to columns 10 and 11, leaving the cursor at 12, and the backspace steps back to
    // 11 without erasing b.
    dos::cprintf("ab\b");
    expect_cursor(11, 5);
    // Line feed keeps the column; only carriage return goes back to column 1.
    dos::cprintf("\n");
    expect_cursor(11, 6);
    dos::cprintf("\r");
    expect_cursor(1, 6);
    // In column 1 a backspace stays put and does not climb to the row above.
    dos::cprintf("\b\a");
    expect_cursor(1, 6);
    EXPECT_EQ(ch(1, 6), ' ');
    EXPECT_EQ(ch(10, 5), 'a');
    EXPECT_EQ(ch(11, 5), 'b');
}

TEST_F(ConsoleTest, WritingPastColumnEightyWrapsAndRowTwentyFiveScrolls) {
    dos::textattr(0x1E);
    dos::gotoxy(80, 24);
    dos::putch('x');
    expect_cursor(1, 25);
    dos::gotoxy(1, 1);
    dos::putch('t');
    // Filling the last cell scrolls at once: x moves from row 24 to 23, y from 25 to 24, and the t
    // in row 1 is lost.
    dos::gotoxy(80, 25);
    dos::textattr(0x2A);
    dos::putch('y');
    expect_cursor(1, 25);
    // Everything moved up one row; the new row 25 is blank in the current attribute.
    EXPECT_EQ(ch(80, 23), 'x');
    EXPECT_EQ(ch(80, 24), 'y');
    EXPECT_EQ(attr(80, 24), 0x2A);
    EXPECT_EQ(ch(1, 1), ' ');
    EXPECT_EQ(ch(40, 25), ' ');
    EXPECT_EQ(attr(40, 25), 0x2A);
    // The cursor is already on row 25, so the line feed scrolls again and y reaches row 23.
    dos::cprintf("\n");
    EXPECT_EQ(ch(80, 23), 'y');
}

TEST_F(ConsoleTest, ClearingUsesTheCurrentAttribute) {
    dos::textattr(0x1F);
    dos::gotoxy(30, 7);
    // Clears from the cursor's own column through 80 and leaves the cursor alone, so column 29
    // keeps 0x07.
    dos::clreol();
    EXPECT_EQ(attr(29, 7), 0x07);
    EXPECT_EQ(attr(30, 7), 0x1F);
    EXPECT_EQ(attr(80, 7), 0x1F);
    expect_cursor(30, 7);
    dos::textattr(0x08);
    dos::clrscr();
    expect_cursor(1, 1);
    EXPECT_EQ(attr(80, 25), 0x08);
    EXPECT_EQ(ch(30, 7), ' ');
}

TEST_F(ConsoleTest, ColourSettersTouchTheirBits) {
    dos::textattr(0x5A);
    // Replaces the low four bits: 0x5A becomes 0x50.
    dos::textcolor(0);
    EXPECT_EQ(machine.console.attribute(), 0x50);
    dos::textbackground(2);
    EXPECT_EQ(machine.console.attribute(), 0x20);
    // Bit 7 passes through with the colour: 0x20 and 0x8F give 0xAF, the background 2 unchanged.
    dos::textcolor(0x8F);
    EXPECT_EQ(machine.console.attribute(), 0xAF);
    dos::textbackground(0xFF);
    EXPECT_EQ(machine.console.attribute(), 0xFF);
}

TEST_F(ConsoleTest, CprintfFormatsStringsAndCharacters) {
    // Nine characters come out, so the tenth cell read below must still be blank.
    dos::cprintf("%s|%c|100%%", "ab", 'z');
    std::string row;
    for (int x = 1; x <= 10; ++x) row += static_cast<char>(ch(x, 1));
    EXPECT_EQ(row, "ab|z|100% ");
}

TEST_F(ConsoleTest, DelayAddsToTheClock) {
    dos::delay(10);
    dos::delay(200);
    EXPECT_EQ(machine.console.clock_ms(), 210);
}

TEST(ConsoleExit, ExitUnwindsWithItsStatus) {
    try {
        dos::exit(7);
    } catch (const pc::ProgramExit& end) {
        EXPECT_EQ(end.status, 7);
        // Leaves the test on success; FAIL is reached only if exit returns to its caller.
        return;
    }
    FAIL();
}

TEST(ConsoleTolower, OnlyCapitalsChange) {
    EXPECT_EQ(dos::tolower('A'), 'a');
    EXPECT_EQ(dos::tolower('Z'), 'z');
    // '@' and '[' are the neighbours of A and Z. The int casts give the list a single type.
    for (int c : {int{'a'}, int{'@'}, int{'['}, 0, 0x8E, 255}) EXPECT_EQ(dos::tolower(c), c);
}

struct CgetsCase {
    const char* name;
    std::string keys;
    // Counts the terminating zero: 4 leaves room for three characters.
    int capacity;
    std::string stored;
    std::string shown;  // columns 1..10 of row 1 afterwards
};

TEST(ConsoleCgets, LineInput) {
    const CgetsCase cases[] = {
        {"plain", "abc\r", 21, "abc", "abc       "},
        {"stops at capacity - 1", "abcdef\r", 4, "abc", "abc       "},
        {"backspace erases", "abc\b\bx\r", 21, "ax", "ax        "},
        {"left erases", std::string("ab\0Kc\r", 6), 21, "ac", "ac        "},
        {"backspace on empty does nothing", "\b\bq\r", 21, "q", "q         "},
        {"other extended keys ignored", std::string("a\0H\0Mb\r", 7), 21, "ab", "ab        "},
        {"enter at once", "\r", 21, "", "          "},
        {"escape and tab stored as typed", "\x1b\t\r", 21, "\x1b\t", "\x1b\t        "},
        {"dropped keys are not echoed", "abcd\b\r", 3, "a", "a         "},
    };
    for (const CgetsCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::ScriptHost host(std::vector<std::uint8_t>(c.keys.begin(), c.keys.end()));
        pc::Machine machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
        pc::MachineScope scope(machine);
        // The first byte passes the capacity in, the second returns the length, and the text
        // starts at the third. The buffer must hold capacity + 2 bytes.
        char buf[83] = {static_cast<char>(c.capacity)};
        const char* text = dos::cgets(buf);
        EXPECT_EQ(text, buf + 2);
        EXPECT_EQ(std::string(text), c.stored);
        EXPECT_EQ(buf[1], static_cast<char>(c.stored.size()));
        std::string shown;
        for (int x = 0; x < 10; ++x) shown += static_cast<char>(machine.vga.cell(x, 0).ch);
        EXPECT_EQ(shown, c.shown);
        // Every key is consumed, including Enter, both bytes of an extended key and characters
        // dropped because the line was full.
        EXPECT_EQ(host.keys_read(), c.keys.size());
    }
}

TEST(ConsoleKeys, RunningOutOfKeysUnwinds) {
    pc::ScriptHost host({'a'});
    pc::Machine machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    pc::MachineScope scope(machine);
    EXPECT_EQ(dos::getche(), 'a');
    EXPECT_EQ(machine.vga.cell(0, 0).ch, 'a');
    // With the script used up, getch throws instead of waiting for a key.
    EXPECT_THROW(dos::getch(), pc::KeysExhausted);
}

}  // namespace
