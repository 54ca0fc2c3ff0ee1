// The terminal renderer against a real terminal emulator, libvterm (loaded
// at run time; the tests skip without it): the characters, glyphs and
// colours a person would see, frame after frame of the real program, and
// how little a frame costs when little changed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <sstream>
#include <regex>
#include <string>

#include "cli/run.h"
#include "formats/cp437.h"
#include "terminal/keys.h"
#include "pc/machine.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/renderer.h"
#include "terminal/talk/probe.h"
#include "tests/support/door_process.h"
#include "tests/support/frame_recorder.h"
#include "tests/support/test_support.h"
#include "tests/support/vterm_library.h"

namespace {

#if MRV_HAVE_VTERM_HEADER

// One emulated terminal screen.
class Screen {
public:
    // Vterm::load() gives null when the library is missing and the body uses the pointer at once,
    // so a test that makes a Screen runs REQUIRE_VTERM first.
    Screen(int columns, int rows) : vt_(Vterm::load()), columns_(columns), rows_(rows) {
        term_ = vt_->make(rows, columns);
        vt_->set_utf8(term_, 1);
        screen_ = vt_->screen(term_);
        // The lambda captures nothing, which lets it become the plain C function pointer libvterm
        // takes; the Screen comes back through user. Returning 1 tells the library the change was
        // handled.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Screen*>(user)->cursor_visible_ = value->boolean;
            return 1;
        };
        // libvterm keeps both pointers, to callbacks_ and to this, so the callbacks are a member
        // and the object must stay where it was made. Set before the reset, they also hear of the
        // properties the reset sets.
        vt_->callbacks(screen_, &callbacks_, this);
        vt_->reset(screen_, 1);
    }
    // The screen and the state belong to the terminal and go with it, so this is the one thing to
    // free.
    ~Screen() { vt_->free(term_); }
    // A copy would free term_ a second time, and the callbacks would still point at the first
    // object.
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(const std::string& bytes) { vt_->input(term_, bytes.data(), bytes.size()); }
    // columns_ has to follow the emulator, since text() walks that many cells. libvterm takes the
    // rows first, the reverse of this class's own order.
    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        vt_->set_size(term_, rows, columns);
    }

    VTermScreenCell at(int column, int row) const {
        VTermScreenCell cell{};
        vt_->cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    // libvterm reports 0 for a cell that holds no character; it is read as a space, so erased and
    // written blanks look the same.
    char32_t ch(int column, int row) const {
        const char32_t c = at(column, row).chars[0];
        return c == 0 ? U' ' : c;
    }
    // The result is UTF-8, so a byte offset equals a column only as long as the row holds nothing
    // but ASCII.
    std::string text(int row) const {
        std::string out;
        for (int column = 0; column < columns_; ++column) formats::append_utf8(out, ch(column, row));
        return out;
    }
    // What the terminal sent back, answers to queries.
    std::string replies() {
        char buffer[4096];
        const std::size_t n = vt_->output(term_, buffer, sizeof buffer);
        return std::string(buffer, n);
    }
    bool cursor_visible() const { return cursor_visible_; }
    VTermPos cursor() const {
        VTermPos pos{};
        vt_->cursor(vt_->state(term_), &pos);
        return pos;
    }

private:
    const Vterm* vt_;
    VTerm* term_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int columns_, rows_;
    bool cursor_visible_ = true;
};

// GTEST_SKIP returns from the function it stands in, so this must be used in the test body itself;
// in a helper it would leave only the helper.
#define REQUIRE_VTERM() \
    if (!Vterm::load()) GTEST_SKIP() << "libvterm is not installed"

// The ANSI colour number of each of the adapter's text colours 0-7.
constexpr int kAnsi[8] = {0 /*black*/, 4 /*blue*/, 2 /*green*/, 6 /*cyan*/,
                          1 /*red*/,   5 /*magenta*/, 3 /*brown: yellow*/, 7 /*grey*/};

// What the terminal's cells must hold for each of the adapter's text
// colours now: RGB, a palette index, or an ANSI colour number.
std::array<std::uint32_t, 16> wanted_colours(const pc::vga::Adapter& vga, term::ColourDepth depth) {
    std::array<std::uint32_t, 16> want{};
    for (int n = 0; n < 16; ++n) {
        const std::uint32_t rgb = term::rgb24(vga.colour(n));
        // For ansi16 the low three bits go through kAnsi and the bright bit is added back: colour
        // 14 gives kAnsi[6] + 8 = 3 + 8 = 11, bright yellow. The other depths start from the
        // adapter's colour as it is at this moment, so a half-done fade is compared in its faded
        // colours.
        want[n] = depth == term::ColourDepth::direct       ? rgb
                  : depth == term::ColourDepth::indexed256 ? static_cast<std::uint32_t>(term::nearest_256(rgb))
                                                         : static_cast<std::uint32_t>(kAnsi[n & 7] + (n & 8));
    }
    return want;
}

// want is read in the units of depth: for direct it is 0xRRGGBB, so 0xAA5500 asks for red 0xAA,
// green 0x55 and blue 0.
bool colour_matches(const VTermColor& seen, bool bold, std::uint32_t want, term::ColourDepth depth) {
    if (depth == term::ColourDepth::direct)
        return VTERM_COLOR_IS_RGB(&seen) && seen.rgb.red == (want >> 16) &&
               seen.rgb.green == (want >> 8 & 255) && seen.rgb.blue == (want & 255);
    if (!VTERM_COLOR_IS_INDEXED(&seen)) return false;
    // Bold brightens, as on the terminals that get the bold form.
    const bool brightened = depth == term::ColourDepth::ansi16 && bold && seen.indexed.idx < 8;
    // Index 3 in a bold cell counts as 3 + 8 = 11. An index of 8 or more is bright already and
    // gets nothing added.
    return seen.indexed.idx + (brightened ? 8u : 0u) == want;
}

// Compares what the terminal shows at (left, top) with the adapter's
// screen; returns the first difference, or "" when it shows the same.
std::string difference(const Screen& screen, const pc::vga::Adapter& vga, const pc::CursorState& cursor,
                       term::ColourDepth depth, int left = 0, int top = 0) {
    // With the blink bit set, the attribute's top bit means blinking and leaves three bits for the
    // background: 0x9E then has background 1, and without the bit background 9.
    const bool blink_on = (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;
    const std::array<std::uint32_t, 16> want_colour = wanted_colours(vga, depth);
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const pc::vga::TextCell want = vga.cell(column, row);
            const VTermScreenCell seen = screen.at(left + column, top + row);
            std::ostringstream where;
            where << "cell " << column << "," << row << " (code " << int(want.ch) << ", attr "
                  << int(want.attr) << "): ";
            // Code 0 counts as a space on both sides, so the renderer may write such a cell or
            // leave it erased.
            const char32_t glyph = want.ch == 0 ? U' ' : formats::cp437_to_unicode(want.ch);
            const char32_t shown = seen.chars[0] == 0 ? U' ' : seen.chars[0];
            if (shown != glyph) return where.str() + "shows U+" + std::to_string(shown);
            const int bg = blink_on ? (want.attr >> 4) & 7 : want.attr >> 4;
            if (!colour_matches(seen.bg, false, want_colour[bg], depth)) return where.str() + "wrong background";
            // The foreground of a blank glyph cannot be seen, so it is not compared and the
            // renderer is free to leave it as it was. Bold is passed here and not for the
            // background because it brightens the foreground alone.
            if (!term::blank_glyph(want.ch) && !colour_matches(seen.fg, seen.attrs.bold, want_colour[want.attr & 15], depth))
                return where.str() + "wrong foreground";
        }
    if (screen.cursor_visible() != (cursor.shape != 0)) return "cursor visibility";
    if (cursor.shape != 0) {
        const VTermPos pos = screen.cursor();
        // The adapter's cursor counts from 1 and libvterm's from 0: cursor 1,1 on a screen placed
        // at column 10, row 2 must be found at column 10, row 2.
        if (pos.row != top + cursor.y - 1 || pos.col != left + cursor.x - 1) return "cursor position";
    }
    return "";
}

// A host that draws every frame on an emulated terminal as it comes and
// checks it there.
class CheckingHost : public pc::Host {
public:
    CheckingHost(std::string keys, const term::RenderStyle& style, term::Repeat repeat)
        : keys_(std::move(keys)), style_(style), renderer_(style), screen_(80, 25) {
        renderer_.set_repeat(repeat);
    }
    // Frames go on being drawn after a mismatch, because the renderer sends only what changed
    // since the frame before. Only the first difference is kept: an error left on the screen would
    // show up again in the frames after it.
    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override {
        std::string out;
        renderer_.render(term::capture_frame(vga, cursor, style_.depth), out);
        screen_.feed(out);
        ++frames;
        if (first_difference.empty()) {
            first_difference = difference(screen_, vga, cursor, style_.depth);
            if (!first_difference.empty()) first_difference = "frame " + std::to_string(frames) + ": " + first_difference;
        }
    }
    // The exception is how a script ends the program: once the keys are used up there is nothing
    // to return. The cast keeps codes above 0x7F from turning negative on the way.
    std::uint8_t read_key() override {
        if (next_ >= keys_.size()) throw pc::KeysExhausted{};
        return static_cast<std::uint8_t>(keys_[next_++]);
    }
    // The program's pauses are skipped, so the fades run as fast as they can be drawn and checked.
    void wait_ms(int) override {}

    const Screen& screen() const { return screen_; }

    int frames = 0;
    std::string first_difference;

private:
    std::string keys_;
    term::RenderStyle style_;
    term::Renderer renderer_;
    Screen screen_;
    std::size_t next_ = 0;
};

// The cursor, hidden, rests where a screen reader or a braille display
// should read: at the start of the menu's lit entry, which only its colour
// shows, and where the program leaves its cursor on a screen without one
// (the closing screen's last line).
TEST(TerminalRenderer, AHiddenCursorRestsOnTheSelectedEntry) {
    REQUIRE_VTERM();
    struct Case {
        const char* keys_name;
        std::string keys;
        const char* text;  // what starts where the cursor rests
        int row;           // 0-based
    };
    const Case cases[] = {
        {"none", "", "morvenda net", 8},
        {"Down", std::string("\0P", 2), "programmer", 9},
        {"Down, Down", std::string("\0P\0P", 4), "artist", 10},
        {"Up", std::string("\0H", 2), "quit to dos!", 12},
        {"Down, Down, Up", std::string("\0P\0P\0H", 6), "programmer", 9},
        {"Up, Enter", std::string("\0H\r", 3), "", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys_name);
        term::RenderStyle style;
        CheckingHost host(c.keys, style, term::Repeat::any);
        auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, testing_support::numbered_font(), host);
        cli::run_program(*machine);
        const Screen& screen = host.screen();
        EXPECT_FALSE(screen.cursor_visible());
        const VTermPos pos = screen.cursor();
        EXPECT_EQ(pos.row, c.row);
        const std::string row = screen.text(c.row);
        if (*c.text) {
            EXPECT_EQ(static_cast<int>(row.find(c.text)), pos.col) << row;
        } else {
            // Just past the row's last character, where the program's cursor is.
            EXPECT_EQ(static_cast<int>(row.find_last_not_of(' ')) + 1, pos.col) << row;
        }
    }
}

// Records every frame the program presents.

// The screen as the program leaves it when the keys run out.
testing_support::ScriptRun run_to(const std::string& keys) { return testing_support::run_keys(keys); }

term::Frame frame_of(const testing_support::ScriptRun& run, term::ColourDepth depth = term::ColourDepth::direct) {
    return term::capture_frame(run.machine->vga, run.cursor(), depth);
}

// Rows are joined by a space, runs of spaces shrink to one and leading ones are dropped, so a
// phrase is found wherever it was centred, even when it breaks between words at the end of a row.
std::string all_text(const Screen& screen, int rows) {
    std::string text;
    for (int row = 0; row < rows; ++row) text += screen.text(row) + " ";
    std::string collapsed;
    for (char c : text)
        if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += c;
    return collapsed;
}

// Bytes that are neither printable nor part of an escape sequence, nor the
// CR, LF and BS the renderer moves with.
std::string raw_controls(const std::string& out) {
    std::string found;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(out[i]);
        if (b == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
            // Skips the bracket and the parameters up to the final byte, 0x40 to 0x7E: in ESC[3;4H
            // the scan stops on H and the outer loop steps past it. An ESC without a bracket is
            // not skipped and is reported as 27.
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
            continue;
        }
        // Bytes from 0x80 up pass, as they are parts of UTF-8 characters or code page 437 glyphs.
        if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b') || b == 0x7F) found += std::to_string(b) + " ";
    }
    return found;
}

// One run of the program: how the terminal is driven, which adapter is emulated and the keys
// typed. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct ProgramCase {
    const char* name;
    term::ColourDepth depth;
    term::Repeat repeat;
    bool bold_brights;
    pc::vga::AdapterKind adapter;
    std::string keys;
};

// Without this, GoogleTest would print the parameter as a dump of its bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class EveryFrame : public testing::TestWithParam<ProgramCase> {};

TEST_P(EveryFrame, ShowsWhatTheAdapterShows) {
    REQUIRE_VTERM();
    const ProgramCase& c = GetParam();
    term::RenderStyle style;
    style.depth = c.depth;
    style.bold_brights = c.bold_brights;
    CheckingHost host(c.keys, style, c.repeat);
    auto machine = std::make_unique<pc::Machine>(c.adapter, 3, testing_support::numbered_font(), host);
    // The comparisons happen inside present() while this runs; afterwards only the frame count and
    // the first difference are left to look at. The count guards against a run that ended early
    // and so had little to compare.
    cli::run_program(*machine);
    // Without a VGA there are no fades, only the screens.
    EXPECT_GT(host.frames, c.adapter == pc::vga::AdapterKind::ega ? 5 : 60);
    EXPECT_EQ(host.first_difference, "");
}

const std::string kIntoTheNetForm = "\r" "kettle\r" "4165550142";
// The length is given because the text starts with a zero byte; built from the pointer alone the
// string would be empty. The zero and H are one key, Up, followed by Enter and a space.
const std::string kToTheEnd = std::string("\0H\r ", 4);

// The same keys run with each of the three repeat settings in direct colour, so a failure in just
// one of them points at how repeated characters are sent.
INSTANTIATE_TEST_SUITE_P(
    Program, EveryFrame,
    testing::Values(
        ProgramCase{"direct", term::ColourDepth::direct, term::Repeat::any, false, pc::vga::AdapterKind::vga, kIntoTheNetForm},
        ProgramCase{"direct_to_the_end", term::ColourDepth::direct, term::Repeat::any, false, pc::vga::AdapterKind::vga, kToTheEnd},
        ProgramCase{"direct_ascii_rep", term::ColourDepth::direct, term::Repeat::ascii, false, pc::vga::AdapterKind::vga, kIntoTheNetForm},
        ProgramCase{"direct_without_rep", term::ColourDepth::direct, term::Repeat::none, false, pc::vga::AdapterKind::vga, kIntoTheNetForm},
        ProgramCase{"indexed256", term::ColourDepth::indexed256, term::Repeat::any, false, pc::vga::AdapterKind::vga, kIntoTheNetForm},
        ProgramCase{"ansi16", term::ColourDepth::ansi16, term::Repeat::any, false, pc::vga::AdapterKind::ega, kIntoTheNetForm},
        ProgramCase{"ansi16_bold", term::ColourDepth::ansi16, term::Repeat::any, true, pc::vga::AdapterKind::ega, kToTheEnd}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST(TerminalRenderer, AnUnchangedFrameSendsNothingAndOneCellLittle) {
    REQUIRE_VTERM();
    const auto run = run_to("");
    term::Frame frame = frame_of(run);
    term::Renderer renderer({});
    Screen screen(80, 25);
    std::string out;
    // The first frame draws the whole screen and gives the renderer the state that the next two
    // calls are measured against.
    renderer.render(frame, out);
    screen.feed(out);

    out.clear();
    renderer.render(frame, out);
    EXPECT_EQ(out, "");

    // Cell 3 * 80 + 7 = 247 is column 7 of row 3, counted from 0.
    frame.cells[3 * 80 + 7].ch = 'X';
    out.clear();
    renderer.render(frame, out);
    screen.feed(out);
    // The limit has room for a move such as ESC[4;8H, six bytes, the character and a little more,
    // but not for sending the row of 80 again.
    EXPECT_LE(out.size(), 30u);
    EXPECT_EQ(screen.ch(7, 3), U'X');
}

TEST(TerminalRenderer, EveryCodeShowsAsItsGlyphAndNoneGoesOutRaw) {
    REQUIRE_VTERM();
    pc::vga::Adapter vga(pc::vga::AdapterKind::vga, 3, testing_support::numbered_font());
    for (int code = 0; code < 256; ++code) {
        // Text memory holds two bytes a cell, the code and then its attribute. Code 81 goes to
        // offset 162, which is column 1 of row 1; all 256 fill three rows and 16 cells of the
        // fourth. Attribute 0x0F is white on black, so a wrong glyph cannot hide.
        vga.write_memory(pc::vga::Adapter::kTextSegment, static_cast<std::uint16_t>(2 * code),
                         static_cast<std::uint8_t>(code));
        vga.write_memory(pc::vga::Adapter::kTextSegment, static_cast<std::uint16_t>(2 * code + 1), 0x0F);
    }
    const term::Frame frame = term::capture_frame(vga, {1, 1, 0}, term::ColourDepth::direct);

    term::Renderer utf8({});
    std::string out;
    utf8.render(frame, out);
    EXPECT_EQ(raw_controls(out), "");
    Screen screen(80, 25);
    screen.feed(out);
    EXPECT_EQ(difference(screen, vga, {1, 1, 0}, term::ColourDepth::direct), "");
    EXPECT_EQ(screen.ch(1, 0), U'\u263A');  // ☺
    // 0x7F is 127, so its cell is column 47 of row 1.
    EXPECT_EQ(screen.ch(0x7F % 80, 0x7F / 80), U'\u2302');  // ⌂

    // Code page 437 out: the screen's own bytes, with printable stand-ins
    // for those a terminal takes as controls.
    term::RenderStyle style;
    style.charset = term::OutputCharset::cp437;
    term::Renderer cp437(style);
    out.clear();
    cp437.render(frame, out);
    EXPECT_EQ(raw_controls(out), "");
    std::string as_unicode;  // what a code page 437 terminal shows
    // The emulator reads UTF-8, so each high byte is turned into the character it stands for: 0xC4
    // becomes U+2500. Bytes below 0x80 pass as they are, which keeps the escape sequences whole.
    for (unsigned char b : out) formats::append_utf8(as_unicode, b < 0x80 ? char32_t{b} : formats::cp437_to_unicode(b));
    Screen cp437_screen(80, 25);
    cp437_screen.feed(as_unicode);
    for (int code = 0; code < 256; ++code) {
        const char32_t shown = cp437_screen.ch(code % 80, code / 80);
        if (code == 0) EXPECT_EQ(shown, U' ');
        else if (code < 0x20 || code == 0x7F) EXPECT_TRUE(shown > U' ' && shown != 0x7F) << code;
        else EXPECT_EQ(shown, formats::cp437_to_unicode(static_cast<std::uint8_t>(code))) << code;
    }
}

TEST(TerminalRenderer, ALargerTerminalShowsTheScreenCentredOnBlack) {
    REQUIRE_VTERM();
    const auto run = run_to("");
    term::Renderer renderer({});
    renderer.resize(101, 30);
    Screen screen(101, 30);
    std::string out;
    renderer.render(frame_of(run), out);
    screen.feed(out);
    // 101 columns leave 21 to spare, 10 on the left and 11 on the right; 30 rows leave 5, 2 above
    // and 3 below. The screen therefore covers columns 10 to 89 and rows 2 to 26.
    EXPECT_EQ(difference(screen, run.machine->vga, run.cursor(), term::ColourDepth::direct, 10, 2), "");
    // Two opposite corners, then the cell just outside each of the four edges, where a centring
    // off by one would show.
    for (auto [column, row] : {std::pair{0, 0}, {100, 29}, {9, 12}, {90, 12}, {50, 1}, {50, 27}}) {
        const VTermColor bg = screen.at(column, row).bg;
        EXPECT_TRUE(VTERM_COLOR_IS_RGB(&bg) && bg.rgb.red == 0 && bg.rgb.green == 0 && bg.rgb.blue == 0)
            << column << "," << row;
    }
}

// The margins are erased, not written cell by cell: a terminal of any size
// costs the first frame a few bytes more than one of 80 x 25 (the erase,
// and cursor moves with longer numbers).
TEST(TerminalRenderer, TheMarginsOfAnyTerminalCostAFewBytes) {
    // Only bytes are counted here, so this test needs no emulator and runs without libvterm.
    const auto run = run_to("");
    const term::Frame frame = frame_of(run);
    // Each size gets a new renderer, because one that had drawn already would send only the
    // changes.
    auto first_frame = [&](int columns, int rows) {
        term::Renderer renderer({});
        renderer.resize(columns, rows);
        std::string out;
        renderer.render(frame, out);
        return out.size();
    };
    const std::size_t exact = first_frame(80, 25);
    // At 2000 x 1000 the margins are 1,998,000 cells, so writing even a small part of them would
    // go far past the 128 bytes allowed.
    for (auto [columns, rows] : {std::pair{81, 25}, {80, 26}, {300, 100}, {2000, 1000}})
        EXPECT_LE(first_frame(columns, rows), exact + 128) << columns << " x " << rows;
}

TEST(TerminalRenderer, ASmallerTerminalShowsTheSizeNeededUntilItIsLargeEnough) {
    REQUIRE_VTERM();
    const auto run = run_to("");
    const term::Frame frame = frame_of(run);
    term::Renderer renderer({});
    renderer.resize(60, 20);
    Screen screen(60, 20);
    std::string out;
    renderer.render(frame, out);
    screen.feed(out);
    const std::string text = all_text(screen, 20);
    EXPECT_NE(text.find("80 x 25"), std::string::npos) << text;
    EXPECT_NE(text.find("60 x 20"), std::string::npos) << text;
    out.clear();
    // The notice is held to the same rule as a frame: while neither size nor frame changes, it is
    // not sent again.
    renderer.render(frame, out);
    EXPECT_EQ(out, "");

    // Both sides change size before the next frame. The emulator still holds the notice then, so
    // the renderer has to clear it and draw every cell, though the frame itself is the one it was
    // given before.
    screen.resize(80, 25);
    renderer.resize(80, 25);
    out.clear();
    renderer.render(frame, out);
    screen.feed(out);
    EXPECT_EQ(difference(screen, run.machine->vga, run.cursor(), term::ColourDepth::direct), "");
}

// The most common default size: 24 rows show rows 1-24 of a screen whose
// 25th row is blank, the notice only while that row holds something.
TEST(TerminalRenderer, TwentyFourRowsShowTheScreenWhileItsLastRowIsBlank) {
    REQUIRE_VTERM();
    const auto run = run_to("");
    term::Frame frame = frame_of(run);
    term::Renderer renderer({});
    renderer.resize(80, 24);
    Screen screen(80, 24);
    std::string out;
    renderer.render(frame, out);
    screen.feed(out);
    EXPECT_TRUE(renderer.fits());
    const std::string text = all_text(screen, 24);
    EXPECT_NE(text.find("programmer"), std::string::npos) << text;
    EXPECT_EQ(text.find("80 x 25"), std::string::npos) << text;

    frame.cells[24 * 80 + 40].ch = 'x';
    out.clear();
    renderer.render(frame, out);
    screen.feed(out);
    EXPECT_FALSE(renderer.fits());
    EXPECT_NE(all_text(screen, 24).find("80 x 25"), std::string::npos);

    frame.cells[24 * 80 + 40].ch = ' ';
    out.clear();
    renderer.render(frame, out);
    screen.feed(out);
    EXPECT_TRUE(renderer.fits());
    EXPECT_NE(all_text(screen, 24).find("programmer"), std::string::npos) << "the screen again";

    // A cursor shown on the blank 25th row is something there too.
    frame.cursor.shape = 2;
    frame.cursor.x = 1;
    frame.cursor.y = 25;
    out.clear();
    renderer.render(frame, out);
    screen.feed(out);
    EXPECT_FALSE(renderer.fits());
    EXPECT_NE(all_text(screen, 24).find("80 x 25"), std::string::npos);
}

// Every screen the program shows, the title's fade and each form among
// them, leaves its 25th row blank: a terminal of 24 rows shows them all.
TEST(TerminalRenderer, EveryScreenFitsTwentyFourRows) {
    // The title and menu, the closing screen, and each of the four forms
    // partly filled (Down is NUL P).
    const std::string keys[] = {"", std::string("\0H\r ", 4), "\rname\rkettle\r4165550142\r",
                                std::string("\0P\rname\rmore\r", 13), std::string("\0P\0P\rname\rmore\r", 15),
                                std::string("\0P\0P\0P\rname\rmore\r", 17)};
    for (const std::string& k : keys) {
        SCOPED_TRACE(testing::PrintToString(k));
        testing_support::FrameRecorder recorder(k);
        auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, testing_support::numbered_font(), recorder);
        try {
            cli::run_program(*machine);
        } catch (const pc::KeysExhausted&) {
        }
        ASSERT_FALSE(recorder.frames.empty());
        term::Renderer renderer({});
        renderer.resize(80, 24);
        for (std::size_t n = 0; n < recorder.frames.size(); ++n) {
            std::string out;
            renderer.render(recorder.frames[n], out);
            ASSERT_TRUE(renderer.fits()) << "frame " << n << " of " << recorder.frames.size();
        }
    }
}

bool same_colour(const VTermColor& a, const VTermColor& b) {
    // The type also carries libvterm's flags for the default colours, so a default colour and an
    // explicit one with the same values count as different. It must agree before the values are
    // read, as it tells which of the two forms they are in.
    if (a.type != b.type) return false;
    if (VTERM_COLOR_IS_RGB(&a)) return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
    return a.indexed.idx == b.indexed.idx;
}

// Blinking turned on and off with the colours kept: for each colour depth
// and the bold form, the blinking cell and the one after it keep the
// colours of the cell before.
TEST(TerminalWriter, BlinkAloneChangesNothingButBlink) {
    REQUIRE_VTERM();
    struct Case {
        const char* name;
        term::ColourDepth depth;
        bool bold_brights;
        term::Pen pen;
    };
    // The colours are in the units of each depth, RGB for direct and palette numbers for the
    // others. Colour 14 has the bright bit, 8; in the bold form, ending the blink must not end the
    // bold with it.
    const Case cases[] = {
        {"direct", term::ColourDepth::direct, false, {0xAA5500, 0x0000AA, false}},
        {"indexed256", term::ColourDepth::indexed256, false, {130, 19, false}},
        {"ansi16", term::ColourDepth::ansi16, false, {6, 1, false}},
        {"ansi16 bright", term::ColourDepth::ansi16, false, {14, 1, false}},
        {"ansi16 bold form", term::ColourDepth::ansi16, true, {14, 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term::RenderStyle style;
        style.depth = c.depth;
        style.bold_brights = c.bold_brights;
        std::string out;
        // The writer is driven directly, with pens that differ in nothing but blink, so whatever
        // is sent between the letters is there for the blink alone.
        term::Writer writer(style, 80, 25, term::Repeat::none, {}, out);
        term::Pen blinking = c.pen;
        blinking.blink = true;
        const std::uint8_t codes[] = {'A', 'B', 'C'};
        writer.move_to(0, 0);
        writer.set_pen(c.pen);
        writer.put(codes, 1);
        writer.set_pen(blinking);
        writer.put(codes + 1, 1);
        writer.set_pen(c.pen);
        writer.put(codes + 2, 1);
        // An empty parameter is a 0, a reset.
        EXPECT_EQ(out.find("\x1b[;"), std::string::npos) << out;

        Screen screen(80, 25);
        screen.feed(out);
        const VTermScreenCell before = screen.at(0, 0), blink = screen.at(1, 0), after = screen.at(2, 0);
        EXPECT_EQ(screen.text(0).substr(0, 3), "ABC");
        EXPECT_FALSE(before.attrs.blink);
        EXPECT_TRUE(blink.attrs.blink);
        EXPECT_FALSE(after.attrs.blink);
        for (const VTermScreenCell* cell : {&blink, &after}) {
            EXPECT_TRUE(same_colour(cell->fg, before.fg));
            EXPECT_TRUE(same_colour(cell->bg, before.bg));
            EXPECT_EQ(cell->attrs.bold, before.attrs.bold);
        }
    }
}

// mlterm reads an SGR that has any parameter before two 24-bit colours
// as a reset alone (its default white background and black text): the
// writer sends no such SGR, from the first pen of a frame on, blinking or not.
TEST(TerminalWriter, NoParameterBeforeTwo24BitColours) {
    term::RenderStyle style;
    style.depth = term::ColourDepth::direct;
    for (const bool blink : {false, true}) {
        std::string out;
        term::Writer writer(style, 80, 25, term::Repeat::none, {}, out);
        const std::uint8_t codes[] = {'A', 'B'};
        writer.move_to(0, 0);
        writer.set_pen({0xAAAAAA, 0x000000, blink});
        writer.put(codes, 1);
        writer.set_pen({0xFFFFFF, 0x0000AA, !blink});
        writer.put(codes + 1, 1);
        EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9;]*[0-9];38;2;[0-9;]*;48;2;"))) << out;
        EXPECT_NE(out.find("\x1b[m\x1b[38;2;170;170;170;48;2;0;0;0"), std::string::npos)
            << "the first pen after a reset of its own: " << out;
    }
}

TEST(TerminalRenderer, AFadeStepOfAFormCostsLessThanCursesSends) {
    testing_support::FrameRecorder host("\r");
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, testing_support::numbered_font(), host);
    cli::run_program(*machine);
    // The form's fade-in: the longest run of frames with the same characters.
    auto same_text = [](const term::Frame& a, const term::Frame& b) {
        for (std::size_t i = 0; i < a.cells.size(); ++i)
            if (a.cells[i].ch != b.cells[i].ch) return false;
        return true;
    };
    std::size_t first = 0, last = 0;  // the run [first, last)
    // i runs one past the last frame so that the final run is closed too, and the test for the end
    // comes first to keep the index in range. With texts A A B B B, i = 2 closes [0, 2) and i = 5
    // closes [2, 5), the longer one.
    for (std::size_t start = 0, i = 1; i <= host.frames.size(); ++i)
        if (i == host.frames.size() || !same_text(host.frames[i], host.frames[start])) {
            if (i - start > last - first) first = start, last = i;
            start = i;
        }
    // Besides asking for a real fade, this keeps the divisor last - first - 1 well above zero;
    // being unsigned, it would wrap for an empty run.
    ASSERT_GT(last - first, 60u);

    term::Renderer renderer({});
    renderer.set_repeat(term::Repeat::any);
    std::string out;
    // The first frame of the run is a full drawing and is left out of the sum; only the steps
    // after it are averaged.
    renderer.render(host.frames[first], out);
    std::size_t bytes = 0;
    for (std::size_t i = first + 1; i < last; ++i) {
        out.clear();
        renderer.render(host.frames[i], out);
        bytes += out.size();
    }
    // ncurses sends about 1,640 bytes a step for a comparable form.
    EXPECT_LT(bytes / (last - first - 1), 1640u);
}

TEST(TerminalProbe, ARealTerminalAnswersEveryQuestionAndTheAnswersAreNoKeys) {
    REQUIRE_VTERM();
    Screen screen(80, 25);
    // The questions go into the emulator and its replies through the key decoder, the path they
    // would take among typed keys. A reply the decoder did not recognise would end up in keys as
    // if someone had typed it.
    screen.feed(term::probe_queries(true));
    const std::string replies = screen.replies();
    term::KeyDecoder decoder;
    term::ProbeAnswers answers;
    // Set before feed(), which hands over the replies while it works through the bytes.
    decoder.on_reply = [&](const std::string& reply) { term::take_probe_reply(reply, answers); };
    std::vector<std::uint8_t> keys;
    decoder.feed(reinterpret_cast<const std::uint8_t*>(replies.data()), replies.size(), keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(answers.finished);
    EXPECT_EQ(answers.repeat_ascii, true);
    EXPECT_EQ(answers.repeat_other, true);
    EXPECT_EQ(answers.direct, true);
}

// A door's output, sent by mrvgen itself over a socket to a terminal that
// stays silent (the common set only) or answers as CTerm (its extras on),
// shows the screen cell for cell, in 16 colours.
struct DoorScreen {
    // typed goes to the door as terminal bytes and keys to the reference run, so both must
    // describe the same presses: Down is ESC[B in one and a zero byte with P in the other. A null
    // answer is a terminal that stays silent.
    const char* name;
    std::string typed;  // as the caller's terminal sends the keys
    std::string keys;   // the same as key codes
    const char* answer = nullptr;  // to CSI c
};

void PrintTo(const DoorScreen& c, std::ostream* os) { *os << c.name; }

class DoorOutput : public testing::TestWithParam<DoorScreen> {};

using namespace std::string_literals;

// 67;84;101;114;109 are the ASCII codes of the letters CTerm.
constexpr char kCtermAnswer[] = "\x1b[=67;84;101;114;109;1;316c";

TEST_P(DoorOutput, ShowsTheScreenCellForCell) {
    REQUIRE_VTERM();
    const DoorScreen& c = GetParam();
    testing_support::TempDir dir;
    testing_support::SavesInto saves(dir.path());
    const auto want = testing_support::run_keys(c.keys, pc::vga::AdapterKind::ega);
    // The common set cannot hide the cursor: the door parks it where the
    // program's cursor is, shown or not.
    pc::CursorState cursor = want.cursor();
    if (!c.answer) cursor.shape = 2;

    testing_support::DoorProcess door(dir.path());
    ASSERT_TRUE(door.read_until("\x1b[c", 10000));
    if (c.answer) door.type(c.answer);
    door.type(c.typed);
    Screen screen(80, 25);
    std::size_t fed = 0;
    std::string last = "nothing drawn";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!last.empty() && std::chrono::steady_clock::now() < give_up) {
        door.read_for(50);
        std::string as_unicode;  // what a code page 437 terminal shows
        for (; fed < door.output().size(); ++fed) {
            const unsigned char b = static_cast<unsigned char>(door.output()[fed]);
            formats::append_utf8(as_unicode, b < 0x80 ? char32_t{b} : formats::cp437_to_unicode(b));
        }
        if (as_unicode.empty()) continue;
        screen.feed(as_unicode);
        last = difference(screen, want.machine->vga, cursor, term::ColourDepth::ansi16);
    }
    EXPECT_EQ(last, "");
}

// The s suffix keeps the zero bytes that begin the key codes; a plain literal would end at the
// first. The literal is split after \x94 because a hex escape takes every hex digit that follows,
// and the e of "el" is one.
INSTANTIATE_TEST_SUITE_P(
    Screens, DoorOutput,
    testing::Values(DoorScreen{"menu", "", ""},
                    DoorScreen{"menu_moved_down", "\x1b[B", "\0P"s},
                    DoorScreen{"musician_part_filled", "\x1b[B\x1b[B\x1b[B\rJos\x82\rN\x94" "el\rcity\r",
                               "\0P\0P\0P\rJos\x82\rN\x94" "el\rcity\r"s},
                    DoorScreen{"closing", "\x1b[A\r", "\0H\r"s},
                    DoorScreen{"menu_cterm", "", "", kCtermAnswer},
                    DoorScreen{"musician_part_filled_cterm", "\x1b[B\x1b[B\x1b[B\rJos\x82\rN\x94" "el\rcity\r",
                               "\0P\0P\0P\rJos\x82\rN\x94" "el\rcity\r"s, kCtermAnswer}),
    [](const testing::TestParamInfo<DoorScreen>& info) { return std::string(info.param.name); });

#endif

}  // namespace
