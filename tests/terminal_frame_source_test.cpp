// What tells the terminal host that a frame would look as the one already
// drawn, so it neither captures nor renders it: every change a person could
// see must count, a colour the screen does not show must not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pc/vga/adapter.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/renderer.h"
#include "tests/support/test_support.h"

namespace {

using pc::vga::Adapter;

// A screen with one character, 'A' in light grey on blue at (2, 1), and
// blanks in grey on black elsewhere.
Adapter screen() {
    Adapter vga(pc::vga::AdapterKind::vga, 3, testing_support::numbered_font());
    const std::uint16_t at = 2 * (1 * 80 + 2);
    vga.write_memory(Adapter::kTextSegment, at, 'A');
    vga.write_memory(Adapter::kTextSegment, at + 1, 0x17);
    return vga;
}

void set_dac(Adapter& vga, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    vga.out_byte(0x3C8, index);
    vga.out_byte(0x3C9, r);
    vga.out_byte(0x3C9, g);
    vga.out_byte(0x3C9, b);
}

struct Change {
    const char* what;
    std::function<void(Adapter&, pc::CursorState&)> make;
    bool shows;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"nothing", [](Adapter&, pc::CursorState&) {}, false},
        {"a character", [](Adapter& v, pc::CursorState&) { v.write_memory(Adapter::kTextSegment, 2 * 3, 'x'); }, true},
        {"a blank's background",
         [](Adapter& v, pc::CursorState&) { v.write_memory(Adapter::kTextSegment, 2 * 5 + 1, 0x40); }, true},
        // Counted, though it does not show: text memory is compared whole.
        {"a blank's foreground, same background",
         [](Adapter& v, pc::CursorState&) { v.write_memory(Adapter::kTextSegment, 2 * 5 + 1, 0x0E); }, true},
        {"the DAC entry of a character's colour (light grey, 7)",
         [](Adapter& v, pc::CursorState&) { set_dac(v, 7, 40, 40, 40); }, true},
        {"the DAC entry of a background (blue, 1)", [](Adapter& v, pc::CursorState&) { set_dac(v, 1, 0, 0, 50); },
         true},
        {"the DAC entry of black, the blanks' background",
         [](Adapter& v, pc::CursorState&) { set_dac(v, 0, 1, 1, 1); }, true},
        {"the DAC entry of a colour no cell shows (red, 4)",
         [](Adapter& v, pc::CursorState&) { set_dac(v, 4, 10, 0, 0); }, false},
        {"a DAC entry no text colour uses (100)", [](Adapter& v, pc::CursorState&) { set_dac(v, 100, 9, 9, 9); },
         false},
        {"the attribute palette of a shown colour",
         [](Adapter& v, pc::CursorState&) { v.attribute.palette[7] = 0x3F; }, true},
        {"the PEL mask", [](Adapter& v, pc::CursorState&) { v.dac.pel_mask = 0x03; }, true},
        {"the blink mode",
         [](Adapter& v, pc::CursorState&) { v.attribute.mode_control &= ~pc::vga::Attribute::kBlink; }, true},
        {"the cursor's place", [](Adapter&, pc::CursorState& c) { c.x = 9; }, true},
        {"the cursor's shape", [](Adapter&, pc::CursorState& c) { c.shape = 0; }, true},
    };
    return all;
}

TEST(FrameSource, TellsEveryChangeThatShowsAndNoneThatDoesNot) {
    for (const Change& c : changes()) {
        SCOPED_TRACE(c.what);
        Adapter vga = screen();
        pc::CursorState cursor{1, 1, 2};
        term::FrameSource drawn;
        EXPECT_FALSE(drawn.unchanged(vga, cursor, term::ColourDepth::direct)) << "nothing drawn yet";
        drawn.take(vga, cursor, term::ColourDepth::direct);
        EXPECT_TRUE(drawn.unchanged(vga, cursor, term::ColourDepth::direct));
        const term::Frame before = term::capture_frame(vga, cursor, term::ColourDepth::direct);
        c.make(vga, cursor);
        EXPECT_EQ(drawn.unchanged(vga, cursor, term::ColourDepth::direct), !c.shows);
        // What is called unchanged captures as a frame that looks the same.
        if (!c.shows) {
            const term::Frame after = term::capture_frame(vga, cursor, term::ColourDepth::direct);
            for (std::size_t i = 0; i < after.cells.size(); ++i)
                ASSERT_TRUE(term::looks_same(before.cells[i], after.cells[i])) << i;
        }
        drawn.clear();
        EXPECT_FALSE(drawn.unchanged(vga, cursor, term::ColourDepth::direct)) << "after clear";
    }
}

// The frame the host renders keeps pens and cells between frames: after
// any change, in every depth, it is the frame captured afresh.
TEST(FrameSource, ItsFrameIsTheFrameCapturedAfreshAfterEveryChange) {
    using term::ColourDepth;
    for (const ColourDepth depth : {ColourDepth::direct, ColourDepth::indexed256, ColourDepth::ansi16,
                                    ColourDepth::palette}) {
        for (const Change& c : changes()) {
            SCOPED_TRACE(c.what);
            Adapter vga = screen();
            pc::CursorState cursor{1, 1, 2};
            term::FrameSource drawn;
            drawn.take(vga, cursor, depth);
            drawn.capture(vga, cursor, depth);
            c.make(vga, cursor);
            drawn.take(vga, cursor, depth);
            const term::Frame& kept = drawn.capture(vga, cursor, depth);
            const term::Frame fresh = term::capture_frame(vga, cursor, depth);
            EXPECT_TRUE(kept.cells == fresh.cells) << static_cast<int>(depth);
            EXPECT_TRUE(kept.attrs == fresh.attrs);
            EXPECT_EQ(kept.lit_x, fresh.lit_x);
            EXPECT_EQ(kept.lit_y, fresh.lit_y);
            EXPECT_EQ(kept.cursor.x, cursor.x);
            EXPECT_EQ(kept.cursor.shape, cursor.shape);
        }
    }
}

// A fade through the 256 colours, twice over the same levels, and a
// change of depth in the middle: the nearest colours kept from the first
// pass are those found afresh.
TEST(FrameSource, AFadeIn256ColoursKeepsTheNearestColoursRight) {
    Adapter vga = screen();
    const pc::CursorState cursor{1, 1, 2};
    term::FrameSource drawn;
    auto step = [&](int level, term::ColourDepth depth) {
        for (int n = 0; n < 16; ++n) {
            const std::uint8_t index = vga.attribute.dac_index(n);
            set_dac(vga, index, static_cast<std::uint8_t>(std::max(0, 63 - level - n)),
                    static_cast<std::uint8_t>(std::max(0, 40 - level)), static_cast<std::uint8_t>(level));
        }
        drawn.take(vga, cursor, depth);
        const term::Frame& kept = drawn.capture(vga, cursor, depth);
        const term::Frame fresh = term::capture_frame(vga, cursor, depth);
        ASSERT_TRUE(kept.cells == fresh.cells) << "level " << level;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int level = 0; level < 64; ++level) step(level, term::ColourDepth::indexed256);
    step(10, term::ColourDepth::direct);
    step(10, term::ColourDepth::indexed256);
}

// The frames of a source say which cells may look different from the
// frame before; a renderer that follows them sends what one comparing every
// cell of frames captured afresh sends, after every change and through a
// fade of all sixteen colours.
TEST(FrameSource, ARendererFollowingItsFramesSendsWhatFreshFramesGive) {
    using term::ColourDepth;
    for (const ColourDepth depth : {ColourDepth::direct, ColourDepth::indexed256, ColourDepth::palette}) {
        for (const Change& c : changes()) {
            SCOPED_TRACE(c.what);
            Adapter vga = screen();
            // Blanks on blue too, and a blinking character.
            vga.write_memory(Adapter::kTextSegment, 2 * 90 + 1, 0x1F);
            vga.write_memory(Adapter::kTextSegment, 2 * 91, 'b');
            vga.write_memory(Adapter::kTextSegment, 2 * 91 + 1, 0x9E);
            pc::CursorState cursor{1, 1, 2};
            term::FrameSource source;
            term::RenderStyle style;
            style.depth = depth;
            term::Renderer following(style), fresh(style);
            auto both = [&](const char* when) {
                source.take(vga, cursor, depth);
                std::string a, b;
                following.render(source.capture(vga, cursor, depth), a);
                fresh.render(term::capture_frame(vga, cursor, depth), b);
                EXPECT_EQ(a, b) << when;
            };
            both("first");
            c.make(vga, cursor);
            both("after the change");
            for (int level = 1; level < 64; level += 9) {
                for (int n = 0; n < 16; ++n)
                    set_dac(vga, vga.attribute.dac_index(n), static_cast<std::uint8_t>(63 - level),
                            static_cast<std::uint8_t>(n * 4), static_cast<std::uint8_t>(level / 2));
                both("a fade step");
            }
        }
    }
}

}  // namespace

namespace {

// Every text colour but black at level (0-63) of a colour of its own: each part in
// proportion, or (as the program fades in) each part going up with the
// level until it is where it goes, so that colours stop changing at steps
// of their own.
void fade_to(Adapter& vga, int level, bool proportional) {
    for (int n = 1; n < 16; ++n) {
        auto part = [&](int full) {
            return static_cast<std::uint8_t>(proportional ? full * level / 63 : std::min(full, level));
        };
        set_dac(vga, vga.attribute.dac_index(n), part(n * 4 % 64), part(63 - n * 3), part(n * 9 % 64));
    }
}

}  // namespace

// The host draws a fade step from the template of the step before where
// that holds, and renders the frame where not. Either way it sends what a
// renderer given every frame whole sends: through a fade out and back in
// (colours that come back to what they were), text written and the cursor
// moved and hidden mid-fade, in 24-bit and 256 colours; and in 24-bit most
// steps come from the template.
TEST(FrameSource, AFadeDrawnFromTemplatesSendsWhatWholeFramesGive) {
    using term::ColourDepth;
    for (const ColourDepth depth : {ColourDepth::direct, ColourDepth::indexed256}) {
        SCOPED_TRACE(static_cast<int>(depth));
        Adapter vga = screen();
        // Characters in several colours, blanks on colours, a lit bar.
        for (int k = 0; k < 60; ++k) {
            vga.write_memory(Adapter::kTextSegment, static_cast<std::uint16_t>(2 * (320 + k)), k % 7 ? 'a' + k % 26 : ' ');
            vga.write_memory(Adapter::kTextSegment, static_cast<std::uint16_t>(2 * (320 + k) + 1),
                             static_cast<std::uint8_t>((k / 6) << 4 | (k % 15 + 1)));
        }
        for (int k = 0; k < 30; ++k)
            vga.write_memory(Adapter::kTextSegment, static_cast<std::uint16_t>(2 * (800 + k) + 1), 0x70);
        pc::CursorState cursor{1, 1, 2};
        term::RenderStyle style;
        style.depth = depth;
        term::FrameSource source;
        term::Renderer templated(style), whole(style);
        int steps = 0, from_template = 0, in_proportion = 0;
        auto step = [&] {
            std::string a, b;
            source.take(vga, cursor, depth);
            if (templated.render_colours(source.colour_step(), a)) ++from_template;
            else templated.render(source.capture(vga, cursor, depth), a);
            whole.render(term::capture_frame(vga, cursor, depth), b);
            ++steps;
            ASSERT_EQ(a, b) << "step " << steps;
        };
        for (int level = 63; level >= 0; level -= 3, ++in_proportion)
            ASSERT_NO_FATAL_FAILURE((fade_to(vga, level, true), step()));
        for (int level = 0; level <= 63; level += 3) {
            if (level == 30) vga.write_memory(Adapter::kTextSegment, 2 * 330, 'Z');
            if (level == 36) cursor.x = 40;
            if (level == 45) cursor.shape = 0;
            ASSERT_NO_FATAL_FAILURE((fade_to(vga, level, level % 2 == 0), step()));
        }
        if (depth == ColourDepth::direct) {
            EXPECT_GT(from_template, in_proportion / 2);
        }
    }
}
