// The prompt line and the yes/no answer, on a bare machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/prompt.h"
#include "pc/conio.h"
#include "pc/machine.h"
#include "pc/script_host.h"

namespace {

// A machine with a given key script, made current for as long as the bench lives. The members must
// stay in this order, as each one uses the one before it.
struct Bench {
    // The keys are copied by iterator, so the zero byte that leads an extended key is kept.
    explicit Bench(const std::string& keys = "")
        : host(std::vector<std::uint8_t>(keys.begin(), keys.end())) {}
    pc::ScriptHost host;
    pc::Machine machine{pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host};
    pc::MachineScope scope{machine};

    std::uint8_t ch(int x, int y) const { return machine.vga.cell(x - 1, y - 1).ch; }
    std::uint8_t attr(int x, int y) const { return machine.vga.cell(x - 1, y - 1).attr; }
    std::string row(int y) const {
        std::string r;
        for (int x = 1; x <= 80; ++x) r += static_cast<char>(ch(x, y));
        return r;
    }
};

// What explain leaves on a row: blanks in fill, the text from column x with
// dark grey, green and light green at both ends and white between.
void expect_prompt_row(const Bench& b, int y, const std::string& text, int x, int fill) {
    for (int col = 1; col <= 80; ++col) {
        // The index into text of the character due in this column; outside 0 to n - 1 the cell
        // must be blank.
        const int i = col - x;
        const int n = static_cast<int>(text.size());
        if (i < 0 || i >= n) {
            EXPECT_EQ(b.ch(col, y), ' ') << col;
            EXPECT_EQ(b.attr(col, y), fill) << col;
            continue;
        }
        // The distance to the nearer end picks the colour: the eight characters of "...ok..." get
        // 8, 2, 10, 15, 15, 10, 2, 8.
        const int edge = std::min(i, n - 1 - i);
        EXPECT_EQ(b.ch(col, y), static_cast<std::uint8_t>(text[i])) << col;
        EXPECT_EQ(b.attr(col, y), edge == 0 ? 8 : edge == 1 ? 2 : edge == 2 ? 10 : 15) << col;
    }
}

TEST(Prompt, CentredOnRow21KeepingTheCursor) {
    Bench b;
    // An attribute unlike the prompt's own colours shows that the blanks around the text take the
    // colour current before the call.
    dos::textattr(0x1E);
    dos::clrscr();
    dos::gotoxy(10, 3);
    const std::string text = "...enter in your handle...";
    mrv::explain(text.c_str());
    // 26 characters start at (80 - 26) / 2 = 27.
    expect_prompt_row(b, 21, text, 27, 0x1E);
    EXPECT_EQ(dos::wherex(), 10);
    EXPECT_EQ(dos::wherey(), 3);
    // The cursor is put back but the attribute is not: after explain white is current, whatever
    // the caller had set.
    EXPECT_EQ(b.machine.console.attribute(), 15);
    EXPECT_EQ(b.row(20), std::string(80, ' '));
    EXPECT_EQ(b.row(22), std::string(80, ' '));
}

TEST(Prompt, AShorterPromptLeavesNothingOfTheLonger) {
    Bench b;
    dos::gotoxy(52, 9);
    const std::string longer =
        "...enter an email address (internet/fido) where we can reach you...";
    mrv::explain(longer.c_str());
    mrv::explain("...ok...");
    // The fill is 15 because the first explain left white current. Eight characters cover columns
    // 36 to 43, so the rest of the longer prompt has to be blanked.
    expect_prompt_row(b, 21, "...ok...", 36, 15);
    EXPECT_EQ(dos::wherex(), 52);
    EXPECT_EQ(dos::wherey(), 9);
}

TEST(Prompt, LongPromptsStartAtColumnOne) {
    {
        SCOPED_TRACE("79 characters");
        Bench b;
        dos::textattr(7);
        dos::gotoxy(5, 6);
        // 3 + 73 + 3 = 79 characters, for which (80 - 79) / 2 gives column 0; the text must start
        // at column 1 instead.
        const std::string text = "..." + std::string(73, 'x') + "...";
        mrv::explain(text.c_str());
        expect_prompt_row(b, 21, text, 1, 7);
        EXPECT_EQ(b.row(22), std::string(80, ' '));
        EXPECT_EQ(dos::wherex(), 5);
        EXPECT_EQ(dos::wherey(), 6);
    }
    {
        SCOPED_TRACE("85 characters run on to row 22");
        Bench b;
        dos::gotoxy(5, 6);
        // 3 + 79 + 3 = 85 characters: 80 fill row 21 and five run on to row 22.
        const std::string text = "..." + std::string(79, 'y') + "...";
        mrv::explain(text.c_str());
        for (int x = 1; x <= 80; ++x)
            EXPECT_EQ(b.ch(x, 21), static_cast<std::uint8_t>(text[x - 1])) << x;
        EXPECT_EQ(b.attr(1, 21), 8);
        EXPECT_EQ(b.attr(80, 21), 15);
        EXPECT_EQ(b.row(22).substr(0, 6), "yy... ");
        // Column 3 of row 22 is character 82 counted from 0, two from the end at 84, so the ramp
        // goes on across the row break.
        EXPECT_EQ(b.attr(3, 22), 10);
        EXPECT_EQ(b.attr(4, 22), 2);
        EXPECT_EQ(b.attr(5, 22), 8);
        EXPECT_EQ(dos::wherex(), 5);
        EXPECT_EQ(dos::wherey(), 6);
    }
}

struct AnswerCase {
    const char* name;
    std::string keys;
    short answer;
    // Counted in bytes, so an extended key, a zero and its scan code, counts as two.
    std::size_t keys_read;
};

TEST(Prompt, YesNoAnswers) {
    // The two bytes of an extended key are judged one by one: scan code 89 equals the letter Y and
    // 110 the letter n, so those keys answer, while 72 and 21 are no answer letters. These strings
    // are given their length because a literal would otherwise end at its zero byte.
    const AnswerCase cases[] = {
        {"y", "y", 1, 1},
        {"Y", "Y", 1, 1},
        {"n", "n", 0, 1},
        {"N", "N", 0, 1},
        {"other keys are ignored", "x1 \r\x1b\bn", 0, 7},
        {"only the first answer counts", "yn", 1, 1},
        {"Shift+F6 is 0,89: yes", std::string("\0Y", 2), 1, 2},
        {"Alt+F7 is 0,110: no", std::string("\0n", 2), 0, 2},
        {"Up is 0,72: ignored", std::string("\0Hy", 3), 1, 3},
        {"Alt+Y is 0,21: ignored", std::string("\0\x15n", 3), 0, 3},
        {"bytes above 127 are not letters", "\xD9\xF9\xB9\xCEy", 1, 5},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.keys);
        dos::textattr(7);
        mrv::explain("...do you?...");
        EXPECT_EQ(mrv::yngets(40, 5), c.answer);
        EXPECT_EQ(b.host.keys_read(), c.keys_read);
        // The leading blank makes both answers three cells wide, so the cursor ends at column 43
        // either way.
        const std::string shown = c.answer ? "yes" : " no";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(b.ch(40 + i, 5), static_cast<std::uint8_t>(shown[i]));
            EXPECT_EQ(b.attr(40 + i, 5), 15);
        }
        EXPECT_EQ(b.ch(43, 5), ' ');
        EXPECT_EQ(dos::wherex(), 43);
        EXPECT_EQ(dos::wherey(), 5);
    }
}

TEST(Prompt, YesNoWaitsAtItsCell) {
    Bench b("");
    dos::gotoxy(3, 3);
    // The script is empty, so the first read throws. That freezes the machine where yngets waits:
    // cursor already on the cell, nothing printed yet.
    EXPECT_THROW(mrv::yngets(51, 7), pc::KeysExhausted);
    EXPECT_EQ(b.machine.console.cursor().x, 51);
    EXPECT_EQ(b.machine.console.cursor().y, 7);
    EXPECT_EQ(b.row(7), std::string(80, ' '));
}

}  // namespace
