/*
 * Loads a screenshot, finds where the terminal's cells lie in it and judges each cell against what
 * was wanted there. The readers turn a file into rows of pixels, or nullopt where its sizes do not
 * add up; find_grid measures the cells from two painted marks, and the grid it gives is what
 * judge, cell_middle and brightness use to reach a cell's pixels. judge takes two passes, since a
 * thin glyph may not show its full colour by itself: look_at checks each cell alone, then the
 * colours reached anywhere on the screen settle the cells that passed. Image::at checks no bounds,
 * so callers must stay inside the picture.
 */
#include "tests/support/screen_pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

#if MRV_HAVE_PNG
#include "picture/png_file.h"
#endif

namespace pixels {

// Each cast keeps the low byte, so bits above the 24 are dropped: 0xcd8040 gives 205,128,64.
Rgb rgb_of(std::uint32_t rgb24) {
    return {static_cast<std::uint8_t>(rgb24 >> 16), static_cast<std::uint8_t>(rgb24 >> 8),
            static_cast<std::uint8_t>(rgb24)};
}

std::string describe(Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// ---- pictures ----------------------------------------------------------------

std::optional<Image> read_xwd(const std::string& path) {
    // A file that cannot be read becomes an empty string and is turned away by the size check
    // below.
    const std::string file = testing_support::read_file(path).value_or("");
    // The header: 25 big-endian words, then the window's name, then the
    // colour map (12 bytes an entry), then the pixels.
    if (file.size() < 100) return std::nullopt;
    auto word = [&](int i) {
        std::uint32_t v = 0;
        // The cast to unsigned matters: a byte of 0x80 or more in a signed char would be
        // sign-extended and set the higher bits of the word.
        for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(file[4 * i + k]);
        return v;
    };
    const std::uint32_t header = word(0), width = word(4), height = word(5), bits = word(11), line = word(12),
                        colours = word(19);
    // A header of 160 bytes with 256 colours puts the first pixel at 160 + 12 * 256 = 3232.
    const std::size_t start = header + 12 * std::size_t{colours};
    // These checks come before any pixel is touched: they bound the allocation and keep every row
    // inside the file. A line may be longer than 4 * width, as rows can be padded.
    if (bits != 32 || width == 0 || width > 8192 || height == 0 || height > 8192 || line < 4 * width ||
        file.size() < start + std::size_t{line} * height)
        return std::nullopt;
    Image image{static_cast<int>(width), static_cast<int>(height), {}};
    image.pixels.resize(std::size_t{width} * height);
    Rgb* to = image.pixels.data();
    // Each pixel 32 bits, low byte first: blue, green, red, unused.
    for (std::uint32_t y = 0; y < height; ++y) {
        // Steps by the stored line length, not by 4 * width, so padding at a row's end is skipped.
        const auto* row = reinterpret_cast<const std::uint8_t*>(&file[start + std::size_t{y} * line]);
        for (std::uint32_t x = 0; x < width; ++x, row += 4) *to++ = {row[2], row[1], row[0]};
    }
    return image;
}

std::optional<Image> read_ppm(const std::string& path) {
    const std::string file = testing_support::read_file(path).value_or("");
    // "P6", then width, height and the largest value, each after white space.
    std::size_t at = 2;
    // Reads the next number and leaves at just past its last digit; -1 when no digit follows the
    // white space, so a header with a comment line is refused.
    auto number = [&]() -> long {
        while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t'))
            ++at;
        long v = 0;
        // At most six digits are taken, which keeps v from overflowing; a longer number is cut to
        // six, and a width or height like 123456 then fails the 8192 limit.
        int digits = 0;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9' && digits++ < 6) v = v * 10 + (file[at++] - '0');
        return digits ? v : -1;
    };
    if (file.compare(0, 2, "P6") != 0) return std::nullopt;
    // Declarators are initialised from left to right, so the three calls take the numbers in file
    // order.
    const long width = number(), height = number(), largest = number();
    if (width <= 0 || width > 8192 || height <= 0 || height > 8192 || largest != 255) return std::nullopt;
    ++at;  // the one white space character before the pixels
    if (file.size() < at + 3 * static_cast<std::size_t>(width * height)) return std::nullopt;
    Image image{static_cast<int>(width), static_cast<int>(height), {}};
    image.pixels.reserve(static_cast<std::size_t>(width * height));
    for (long i = 0; i < width * height; ++i, at += 3)
        image.pixels.push_back({static_cast<std::uint8_t>(file[at]), static_cast<std::uint8_t>(file[at + 1]),
                                static_cast<std::uint8_t>(file[at + 2])});
    return image;
}

bool write_png(const Image& image, const std::string& path) {
#if MRV_HAVE_PNG
    // The writer is handed one packed run of bytes, three a pixel, with no padding between rows.
    std::vector<std::uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (const Rgb& p : image.pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    std::string error;
    return picture::write_png_rgb(path.c_str(), image.width, image.height, rgb.data(), error) == 0;
#else
    (void)image;
    (void)path;
    return false;
#endif
}

// ---- the grid ----------------------------------------------------------------

namespace {

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

// The box of the mark's pixels reached from (x, y) along rows and columns
// of the mark's colour: the cell the mark was painted in.
Box box_from(const Image& screen, Rgb mark, int x, int y) {
    Box b{x, y, x + 1, y + 1};
    while (b.right < screen.width && screen.at(b.right, y) == mark) ++b.right;
    while (b.bottom < screen.height && screen.at(x, b.bottom) == mark) ++b.bottom;
    return b;
}

}  // namespace

std::optional<Grid> find_grid(const Image& screen, Rgb mark, int columns, int rows, std::string& why_not) {
    std::optional<Box> first, last;
    // Rows from the top, each from the left, so the first hit is the top left corner of the first
    // cell; setting first also ends the outer loop.
    for (int y = 0; y < screen.height && !first; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.at(x, y) == mark) {
                first = box_from(screen, mark, x, y);
                break;
            }
    // The last cell from its bottom right corner.
    for (int y = screen.height - 1; y >= 0 && !last; --y)
        for (int x = screen.width - 1; x >= 0; --x)
            if (screen.at(x, y) == mark) {
                Box b{x, y, x + 1, y + 1};
                while (b.left > 0 && screen.at(b.left - 1, y) == mark) --b.left;
                while (b.top > 0 && screen.at(x, b.top - 1) == mark) --b.top;
                last = b;
                break;
            }
    if (!first || !last) {
        why_not = "the marks of the first and last cells are not on the screen";
        return std::nullopt;
    }
    // With 9 x 18 cells at 10,20 the first box ends at 19,38. For 80 x 25 cells the last must end
    // at 730,470: 720 = 80 * 9 across and 450 = 25 * 18 down. The last box must also be 9 x 18,
    // which catches a mark that is partly covered or runs into something of the same colour.
    Grid g{first->left, first->top, first->right - first->left, first->bottom - first->top};
    const int width = last->right - first->left, height = last->bottom - first->top;
    const bool agree = g.cell_width > 0 && g.cell_height > 0 && width == columns * g.cell_width &&
                       height == rows * g.cell_height && last->right - last->left == g.cell_width &&
                       last->bottom - last->top == g.cell_height;
    if (!agree) {
        why_not = "the first cell is " + std::to_string(g.cell_width) + " x " + std::to_string(g.cell_height) +
                  " pixels at " + std::to_string(g.left) + "," + std::to_string(g.top) +
                  ", but the last ends at " + std::to_string(last->right) + "," + std::to_string(last->bottom) +
                  ": not " + std::to_string(columns) + " x " + std::to_string(rows) + " such cells";
        return std::nullopt;
    }
    return g;
}

// Halves round down: in 9-pixel cells starting at 10, column 2 is sampled at 10 + 18 + 4 = 32.
Rgb cell_middle(const Image& screen, const Grid& grid, int column, int row) {
    return screen.at(grid.left + column * grid.cell_width + grid.cell_width / 2,
                     grid.top + row * grid.cell_height + grid.cell_height / 2);
}

// ---- the cells -----------------------------------------------------------------

namespace {

// The channels are promoted to int before the subtraction, so a negative difference does not wrap.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// min and max make the order of the ends irrelevant, so dark text on light passes as light on dark
// does. Between 0 and 200, values up to 202 are accepted.
bool between(int v, int a, int b) { return v >= std::min(a, b) - kInkTolerance && v <= std::max(a, b) + kInkTolerance; }

bool blend_of(Rgb p, Rgb bg, Rgb fg) { return between(p.r, bg.r, fg.r) && between(p.g, bg.g, fg.g) && between(p.b, bg.b, fg.b); }

// A blend of the three, channel by channel.
bool blend_of(Rgb p, Rgb a, Rgb b, Rgb c) {
    auto in = [](int v, int x, int y, int z) {
        return v >= std::min({x, y, z}) - kInkTolerance && v <= std::max({x, y, z}) + kInkTolerance;
    };
    return in(p.r, a.r, b.r, c.r) && in(p.g, a.g, b.g, c.g) && in(p.b, a.b, b.b, c.b);
}

// How far p is from bg towards fg: 0 for the background, 1 for the glyph's
// colour, by the channel in which the two differ most.
double coverage(Rgb p, Rgb bg, Rgb fg) {
    // For a background of 0,0,0 and a glyph of 200,100,0, red is the widest channel, and a pixel
    // of 100,50,0 gives 100 / 200 = 0.5. Signs cancel for a glyph darker than its background: from
    // 255 to 55, a value of 155 gives -100 / -200 = 0.5.
    const int channels[3][3] = {{p.r, bg.r, fg.r}, {p.g, bg.g, fg.g}, {p.b, bg.b, fg.b}};
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs(channels[c][2] - channels[c][1]) > std::abs(channels[widest][2] - channels[widest][1])) widest = c;
    const int span = channels[widest][2] - channels[widest][1];
    // Equal colours would divide by zero; they count as no coverage.
    return span == 0 ? 0 : static_cast<double>(channels[widest][0] - channels[widest][1]) / span;
}

struct CellLook {
    std::string fault;      // what is wrong with the cell on its own, or ""
    bool full_ink = false;  // some pixel has the glyph's very colour
};

// The cell at (left, top), w x h pixels; beside it, on its row, the cells
// wanted to its left and right (or null at the screen's edge).
CellLook look_at(const Image& screen, int left, int top, int w, int h, const CellWant& want, const CellWant* before,
                 const CellWant* after) {
    // A glyph in its background's colour cannot be seen, so such a cell is judged as a blank.
    const bool ink = want.glyph && !near(want.fg, want.bg, kInkTolerance);
    bool some_bg = false;
    double most = 0;
    CellLook look;
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) {
            const Rgb p = screen.at(x, y);
            bool fits = ink ? blend_of(p, want.bg, want.fg) : near(p, want.bg, kInkTolerance);
            // A glyph that runs to its cell's edge, as a line does, may be
            // smoothed into the next cell's glyph there.
            const CellWant* next = x == left ? before : x == left + w - 1 ? after : nullptr;
            // Asked only when the cell's own colours do not explain the pixel. A blank passes its
            // background twice, which leaves a blend of that background with the neighbour's
            // glyph.
            if (!fits && next && next->glyph) fits = blend_of(p, want.bg, ink ? want.fg : want.bg, next->fg);
            if (!fits) {
                // The first pixel that does not fit ends the look; full_ink keeps what the pixels
                // before it showed.
                look.fault = "pixel " + describe(p) + " is neither the background " + describe(want.bg) +
                             (ink ? ", the glyph's " + describe(want.fg) + " nor a blend of them" : " (a blank)");
                return look;
            }
            some_bg = some_bg || near(p, want.bg, kInkTolerance);
            look.full_ink = look.full_ink || (ink && near(p, want.fg, kInkTolerance));
            // Keeps the strongest pixel, since one that gets at least halfway to the glyph's
            // colour is enough to show the glyph is there.
            if (ink) most = std::max(most, coverage(p, want.bg, want.fg));
        }
    if (ink && most < kInkPresent) look.fault = "no glyph: its colour " + describe(want.fg) + " is not there";
    else if (!some_bg) look.fault = "the background " + describe(want.bg) + " is nowhere";
    return look;
}

}  // namespace

Verdict judge(const Image& screen, const Grid& grid, const std::vector<CellWant>& want) {
    Verdict v;
    v.wrong.assign(want.size(), false);
    // Keeps look_at inside the picture. judged stays 0 here, so percent() gives 0 and first_wrong
    // carries the reason.
    if (grid.left + grid.width() > screen.width || grid.top + grid.height() > screen.height) {
        v.first_wrong = "the grid runs off the screen";
        return v;
    }
    // Wants beyond the 2000 cells are not judged, and a shorter list judges just the cells it
    // covers.
    const int cells = std::min<int>(static_cast<int>(want.size()), Grid::kColumns * Grid::kRows);
    std::vector<CellLook> looks(cells);
    // Neighbours stop at the row's ends: cell 79 has none after it and cell 80, the first of the
    // second row, none before it. An ignored cell keeps an empty look but still serves as a
    // neighbour, since its glyph may be smoothed across the edge.
    for (int i = 0; i < cells; ++i)
        if (!want[i].ignored)
            looks[i] = look_at(screen, grid.left + i % Grid::kColumns * grid.cell_width,
                               grid.top + i / Grid::kColumns * grid.cell_height, grid.cell_width, grid.cell_height,
                               want[i], i % Grid::kColumns > 0 ? &want[i - 1] : nullptr,
                               i % Grid::kColumns < Grid::kColumns - 1 && i + 1 < cells ? &want[i + 1] : nullptr);
    // The glyph colours that some glyph shows in full.
    std::vector<Rgb> reached;
    // A cell with a fault can add its colour too, if it showed that colour in full before the
    // fault was found.
    for (int i = 0; i < cells; ++i)
        if (looks[i].full_ink && std::find(reached.begin(), reached.end(), want[i].fg) == reached.end())
            reached.push_back(want[i].fg);
    for (int i = 0; i < cells; ++i) {
        if (want[i].ignored) continue;
        ++v.judged;
        std::string fault = looks[i].fault;
        // Catches a colour painted too weakly everywhere. If 200,0,0 on black came out as 120,0,0
        // at its strongest, each pixel would still be a blend and 0.6 of the way would pass
        // look_at, yet no cell would reach the colour itself.
        if (fault.empty() && want[i].glyph && !near(want[i].fg, want[i].bg, kInkTolerance) &&
            std::find(reached.begin(), reached.end(), want[i].fg) == reached.end())
            fault = "no glyph on the screen shows its colour " + describe(want[i].fg) + " in full";
        if (fault.empty()) {
            ++v.right;
            continue;
        }
        v.wrong[i] = true;
        // Only the first fault in row order is described; cell 83 is reported as "cell 3,1".
        if (v.first_wrong.empty())
            v.first_wrong = "cell " + std::to_string(i % Grid::kColumns) + "," + std::to_string(i / Grid::kColumns) +
                            ": " + fault;
    }
    return v;
}

double brightness(const Image& screen, const Grid& grid, const std::vector<bool>& counted) {
    double sum = 0;
    long count = 0;
    // Stops at the shorter of the list and the grid, so entries past the last cell are not read.
    for (std::size_t i = 0; i < counted.size() && i < std::size_t{Grid::kColumns} * Grid::kRows; ++i) {
        if (!counted[i]) continue;
        const int left = grid.left + static_cast<int>(i % Grid::kColumns) * grid.cell_width;
        const int top = grid.top + static_cast<int>(i / Grid::kColumns) * grid.cell_height;
        // Cells that run off the right or bottom are clipped, and count takes in only pixels read,
        // so the mean is not pulled down by the missing part.
        for (int y = top; y < top + grid.cell_height && y < screen.height; ++y)
            for (int x = left; x < left + grid.cell_width && x < screen.width; ++x, ++count) {
                const Rgb p = screen.at(x, y);
                // The channels weigh the same: pure red at 255 counts as 85.
                sum += (p.r + p.g + p.b) / 3.0;
            }
    }
    // With no cell counted the result is 0, the same as for an all-black selection.
    return count ? sum / count : 0;
}

}  // namespace pixels
