// The whole program from key scripts: title, main menu, closing screen, the
// palette and font around them, the virtual time and the exit status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/run.h"
#include "tests/support/test_support.h"
#include "tpal/fresno.h"

namespace {

using testing_support::kDown;
using testing_support::kEnter;
using testing_support::kUp;
using testing_support::run_keys;

// The sum is 2070 ms of virtual time, so the tests compare the console clock for equality and need
// no margin.
constexpr int kTitleMs = 620 + 630 + 200 + 620;  // fade out, in, hold, out
constexpr int kMenuFadeInMs = 630;

// In menu order: item i stands on row 9 + i, and i is also the number highlighted returns for it.
const char* const kItems[5] = {"morvenda net", "programmer", "artist", "musician", "quit to dos!"};

// Which item the bar is on, checked over all five rows.
int highlighted(const testing_support::ScriptRun& run) {
    // Stays -1 when no row carries the bar, so a comparison with an item number fails.
    int found = -1;
    for (int i = 0; i < 5; ++i) {
        // Both stay true only if all 28 cells of the row agree, so a half-painted bar counts as
        // neither and fails the check below.
        bool bar = true, normal = true;
        for (int x = 26; x <= 53; ++x) {
            bar = bar && run.attr(x, 9 + i) == 0x20;
            const int want = x == 26 ? 8 : x == 27 ? 2 : x == 28 ? 10 : 15;
            normal = normal && run.attr(x, 9 + i) == want;
        }
        EXPECT_TRUE(bar || normal) << "row " << 9 + i;
        if (bar) {
            EXPECT_EQ(found, -1) << "two bars";
            found = i;
        }
    }
    return found;
}

// An adapter no program has run on yet gives the palette that a finished fade-in has to reach
// again.
std::array<pc::vga::Rgb6, 256> start_palette() {
    pc::vga::Adapter vga(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{});
    return vga.dac.entries;
}

// Keeps the screen as it stands during the title's 200 ms hold.
struct TitleCatcher : pc::Host {
    // Machine takes the host in its constructor, so the host exists first, and this must be set
    // before the program runs.
    pc::vga::Adapter* vga = nullptr;
    // Filled row by row from the top left; being empty also marks that the hold has not come yet.
    std::vector<pc::vga::TextCell> cells;
    std::array<pc::vga::Rgb6, 256> dac{};
    void present(const pc::vga::Adapter&, const pc::CursorState&) override {}
    std::uint8_t read_key() override { throw pc::KeysExhausted{}; }
    void wait_ms(int ms) override {
        // Takes the first wait of exactly 200 ms. A later one of the same length cannot overwrite
        // the copy.
        if (ms != 200 || !cells.empty()) return;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x) cells.push_back(vga->cell(x, y));
        dac = vga->dac.entries;
    }
};

TEST(Flow, TitleScreen) {
    TitleCatcher host;
    pc::Machine machine(pc::vga::AdapterKind::vga, 3, testing_support::numbered_font(), host);
    host.vga = &machine.vga;
    cli::run_program(machine);
    // Fatal, because at() indexes the vector, which is empty if the hold never came.
    ASSERT_EQ(host.cells.size(), 2000u);
    // Turns 1-based screen positions into an index: (30, 11) is 10 * 80 + 29 = 829.
    auto at = [&](int x, int y) { return host.cells[(y - 1) * 80 + (x - 1)]; };
    struct Text {
        const char* text;
        int x, y;
    };
    for (const Text& t : {Text{"morvenda application", 30, 11}, Text{"generator", 35, 13},
                          Text{"by copper kettle", 64, 24}}) {
        const int n = static_cast<int>(std::strlen(t.text));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(at(t.x + i, t.y).ch, static_cast<std::uint8_t>(t.text[i])) << t.text;
            EXPECT_EQ(at(t.x + i, t.y).attr, i == 0 ? 8 : i == 1 ? 2 : i == 2 ? 10 : 15) << t.text;
        }
        // A blank on either side shows that the text starts and ends just here. The longest reach
        // is the last line: 16 characters from column 64 end at 79, so column 80 is still in the
        // row.
        EXPECT_EQ(at(t.x - 1, t.y).ch, ' ');
        EXPECT_EQ(at(t.x + n, t.y).ch, ' ');
    }
    EXPECT_EQ(host.dac, start_palette());  // shown at full brightness
}

TEST(Flow, MenuAfterTheTitle) {
    // With no keys at all the run stops at the menu's first request for one, so the menu is seen
    // as first drawn.
    const auto run = run_keys("");
    EXPECT_EQ(run.exit, std::nullopt);
    EXPECT_EQ(run.machine->console.clock_ms(), kTitleMs + kMenuFadeInMs);
    for (int i = 0; i < 5; ++i) {
        const std::string row = run.row(9 + i);
        const std::string item = std::string(kItems[i]);
        const std::size_t at = row.find(item);
        ASSERT_NE(at, std::string::npos) << item;
        // Each item is centred in the 28 columns from 26: "programmer" has 10 characters and
        // starts at 26 + 18 / 2 = 35.
        EXPECT_EQ(at + 1, 26 + (28 - item.size()) / 2) << item;
    }
    EXPECT_EQ(highlighted(run), 0);
    EXPECT_EQ(run.cursor().shape, 0);
    // Faded in on the start palette, with fresno loaded.
    EXPECT_EQ(run.machine->vga.dac.entries, start_palette());
    // In text modes plane 2 holds the glyphs, 256 of them at 32 bytes each, which makes the 8192
    // bytes.
    EXPECT_EQ(std::memcmp(run.machine->vga.memory.planes[2].data(), fresno, 8192), 0);
    // Nothing but the menu on the screen.
    for (int y = 1; y <= 25; ++y) {
        if (y < 9 || y > 13) {
            EXPECT_EQ(run.row(y), std::string(80, ' ')) << "row " << y;
        }
    }
}

struct MenuCase {
    const char* name;
    std::string keys;
    int bar;
};

TEST(Flow, MenuKeys) {
    // An arrow is two keys, a 0 and a scan code, and the codes are the letters H and P. The menu
    // passes over the 0 and acts on the code, so "PPH" is down, down, up and ends on 1. Strings
    // holding a 0 need their length given, or they would end there.
    const MenuCase cases[] = {
        {"up from the top wraps to quit", kUp, 4},
        {"down from quit wraps to the top", kUp + kDown, 0},
        {"down twice", kDown + kDown, 2},
        {"capital H and P move like the arrows", "PPH", 1},
        {"lower-case h and p do nothing", "php", 0},
        {"escape, ctrl-c, space, tab and a lone 0 do nothing", std::string("\x1b\x03 \t\0", 5), 0},
        {"other extended keys do nothing", std::string("\0K\0M\0G", 6), 0},
        {"five downs go round once", kDown + kDown + kDown + kDown + kDown, 0},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_keys(c.keys);
        EXPECT_EQ(run.exit, std::nullopt);
        EXPECT_EQ(highlighted(run), c.bar);
        // Every key was taken, so the bar's place is the result of the whole script.
        EXPECT_EQ(run.host->keys_read(), c.keys.size());
        EXPECT_EQ(run.machine->console.clock_ms(), kTitleMs + kMenuFadeInMs);
    }
}

TEST(Flow, ClosingScreenWaitsForOneKey) {
    const auto run = run_keys(kUp + kEnter);
    EXPECT_EQ(run.exit, std::nullopt);
    const char* const lines[][2] = {
        {"5", "now that you've completed all the applications you want"},
        {"6", "please make a zip with the .app files and a sample of some of"},
        {"7", "your work inside it. name the zip something close to your name,"},
        {"8", "and then attach it to email addressed to one of the following:"},
        {"13", "the easiest and most eficient method would be:"},
        {"15", "and send the zip attached to your new user application"},
        {"20", "...press any key to continue..."},
    };
    // In the order of lines. Each is (80 - length) / 2: the last text has 31 characters, and 49 /
    // 2 gives 24.
    const int columns[] = {12, 9, 8, 9, 17, 13, 24};
    for (int i = 0; i < 7; ++i) {
        const int y = std::stoi(lines[i][0]);
        const std::string text = lines[i][1];
        EXPECT_EQ(run.row(y).substr(columns[i] - 1, text.size()), text) << text;
        // The ends and the fourth cell are enough to tell a ramp at both ends from the menu's ramp
        // on the left.
        EXPECT_EQ(run.attr(columns[i], y), 8);
        EXPECT_EQ(run.attr(columns[i] + 3, y), 15);
        EXPECT_EQ(run.attr(columns[i] + static_cast<int>(text.size()) - 1, y), 8);
    }
    // The contact lines have the same length, so their colons line up.
    const std::string node = run.row(10), mail = run.row(11);
    EXPECT_NE(node.find("morvenda_net:   copper kettle  "), std::string::npos);
    EXPECT_NE(mail.find("internet    :   "), std::string::npos);
    EXPECT_EQ(node.find(':'), mail.find(':'));
    EXPECT_EQ(node.find_first_not_of(' '), mail.find_first_not_of(' '));
    EXPECT_NE(run.row(14).find("logon as a new user to "), std::string::npos);
    EXPECT_EQ(run.cursor().shape, 0);
    EXPECT_EQ(run.machine->vga.dac.entries, start_palette());
}

TEST(Flow, QuittingRestoresTheAdapterAndEndsWithZero) {
    // The second key is a lone 0, the first half of an extended key, and it ends the wait like any
    // other.
    for (const std::string& last_key : {std::string(" "), std::string("\0", 1)}) {
        const auto run = run_keys(kUp + kEnter + last_key);
        EXPECT_EQ(run.exit, 0);
        // Two for the up arrow, one for enter and one for the closing screen.
        EXPECT_EQ(run.host->keys_read(), 4u);
        for (int y = 1; y <= 25; ++y) EXPECT_EQ(run.row(y), std::string(80, ' '));
        EXPECT_EQ(run.attr(1, 1), 8);  // cleared in the last closing line's colour
        EXPECT_EQ(run.cursor().x, 1);
        EXPECT_EQ(run.cursor().y, 1);
        EXPECT_EQ(run.cursor().shape, 2);
        EXPECT_EQ(run.machine->vga.dac.entries, start_palette());
        const pc::vga::FontBlock rom = testing_support::numbered_font();
        EXPECT_EQ(std::memcmp(run.machine->vga.memory.planes[2].data(), rom.data(), 8192), 0);
        // After the menu's 2700 ms come its fade out, the closing screen's fade in and its fade
        // out: 4570 ms in all.
        EXPECT_EQ(run.machine->console.clock_ms(), kTitleMs + kMenuFadeInMs + 620 + 630 + 620);
    }
}

TEST(Flow, WithoutAVgaTheFlowIsTheSameWithoutFadesOrFont) {
    // Each pair differs from a colour VGA in mode 3 in one respect, and that one is enough to drop
    // the fades and the font.
    for (auto [kind, mode] : {std::pair{pc::vga::AdapterKind::ega, std::uint8_t{3}},
                              {pc::vga::AdapterKind::vga_mono, std::uint8_t{3}},
                              {pc::vga::AdapterKind::vga, std::uint8_t{7}}}) {
        // The capture must be ended in the same round, since gtest allows one at a time; the
        // checks up to there do not return early.
        testing::internal::CaptureStdout();
        const auto menu = run_keys(kDown, kind, mode);
        EXPECT_EQ(highlighted(menu), 1);
        // What is left is the title's hold; the fades take no time at all here.
        EXPECT_EQ(menu.machine->console.clock_ms(), 200);
        const pc::vga::FontBlock rom = testing_support::numbered_font();
        EXPECT_EQ(std::memcmp(menu.machine->vga.memory.planes[2].data(), rom.data(), 8192), 0);
        const auto quit = run_keys(kUp + kEnter + "x", kind, mode);
        EXPECT_EQ(quit.exit, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
