// The field tables against the screens: every label of a record's table is
// painted on its form, and the table lists them in the screen's order.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "formats/application_records.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::kDown;
using testing_support::kEnter;
using testing_support::run_keys;
using testing_support::TempDir;

struct Screen {
    const char* name;
    int item;  // on the main menu
    std::span<const formats::RecordField> fields;
};

TEST(RecordFields, LabelsAreTheScreensInItsOrder) {
    const Screen screens[] = {
        {"network", 0, formats::net_fields},
        {"programmer", 1, formats::prog_fields},
        {"artist", 2, formats::art_fields},
        {"musician", 3, formats::music_fields},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        testing_support::SavesInto saves(dir.path());
        std::string keys;
        for (int i = 0; i < s.item; ++i) keys += kDown;
        // The keys run out at the form's first field, with the form painted.
        const auto run = run_keys(keys + kEnter);
        std::string screen;
        for (int y = 1; y <= 25; ++y) screen += run.row(y);

        std::size_t at = 0;
        for (const formats::RecordField& f : s.fields) {
            if (!*f.label) continue;
            const std::size_t found = screen.find("." + std::string(f.label) + ".", at);
            ASSERT_NE(found, std::string::npos) << f.member << " '" << f.label << "'";
            at = found + 1;
        }
    }
}

}  // namespace
