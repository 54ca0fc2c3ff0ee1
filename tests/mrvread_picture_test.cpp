// mrvread --png: the picture of each application's form is the screenshot of
// a script run that typed the same values into the program, up to the last
// comment line's Enter; what no key gives is shown as the reader's escapes,
// and nothing is ever saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "reader/application_decoder.h"
#include "tests/support/mrvread_support.h"
#include "tools/mrvread/picture/form_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace mrvread_testing;
using testing_support::read_file;
using testing_support::TempDir;

const std::string kMrvgen = MRVGEN_PATH;

bool built_with_png() {
#if MRV_HAVE_PNG
    return true;
#else
    return false;
#endif
}

// The screenshot of a script run in dir with keys, which end before the form's last
// Enter: the run stops at it, with the form filled in and not saved.
std::string screenshot_of(const TempDir& dir, const std::string& keys) {
    std::ofstream(dir.file("run.keys"), std::ios::binary) << keys;
    const Result r = testing_support::run_program(dir.path(), kMrvgen, {"--keys", "run.keys", "--screenshot", "run.png"});
    EXPECT_EQ(r.status, 3) << r.err;  // the keys ran out
    return read_file(dir.file("run.png")).value_or("");
}

// The one picture mrvread --png makes of file in dir.
std::string picture_of(const TempDir& dir, const std::string& file) {
    fs::remove_all(dir.file("pictures"));
    const Result r = mrvread_testing::mrvread(dir, {"--png", "pictures", file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(dir.file("pictures"))) made.push_back(e.path());
    EXPECT_EQ(made.size(), 1u);
    return made.empty() ? "" : read_file(made.front().string()).value_or("");
}

// The menu keys and the keys of the values the form stored: a number as the
// value it was stored as (99999 typed is 34463 stored).
std::string keys_of_values(const Kind& k, const std::map<std::string, std::string>& instead = {}) {
    std::string keys = form_keys({k.kind, k.item, k.file, {}});
    for (const Entry& e : k.asked) {
        if (const auto it = instead.find(e.key); it != instead.end()) keys += it->second;
        else if (e.value.is_number()) keys += std::to_string(e.value.get<long>()) + "\r";
        else keys += e.keys;
    }
    return keys;
}

std::string without_last_enter(std::string keys) {
    EXPECT_EQ(keys.back(), '\r');
    keys.pop_back();
    return keys;
}

TEST(MrvreadPicture, IsTheScreenOfTheProgramThatTypedTheSameValues) {
    REQUIRE_MRVREAD();
    if (!built_with_png()) GTEST_SKIP() << "built without libpng";
    for (const Kind* k : kKinds) {
        SCOPED_TRACE(k->kind);
        TempDir dir;
        ASSERT_FALSE(apply(dir, *k).empty());
        const std::string picture = picture_of(dir, k->file);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(picture == screenshot_of(dir, without_last_enter(keys_of_values(*k))));
    }
}

TEST(MrvreadPicture, ShowsWhatNoKeyGivesAsTheReadersEscapesAndMarksWhatGoesOn) {
    REQUIRE_MRVREAD();
    if (!built_with_png()) GTEST_SKIP() << "built without libpng";
    TempDir dir;
    const std::string network = apply(dir, kNetwork);
    // A handle with an escape and a bell, 12345 nodes (two places on the
    // form), a first comment line of all 80 bytes (the form takes 79).
    const std::string handle = std::string("\x1b[2Jop\x07\0", 8);
    write(dir.file("mrv_net.app"), patched(network, {{40, handle}, {108, "\x39\x30"}, {256, std::string(80, 'x')}}));

    // What an applicant would have typed to make the same screen: the
    // escapes as text, and where a field is full, Backspace and the mark.
    const std::string more = std::string("\b") + mrvread::kGoesOn;
    const std::string keys = keys_of_values(kNetwork, {{"handle", "\\x1b[2Jop\\x07\r"},
                                                       {"number_of_nodes", "12345" + more + "\r"},
                                                       {"affils_and_comments_1", std::string(80, 'x') + more + "\r"}});
    EXPECT_TRUE(picture_of(dir, "mrv_net.app") == screenshot_of(dir, without_last_enter(keys)));
}

// A row of the filled-in screen as code page 437 text, from column x on.
std::string row(const mrvread::FilledForm& form, int y, int x, int width) {
    std::string text;
    for (int column = x; column < x + width; ++column) text += static_cast<char>(form.machine->vga.cell(column - 1, y - 1).ch);
    return text;
}

int attribute(const mrvread::FilledForm& form, int x, int y) { return form.machine->vga.cell(x - 1, y - 1).attr; }

TEST(MrvreadPicture, WritesWhatNoKeysCanStandForWhereItsFieldBegins) {
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    const std::string network = apply(dir, kNetwork);
    // mod neither yes nor no; a Backspace among the phone's keys.
    const std::string odd_musician = patched(musician, {{154, "2"}, {63, "\b"}});
    // file_net 2, assistance -32768: four cells before the next label.
    const std::string odd_network = patched(network, {{254, std::string("\x02\x00", 2)}, {252, std::string("\x00\x80", 2)}});
    auto filled = [](reader::AppKind kind, const std::string& bytes) {
        const std::vector<reader::FieldValue> values =
            reader::decode(kind, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return mrvread::fill_in_form(kind, values);
    };
    const mrvread::FilledForm mus = filled(reader::AppKind::musician, odd_musician);
    EXPECT_EQ(row(mus, 9, 3, 20), ".mod. byte 0x32     ");
    EXPECT_EQ(attribute(mus, 9, 9), 15);
    EXPECT_EQ(row(mus, 4, 55, 18), "[51\\x08] 555 0123 ");
    // The rest is as typed: the phone's neighbour, the answers after it.
    EXPECT_EQ(row(mus, 9, 40, 10), ".mid.  no ");
    EXPECT_EQ(row(mus, 3, 40, 20).substr(0, 20), ".real name. Ana Real");

    const mrvread::FilledForm net = filled(reader::AppKind::network, odd_network);
    EXPECT_EQ(row(net, 7, 40, 30), ".file_net. 2    .assistance. -");
    EXPECT_EQ(row(net, 7, 69, 12), std::string("-3276") + "8" + std::string(6, ' '));
    // The picture never saves: no application file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A value written over its field ends in the mark inside the field's own
// cells: an 80-cell comment line whose escapes run past the row's end keeps
// the form's rule below it, and a phone of escapes ends in the mark at the
// screen's edge (the phones guard what already held).
TEST(MrvreadPicture, TheMarkThatAValueGoesOnStaysInItsField) {
    TempDir dir;
    const std::string musician = apply(dir, kMusician);
    const std::string network = apply(dir, kNetwork);
    auto filled = [](reader::AppKind kind, const std::string& bytes) {
        const std::vector<reader::FieldValue> values =
            reader::decode(kind, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return mrvread::fill_in_form(kind, values);
    };
    const std::string bells(80, '\x07');
    const std::string escaped_phone = "[\x01\x02\x03] \x04\x05\x06-\x07\x08\x0b\x0c";
    const mrvread::FilledForm mus =
        filled(reader::AppKind::musician, patched(musician, {{178, bells}, {338, bells}, {60, escaped_phone}}));
    const mrvread::FilledForm net = filled(reader::AppKind::network, patched(network, {{94, escaped_phone}}));
    const std::string goes_on(1, mrvread::kGoesOn);
    // 79 cells of escapes and the mark on the first and the third comment
    // line; the second line and the rule below as the form has them.
    std::string escapes;
    for (int i = 0; i < 20; ++i) escapes += "\\x07";
    EXPECT_EQ(row(mus, 14, 1, 80), escapes.substr(0, 79) + goes_on);
    EXPECT_EQ(row(mus, 15, 1, 3), "\xF9\xF9\xF9") << "the second comment line is untouched";
    EXPECT_EQ(row(mus, 16, 1, 80), escapes.substr(0, 79) + goes_on);
    EXPECT_EQ(row(mus, 17, 1, 80), std::string(80, '\xC4')) << "the rule below the comment lines";
    // The phones: the escapes up to the screen's edge, the mark in the last
    // cell, nothing on the row below.
    const std::string phone_shown = std::string("[\\x01\\x02\\x03] \\x04\\x05\\x").substr(0, 25) + goes_on;
    EXPECT_EQ(row(mus, 4, 55, 26), phone_shown);
    EXPECT_EQ(row(mus, 5, 1, 80), std::string(80, ' '));
    EXPECT_EQ(row(net, 10, 55, 26), phone_shown);
    EXPECT_EQ(row(net, 11, 1, 80), std::string(80, ' '));
}

TEST(MrvreadPicture, NamesEachPictureByItsPlaceAndItsFile) {
    struct Case {
        reader::Source source;
        std::size_t number;
        const char* name;
    };
    const Case cases[] = {
        {{"inbox/mrv_mus.app", ""}, 1, "0001-mrv_mus.png"},
        {{"inbox/sent.zip", "forms/MRV_ART.APP"}, 12, "0012-MRV_ART.png"},
        {{"../x/a b\x1b\xe2\x80\xae.app", ""}, 3, "0003-a_b____.png"},
        {{"in/.app", ""}, 4, "0004-application.png"},
        {{"in/notes", ""}, 12345, "12345-notes.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(mrvread::picture_name(c.source, c.number), c.name);
}

}  // namespace
