// Properties of the fresno font checked over the whole font: the layout the
// adapter loads, the letter metrics that keep lines of text apart, the stroke
// rule, and the line and block glyphs that must join across cells.
#include "tpal/fresno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 16;

unsigned char bits(int code, int row) { return fresno[code * 32 + row]; }

bool pixel(int code, int row, int col) {
    if (row < 0 || row >= kRows || col < 0 || col > 7) return false;
    return (bits(code, row) & (0x80 >> col)) != 0;
}

using Glyph = std::array<unsigned char, kRows>;

Glyph glyph(int code) {
    Glyph g{};
    for (int r = 0; r < kRows; ++r) g[r] = bits(code, r);
    return g;
}

// "...##..." -> 0x18
unsigned char art(const char* row) {
    unsigned char b = 0;
    for (int c = 0; c < 8; ++c)
        if (row[c] == '#') b |= static_cast<unsigned char>(0x80 >> c);
    return b;
}

int top_row(int code) {
    for (int r = 0; r < kRows; ++r)
        if (bits(code, r)) return r;
    return -1;
}

int bottom_row(int code) {
    for (int r = kRows - 1; r >= 0; --r)
        if (bits(code, r)) return r;
    return -1;
}

// Column c of a glyph as a 16-bit mask, bit r for row r.
unsigned column(int code, int c) {
    unsigned m = 0;
    for (int r = 0; r < kRows; ++r)
        if (pixel(code, r, c)) m |= 1u << r;
    return m;
}

std::string name(int code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", code);
    return buf;
}

// The glyph drawn as art, so a failure shows what is wrong.
std::string picture(int code) {
    std::string s = name(code) + "\n";
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 8; ++c) s += pixel(code, r, c) ? '#' : '.';
        s += '\n';
    }
    return s;
}

bool is_upper(int code) { return code >= 'A' && code <= 'Z'; }
bool is_lower(int code) { return code >= 'a' && code <= 'z'; }
bool is_digit(int code) { return code >= '0' && code <= '9'; }

const std::string kDescenders = "gjpqy";
const std::string kAscenders = "bdfhkl";
// Letters with something above the body that need not reach row 1: the dots
// of i and j, the short or full stem of t.
const std::string kPartAscenders = "ijt";

struct Accented {
    int code;
    char base;
    bool cedilla;  // the mark hangs below the baseline instead of above
};

constexpr Accented kAccented[] = {
    {0x80, 'C', true},  {0x81, 'u', false}, {0x82, 'e', false}, {0x83, 'a', false},
    {0x84, 'a', false}, {0x85, 'a', false}, {0x86, 'a', false}, {0x87, 'c', true},
    {0x88, 'e', false}, {0x89, 'e', false}, {0x8A, 'e', false}, {0x8B, 'i', false},
    {0x8C, 'i', false}, {0x8D, 'i', false}, {0x8E, 'A', false}, {0x8F, 'A', false},
    {0x90, 'E', false}, {0x93, 'o', false}, {0x94, 'o', false}, {0x95, 'o', false},
    {0x96, 'u', false}, {0x97, 'u', false}, {0x98, 'y', false}, {0x99, 'O', false},
    {0x9A, 'U', false}, {0xA0, 'a', false}, {0xA1, 'i', false}, {0xA2, 'o', false},
    {0xA3, 'u', false}, {0xA4, 'n', false}, {0xA5, 'N', false},
};

// Every glyph that is a letter or a digit: ASCII, accented, and the other
// letters of the upper half (ae, f hook, sharp s, Greek).
std::vector<int> letters_and_digits() {
    std::vector<int> codes;
    for (int c = 0; c < 0x80; ++c)
        if (is_upper(c) || is_lower(c) || is_digit(c)) codes.push_back(c);
    for (const Accented& a : kAccented) codes.push_back(a.code);
    for (int c : {0x91, 0x92, 0x9F}) codes.push_back(c);
    for (int c = 0xE0; c <= 0xEE; ++c)
        if (c != 0xEC) codes.push_back(c);  // EC is infinity
    return codes;
}

// Lengths of the runs of set pixels in a row, left to right.
std::vector<int> runs(unsigned char row) {
    std::vector<int> out;
    int run = 0;
    for (int c = 0; c <= 8; ++c) {
        if (c < 8 && (row & (0x80 >> c))) {
            ++run;
        } else if (run) {
            out.push_back(run);
            run = 0;
        }
    }
    return out;
}

// A run of 3+ rows in one column where the pixel has no neighbour to the left
// or right: a stroke drawn one pixel wide. Seven columns leave no room for a
// third full stroke between two others (m, w, the dot in 0), so a pixel with
// a stroke one gap away on both sides may stand alone.
bool has_thin_vertical(int code) {
    for (int c = 0; c < 8; ++c) {
        int run = 0;
        for (int r = 0; r < kRows; ++r) {
            bool alone = pixel(code, r, c) && !pixel(code, r, c - 1) && !pixel(code, r, c + 1);
            bool squeezed = pixel(code, r, c - 2) && pixel(code, r, c + 2);
            bool thin = alone && !squeezed;
            run = thin ? run + 1 : 0;
            if (run >= 3) return true;
        }
    }
    return false;
}

TEST(Fresno, LayoutLeavesUnshownRowsAndTrailingByteZero) {
    for (int code = 0; code < 256; ++code)
        for (int r = kRows; r < 32; ++r) ASSERT_EQ(fresno[code * 32 + r], 0) << name(code) << " row " << r;
    EXPECT_EQ(fresno[8192], 0);
}

TEST(Fresno, OnlyNulSpaceAndNoBreakSpaceAreBlank) {
    for (int code = 0; code < 256; ++code) {
        bool blank = top_row(code) < 0;
        bool should_be_blank = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(blank, should_be_blank) << picture(code);
    }
}

TEST(Fresno, GlyphsTheScreensRelyOn) {
    struct Exact {
        int code;
        std::vector<int> rows;
        const char* row_art;  // on each of those rows; every other row clear
    };
    const Exact cases[] = {
        {0xC4, {7}, "########"},
        {0xF9, {6, 7}, "...##..."},
        {0x2D, {6}, "########"},
    };
    for (const Exact& e : cases) {
        SCOPED_TRACE(picture(e.code));
        for (int r = 0; r < kRows; ++r) {
            bool on = std::find(e.rows.begin(), e.rows.end(), r) != e.rows.end();
            EXPECT_EQ(bits(e.code, r), on ? art(e.row_art) : 0) << "row " << r;
        }
    }
}

TEST(Fresno, LettersAndDigitsLeaveTopAndBottomRowsClear) {
    for (int code : letters_and_digits()) {
        SCOPED_TRACE(picture(code));
        for (int r : {0, 14, 15}) EXPECT_EQ(bits(code, r), 0) << "row " << r;
    }
}

TEST(Fresno, AsciiLettersAndDigitsStandOnRowEleven) {
    for (int code = 0; code < 0x80; ++code) {
        if (!is_upper(code) && !is_lower(code) && !is_digit(code)) continue;
        SCOPED_TRACE(picture(code));
        bool descends = kDescenders.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ(bottom_row(code), descends ? 13 : 11);
        // The row under the baseline stays clear unless the glyph descends.
        if (!descends) {
            EXPECT_EQ(bits(code, 12), 0);
        }

        int top = top_row(code);
        if (is_upper(code) || is_digit(code) || kAscenders.find(static_cast<char>(code)) != std::string::npos)
            EXPECT_EQ(top, 1);
        else if (kPartAscenders.find(static_cast<char>(code)) != std::string::npos)
            EXPECT_TRUE(top >= 1 && top < 6) << "top row " << top;
        else
            EXPECT_EQ(top, 6);
    }
}

TEST(Fresno, AccentedLettersKeepTheMetricsOfTheirBase) {
    for (const Accented& a : kAccented) {
        SCOPED_TRACE(picture(a.code));
        const bool capital = is_upper(a.base);
        const bool descends = a.cedilla || kDescenders.find(a.base) != std::string::npos;
        EXPECT_EQ(bottom_row(a.code), descends ? 13 : 11);
        if (capital) {
            // The capital is shortened, not the accent pushed into row 0.
            EXPECT_EQ(top_row(a.code), 1);
        } else if (a.cedilla) {
            EXPECT_EQ(top_row(a.code), 6);
        } else {
            EXPECT_LT(top_row(a.code), 6) << "accent above the body";
            // The body is the base letter's own, from the body line down.
            for (int r = 6; r < kRows; ++r) EXPECT_EQ(bits(a.code, r), bits(a.base, r)) << "row " << r;
        }
        if (a.cedilla && !capital) {
            for (int r = 0; r <= 11; ++r) EXPECT_EQ(bits(a.code, r), bits(a.base, r)) << "row " << r;
        }
    }
}

TEST(Fresno, LetterAndDigitStrokesAreTwoPixelsWide) {
    for (int code : letters_and_digits()) EXPECT_FALSE(has_thin_vertical(code)) << picture(code);
}

TEST(Fresno, NoTwoLettersLookAlike) {
    std::map<Glyph, int> seen;
    auto check = [&seen](int code) {
        auto [it, fresh] = seen.emplace(glyph(code), code);
        EXPECT_TRUE(fresh) << name(code) << " is drawn the same as " << name(it->second) << "\n"
                           << picture(code);
    };
    for (int code = 'A'; code <= 'Z'; ++code) check(code);
    for (int code = 'a'; code <= 'z'; ++code) check(code);
    // Accented letters against each other and every ASCII letter, their base
    // among them.
    for (const Accented& a : kAccented) check(a.code);
}

// Arms of a line glyph: 0 none, 1 single, 2 double.
struct Box {
    int code;
    int up, down, left, right;
};

constexpr Box kBoxes[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
    {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
    {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
    {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
    {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
    {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
    {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
    {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
    {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

TEST(Fresno, LinesRunWhereTheDesignPutsThem) {
    // Single vertical on columns 3-4, the whole height.
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(bits(0xB3, r), art("...##...")) << "B3h row " << r;
    // Double vertical: the same row the whole height, two separate strokes
    // of two pixels.
    const unsigned char dv = bits(0xBA, 0);
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(bits(0xBA, r), dv) << "BAh row " << r;
    EXPECT_EQ(runs(dv), (std::vector<int>{2, 2})) << "BAh row " << std::bitset<8>(dv).to_string('.', '#');
    // Double horizontal: two full-width rows with a gap between them.
    std::vector<int> full;
    for (int r = 0; r < kRows; ++r) {
        if (bits(0xCD, r) == 0xFF) full.push_back(r);
        else EXPECT_EQ(bits(0xCD, r), 0) << "CDh row " << r;
    }
    ASSERT_EQ(full.size(), 2u) << picture(0xCD);
    EXPECT_GT(full[1] - full[0], 1) << picture(0xCD);
}

TEST(Fresno, LineGlyphsJoinAtTheCellEdges) {
    // What a neighbour expects at a shared edge, taken from the plain lines.
    const unsigned char vertical_edge[3] = {0, bits(0xB3, 0), bits(0xBA, 0)};
    const unsigned horizontal_edge[3] = {0, column(0xC4, 0), column(0xCD, 0)};
    for (const Box& b : kBoxes) {
        SCOPED_TRACE(picture(b.code));
        EXPECT_EQ(bits(b.code, 0), vertical_edge[b.up]) << "top edge";
        EXPECT_EQ(bits(b.code, kRows - 1), vertical_edge[b.down]) << "bottom edge";
        EXPECT_EQ(column(b.code, 0), horizontal_edge[b.left]) << "left edge";
        // Column 7 also makes the ninth dot of C0h-DFh.
        EXPECT_EQ(column(b.code, 7), horizontal_edge[b.right]) << "right edge";
    }
}

TEST(Fresno, LineGlyphsHaveNoLoosePieces) {
    // Every connected piece of a line glyph leaves the cell on at least two
    // sides; a gap at a junction leaves a stub that touches only one.
    for (const Box& b : kBoxes) {
        SCOPED_TRACE(picture(b.code));
        bool done[kRows][8] = {};
        for (int r0 = 0; r0 < kRows; ++r0)
            for (int c0 = 0; c0 < 8; ++c0) {
                if (!pixel(b.code, r0, c0) || done[r0][c0]) continue;
                unsigned sides = 0;
                std::vector<std::pair<int, int>> todo{{r0, c0}};
                done[r0][c0] = true;
                while (!todo.empty()) {
                    auto [r, c] = todo.back();
                    todo.pop_back();
                    if (r == 0) sides |= 1;
                    if (r == kRows - 1) sides |= 2;
                    if (c == 0) sides |= 4;
                    if (c == 7) sides |= 8;
                    const int step[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (const auto& s : step) {
                        int nr = r + s[0], nc = c + s[1];
                        if (pixel(b.code, nr, nc) && !done[nr][nc]) {
                            done[nr][nc] = true;
                            todo.push_back({nr, nc});
                        }
                    }
                }
                EXPECT_GE(std::bitset<4>(sides).count(), 2u) << "piece at row " << r0 << " column " << c0;
            }
    }
}

TEST(Fresno, BlocksFillTheirPartOfTheCell) {
    struct Block {
        int code;
        const char* upper;  // rows 0-7
        const char* lower;  // rows 8-15
    };
    const Block cases[] = {
        {0xDB, "########", "########"}, {0xDC, "........", "########"},
        {0xDD, "####....", "####...."}, {0xDE, "....####", "....####"},
        {0xDF, "########", "........"},
    };
    for (const Block& b : cases) {
        SCOPED_TRACE(picture(b.code));
        for (int r = 0; r < kRows; ++r) EXPECT_EQ(bits(b.code, r), art(r < 8 ? b.upper : b.lower)) << "row " << r;
    }
}

TEST(Fresno, ShadesTileAndDarkenInOrder) {
    std::size_t previous = 0;
    for (int code : {0xB0, 0xB1, 0xB2}) {
        SCOPED_TRACE(picture(code));
        std::size_t set = 0;
        for (int r = 0; r < kRows; ++r) {
            EXPECT_NE(bits(code, r), 0) << "row " << r;
            EXPECT_NE(bits(code, r), 0xFF) << "row " << r;
            set += std::bitset<8>(bits(code, r)).count();
        }
        // Stacked cells continue the pattern: it repeats within the cell.
        bool tiles = false;
        for (int period : {1, 2, 4, 8}) {
            bool ok = true;
            for (int r = 0; r < kRows; ++r) ok = ok && bits(code, r) == bits(code, (r + period) % kRows);
            tiles = tiles || ok;
        }
        EXPECT_TRUE(tiles);
        EXPECT_GT(set, previous);
        previous = set;
    }
}

}  // namespace
