// The four forms on screen: what each paints, where every field is taken and
// what it echoes, the prompt for each, and how a save ends, well or not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/flow.h"
#include "cli/run.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::kDown;
using testing_support::kEnter;
using testing_support::kLeft;
using testing_support::read_file;
using testing_support::run_keys;
using testing_support::ScriptRun;
using testing_support::SaveDir;
using testing_support::TempDir;

using testing_support::ext;

// One field of a form. The order in Form::steps is the order in which the program asks, since the
// keys are typed in that order.
struct Step {
    int x, y;             // where the field waits
    const char* keyword;  // a word of its prompt
    std::string keys;     // typed by default
};

// One empty field as painted. For a phone this is one column left of where its Step waits, because
// the bracket is painted first: 55 against 56.
struct Placeholder {
    int x, y;  // its first cell after the blank
    std::string cells;
};

// 0xF9 is the small centred dot of code page 437, which stands for a cell not typed in yet.
std::string dots(int n) { return std::string(n, '\xF9'); }
// 14 cells with the digit groups at offsets 1, 6 and 10, so a phone painted from column 55 has its
// groups at 56, 61 and 65. It is built at start-up in order of definition and must stay above the
// forms that copy it.
const std::string kPhoneDots = "[" + dots(3) + "] " + dots(3) + "-" + dots(4);

// All that the tests need to know of one form, so that the same checks run over the four of them.
struct Form {
    const char* name;
    // The item's place in the menu counted from 0, which is also the number of downs that reach
    // it.
    int item;
    const char* title;  // without its "\r\n"
    // The "\r\n" counts when the title is centred: the musician's 29 characters are taken as 31,
    // and (80 - 31) / 2 gives 24, not 25.
    int title_x;
    const char* first_label;  // at (1, 3)
    std::vector<Placeholder> placeholders;
    int comments_row;  // the first of three
    int comments_width;
    const char* file;
    // The whole message, compared cell by cell. The wording differs between forms, "saved to" in
    // two and "saved as" in the others.
    const char* saved;
    std::vector<Step> steps;

    std::string open() const {
        std::string k;
        for (int i = 0; i < item; ++i) k += kDown;
        return k + kEnter;
    }
    // The keys that open the form and fill its first steps_done fields. The default is the largest
    // size_t and so means all of them; 0 gives the same keys as open().
    std::string keys(std::size_t steps_done = ~std::size_t{0}) const {
        std::string k = open();
        for (std::size_t i = 0; i < steps.size() && i < steps_done; ++i) k += steps[i].keys;
        return k;
    }
    int rule_row() const { return comments_row + 3; }
};

// The fields the three applicant forms share, with the form's own yes/no fields added. The order
// does not matter here, as each is looked up by its position.
std::vector<Placeholder> applicant_placeholders(std::vector<Placeholder> choices) {
    std::vector<Placeholder> p = {{10, 3, dots(20)}, {52, 3, dots(20)}, {8, 4, dots(20)},
                                  {55, 4, kPhoneDots}, {17, 6, dots(60)}, {11, 11, dots(20)}};
    p.insert(p.end(), choices.begin(), choices.end());
    return p;
}

// The common order of the applicant forms: handle 0, real name 1, city 2, phone 3, email 4, then
// the choices from 5, the "other" field and three comment lines. Text fields end with enter, a
// phone ends by itself at the tenth key and a choice at its one letter. Test cases count on these
// indexes.
std::vector<Step> applicant_steps(std::vector<Step> choices, const char* other) {
    std::vector<Step> s = {{10, 3, "handle", "hndl\r"},    {52, 3, "real name", "Real Name\r"},
                           {8, 4, "city", "Town\r"},        {56, 4, "phone", "4165550123"},
                           {17, 6, "email", "me@host.ca\r"}};
    s.insert(s.end(), choices.begin(), choices.end());
    s.push_back({11, 11, other, "xm\r"});
    for (int y = 14; y <= 16; ++y) s.push_back({1, y, "join", "line\r"});
    return s;
}

// Four choices make 13 steps, with the comments from index 10. The answers mix small and capital
// letters, as both are accepted.
const Form kMusician{
    "musician", 3, "morvenda musician application", 24, ".handle.",
    applicant_placeholders(
        {{9, 9, dots(3)}, {46, 9, dots(3)}, {9, 10, dots(3)}, {46, 10, dots(3)}}),
    14, 80, "mrv_mus.app", "...your application has been saved to mrv_mus.app...",
    applicant_steps({{9, 9, "mods", "y"}, {46, 9, "midis", "n"}, {9, 10, "s3ms", "Y"},
                     {46, 10, "wavs", "N"}},
                    "other format")};

// One choice fewer than the other applicant forms, so its "other" field is step 8 and its comments
// start at step 9.
const Form kArtist{
    "artist", 2, "morvenda artist application", 25, ".handle.",
    applicant_placeholders({{10, 9, dots(3)}, {48, 9, dots(3)}, {10, 10, dots(3)}}), 14, 80,
    "mrv_art.app", "...your application has been saved to mrv_art.app...",
    applicant_steps({{10, 9, "ansi", "y"}, {48, 9, "ascii", "y"}, {10, 10, "svga", "n"}},
                    "other format")};

const Form kProgrammer{
    "programmer", 1, "morvenda programmer application", 23, ".handle.",
    applicant_placeholders(
        {{7, 9, dots(3)}, {49, 9, dots(3)}, {14, 10, dots(3)}, {49, 10, dots(3)}}),
    14, 80, "mrv_prog.app", "...your application has been saved as mrv_prog.app...",
    applicant_steps({{7, 9, "in c.", "y"}, {49, 9, "pascal", "n"}, {14, 10, "assembly", "y"},
                     {49, 10, "fourth", "n"}},
                    "other languages")};

// Laid out on its own, with 17 steps. The board's phone is step 1 and the operator's is step 12;
// the two echo differently after control keys. The comments are steps 14 to 16, one row lower and
// one column narrower than on the applicant forms.
const Form kNet{
    "net", 0, "morvenda_net application", 27, ".bbsname.",
    {{11, 3, dots(20)}, {55, 3, kPhoneDots}, {19, 4, dots(2)}, {56, 4, dots(5)},
     {16, 6, dots(20)}, {58, 6, dots(20)}, {19, 7, dots(20)}, {51, 7, dots(3)},
     {69, 7, dots(3)}, {10, 9, dots(20)}, {52, 9, dots(20)}, {8, 10, dots(20)},
     {55, 10, kPhoneDots}, {17, 12, dots(60)}},
    15, 79, "mrv_net.app", "...your application has been saved as mrv_net.app...",
    {{11, 3, "name of your bbs", "board\r"},
     {56, 3, "phone", "5195550101"},
     {19, 4, "nodes", "4\r"},
     {56, 4, "baud", "28800\r"},
     {16, 6, "bbs software", "sw\r"},
     {58, 6, "mailer", "fm\r"},
     {19, 7, "tosser", "GEcho\r"},
     {51, 7, "file_net", "y"},
     {69, 7, "help", "n"},
     {10, 9, "alias", "sysop\r"},
     {52, 9, "real name", "Real Name\r"},
     {8, 10, "city", "Guelph\r"},
     {56, 10, "phone", "5195550199"},
     {17, 12, "email", "s@b.net\r"},
     {1, 15, "comment", "line\r"},
     {1, 16, "comment", "line\r"},
     {1, 17, "comment", "line\r"}}};

const Form* const kForms[] = {&kMusician, &kArtist, &kProgrammer, &kNet};

// The colours of a text with the ramp at both ends: for n = 7 they are 8, 2, 10, 15, 10, 2, 8. n
// must be at least 3, or the indexes leave the vector.
std::vector<int> ramp_both(int n) {
    std::vector<int> a(n, 15);
    a[0] = a[n - 1] = 8;
    a[1] = a[n - 2] = 2;
    a[2] = a[n - 3] = 10;
    return a;
}

// The row as the program centres it. A text of 52 characters goes to index 28 / 2 - 1 = 13, which
// is column 14. The text has to leave at least two columns free, since the index is unsigned and
// must not drop below 0.
std::string centred_row(const std::string& text) {
    std::string row(80, ' ');
    row.replace((80 - text.size()) / 2 - 1, text.size(), text);
    return row;
}

// Row 21 holds one prompt, centred, with the ramp at both ends.
void expect_prompt(const ScriptRun& run, const char* keyword) {
    const std::string row = run.row(21);
    const std::size_t first = row.find_first_not_of(' ');
    const std::size_t last = row.find_last_not_of(' ');
    // Fatal, because substr would throw on npos. It leaves this helper alone; the calling test
    // goes on.
    ASSERT_NE(first, std::string::npos) << "no prompt";
    const std::string text = row.substr(first, last - first + 1);
    // Centring the trimmed text again must give back the same row, which checks its place and that
    // nothing else stands on the row.
    EXPECT_EQ(row, centred_row(text));
    EXPECT_EQ(text.substr(0, 3), "...");
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    EXPECT_NE(text.find(keyword), std::string::npos) << text;
    const std::vector<int> attrs = ramp_both(static_cast<int>(text.size()));
    // first counts from 0 and the screen from 1, hence the added 1.
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(run.attr(static_cast<int>(first + 1 + i), 21), attrs[i]) << "prompt cell " << i;
}

// The menu is back with its first item lit and nothing else on the screen.
void expect_menu(const ScriptRun& run) {
    // Row 12, the musician's item, is looked at as well, so a bar left on the item that opened
    // that form would be noticed.
    for (int x = 26; x <= 53; ++x) {
        EXPECT_EQ(run.attr(x, 9), 0x20) << x;
        EXPECT_NE(run.attr(x, 9 + 3), 0x20) << x;
    }
    for (int y = 1; y <= 25; ++y)
        if (y < 9 || y > 13) {
            EXPECT_EQ(run.row(y), std::string(80, ' ')) << "row " << y;
        }
    EXPECT_EQ(run.cursor().shape, 0);
}

TEST(Form, Painting) {
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        const auto run = run_keys(form->open());  // the keys run out at the first field
        EXPECT_EQ(run.exit, std::nullopt);

        const std::string title = form->title;
        // Together with the blank after the title this pins its column: one place off would put a
        // letter here.
        EXPECT_EQ(run.ch(form->title_x - 1, 1), ' ');
        for (std::size_t i = 0; i < title.size(); ++i) {
            const int x = form->title_x + static_cast<int>(i);
            EXPECT_EQ(run.ch(x, 1), static_cast<std::uint8_t>(title[i])) << x;
            EXPECT_EQ(run.attr(x, 1), i == 0 ? 8 : i == 1 ? 2 : i == 2 ? 10 : 15) << x;
        }
        EXPECT_EQ(run.ch(form->title_x + static_cast<int>(title.size()), 1), ' ');
        EXPECT_EQ(run.row(2), std::string(80, '\xC4'));

        const std::string label = form->first_label;
        for (std::size_t i = 0; i < label.size(); ++i) {
            EXPECT_EQ(run.ch(1 + static_cast<int>(i), 3), static_cast<std::uint8_t>(label[i]));
            // Labels have a ramp of their own: 8 on the two outer dots and 2 on all between.
            EXPECT_EQ(run.attr(1 + static_cast<int>(i), 3),
                      i == 0 || i + 1 == label.size() ? 8 : 2) << "label cell " << i;
        }
        // Every placeholder: the label's closing dot, a blank, then its cells.
        for (const Placeholder& p : form->placeholders) {
            SCOPED_TRACE(testing::Message() << "placeholder at " << p.x << "," << p.y);
            EXPECT_EQ(run.ch(p.x - 2, p.y), '.');
            EXPECT_EQ(run.attr(p.x - 2, p.y), 8);
            EXPECT_EQ(run.ch(p.x - 1, p.y), ' ');
            EXPECT_EQ(run.attr(p.x - 1, p.y), 10);
            for (std::size_t i = 0; i < p.cells.size(); ++i) {
                const int x = p.x + static_cast<int>(i);
                EXPECT_EQ(run.ch(x, p.y), static_cast<std::uint8_t>(p.cells[i])) << x;
                EXPECT_EQ(run.attr(x, p.y), 10) << x;
            }
        }

        for (int y = form->comments_row; y < form->rule_row(); ++y) {
            // On the network form column 80 stays blank, as its lines are 79 wide; the applicant
            // forms have dots across the whole row.
            const std::string want =
                dots(form->comments_width) + std::string(80 - form->comments_width, ' ');
            EXPECT_EQ(run.row(y), want) << "row " << y;
            for (int x = 1; x <= form->comments_width; ++x) EXPECT_EQ(run.attr(x, y), 10);
        }
        // The 79-character rule with its end ramp fills the row after them.
        EXPECT_EQ(run.row(form->rule_row()), std::string(80, '\xC4'));
        for (int x = 1; x <= 80; ++x)
            EXPECT_EQ(run.attr(x, form->rule_row()), x <= 77 ? 15 : x == 78 ? 10 : x == 79 ? 2 : 8)
                << "rule cell " << x;
        // Row 21 is left out because it holds the first field's prompt, which is checked next.
        for (int y = form->rule_row() + 1; y <= 25; ++y)
            if (y != 21) {
                EXPECT_EQ(run.row(y), std::string(80, ' ')) << "row " << y;
            }

        expect_prompt(run, form->steps[0].keyword);
        EXPECT_EQ(run.cursor().x, form->steps[0].x);
        EXPECT_EQ(run.cursor().y, form->steps[0].y);
        // Shape 2 while a field waits, against 0 in the menu.
        EXPECT_EQ(run.cursor().shape, 2);
    }
}

TEST(Form, EachFieldWaitsAtItsPlaceWithItsPrompt) {
    for (const Form* form : kForms) {
        for (std::size_t i = 0; i < form->steps.size(); ++i) {
            const Step& step = form->steps[i];
            SCOPED_TRACE(testing::Message() << form->name << " field " << i << " (" << step.keyword
                                            << ")");
            // The keys of the first i fields and no more, so the run stops where field i asks for
            // its first key.
            const std::string keys = form->keys(i);
            const auto run = run_keys(keys);
            EXPECT_EQ(run.exit, std::nullopt);
            // If a field took a key too few or too many, the error would show here or in the
            // position of a later field.
            EXPECT_EQ(run.host->keys_read(), keys.size());
            EXPECT_EQ(run.cursor().x, step.x);
            EXPECT_EQ(run.cursor().y, step.y);
            EXPECT_EQ(run.cursor().shape, 2);
            expect_prompt(run, step.keyword);
        }
    }
}

// Not a colour any of these cells is expected to have, so it can serve as a mark.
constexpr std::uint8_t kAnyAttr = 0xFF;

struct Cell {
    int x, y;
    std::uint8_t ch, attr;  // kAnyAttr: the character alone matters
};

// Fills steps_done fields with their default keys, then types keys into the next one. form is a
// reference to one of the constants above, which outlive the cases.
struct EchoCase {
    const char* name;
    const Form& form;
    std::size_t steps_done;
    std::string keys;  // then the keys run out
    int cursor_x, cursor_y;
    std::vector<Cell> cells;
};

TEST(Form, Echo) {
    // Exactly as long as a 20-cell field, so one more letter is the first that has no room.
    const std::string a20 = "abcdefghijklmnopqrst";
    // A phone moves on after each third key, whatever the keys were, by skipping two cells after
    // the first group and one after the second. So "1\b3" goes 57, 56, 57 and then 59, not 61.
    // Enter puts the echo at column 1, and the skip makes it 3; "456" from there ends at 6, then
    // 7. The board's phone instead places its second and third groups at 61 and 65 each time. In
    // the answers "no" is padded with a blank in front, so it covers three cells like "yes".
    const EchoCase cases[] = {
        {"typed text is white over the dots", kMusician, 0, "abc", 13, 3,
         {{10, 3, 'a', 15}, {12, 3, 'c', 15}, {13, 3, 0xF9, 10}}},
        {"backspace blanks the last cell", kMusician, 0, "abc\b", 12, 3,
         {{11, 3, 'b', 15}, {12, 3, ' ', 15}}},
        {"left blanks it too, other extended keys do nothing", kArtist, 1,
         "ab" + kLeft + ext('G') + ext('M'), 53, 3, {{52, 3, 'a', 15}, {53, 3, ' ', 15}}},
        {"a 21st key is not echoed", kProgrammer, 0, a20 + "u", 30, 3,
         {{29, 3, 't', 15}, {30, 3, ' ', 15}}},
        {"a full applicant comment wraps the cursor", kMusician, 10, std::string(80, 'c') + "d",
         1, 15, {{1, 14, 'c', 15}, {80, 14, 'c', 15}, {1, 15, 0xF9, 10}}},
        {"a network comment stops before column 80", kNet, 14, std::string(79, 'c') + "d", 80, 15,
         {{79, 15, 'c', 15}, {80, 15, ' ', kAnyAttr}}},
        // the applicant phone: the cursor skips "] " and the separator
        {"phone first group", kMusician, 3, "416", 61, 4,
         {{56, 4, '4', 15}, {58, 4, '6', 15}, {59, 4, ']', 10}, {61, 4, 0xF9, 10}}},
        {"phone second group", kArtist, 3, "416555", 65, 4,
         {{61, 4, '5', 15}, {63, 4, '5', 15}, {64, 4, '-', 10}, {65, 4, 0xF9, 10}}},
        {"phone complete", kProgrammer, 3, "4165550123", 17, 6,
         {{65, 4, '0', 15}, {68, 4, '3', 15}}},
        {"backspace in a phone moves the echo left", kMusician, 3, "1\b3", 59, 4,
         {{55, 4, '[', 10}, {56, 4, '3', 15}, {57, 4, 0xF9, 10}}},
        {"and the cursor with it", kProgrammer, 3, "\b\b\b", 55, 4, {{53, 4, '.', 8}}},
        {"enter in a phone moves the echo to column 1", kMusician, 3, "12\r", 3, 4,
         {{56, 4, '1', 15}, {57, 4, '2', 15}}},
        {"and the next group follows from there", kMusician, 3, "12\r456", 7, 4,
         {{3, 4, '4', 15}, {5, 4, '6', 15}}},
        {"an extended key in a phone echoes both bytes", kArtist, 3, ext(';') + "5", 61, 4,
         {{56, 4, 0, 15}, {57, 4, ';', 15}, {58, 4, '5', 15}}},
        {"the operator's phone is relative too", kNet, 12, "12\r", 3, 10, {{57, 10, '2', 15}}},
        // the board's phone: fixed places for the second and third groups
        {"board phone after an enter", kNet, 1, "12\r", 61, 3, {{57, 3, '2', 15}}},
        {"board phone after a backspace", kNet, 1, "123" + std::string("45\b"), 65, 3,
         {{61, 3, '4', 15}, {62, 3, '5', 15}, {63, 3, 0xF9, 10}}},
        {"board phone complete", kNet, 1, "5195550101", 19, 4,
         {{56, 3, '5', 15}, {61, 3, '5', 15}, {65, 3, '0', 15}, {68, 3, '1', 15}}},
        // answers
        {"musician answers", kMusician, 5, "ynYN", 11, 11,
         {{9, 9, 'y', 15}, {11, 9, 's', 15}, {46, 9, ' ', 15}, {47, 9, 'n', 15},
          {48, 9, 'o', 15}, {9, 10, 'y', 15}, {48, 10, 'o', 15}}},
        {"artist answers", kArtist, 5, "x1yyn", 11, 11,
         {{10, 9, 'y', 15}, {48, 9, 'y', 15}, {50, 9, 's', 15}, {10, 10, ' ', 15},
          {12, 10, 'o', 15}}},
        {"programmer answers", kProgrammer, 5, "nnyy", 11, 11,
         {{7, 9, ' ', 15}, {9, 9, 'o', 15}, {49, 9, ' ', 15}, {14, 10, 'y', 15},
          {49, 10, 'y', 15}, {51, 10, 's', 15}}},
        {"network answers", kNet, 7, "yn", 10, 9,
         {{51, 7, 'y', 15}, {53, 7, 's', 15}, {69, 7, ' ', 15}, {71, 7, 'o', 15}}},
        {"network answers by extended keys", kNet, 7, ext(89) + ext(110), 10, 9,
         {{51, 7, 'y', 15}, {70, 7, 'n', 15}}},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The field under test gets its keys right after the defaults of the fields before it.
        const auto run = run_keys(c.form.keys(c.steps_done) + c.keys);
        EXPECT_EQ(run.exit, std::nullopt);
        EXPECT_EQ(run.cursor().x, c.cursor_x);
        EXPECT_EQ(run.cursor().y, c.cursor_y);
        for (const Cell& cell : c.cells) {
            EXPECT_EQ(run.ch(cell.x, cell.y), cell.ch) << cell.x << "," << cell.y;
            if (cell.attr != kAnyAttr) {
                EXPECT_EQ(run.attr(cell.x, cell.y), cell.attr) << cell.x << "," << cell.y;
            }
        }
    }
}

// Row 21 at every point the screen is shown, with how many keys were read.
struct PromptWatcher : pc::ScriptHost {
    using pc::ScriptHost::ScriptHost;
    // A pair is added when the row or the key count differs from the last one, so repeated
    // showings take no space while a message shown without a key in between is still caught.
    std::vector<std::pair<std::size_t, std::string>> rows;
    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override {
        // The base class still sees each screen, so a watched run can be examined like a plain
        // one.
        pc::ScriptHost::present(vga, cursor);
        std::string row;
        // cell counts from 0, so 20 is row 21.
        for (int x = 0; x < 80; ++x) row += static_cast<char>(vga.cell(x, 20).ch);
        if (rows.empty() || rows.back() != std::pair{keys_read(), row})
            rows.emplace_back(keys_read(), row);
    }
    // Exact in both: the whole row, and the number of keys read when it was shown.
    bool showed(const std::string& row, std::size_t after_keys) const {
        for (const auto& [keys, r] : rows)
            if (keys == after_keys && r == row) return true;
        return false;
    }
    // Takes a part of the row at any time in the run, which suits checks that something was never
    // shown.
    bool ever_showed(const std::string& text) const {
        for (const auto& entry : rows)
            if (entry.second.find(text) != std::string::npos) return true;
        return false;
    }
};

struct WatchedRun {
    ScriptRun run;
    // The cast holds because run_watched puts a MendingWatcher, which derives from PromptWatcher,
    // into run.host. A ScriptRun made by run_keys must not be wrapped in this.
    const PromptWatcher& watcher() const { return static_cast<const PromptWatcher&>(*run.host); }
};

// Runs fix just before the key at index at is read: the applicant mending
// the folder while the failure shows.
struct MendingWatcher : PromptWatcher {
    MendingWatcher(const std::string& keys, std::size_t at, std::function<void()> fix)
        : PromptWatcher(std::vector<std::uint8_t>(keys.begin(), keys.end())), at_(at), fix_(std::move(fix)) {}
    std::uint8_t read_key() override {
        // keys_read() is also the index of the key about to be read. exchange empties fix_ before
        // the call, so the mending is done once.
        if (fix_ && keys_read() == at_) std::exchange(fix_, nullptr)();
        return PromptWatcher::read_key();
    }
    std::size_t at_;
    std::function<void()> fix_;
};

// Like run_keys, but with the watching host. Without a fix it just records the rows.
WatchedRun run_watched(const std::string& keys, std::size_t fix_at = 0, std::function<void()> fix = {}) {
    WatchedRun w;
    w.run.host = std::make_unique<MendingWatcher>(keys, fix_at, std::move(fix));
    // The host comes first because Machine is given a reference to it. Both are on the heap, so
    // that reference stays good when w is returned.
    w.run.machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3,
                                                  testing_support::numbered_font(), *w.run.host);
    w.run.exit = cli::run_program(*w.run.machine);
    return w;
}

TEST(Form, SavedMessageThenTheMenuWithoutAKey) {
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        SaveDir dir;
        // Ends with the last field's enter. Whatever follows has to happen without another key.
        const std::string keys = form->keys();
        const WatchedRun w = run_watched(keys);
        EXPECT_EQ(w.run.exit, std::nullopt);
        EXPECT_EQ(w.run.host->keys_read(), keys.size());
        // Shown at the same key count at which the run ends in the menu, so the message went by
        // without waiting.
        EXPECT_TRUE(w.watcher().showed(centred_row(form->saved), keys.size()));
        expect_menu(w.run);
        EXPECT_TRUE(read_file(dir.file(form->file)).has_value());
    }
}

// An earlier file as a test sets it up: its content, mode and owner.
void make_earlier(const std::string& path, const std::string& content, mode_t mode,
                  testing_support::UserIds owner = {::geteuid(), ::getegid()}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    // Set outright, because the mode fopen gives a new file is cut down by the umask.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    // Giving a file to another user takes root; with the default owner this changes nothing and is
    // allowed to anyone.
    ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    // Not fatal, since ASSERT cannot be used in a function that returns a value. On failure the
    // caller gets a zeroed struct and its own checks fail too.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void expect_artist_saved(const TempDir& dir) {
    const std::string keys = kArtist.keys();
    const WatchedRun w = run_watched(keys);
    EXPECT_EQ(w.run.host->keys_read(), keys.size());
    EXPECT_TRUE(w.watcher().showed(centred_row(kArtist.saved), keys.size()));
    expect_menu(w.run);
    const auto saved = read_file(dir.file("mrv_art.app"));
    // Fatal before the optional is read, which would be undefined if it were empty.
    ASSERT_TRUE(saved.has_value());
    // The artist's record has a fixed size, so bytes left from a longer earlier file would show as
    // a larger one.
    EXPECT_EQ(saved->size(), 417u);
    // The length is given so that the 0 ending the handle is compared as well.
    EXPECT_EQ(saved->substr(0, 5), std::string("hndl\0", 5));
}

// The replacement keeps the earlier file's permissions (an applicant's file
// kept private stays private) and, where the process may set it, its group.
TEST(Form, AnEarlierFileIsReplacedWithoutAQuestion) {
    // From private to group-writable. The last has a bit that a common umask of 022 would strip
    // from a newly made file.
    for (const mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        SaveDir dir;
        // Longer than the new record of 417 bytes, so a file that was overwritten but not cut
        // short would be found out.
        make_earlier(dir.file("mrv_art.app"), std::string(1000, 'z'), mode);
        // Root may give the file any group.
        const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
        // An owner of -1 tells chown to leave the owner alone and change the group.
        ASSERT_EQ(::chown(dir.file("mrv_art.app").c_str(), static_cast<uid_t>(-1), group), 0);
        expect_artist_saved(dir);
        // The mask takes off the file type bits and keeps the permissions.
        EXPECT_EQ(stat_of(dir.file("mrv_art.app")).st_mode & 07777, mode);
        EXPECT_EQ(stat_of(dir.file("mrv_art.app")).st_gid, group);
    }
}

// With no temporary file possible beside it, a writable earlier file is
// written over in place: the same file, the new record, its mode kept.
TEST(Form, AWritableEarlierFileInAReadOnlyFolderIsWrittenOver) {
    SaveDir dir;
    const testing_support::UserIds user = testing_support::child_user_ids();
    // The file must be there before the folder is closed below, since after that no new name can
    // be made in it.
    make_earlier(dir.file("mrv_art.app"), std::string(1000, 'z'), 0640, user);
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const ino_t inode = stat_of(dir.file("mrv_art.app")).st_ino;
    // Done as an ordinary user in a child process, because root is not held back by the folder's
    // mode.
    testing_support::run_in_child([&] {
        expect_artist_saved(dir);
        // A rename would bring a new inode; the same one shows that the file itself was written
        // to.
        EXPECT_EQ(stat_of(dir.file("mrv_art.app")).st_ino, inode);
        EXPECT_EQ(stat_of(dir.file("mrv_art.app")).st_mode & 07777, 0640u);
    }, testing_support::ChildUser::nobody);
}

// A failed save shows why on the prompt line, waits for one key, and leaves
// what was there before; r tries again.
std::set<std::string> files_in(const std::string& dir) {
    // A set, because the directory is listed in no fixed order and the result is compared with
    // another listing.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Plays the form twice, once up to the failure and once past it. The caller sets up the fault
// first, and it must last through both runs.
void expect_failed_save(const Form& form, const std::string& reason, const TempDir& dir) {
    // Taken with the fault in place, so a file or folder that causes it belongs to what has to
    // remain.
    const std::set<std::string> names_before = files_in(dir.path());

    const std::string message =
        "..." + std::string(form.file) + " not saved: " + reason + ". r: retry, other: go on...";
    // The message has one row to fit in. With "Permission denied" and mrv_mus.app it has 70
    // characters.
    ASSERT_LE(message.size(), 80u);
    const std::string keys = form.keys();
    {
        SCOPED_TRACE("waiting");
        const WatchedRun w = run_watched(keys);
        EXPECT_EQ(w.run.exit, std::nullopt);
        EXPECT_EQ(w.run.host->keys_read(), keys.size());
        EXPECT_EQ(w.run.row(21), centred_row(message));
        const std::vector<int> attrs = ramp_both(static_cast<int>(message.size()));
        // The 1-based column of the first character: 70 characters start at 10 / 2 = 5.
        const int x0 = static_cast<int>(80 - message.size()) / 2;
        for (std::size_t i = 0; i < message.size(); ++i)
            EXPECT_EQ(w.run.attr(x0 + static_cast<int>(i), 21), attrs[i]);
        EXPECT_FALSE(w.watcher().ever_showed("has been saved"));
        EXPECT_EQ(w.run.row(2), std::string(80, '\xC4'));  // the form is still up
    }
    {
        SCOPED_TRACE("after one key");
        // One key ends the wait; the next moves the menu bar down.
        const WatchedRun w = run_watched(keys + "xP");
        EXPECT_EQ(w.run.host->keys_read(), keys.size() + 2);
        for (int x = 26; x <= 53; ++x) EXPECT_EQ(w.run.attr(x, 10), 0x20) << x;
        EXPECT_EQ(w.run.row(21), std::string(80, ' '));
        EXPECT_FALSE(w.watcher().ever_showed("has been saved"));
    }
    EXPECT_EQ(files_in(dir.path()), names_before);  // no temporary file left behind
}

// Read-only is what this user may not write, as the kernel judges it, or a
// file with no write bit at all: either way it is left alone and the save
// reports it.
TEST(Form, SaveOverAReadOnlyFileFails) {
    // An applicant form and the network form, whose records and file names differ.
    for (const Form* form : {&kMusician, &kNet}) {
        SCOPED_TRACE(form->name);
        SaveDir dir;
        // No write bit for anyone, so the case also works when the tests run as root.
        make_earlier(dir.file(form->file), "earlier", 0444);
        expect_failed_save(*form, std::strerror(EACCES), dir);
        EXPECT_EQ(read_file(dir.file(form->file)), "earlier");
    }
}

TEST(Form, SaveOverAFileThisUserMayNotWriteFails) {
    const testing_support::UserIds user = testing_support::child_user_ids();
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        mode_t mode;
        bool others;  // owned by another user, in a folder anyone may write
    };
    // The kernel judges the owner by the owner's bits alone, so with 0464 the group's write bit
    // does not help him. In the second case the folder's 0777 would let anyone rename a new file
    // over the old one, so the refusal has to come from the file's own permissions.
    const Case cases[] = {
        {"its owner may not write it, its group may", 0464, false},
        {"another user's file in a shared folder", 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Other users' files cannot be made without root, so this case is left out and says so in
        // the output.
        if (c.others && !root) {
            std::printf("skipped \"%s\": only root can set up another user's file\n", c.what);
            continue;
        }
        SaveDir dir;
        // In the shared case the file belongs to root, otherwise to the user the child runs as.
        make_earlier(dir.file(kMusician.file), "earlier", c.mode, c.others ? testing_support::UserIds{0, 0} : user);
        ASSERT_EQ(::chown(dir.path().c_str(), c.others ? 0 : user.uid, c.others ? 0 : user.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.others ? 0777 : 0755), 0);
        testing_support::run_in_child([&] {
            expect_failed_save(kMusician, std::strerror(EACCES), dir);
            EXPECT_EQ(read_file(dir.file(kMusician.file)), "earlier");
        }, testing_support::ChildUser::nobody);
    }
}

TEST(Form, SaveOntoADirectoryFails) {
    SaveDir dir;
    std::filesystem::create_directory(dir.file("mrv_prog.app"));
    // With a file inside, the directory is not empty, and the last check can show that its content
    // was left alone too.
    std::FILE* f = std::fopen(dir.file("mrv_prog.app/inside").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    expect_failed_save(kProgrammer, std::strerror(EISDIR), dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("mrv_prog.app")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("mrv_prog.app/inside")));
}

TEST(Form, SaveInAReadOnlyDirectoryFails) {
    SaveDir dir;
    const testing_support::UserIds user = testing_support::child_user_ids();
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    // With neither an earlier file to write over nor the right to make a new one, no way to save
    // is left.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    testing_support::run_in_child([&] {
        expect_failed_save(kMusician, std::strerror(EACCES), dir);
        EXPECT_FALSE(std::filesystem::exists(dir.file("mrv_mus.app")));
    }, testing_support::ChildUser::nobody);
}

// A write that fails (here: past the file size limit) keeps the earlier
// file as it was, through a temporary file or in place.
TEST(Form, AFailedWriteKeepsTheEarlierFileWhole) {
    const testing_support::UserIds user = testing_support::child_user_ids();
    // In 0755 the owner can make a temporary file beside the old one; in 0555 the old one has to
    // be written in place.
    for (const mode_t folder : {0755, 0555}) {
        SCOPED_TRACE(folder == 0555 ? "read-only folder, in place" : "through a temporary file");
        SaveDir dir;
        // 100 bytes are under the limit of 200 set below, while the artist's record of 417 is over
        // it, so the write gets part of the way and then fails.
        const std::string earlier(100, 'z');
        make_earlier(dir.file(kArtist.file), earlier, 0644, user);
        ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), folder), 0);
        testing_support::run_in_child([&] {
            // By default the signal ends the process. Ignored, it lets the write return EFBIG,
            // which is the reason the message has to show.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{200, 200};
            // Set in the child, so the limit does not hold for the tests that follow.
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            expect_failed_save(kArtist, std::strerror(EFBIG), dir);
            EXPECT_EQ(read_file(dir.file(kArtist.file)), earlier);
        }, testing_support::ChildUser::nobody);
    }
}

// A FIFO at the name never holds the save up: through a temporary file it
// is replaced, in place it is refused and left.
TEST(Form, AFifoAtTheNameIsReplacedOrRefusedWithoutWaiting) {
    const testing_support::UserIds user = testing_support::child_user_ids();
    for (const mode_t folder : {0755, 0555}) {
        SCOPED_TRACE(folder == 0555 ? "read-only folder" : "writable folder");
        SaveDir dir;
        // Opening a FIFO to write normally blocks until someone reads from it, and nobody does
        // here.
        ASSERT_EQ(::mkfifo(dir.file(kArtist.file).c_str(), 0666), 0);
        ASSERT_EQ(::chown(dir.file(kArtist.file).c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), folder), 0);
        testing_support::run_in_child([&] {
            if (folder == 0555) {
                // The refusal has a reason of its own, EINVAL, since the user does have the right
                // to write to it.
                expect_failed_save(kArtist, std::strerror(EINVAL), dir);
                EXPECT_TRUE(S_ISFIFO(stat_of(dir.file(kArtist.file)).st_mode));
            } else {
                expect_artist_saved(dir);
                // The name now leads to a regular file, so the FIFO was replaced and not written
                // into.
                EXPECT_TRUE(S_ISREG(stat_of(dir.file(kArtist.file)).st_mode));
            }
        }, testing_support::ChildUser::nobody);
    }
}

// The faults a save meets, each with how the applicant mends it. Only the
// read-only folder lets root write, so it is left out for root.
struct SaveFault {
    const char* what;
    bool root_too;
    std::function<void(const TempDir& dir)> make;
    std::function<void(const TempDir& dir)> mend;
    // The errno whose strerror text the message has to show.
    int error;
};

// The directory in the first fault stays empty, so remove can take it away. The earlier file in
// the second is written before its mode is set to 0444.
const SaveFault kSaveFaults[] = {
    {"a folder in the file's place", true,
     [](const TempDir& dir) { std::filesystem::create_directory(dir.file("mrv_mus.app")); },
     [](const TempDir& dir) { std::filesystem::remove(dir.file("mrv_mus.app")); }, EISDIR},
    {"a read-only earlier file", true,
     [](const TempDir& dir) {
         std::FILE* f = std::fopen(dir.file("mrv_mus.app").c_str(), "wb");
         std::fputs("earlier", f);
         std::fclose(f);
         ::chmod(dir.file("mrv_mus.app").c_str(), 0444);
     },
     [](const TempDir& dir) { ::chmod(dir.file("mrv_mus.app").c_str(), 0644); }, EACCES},
    {"a read-only folder", false, [](const TempDir& dir) { ::chmod(dir.path().c_str(), 0555); },
     [](const TempDir& dir) { ::chmod(dir.path().c_str(), 0755); }, EACCES},
};

TEST(Form, AFailedSaveMendedAndTriedAgainIsSaved) {
    for (const SaveFault& fault : kSaveFaults) {
        SCOPED_TRACE(fault.what);
        // Root would save at the first try, and no failure would be there to mend.
        if (!fault.root_too && ::geteuid() == 0) continue;
        SaveDir dir;
        fault.make(dir);
        const std::string keys = kMusician.keys();
        const std::string failed = "...mrv_mus.app not saved: " + std::string(std::strerror(fault.error)) +
                                   ". r: retry, other: go on...";
        // r before the mending fails again; r after it saves.
        const WatchedRun w = run_watched(keys + "rrP", keys.size() + 1, [&] { fault.mend(dir); });
        EXPECT_EQ(w.run.host->keys_read(), keys.size() + 3);
        EXPECT_TRUE(w.watcher().showed(centred_row(failed), keys.size()));
        EXPECT_TRUE(w.watcher().showed(centred_row(failed), keys.size() + 1));
        EXPECT_TRUE(w.watcher().showed(centred_row(kMusician.saved), keys.size() + 2));
        // The menu, its bar moved by the key after.
        for (int x = 26; x <= 53; ++x) EXPECT_EQ(w.run.attr(x, 10), 0x20) << x;
        const auto saved = read_file(dir.file("mrv_mus.app"));
        ASSERT_TRUE(saved.has_value());
        // The musician's record is 418 bytes long, one more than the artist's.
        ASSERT_EQ(saved->size(), 418u);
        EXPECT_EQ(saved->substr(0, 5), std::string("hndl\0", 5));
        // Offset 338 is 80 bytes before the end of the record, so its tail is checked as well as
        // its start.
        EXPECT_EQ(saved->substr(338, 5), std::string("line\0", 5));
    }
}

// The folder the command line gives is asked for at each save: one it cannot
// give yet fails that save with its reason, and r asks for it again.
TEST(Form, ASaveGoesToTheFolderItIsGivenAskedForAtEachSave) {
    // A plain temporary folder, because where the save goes is decided by the callback below.
    TempDir dir;
    std::filesystem::create_directory(dir.file("run"));
    // Open for the whole run, since the callback hands out this descriptor and not a path.
    const int run = ::open(dir.file("run").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(run, 0);
    int asked = 0;
    const std::string keys = kMusician.keys();
    // The callback returns 0 and sets folder, or returns an errno and leaves folder alone. The
    // first call fails with ENOSPC and the second gives the folder. It refers to asked and run, so
    // both have to outlive the scope; the optional lets that scope end at a chosen point.
    std::optional<mrv::RunScope> settings(std::in_place, mrv::RunSettings{.save_folder = [&](int& folder) {
        if (++asked == 1) return ENOSPC;
        folder = run;
        return 0;
    }});
    const WatchedRun w = run_watched(keys + "r");
    // Ends the settings before the descriptor they hand out is closed.
    settings.reset();
    ::close(run);

    // Once for the save and once for the retry, so the first answer was not kept.
    EXPECT_EQ(asked, 2);
    const std::string failed = "...mrv_mus.app not saved: " + std::string(std::strerror(ENOSPC)) +
                               ". r: retry, other: go on...";
    EXPECT_TRUE(w.watcher().showed(centred_row(failed), keys.size()));
    EXPECT_TRUE(w.watcher().showed(centred_row(kMusician.saved), keys.size() + 1));
    // Nothing was written beside the folder, not even by the try that failed.
    EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"run"});
    EXPECT_EQ(files_in(dir.file("run")), std::set<std::string>{"mrv_mus.app"});
    EXPECT_EQ(read_file(dir.file("run/mrv_mus.app")).value_or("").size(), 418u);
}

TEST(Form, TheKeysAfterAFailedSave) {
    struct Case {
        const char* what;
        std::string after;  // the keys after the failure, then the keys run out
        int failures;       // tries that failed
        int bar_row;        // the menu's lit row, 0 while the failure still shows
    };
    // The down arrow is a 0 and a P. Had the wait taken the 0 alone, P would have reached the menu
    // and lit row 10, so row 9 shows that both were swallowed. In the last case the first try and
    // three retries make 4 failures, n goes on, and the arrow then does move the bar.
    const Case cases[] = {
        {"R tries again too", "R", 2, 0},
        {"any other key goes on", "\x1b", 1, 9},
        {"an extended key goes on, its scan code with it", kDown, 1, 9},
        {"r again and again, then on", "rrrn" + kDown, 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveDir dir;
        // Never removed during the run, so each retry fails for the same reason.
        std::filesystem::create_directory(dir.file("mrv_mus.app"));
        const std::string keys = kMusician.keys() + c.after;
        const WatchedRun w = run_watched(keys);
        EXPECT_EQ(w.run.exit, std::nullopt);
        EXPECT_EQ(w.run.host->keys_read(), keys.size());
        // Shown after the last field and again after each r.
        const std::string failed = "...mrv_mus.app not saved: " + std::string(std::strerror(EISDIR)) +
                                   ". r: retry, other: go on...";
        // Failure i is shown when i keys have been read after the form's own, one for each retry.
        for (int i = 0; i < c.failures; ++i)
            EXPECT_TRUE(w.watcher().showed(centred_row(failed), kMusician.keys().size() + i)) << i;
        EXPECT_FALSE(w.watcher().ever_showed("has been saved"));
        // Here the keys ran out with the message still waiting, so the menu has not come back.
        if (c.bar_row == 0) {
            EXPECT_NE(w.run.row(21).find("not saved"), std::string::npos);
        } else {
            for (int x = 26; x <= 53; ++x) EXPECT_EQ(w.run.attr(x, c.bar_row), 0x20) << x;
        }
        // However often the save was tried, the folder in the file's place is still there.
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("mrv_mus.app")));
    }
}

}  // namespace
