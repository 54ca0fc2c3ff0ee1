// The four records as their files hold them: every member from a key script,
// the limits and editing of each kind of field, and the storing helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/records.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::kDown;
using testing_support::kEnter;
using testing_support::kLeft;
using testing_support::read_file;
using testing_support::run_keys;
using testing_support::SaveDir;

using testing_support::ext;

// A text member as stored: the characters, then zeros to its width.
std::string text(const std::string& s, std::size_t width) {
    // A string longer than the width is cut, and one of exactly the width gets no closing zero:
    // text("abfg", 20) is four letters and sixteen zeros.
    std::string t = s.substr(0, width);
    t.resize(width, '\0');
    return t;
}

// Low byte first, two bytes whatever the value: 28800 is 0x7080 and gives 80 70, and -5 gives FB
// FF. Anything above the low 16 bits is dropped.
std::string int16(int value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// One member of a record together with the answer that fills it. The length of bytes doubles as
// the member's width, so a value of another length would shift what the tests take for its
// neighbours.
struct Field {
    std::string name;
    std::size_t offset;
    std::string keys;   // typed by default
    std::string bytes;  // stored by default
};

// Enter ends the typed text. The width is that of the stored member, which can be more than the
// form lets in: email is 80 wide but takes 60 characters.
Field line(const char* name, std::size_t offset, std::size_t width, const std::string& s) {
    return {name, offset, s + "\r", text(s, width)};
}
// Ten characters and no Enter, since the form goes on by itself after the tenth. "4165550123" with
// a space is stored as "[416] 555 0123", 14 bytes without a terminator; d must hold all ten.
Field phone(const char* name, std::size_t offset, const std::string& d, char sep) {
    return {name, offset, d,
            "[" + d.substr(0, 3) + "] " + d.substr(3, 3) + std::string(1, sep) + d.substr(6, 4)};
}
// A single key without Enter, stored as the character '1' or '0' in one byte; capitals count the
// same.
Field choice(const char* name, std::size_t offset, char key) {
    return {name, offset, std::string(1, key), (key == 'y' || key == 'Y') ? "1" : "0"};
}
// Answered like a choice but stored as a two-byte integer, so yes is 01 00 and not the character
// '1'.
Field flag(const char* name, std::size_t offset, char key) {
    return {name, offset, std::string(1, key), int16((key == 'y' || key == 'Y') ? 1 : 0)};
}

// A whole form as a table, from which both the key script and the expected file are built. The
// order of fields is that of the questions; the place in the file comes from each offset alone, so
// the two may differ.
struct Form {
    const char* name;
    int item;  // on the main menu
    const char* file;
    std::size_t size;
    std::vector<Field> fields;  // in the order they are asked

    const Field& field(const std::string& n) const {
        for (const Field& f : fields)
            if (f.name == n) return f;
        // ADD_FAILURE lets the function go on, which it must, as it has to return a reference; the
        // first field stands in, so the table may not be empty.
        ADD_FAILURE() << "no field " << n;
        return fields.front();
    }
    // The menu keys, then every field's keys, with one field's replaced.
    std::string keys(const std::string& changed = "", const std::string& typed = "") const {
        std::string k;
        // The count of downs starts from the first menu item, so these keys are right only where
        // the menu opens there.
        for (int i = 0; i < item; ++i) k += kDown;
        k += kEnter;
        // With the default empty name no field matches, and all of them get their usual keys.
        for (const Field& f : fields) k += f.name == changed ? typed : f.keys;
        return k;
    }
    std::string record(const std::string& changed = "", const std::string& stored = "") const {
        // The filler makes a gap visible: a byte that no field covers stays 0x55 and will not
        // match the file.
        std::string r(size, '\x55');
        for (const Field& f : fields) {
            const std::string& b = f.name == changed ? stored : f.bytes;
            // Replaces as many bytes as it puts in, so the record keeps its size as long as the
            // fields lie inside it.
            r.replace(f.offset, b.size(), b);
        }
        return r;
    }
};

const Form kMusician{
    "musician", 3, "mrv_mus.app", 418,
    {line("handle", 0, 20, "hndl"), line("name", 20, 20, "Real Name"),
     line("city", 40, 20, "Town, ON"), phone("phone", 60, "4165550123", ' '),
     line("email", 74, 80, "me@host.ca"), choice("mod", 154, 'y'), choice("mid", 155, 'n'),
     choice("s3m", 156, 'Y'), choice("wav", 157, 'N'), line("other", 158, 20, "xm"),
     line("c1", 178, 80, "first line"), line("c2", 258, 80, "second"),
     line("c3", 338, 80, "third")}};

// Asked ansi, ascii, svga; stored ansi, svga, ascii.
const Form kArtist{
    "artist", 2, "mrv_art.app", 417,
    {line("handle", 0, 20, "drw"), line("name", 20, 20, "Some One"),
     line("city", 40, 20, "Halifax"), phone("phone", 60, "9025550000", ' '),
     line("email", 74, 80, "art@x.org"), choice("ansi", 154, 'y'), choice("ascii", 156, 'y'),
     choice("svga", 155, 'n'), line("other", 157, 20, "rip"),
     line("c1", 177, 80, "one"), line("c2", 257, 80, "two"), line("c3", 337, 80, "three")}};

const Form kProgrammer{
    "programmer", 1, "mrv_prog.app", 418,
    {line("handle", 0, 20, "coder"), line("name", 20, 20, "A Person"),
     line("city", 40, 20, "Calgary"), phone("phone", 60, "4035551234", '-'),
     line("email", 74, 80, "c@d.e"), choice("c", 154, 'n'), choice("pascal", 155, 'y'),
     choice("assembly", 156, 'Y'), choice("fourth", 157, 'N'), line("other", 158, 20, "basic"),
     line("c1", 178, 80, "asm"), line("c2", 258, 80, "demos"), line("c3", 338, 80, "tools")}};

// The file_net question comes before the help question; help lies first.
const Form kNet{
    "net", 0, "mrv_net.app", 496,
    {line("bbsname", 0, 20, "the board"), phone("bbsphone", 80, "5195550101", '-'),
     {"nodes", 108, "4\r", int16(4)}, {"baud", 190, "28800\r", int16(28800)},
     line("system", 192, 20, "sw 1.0"), line("mailer", 232, 20, "fm 2"),
     line("tosser", 212, 20, "GEcho"), flag("file", 254, 'y'), flag("help", 252, 'n'),
     line("alias", 40, 20, "sysop"), line("name", 60, 20, "Real Name"),
     line("city", 20, 20, "Guelph"), phone("phone", 94, "5195550199", '-'),
     line("email", 110, 80, "s@b.net"), line("c1", 256, 80, "affils"),
     line("c2", 336, 80, "none"), line("c3", 416, 80, "bye")}};

// Runs from the fourth menu item back to the first, so scripts joined in this order need the menu
// to be at its first item again after each form.
const Form* const kForms[] = {&kMusician, &kArtist, &kProgrammer, &kNet};

// A set, because a directory is listed in no fixed order; comparing it whole also shows up a file
// that should not be there.
std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

TEST(Records, EachFormStoresEveryMemberInItsFile) {
    for (const Form* form : kForms) {
        SCOPED_TRACE(form->name);
        std::size_t total = 0;
        for (const Field& f : form->fields) total += f.bytes.size();
        // The sum alone would let an overlap hide a gap of the same size; the 0x55 filler in
        // record() catches that.
        ASSERT_EQ(total, form->size);  // the table covers every byte

        // A new folder for each form, so that the listing below holds this form's file and no
        // other.
        SaveDir dir;
        const std::string keys = form->keys();
        const auto run = run_keys(keys);
        // No exit status: the script ran out while the program was still going, with the record
        // already written.
        EXPECT_EQ(run.exit, std::nullopt);
        EXPECT_EQ(run.host->keys_read(), keys.size());
        EXPECT_EQ(read_file(dir.file(form->file)), form->record());
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{form->file});
    }
}

// The bytes are the full stored member, padding included. The form is held by reference, which is
// fine for the tables above, as they outlive the test.
struct FieldCase {
    const char* name;
    const Form& form;
    const char* field;
    std::string keys;
    std::string bytes;
};

TEST(Records, FieldLimitsAndEditing) {
    // Strings of exactly 20, 60 and 80 characters. The last two end in a different character, so a
    // limit that is one short loses the '@' or '!' and shows.
    const std::string a20 = "abcdefghijklmnopqrst";
    const std::string e60 = std::string(59, 'e') + "@";
    const std::string c80 = std::string(79, 'c') + "!";
    // The rows in numbers: "abcd", two backspaces, "e", left, "fg" leaves "abfg". In a phone an
    // extended key fills two of the ten places. 99999 is 0x1869F, whose low 16 bits are 0x869F, or
    // 34463.
    const FieldCase cases[] = {
        // text members
        {"a text of the member's width has no terminator", kMusician, "handle", a20 + "\r",
         a20},
        {"a 21st key is not taken", kMusician, "handle", a20 + "u\r", a20},
        {"backspace at the limit makes room for one", kMusician, "handle", a20 + "\bXY\r",
         a20.substr(0, 19) + "X"},
        {"backspace and left drop the last character", kArtist, "name",
         "abcd\b\be" + kLeft + "fg\r", text("abfg", 20)},
        {"editing an empty line does nothing", kProgrammer, "city", "\b" + kLeft + "x\r",
         text("x", 20)},
        {"other extended keys are ignored", kMusician, "city",
         "a" + ext('G') + "b" + ext('M') + ext('S') + "c\r", text("abc", 20)},
        {"an empty line is all zeros", kArtist, "city", "\r", std::string(20, '\0')},
        {"other takes 20", kProgrammer, "other", a20 + "uv\r", a20},
        {"email takes 60", kArtist, "email", e60 + "xyz\r", text(e60, 80)},
        {"an applicant comment takes 80", kMusician, "c1", c80 + "z\r", c80},
        {"the last applicant comment too", kProgrammer, "c3", c80 + "z\r", c80},
        {"a network comment takes 79", kNet, "c2", c80 + "z\r", text(c80.substr(0, 79), 80)},
        {"network text members take 20", kNet, "tosser", a20 + "u\r", a20},
        {"the board name too", kNet, "bbsname", a20 + "u\r", a20},
        {"network email takes 60", kNet, "email", e60 + "xyz\r", text(e60, 80)},
        // phones: every key as typed
        {"letters in a phone", kNet, "bbsphone", "abcdefghij", "[abc] def-ghij"},
        {"backspace, enter and an extended key in a phone", kProgrammer, "phone",
         "1\b3\r56" + ext(';') + "89", "[1\b3] \r56-" + ext(';') + "89"},
        {"an applicant phone with a space", kMusician, "phone", "\b\b\b" + ext('H') + "56789",
         "[\b\b\b] " + ext('H') + "5 6789"},
        {"the operator's phone", kNet, "phone", "12\r45\b7890", "[12\r] 45\b-7890"},
        // numbers
        {"nodes without a digit", kNet, "nodes", "ab\r", int16(0)},
        {"nodes negative", kNet, "nodes", "-5\r", int16(-5)},
        {"nodes 99", kNet, "nodes", "99\r", int16(99)},
        {"nodes take two characters", kNet, "nodes", "123\r", int16(12)},
        {"nodes empty", kNet, "nodes", "\r", int16(0)},
        {"baud 57600", kNet, "baud", "57600\r", int16(57600)},
        {"baud keeps the low 16 bits", kNet, "baud", "99999\r", int16(34463)},
        {"baud -1", kNet, "baud", "-1\r", int16(65535)},
        {"baud takes five characters", kNet, "baud", "123456\r", int16(12345)},
        {"baud after blanks and a plus", kNet, "baud", " +42\r", int16(42)},
        {"baud stops at a non-digit", kNet, "baud", "7x9\r", int16(7)},
        {"baud edited", kNet, "baud", "96\b" + kLeft + "24\r", int16(24)},
        // answers
        {"no to file_net", kNet, "file", "N", int16(0)},
        {"yes to help", kNet, "help", "Y", int16(1)},
        {"keys other than y and n are passed over", kMusician, "mid", "x\r1 Y", "1"},
        {"no to ansi", kArtist, "ansi", "n", "0"},
        {"yes to svga", kArtist, "svga", "y", "1"},
        {"yes to c", kProgrammer, "c", "Y", "1"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Field& f = c.form.field(c.field);
        // record() overwrites as many bytes as it is given, so a row of the wrong length would
        // spoil the next member or leave part of this one at 0x55.
        ASSERT_EQ(c.bytes.size(), f.bytes.size());
        SaveDir dir;
        const std::string keys = c.form.keys(c.field, c.keys);
        const auto run = run_keys(keys);
        EXPECT_EQ(run.host->keys_read(), keys.size());
        // Only the member typed into differs from the defaults.
        EXPECT_EQ(read_file(dir.file(c.form.file)), c.form.record(c.field, c.bytes));
    }
}

TEST(Records, ALaterApplicationReplacesTheEarlierWithNothingLeftOver) {
    SaveDir dir;
    // The longer handle goes in just before the shorter one, so "cdef" left behind "ab" would
    // show, as would the 80 letters of the first application's comment.
    const std::string first = kMusician.keys("handle", "abcdef\r");
    const std::string second = kMusician.keys("handle", "ab\r");
    const std::string longer = kMusician.keys("c1", std::string(80, 'l') + "\r");
    const auto run = run_keys(longer + kArtist.keys() + first + second);
    EXPECT_EQ(run.exit, std::nullopt);
    EXPECT_EQ(read_file(dir.file("mrv_mus.app")), kMusician.record("handle", text("ab", 20)));
    EXPECT_EQ(read_file(dir.file("mrv_art.app")), kArtist.record());
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"mrv_art.app", "mrv_mus.app"}));
}

TEST(Records, EveryKindInOneRun) {
    SaveDir dir;
    std::string keys;
    for (const Form* form : kForms) keys += form->keys();
    // Four downs go past the four forms to the next item, and the key after Enter ends the
    // program, hence a status of 0 here instead of none.
    const auto run = run_keys(keys + kDown + kDown + kDown + kDown + kEnter + "x");
    EXPECT_EQ(run.exit, 0);
    for (const Form* form : kForms) EXPECT_EQ(read_file(dir.file(form->file)), form->record());
}

TEST(Records, Storetext) {
    struct Case {
        const char* text;
        std::string member;
    };
    const Case cases[] = {
        {"abc", std::string("abc") + std::string(5, '\0')},
        {"abcdefgh", "abcdefgh"},
        {"abcdefghij", "abcdefgh"},
        {"", std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[10];
        // One byte on each side of the member stays 'x' unless storetext writes outside its eight;
        // the 'x' within must give way to zeros.
        std::memset(buf, 'x', sizeof buf);
        mrv::storetext({buf + 1, 8}, c.text);
        EXPECT_EQ(std::string(buf + 1, 8), c.member);
        EXPECT_EQ(buf[0], 'x');
        EXPECT_EQ(buf[9], 'x');
    }
}

TEST(Records, Storeint16) {
    // Values with a zero byte are built with an explicit length, since a plain literal would end
    // at the zero. 258 is 0x0102 and is stored 02 01; 65536 has nothing in its low 16 bits.
    const std::pair<int, std::string> cases[] = {
        {0, std::string(2, '\0')}, {-5, "\xFB\xFF"},   {57600, std::string("\0\xE1", 2)},
        {99999, "\x9F\x86"},       {-1, "\xFF\xFF"},   {65536, std::string(2, '\0')},
        {-32768, std::string("\0\x80", 2)},            {258, "\x02\x01"},
    };
    for (const auto& [value, bytes] : cases) {
        // Bytes 0 and 3 are guards around the two that may change.
        std::uint8_t m[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        mrv::storeint16(m + 1, value);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(m + 1), 2), bytes) << value;
        EXPECT_EQ(m[0], 0xAA);
        EXPECT_EQ(m[3], 0xAA);
    }
}

TEST(Records, Todecimal) {
    // Blanks, then at most one sign, then digits up to the first other character; with no digit
    // there the result is 0, as for "- 5" and "--5". 99999 comes back whole: the cut to 16 bits
    // belongs to storeint16.
    const std::pair<const char*, long> cases[] = {
        {"", 0},     {"ab", 0},   {"-5", -5},  {"+42", 42},      {" \t\n\v\f\r17", 17},
        {"12ab", 12}, {"- 5", 0}, {"--5", 0},  {"007", 7},       {"99999", 99999},
        {"-", 0},    {"3 4", 3},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(mrv::todecimal(in), want) << '"' << in << '"';
}

}  // namespace
