// The ramp printers: where each text lands, the colour of every cell, and
// what is left current afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/printers.h"
#include "pc/conio.h"
#include "pc/machine.h"
#include "pc/script_host.h"

namespace {

// Selects which mrv:: printer the switch in the first test calls.
enum Printer { cb, cj, j, rcj, q };

// Columns and rows count from 1, as in conio. cells and attrs run in parallel and must be equally
// long.
struct PrinterCase {
    const char* name;
    Printer printer;
    std::string text;
    int x, y;                    // x is used by j and q only
    int start_x, start_y;        // where the first cell lands
    // Differs from text for rcjprintf, which prints one character twice: with n = 6, character n -
    // 3 of "abcdef", counted from 0, is d, giving "abcddef".
    std::string cells;           // characters written, in order
    std::vector<int> attrs;      // their attributes
    int end_x, end_y, end_attr;  // the cursor and attribute left
};

const std::vector<int> white(int n) { return std::vector<int>(n, 15); }

// Lets a row of attributes be written as ramp + white + ramp. The left operand has to be spelled
// std::vector<int>{...}, since a bare brace list cannot stand beside an operator.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Printers, CellsAttributesAndCursor) {
    const std::string rule80(80, '\xC4');
    const std::string rule79(79, '\xC4');
    // Centred texts start at column (80 - n) / 2, rounded down: 9 characters at 35, 19 at 30, 28
    // at 26. The cursor ends just after the last cell, and the last attribute printed stays
    // current.
    const PrinterCase cases[] = {
        {"cjprintf centres by truncated half", cj, "generator", 0, 13, 35, 13, "generator",
         std::vector<int>{8, 2, 10} + white(6), 44, 13, 15},
        {"cjprintf menu item covers 26 to 53", cj, std::string(28, ' '), 0, 9, 26, 9,
         std::string(28, ' '), std::vector<int>{8, 2, 10} + white(25), 54, 9, 15},
        {"cbprintf six characters have no white", cb, "abcdef", 0, 5, 37, 5, "abcdef",
         {8, 2, 10, 10, 2, 8}, 43, 5, 8},
        {"cbprintf ramps both ends", cb, "...press any key...", 0, 20, 30, 20,
         "...press any key...", std::vector<int>{8, 2, 10} + white(13) + std::vector<int>{10, 2, 8},
         49, 20, 8},
        {"rcjprintf repeats character n-3", rcj, "abcdef", 0, 4, 37, 4, "abcddef",
         white(4) + std::vector<int>{10, 2, 8}, 44, 4, 8},
        {"qprintf dark grey ends", q, ".handle.", 1, 3, 1, 3, ".handle.",
         std::vector<int>{8, 2, 2, 2, 2, 2, 2, 8}, 9, 3, 8},
        {"jprintf at a position", j, "by copper kettle", 64, 24, 64, 24, "by copper kettle",
         std::vector<int>{8, 2, 10} + white(13), 80, 24, 15},
        {"cjprintf three characters still leaves white", cj, "abc", 0, 2, 38, 2, "abc",
         {8, 2, 10}, 41, 2, 15},
        {"qprintf two characters", q, ".c", 3, 9, 3, 9, ".c", {8, 8}, 5, 9, 8},
    };
    for (const PrinterCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::ScriptHost host({});
        pc::Machine machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
        // The printers and the dos:: calls take no machine argument; the scope makes this one
        // current, so it must exist before the first call. A new machine for each case means no
        // text or colour carries over.
        pc::MachineScope scope(machine);
        switch (c.printer) {
        case cb: mrv::cbprintf(c.text.c_str(), c.y); break;
        case cj: mrv::cjprintf(c.text.c_str(), c.y); break;
        case j: mrv::jprintf(c.text.c_str(), c.x, c.y); break;
        case rcj: mrv::rcjprintf(c.text.c_str(), c.y); break;
        case q: mrv::qprintf(c.text.c_str(), c.x, c.y); break;
        }
        ASSERT_EQ(c.cells.size(), c.attrs.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            // The cell lookup counts from 0 while the cases count from 1.
            const pc::vga::TextCell cell = machine.vga.cell(c.start_x - 1 + static_cast<int>(i), c.start_y - 1);
            EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(c.cells[i])) << "cell " << i;
            EXPECT_EQ(cell.attr, c.attrs[i]) << "cell " << i;
        }
        EXPECT_EQ(dos::wherex(), c.end_x);
        EXPECT_EQ(dos::wherey(), c.end_y);
        EXPECT_EQ(machine.console.attribute(), c.end_attr);
    }
}

// The members depend on their order: the machine uses the host and the scope uses the machine, so
// they must be declared in this sequence.
struct MachineFixture : ::testing::Test {
    pc::ScriptHost host{{}};
    pc::Machine machine{pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host};
    pc::MachineScope scope{machine};
    std::uint8_t ch(int x, int y) const { return machine.vga.cell(x - 1, y - 1).ch; }
    std::uint8_t attr(int x, int y) const { return machine.vga.cell(x - 1, y - 1).attr; }
};

using PrinterControls = MachineFixture;

TEST_F(PrinterControls, TitleEndingInCrLfIsCentredByFullLength) {
    // The CR and LF count in the length though they fill no cell: 31 characters give (80 - 31) / 2
    // = 24, and the 29 visible ones end at column 52.
    mrv::cjprintf("morvenda musician application\r\n", 1);
    EXPECT_EQ(ch(24, 1), 'm');
    EXPECT_EQ(ch(52, 1), 'n');
    EXPECT_EQ(ch(53, 1), ' ');
    EXPECT_EQ(dos::wherex(), 1);
    EXPECT_EQ(dos::wherey(), 2);
}

TEST_F(PrinterControls, TooLongTextStartsAtTheCursorWhateverTheRow) {
    dos::gotoxy(1, 2);
    // (80 - 80) / 2 is column 0, which does not exist, so the cursor stays on row 2 and row 9 is
    // untouched. The 80th character then wraps the cursor to row 3.
    mrv::cjprintf(std::string(80, '\xC4').c_str(), 9);
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(ch(x, 2), 0xC4) << x;
    EXPECT_EQ(ch(1, 9), ' ');
    EXPECT_EQ(dos::wherex(), 1);
    EXPECT_EQ(dos::wherey(), 3);

    dos::gotoxy(1, 17);
    // 79 characters also give column 0. The repeated character makes them 80 cells, so the ramp
    // falls on columns 78 to 80.
    mrv::rcjprintf(std::string(79, '\xC4').c_str(), 20);
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(ch(x, 17), 0xC4) << x;
    EXPECT_EQ(attr(77, 17), 15);
    EXPECT_EQ(attr(78, 17), 10);
    EXPECT_EQ(attr(79, 17), 2);
    EXPECT_EQ(attr(80, 17), 8);
    EXPECT_EQ(dos::wherex(), 1);
    EXPECT_EQ(dos::wherey(), 18);

    dos::gotoxy(1, 5);
    mrv::cbprintf(std::string(80, 'x').c_str(), 12);
    EXPECT_EQ(attr(1, 5), 8);
    EXPECT_EQ(attr(80, 5), 8);
    EXPECT_EQ(dos::wherey(), 6);
}

// Texts shorter than the colour ramps, down to an empty one, must not be read outside their
// bounds. Two characters start at column (80 - 2) / 2 = 39.
TEST_F(PrinterControls, ShortTextsPrintOnlyWhatTheyHave) {
    mrv::cbprintf("ab", 3);
    mrv::rcjprintf("", 4);
    mrv::qprintf("x", 1, 5);
    EXPECT_EQ(ch(39, 3), 'a');
    EXPECT_EQ(ch(40, 3), 'b');
    EXPECT_EQ(ch(1, 5), 'x');
}

}  // namespace
