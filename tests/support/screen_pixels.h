// Screenshots of real terminal emulators read as a person sees them: the
// pictures (Xvfb's screen file, grim's PPM), the terminal's grid of cells
// found from marks it was made to paint, and each cell judged by its
// background and by the presence and colour of its glyph's pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixels {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

Rgb rgb_of(std::uint32_t rgb24);
std::string describe(Rgb c);

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row by row
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

// Xvfb's screen as it keeps it with -fbdir: an XWD file of 32-bit pixels.
std::optional<Image> read_xwd(const std::string& path);
// A binary PPM (P6, 8 bits a channel), as grim -t ppm writes.
std::optional<Image> read_ppm(const std::string& path);
// For a person to look at; false when it could not be written.
bool write_png(const Image& image, const std::string& path);

// Where the terminal's 80 x 25 cells lie on the screen.
struct Grid {
    int left = 0, top = 0;  // the first cell's top left pixel
    int cell_width = 0, cell_height = 0;
    static constexpr int kColumns = 80, kRows = 25;
    int width() const { return kColumns * cell_width; }
    int height() const { return kRows * cell_height; }
};

// The grid from a screen on which the terminal, of columns x rows cells,
// painted its first and last cells in the colour mark, and nothing before
// the one or after the other: the first cell's box gives the cell's size,
// the last one's where the last column and row end; both must agree.
// nullopt, with the reason, when they do not. The grid's origin and cell
// size hold for any size; its columns and rows are 80 x 25.
std::optional<Grid> find_grid(const Image& screen, Rgb mark, int columns, int rows, std::string& why_not);

// The colour at the middle of a cell: what the terminal paints there as
// the background of a blank.
Rgb cell_middle(const Image& screen, const Grid& grid, int column, int row);

// What one cell must show.
struct CellWant {
    Rgb bg, fg;
    bool glyph = false;  // the character has pixels of its own (not a blank)
    bool ignored = false;  // not judged (the cursor's cell)
};

// How a screenshot measures up to the cells wanted, 80 x 25 of them.
struct Verdict {
    int right = 0, judged = 0;
    std::vector<bool> wrong;  // a cell a row
    std::string first_wrong;  // "cell C,R: what", or empty
    double percent() const { return judged ? 100.0 * right / judged : 0; }
};

// Each cell is right when
// - every pixel lies between its background and its glyph's colour, channel
//   by channel: antialiasing at a glyph's edges blends the two, and nothing
//   else may show (kInkTolerance allows the rounding of a blend done on
//   linear light, no more); in a cell's first and last column of pixels the
//   blend may take in the glyph of the cell beside it too, where a glyph
//   that runs to the edge (a line) is smoothed across;
// - some pixel has the background's colour;
// - with a glyph whose colour differs from the background, some pixel is at
//   least kInkPresent of the way from the one to the other: the glyph is
//   there. Thin glyphs (' ! .) cover no pixel whole, so the glyph's very
//   colour is looked for on the whole screen: some glyph of each colour
//   must show it in full, or every cell of that colour is wrong.
// Without a glyph, every pixel is the background's.
constexpr int kInkTolerance = 2;
constexpr double kInkPresent = 0.5;
Verdict judge(const Image& screen, const Grid& grid, const std::vector<CellWant>& want);

// The mean brightness (0-255, of red, green and blue) of the cells counted
// (row by row, 80 a row).
double brightness(const Image& screen, const Grid& grid, const std::vector<bool>& counted);

}  // namespace pixels
