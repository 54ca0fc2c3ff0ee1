// The pixel matrix's own judge, on screens made here: what it takes for a
// cell right (a blend at a glyph's edge, a thin glyph, a line smoothed into
// the next cell) and what it must call wrong, and the grid it measures
// from the marks a terminal paints.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/screen_pixels.h"

namespace {

using pixels::CellWant;
using pixels::Grid;
using pixels::Image;
using pixels::Rgb;

constexpr Rgb kBlack{0, 0, 0}, kGreen{0, 170, 0}, kWhite{255, 255, 255}, kGrey{85, 85, 85};
constexpr int kCell = 4;  // 4 x 4 pixels a cell, at 2,1 on the screen
const Grid kGrid{2, 1, kCell, kCell};

// Cell 0 white on black with a glyph, cell 1 green with a glyph, cell 2
// black on green without, the rest blank black; each glyph a 2 x 2 block
// in its cell's middle, and another white one at cell 5 that shows the
// colour in full where cell 0 may not.
std::vector<CellWant> wants() {
    std::vector<CellWant> w(80 * 25, CellWant{kBlack, kWhite, false, false});
    w[0] = {kBlack, kWhite, true, false};
    w[1] = {kBlack, kGreen, true, false};
    w[2] = {kGreen, kBlack, false, false};
    w[5] = {kBlack, kWhite, true, false};
    return w;
}

Image screen_of(const std::vector<CellWant>& want) {
    Image img{kGrid.left + kGrid.width() + 1, kGrid.top + kGrid.height() + 1, {}};
    img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, Rgb{9, 9, 9});
    for (int i = 0; i < 80 * 25; ++i)
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const bool ink = want[i].glyph && x >= 1 && x <= 2 && y >= 1 && y <= 2;
                img.pixels[static_cast<std::size_t>(kGrid.top + i / 80 * kCell + y) * img.width + kGrid.left +
                           i % 80 * kCell + x] = ink ? want[i].fg : want[i].bg;
            }
    return img;
}

Rgb& pixel(Image& img, int cell, int x, int y) {
    return img.pixels[static_cast<std::size_t>(kGrid.top + cell / 80 * kCell + y) * img.width + kGrid.left +
                      cell % 80 * kCell + x];
}

TEST(ScreenPixels, JudgesEachCellByItsBackgroundAndItsGlyph) {
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
        int wrong_cell;  // -1: every cell right
        const char* fault;
    };
    const Case cases[] = {
        {"as wanted", [](Image&) {}, -1, ""},
        {"antialiasing at a glyph's edge", [](Image& s) { pixel(s, 0, 1, 0) = {128, 128, 128}; }, -1, ""},
        {"a thin glyph, nowhere in full", [](Image& s) {
             for (int y = 1; y <= 2; ++y) pixel(s, 0, 1, y) = pixel(s, 0, 2, y) = {140, 140, 140};
         }, -1, ""},
        {"a colour that is no blend", [](Image& s) { pixel(s, 1, 1, 1) = {40, 170, 0}; }, 1, "is neither"},
        {"a blank lit", [](Image& s) { pixel(s, 3, 0, 0) = {3, 3, 3}; }, 3, "(a blank)"},
        {"no glyph", [](Image& s) {
             for (int y = 1; y <= 2; ++y) pixel(s, 1, 1, y) = pixel(s, 1, 2, y) = kBlack;
         }, 1, "no glyph"},
        {"the background covered", [](Image& s) {
             for (int y = 0; y < kCell; ++y)
                 for (int x = 0; x < kCell; ++x) pixel(s, 1, x, y) = kGreen;
         }, 1, "the background 0,0,0 is nowhere"},
        {"the glyph's colour too dark", [](Image& s) {
             for (int y = 1; y <= 2; ++y) pixel(s, 1, 1, y) = pixel(s, 1, 2, y) = {0, 128, 0};
         }, 1, "in full"},
        {"a line smoothed into the next cell", [](Image& s) { pixel(s, 1, 0, 1) = {20, 200, 20}; }, -1, ""},
        {"the same colour amid the cell", [](Image& s) { pixel(s, 1, 1, 1) = {20, 200, 20}; }, 1, "is neither"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image s = screen_of(wants());
        c.change(s);
        const pixels::Verdict v = pixels::judge(s, kGrid, wants());
        EXPECT_EQ(v.judged, 2000);
        EXPECT_EQ(v.right, c.wrong_cell < 0 ? 2000 : 1999);
        if (c.wrong_cell >= 0) {
            EXPECT_TRUE(v.wrong[c.wrong_cell]);
            EXPECT_NE(v.first_wrong.find(c.fault), std::string::npos) << v.first_wrong;
        }
    }
}

TEST(ScreenPixels, LeavesOutTheCellsItIsToldTo) {
    std::vector<CellWant> want = wants();
    want[3].ignored = true;
    Image s = screen_of(want);
    pixel(s, 3, 0, 0) = kGrey;  // the terminal's cursor
    const pixels::Verdict v = pixels::judge(s, kGrid, want);
    EXPECT_EQ(v.judged, 1999);
    EXPECT_EQ(v.right, 1999);
}

TEST(ScreenPixels, MeasuresTheGridFromTheMarksInTheFirstAndLastCells) {
    const Rgb mark{255, 0, 255};
    Image s{700, 300, {}};
    s.pixels.assign(700 * 300, kWhite);
    auto paint = [&](int left, int top, int w, int h) {
        for (int y = top; y < top + h; ++y)
            for (int x = left; x < left + w; ++x) s.pixels[y * 700 + x] = mark;
    };
    // Cells of 8 x 11 at 5,7: the last cell at 5 + 79 * 8, 7 + 24 * 11.
    paint(5, 7, 8, 11);
    paint(5 + 79 * 8, 7 + 24 * 11, 8, 11);
    std::string why;
    const std::optional<Grid> g = pixels::find_grid(s, mark, 80, 25, why);
    ASSERT_TRUE(g) << why;
    EXPECT_EQ(g->left, 5);
    EXPECT_EQ(g->top, 7);
    EXPECT_EQ(g->cell_width, 8);
    EXPECT_EQ(g->cell_height, 11);
    // A terminal of 81 columns: the same marks are not 80 such cells.
    EXPECT_FALSE(pixels::find_grid(s, mark, 81, 25, why));
    EXPECT_NE(why.find("not 81 x 25"), std::string::npos) << why;
}

}  // namespace
