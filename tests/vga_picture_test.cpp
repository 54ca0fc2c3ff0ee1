/*
 * Draws VGA text screens and compares the dots, colours, RGB bytes and PNG files that result with
 * values worked out by hand or with a second drawing of the same screen. The drawing tests write
 * glyphs and cells straight into the planes of a Screen, let picture() draw them, and read single
 * dots back through dot(). The screenshot tests go through a whole machine and a temporary
 * directory instead. Cells are counted from 0 in the helpers, while cursor positions count from 1.
 */
#include "picture/text_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/displays.h"
#include "pc/machine.h"
#include "pc/script_host.h"

#if MRV_HAVE_PNG
#include <png.h>
#endif

namespace picture {
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Rgb8.
// Without the casts the channels would be printed as characters.
void PrintTo(const Rgb8& c, std::ostream* os) {
    *os << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}
}  // namespace picture

namespace {

namespace fs = std::filesystem;
using picture::Rgb8;
using picture::TextPicture;

// Expected colours at 8 bits a channel. The 6-bit DAC levels 0, 21, 42 and 63 come out as 0, 85,
// 170 and 255.
constexpr Rgb8 kBlack{0, 0, 0};
constexpr Rgb8 kBlue{0, 0, 170};
constexpr Rgb8 kBrown{170, 85, 0};
constexpr Rgb8 kGrey{170, 170, 170};
constexpr Rgb8 kLightGreen{85, 255, 85};
constexpr Rgb8 kYellow{255, 255, 85};
constexpr Rgb8 kWhite{255, 255, 255};

// A freshly powered-on adapter with a blank font; tests put glyphs and cells
// straight into its planes.
struct Screen {
    std::unique_ptr<pc::vga::Adapter> vga =
        std::make_unique<pc::vga::Adapter>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{});
    // Column, row and shape. Shape 0 draws no cursor, so a test that leaves this alone sees the
    // cells only.
    pc::CursorState cursor{1, 1, 0};

    // Character and attribute sit at the same offset of planes 0 and 1, two bytes a cell: cell
    // (10, 3) is k = 250, so byte 500 of both. The arguments are not range checked.
    void put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
        const int k = row * pc::vga::Adapter::kColumns + column;
        vga->memory.planes[0][2 * k] = ch;
        vga->memory.planes[1][2 * k] = attr;
    }
    void glyph(std::uint8_t code, int line, std::uint8_t bits) {
        vga->memory.planes[2][code * 32 + line] = bits;
    }
    // The default phase shows blinking characters. In a braced phase the first value governs the
    // cursor and the second the characters.
    TextPicture picture(picture::BlinkPhase phase = {}) const {
        TextPicture p;
        picture::draw_text_picture(*vga, cursor, phase, p);
        return p;
    }
};

// The colour of dot (dx, dy) of cell (column, row).
Rgb8 dot(const TextPicture& p, int column, int row, int dx, int dy) {
    // A dot holds an index into the picture's colours, not a colour. Dot (8, 5) of cell (10, 3) is
    // x 98, y 53, so entry 53 * 720 + 98 = 38258.
    const int x = column * TextPicture::kCellWidth + dx;
    const int y = row * TextPicture::kCellHeight + dy;
    return p.colours[p.dots[y * TextPicture::kWidth + x]];
}

// A glyph row has 8 bits for a cell 9 dots wide. For codes C0h to DFh, with line graphics on, the
// ninth dot copies the eighth so that horizontal lines join up; otherwise it is background.
TEST(VgaPicture, NinthDotRepeatsTheEighthOnlyForLineGraphicsCodes) {
    struct Case {
        std::uint8_t code;
        bool line_graphics;
        bool ninth_lit;
    };
    const Case cases[] = {
        {0xC4, true, true},    // a horizontal line
        {0xC0, true, true},    // first and last codes of the range
        {0xDF, true, true},
        {0xBF, true, false},   // just outside it
        {0xE0, true, false},
        {0x41, true, false},   // a letter
        {0xC4, false, false},  // line graphics off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << int(c.code)
                                        << (c.line_graphics ? " line graphics on" : " off"));
        Screen s;
        if (!c.line_graphics) s.vga->attribute.mode_control &= ~pc::vga::Attribute::kLineGraphics;
        s.glyph(c.code, 5, 0xFF);
        s.glyph(c.code, 6, 0xFE);  // eighth dot dark: the ninth stays background
        s.put(10, 3, c.code, 0x1F);
        const TextPicture p = s.picture();
        EXPECT_EQ(dot(p, 10, 3, 7, 5), kWhite);
        EXPECT_EQ(dot(p, 10, 3, 8, 5), c.ninth_lit ? kWhite : kBlue);
        EXPECT_EQ(dot(p, 10, 3, 8, 6), kBlue);
        EXPECT_EQ(dot(p, 11, 3, 0, 5), kBlack);  // the next cell starts at dot 9
    }
}

// The low four bits of an attribute pick the foreground and the high bits the background: 6Eh is
// colour 14 on colour 6. With blinking on, bit 7 is left out of the background, so F1h gives 7
// (grey), not 15 (white).
TEST(VgaPicture, ColoursComeFromTheAttributeThroughPaletteAndDac) {
    struct Case {
        const char* what;
        std::uint8_t attr;
        bool blink_mode;
        Rgb8 fg, bg;
    };
    const Case cases[] = {
        {"light green on black", 0x0A, true, kLightGreen, kBlack},
        {"yellow on brown (palette 6 is DAC 14h)", 0x6E, true, kYellow, kBrown},
        {"blink mode: bit 7 is no intensity", 0xF1, true, kBlue, kGrey},
        {"blink off: bit 7 brightens the background", 0xF1, false, kBlue, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        if (!c.blink_mode) s.vga->attribute.mode_control &= ~pc::vga::Attribute::kBlink;
        // Only the top left dot is lit, so its right and lower neighbours must both show the
        // background.
        s.glyph('x', 0, 0x80);
        s.put(0, 0, 'x', c.attr);
        const TextPicture p = s.picture();
        EXPECT_EQ(dot(p, 0, 0, 0, 0), c.fg);
        EXPECT_EQ(dot(p, 0, 0, 1, 0), c.bg);
        EXPECT_EQ(dot(p, 0, 0, 0, 1), c.bg);
    }
}

TEST(VgaPicture, BlinkingCharacterShowsOnlyBackgroundInTheOffPhase) {
    Screen s;
    s.glyph('x', 0, 0xFF);
    s.put(0, 0, 'x', 0x9E);  // blinking yellow on blue
    s.put(1, 0, 'x', 0x1E);  // steady
    const TextPicture off = s.picture({true, false});
    EXPECT_EQ(dot(off, 0, 0, 3, 0), kBlue);
    EXPECT_EQ(dot(off, 1, 0, 3, 0), kYellow);
    EXPECT_EQ(dot(s.picture(), 0, 0, 3, 0), kYellow);
}

TEST(VgaPicture, DacChangesShow) {
    struct Case {
        const char* what;
        std::uint8_t pel_mask;
        Rgb8 light_green;
    };
    // Entry 3Ah (text colour 10) set to 32, 0, 63 through the ports.
    const Case cases[] = {
        {"the new entry, 6 bits scaled to 8", 0xFF, {130, 0, 255}},
        {"PEL mask 0Fh reads entry 0Ah instead", 0x0F, {0, 170, 85}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        // The index goes to 3C8h first; the next three writes to 3C9h are then red, green and blue
        // of that entry. With mask 0Fh, 3Ah & 0Fh = 0Ah, so the entry just written is not the one
        // read.
        s.vga->out_byte(0x3C8, 0x3A);
        s.vga->out_byte(0x3C9, 32);
        s.vga->out_byte(0x3C9, 0);
        s.vga->out_byte(0x3C9, 63);
        s.vga->out_byte(0x3C6, c.pel_mask);
        s.glyph('x', 0, 0x80);
        s.put(0, 0, 'x', 0x0A);
        EXPECT_EQ(dot(s.picture(), 0, 0, 0, 0), c.light_green);
    }
}

TEST(VgaPicture, CursorCoversItsScanLinesInTheCellsForeground) {
    struct Case {
        const char* what;
        int shape;
        bool phase_on;
        // The off cases use 1 and 0, a range that no line satisfies.
        int first, last;  // lines lit; first > last for none
    };
    const Case cases[] = {
        {"underline", 2, true, 13, 14},
        {"underline in the off phase", 2, false, 1, 0},
        {"hidden", 0, true, 1, 0},
        {"solid", 1, true, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        // The glyph of the space is blank, so a foreground dot can only come from the cursor.
        // Cursor (3, 2) counted from 1 is this cell, (2, 1).
        s.put(2, 1, ' ', 0x1E);
        s.cursor = {3, 2, c.shape};
        const TextPicture p = s.picture({c.phase_on, true});
        for (int line = 0; line < 16; ++line)
            for (int d = 0; d < 9; ++d) {
                const bool lit = line >= c.first && line <= c.last;
                ASSERT_EQ(dot(p, 2, 1, d, line), lit ? kYellow : kBlue)
                    << "line " << line << " dot " << d;
            }
        EXPECT_EQ(dot(p, 3, 1, 0, 13), kBlack);
    }
}

TEST(VgaPicture, CursorOffTheScreenDrawsNothing) {
    Screen s;
    // Column 81 is one past the right edge. Taken as a cell number it would be 24 * 80 + 80 =
    // 2000, just beyond the last cell, 1999.
    s.cursor = {81, 25, 2};
    const TextPicture p = s.picture();
    for (std::uint8_t d : p.dots) ASSERT_EQ(d, 0);  // all background 0 of the blank attribute 07h
}

// The window draws a picture again only where its dots changed: after each
// change, the cells drawn are those the change shows in, and the picture is
// the one drawn whole from the adapter.
TEST(VgaPicture, DotSourceDrawsAgainOnlyTheCellsThatChanged) {
    Screen s;
    s.glyph('x', 3, 0x5A);
    s.put(0, 0, 'x', 0x9E);  // blinking
    s.put(5, 2, 'x', 0x1E);
    s.cursor = {10, 4, 2};
    picture::BlinkPhase phase;
    auto cell = [](int column, int row) { return row * 80 + column; };
    struct Step {
        const char* what;
        std::function<void()> make;
        std::vector<int> cells;  // drawn again; {-1}: every cell
    };
    // The steps build on one another, so their order matters: moving the cursor redraws the cell
    // it left as well as the one it enters. A colour change redraws nothing because dots are only
    // indices. A font or blink mode change redraws the whole screen.
    const std::vector<Step> steps = {
        {"the first picture", [] {}, {-1}},
        {"the same again", [] {}, {}},
        {"a colour alone", [&] { s.vga->dac.pel_mask = 0x0F; }, {}},
        {"one character", [&] { s.put(7, 3, 'x', 0x07); }, {cell(7, 3)}},
        {"one attribute", [&] { s.put(5, 2, 'x', 0x2E); }, {cell(5, 2)}},
        {"the cursor moved", [&] { s.cursor = {12, 20, 2}; }, {cell(9, 3), cell(11, 19)}},
        {"the cursor's shape", [&] { s.cursor.shape = 1; }, {cell(11, 19)}},
        {"the blink's off half", [&] { phase = {false, false}; }, {cell(0, 0), cell(11, 19)}},
        {"the blink's on half", [&] { phase = {true, true}; }, {cell(0, 0), cell(11, 19)}},
        {"blinking turned off", [&] { s.vga->attribute.mode_control &= ~pc::vga::Attribute::kBlink; }, {-1}},
        {"the font", [&] { s.glyph('x', 4, 0x81); }, {-1}},
    };
    // Both live across the steps, since a redraw leaves unchanged cells as the previous step drew
    // them.
    picture::DotSource source;
    TextPicture shown;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.make();
        picture::CellSet redrawn;
        source.redraw(*s.vga, s.cursor, phase, shown, redrawn);
        picture::CellSet want;
        for (int k : step.cells) k < 0 ? want.set() : want.set(k);
        EXPECT_EQ(redrawn, want);
        // A cell wrongly left out would still hold its old dots here and differ from the fresh
        // drawing.
        EXPECT_EQ(shown.dots, s.picture(phase).dots);
    }
}

TEST(VgaPicture, RgbBytesFollowTheDots) {
    Screen s;
    s.glyph('x', 0, 0x80);
    s.put(79, 24, 'x', 0x0A);
    const std::vector<std::uint8_t> rgb = picture::text_picture_rgb(*s.vga, s.cursor);
    ASSERT_EQ(rgb.size(), std::size_t{720 * 400 * 3});
    // The last cell starts at x 711, y 384, so its first byte is (384 * 720 + 711) * 3 = 831573.
    // An error in row or column stride would move it.
    const std::size_t at = ((24 * 16) * 720 + 79 * 9) * 3;
    EXPECT_EQ(rgb[at], 85);
    EXPECT_EQ(rgb[at + 1], 255);
    EXPECT_EQ(rgb[at + 2], 85);
    EXPECT_EQ(rgb[at + 3], 0);
}

// --- screenshots --------------------------------------------------------------

class Screenshot : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() /
               ("mrv_screenshot_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Screenshot, PngHoldsThePicture) {
    pc::ScriptHost host({});
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    // Fills the first 256 cells with one code each, its own glyph pattern and its own attribute,
    // so that the comparison covers all codes and attributes at once.
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < 16; ++line)
            machine->vga.memory.planes[2][code * 32 + line] =
                static_cast<std::uint8_t>(code ^ line);
        machine->vga.memory.planes[0][2 * code] = static_cast<std::uint8_t>(code);
        machine->vga.memory.planes[1][2 * code] = static_cast<std::uint8_t>(255 - code);
    }
    machine->console.gotoxy(5, 3);
    const std::string path = (dir_ / "shot.png").string();
    std::string error;
    const bool written = cli::write_screenshot(*machine, path, error);
#if MRV_HAVE_PNG
    ASSERT_TRUE(written) << error;
    png_image image{};
    // libpng wants the version set before the read begins. The format is set after it, because
    // beginning the read fills in the file's own, and PNG_IMAGE_SIZE depends on it.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, 720u);
    EXPECT_EQ(image.height, 400u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << image.message;
    EXPECT_TRUE(read == picture::text_picture_rgb(machine->vga, machine->console.cursor()));
#else
    EXPECT_FALSE(written);
    EXPECT_EQ(error, path + ": this mrvgen was built without PNG support");
#endif
}

TEST_F(Screenshot, UnwritablePathIsReportedWithTheReason) {
    pc::ScriptHost host({});
    auto machine = std::make_unique<pc::Machine>(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    // The directory "missing" is never created, so opening the file must fail.
    const std::string path = (dir_ / "missing" / "shot.png").string();
    std::string error;
    EXPECT_FALSE(cli::write_screenshot(*machine, path, error));
#if MRV_HAVE_PNG
    EXPECT_EQ(error, path + ": No such file or directory");
#endif
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
