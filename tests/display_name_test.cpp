// File names as messages show them: what is escaped, what is kept, and that
// two different names never show alike.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/display_name.h"

namespace {

struct Case {
    const char* what;
    // A std::string and not a C string, so that a name can hold a NUL: that row passes its length,
    // 4, for a, NUL, b and DEL.
    std::string name;
    std::string shown;
};

const Case kCases[] = {
    {"plain", "theme.pal", "theme.pal"},
    {"letters beyond ASCII stay", "caf\u00e9 \u2500 \U0001F3B5.pal", "caf\u00e9 \u2500 \U0001F3B5.pal"},
    {"a title sequence", "esc\x1b]0;pwn\x07.pal", "esc\\x1b]0;pwn\\x07.pal"},
    {"tab, newline, return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"a C1 control (CSI)", "a\u009b2J", "a\\u009b2J"},
    {"the last C1 control", "a\u009f", "a\\u009f"},
    {"no-break space is text", "a\u00a0b", "a\u00a0b"},
    {"right-to-left override", "mrv_mus\u202e.ppa.app", "mrv_mus\\u202e.ppa.app"},
    {"left-to-right embedding", "\u202a.pal", "\\u202a.pal"},
    {"first and last isolate", "\u2066x\u2069", "\\u2066x\\u2069"},
    {"next to the controls", "\u2029\u202f\u2065\u206a", "\u2029\u202f\u2065\u206a"},
    {"a backslash", "a\\x1b", "a\\\\x1b"},
    {"a Latin-1 byte", "caf\xe9.pal", "caf\\xe9.pal"},
    {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"cut short", "a\xe2\x80", "a\\xe2\\x80"},
    {"an encoded override cut short", "\xe2\x80", "\\xe2\\x80"},
};

TEST(DisplayName, EscapesWhatWouldNotShowAsItself) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formats::display_name(c.name), c.shown);
    }
}

TEST(DisplayName, DifferentNamesNeverShowAlike) {
    // Each name beside the text its escape spells.
    const std::string names[] = {"\x1b", "\\x1b", "\u202e", "\\u202e", "\xe9", "\\xe9", "\u00e9",
                                 "\n", "\\n", "\\", "\\\\"};
    // Equal results merge in the set, so the sizes match only if all eleven differ. Doubling the
    // backslash keeps them apart: the byte 1b gives \x1b, the typed text \x1b gives \\x1b.
    std::set<std::string> shown;
    for (const std::string& name : names) shown.insert(formats::display_name(name));
    EXPECT_EQ(shown.size(), std::size(names));
}

}  // namespace
