/*
 * Scales a picture of colour-numbered dots onto an SDL window's surface and tells the display
 * which rectangles changed. paint writes everything and leaves a record: the surface and its size,
 * the pixel of each colour, and a mask of the colours each cell shows. update checks the window
 * against that record, falls back on paint when the surface differs, and otherwise rewrites only
 * runs of damaged cells. Both call map_colours before write_dots, which reads its pixels from the
 * record. SDL is reached through sdl(), so sdl_api must have succeeded first.
 */
#include "window/surface.h"

#if MRV_HAVE_SDL2

#include <algorithm>
#include <cstring>

namespace window {
namespace {

constexpr int kPictureWidth = picture::TextPicture::kWidth;
constexpr int kPictureHeight = picture::TextPicture::kHeight;
constexpr int kColumns = pc::vga::Adapter::kColumns;
constexpr int kRows = pc::vga::Adapter::kRows;
constexpr int kCellWidth = picture::TextPicture::kCellWidth;
constexpr int kCellHeight = picture::TextPicture::kCellHeight;
// Unchanged cells between two changed ones in a row that are written with
// them, for fewer and larger pieces handed to the display.
constexpr int kJoinedGap = 8;

// Division rounds down and the smaller ratio wins: 1600 x 900 gives min(2, 2) = 2. The floor of 1
// keeps a window smaller than the picture from giving 0, by which write_dots would divide.
int picture_scale(int width, int height) {
    return std::max(1, std::min(width / kPictureWidth, height / kPictureHeight));
}

// Stores the low bytes of pixel in the machine's own order: 0x112233 in three bytes becomes 33 22
// 11 on a little-endian machine, 11 22 33 on a big-endian one.
void put_pixel(std::uint8_t* p, std::uint32_t pixel, int bytes) {
    if (bytes == 4) {
        std::memcpy(p, &pixel, 4);
        return;
    }
    for (int i = 0; i < bytes; ++i) {
        const int shift = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (bytes - 1 - i);
        p[i] = static_cast<std::uint8_t>(pixel >> shift);
    }
}

// Bit n set where the pixel of text colour n is not the one painted.
std::uint16_t changed_pixels(const std::array<std::uint32_t, 16>& was, const std::array<std::uint32_t, 16>& now) {
    std::uint16_t changed = 0;
    for (int i = 0; i < 16; ++i)
        if (was[i] != now[i]) changed |= static_cast<std::uint16_t>(1u << i);
    return changed;
}

}  // namespace

// The corner is negative when the window is smaller than the picture: 600 x 300 gives (-60, -50)
// at scale 1. Callers clip to the surface before writing.
Area picture_area(int width, int height) {
    const int n = picture_scale(width, height);
    const int w = n * kPictureWidth, h = n * kPictureHeight;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

void initial_size(int& width, int& height) {
    width = 2 * kPictureWidth;
    height = 2 * kPictureHeight;
    SDL_Rect usable;
    // When the bounds can't be had, the double size stands.
    if (sdl().SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    // Room for the window manager's frame and title bar.
    if (width <= usable.w - 16 && height <= usable.h - 48) return;
    width = kPictureWidth;
    height = kPictureHeight;
}

// Overwrites pixels_, so update copies the old values first to learn which colours changed. Mapped
// pixels are compared, not RGB: two shades that map to the same pixel count as no change.
bool SurfacePainter::map_colours(SDL_Surface* surface, const picture::TextPicture& picture) {
    std::array<std::uint32_t, 16> pixels;
    for (int i = 0; i < 16; ++i) {
        const picture::Rgb8& c = picture.colours[i];
        pixels[i] = sdl().SDL_MapRGB(surface->format, c.r, c.g, c.b);
    }
    const bool changed = pixels != pixels_;
    pixels_ = pixels;
    return changed;
}

void SurfacePainter::paint(SDL_Window* window, const picture::TextPicture& picture) {
    SDL_Surface* surface = sdl().SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    surface_ = surface;
    width_ = surface->w;
    height_ = surface->h;
    const Area area = picture_area(surface->w, surface->h);
    const int left = std::max(area.x, 0), right = std::min(area.x + area.w, surface->w);
    const int top = std::max(area.y, 0), bottom = std::min(area.y + area.h, surface->h);
    // The side bars span only the height between the top and bottom ones, so none overlap. Where
    // the picture reaches the window's edge, the clamping leaves that bar empty.
    const SDL_Rect bars[4] = {
        {0, 0, surface->w, top},
        {0, bottom, surface->w, surface->h - bottom},
        {0, top, left, bottom - top},
        {right, top, surface->w - right, bottom - top},
    };
    sdl().SDL_FillRects(surface, bars, 4, sdl().SDL_MapRGB(surface->format, 0, 0, 0));
    map_colours(surface, picture);
    // update relies on these masks for cells that are not redrawn, so a full paint refreshes them
    // all.
    for (int k = 0; k < picture::TextPicture::kCells; ++k) note_colours(picture, k);
    write_dots(surface, picture, 0, kPictureWidth, 0, kPictureHeight);
    sdl().SDL_UpdateWindowSurface(window);
}

void SurfacePainter::update(SDL_Window* window, const picture::TextPicture& picture,
                            const picture::CellSet& redrawn) {
    SDL_Surface* surface = sdl().SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    // The size is compared too, since a new surface may have the old one's address.
    if (surface != surface_ || surface->w != width_ || surface->h != height_) {
        paint(window, picture);
        return;
    }
    const std::array<std::uint32_t, 16> was = pixels_;
    const std::uint16_t changed = map_colours(surface, picture) ? changed_pixels(was, pixels_) : 0;
    if (changed == 0 && redrawn.none()) return;
    picture::CellSet damaged = redrawn;
    std::array<bool, kRows> rows{};  // the rows of cells with any damaged
    for (int k = 0; k < picture::TextPicture::kCells; ++k) {
        // A redrawn cell is damaged already and needs a new mask. Another cell is damaged only if
        // it shows a changed colour: with colour 7 changed, changed is 0x80, and a cell of colours
        // 0 and 7 (0x81) matches.
        if (redrawn[k])
            note_colours(picture, k);
        else if (cell_colours_[k] & changed)
            damaged[k] = true;
        else
            continue;
        rows[k / kColumns] = true;
    }
    rects_.clear();
    for (int row = 0; row < kRows; ++row) {
        for (int first = 0; rows[row] && first < kColumns;) {
            if (!damaged[row * kColumns + first]) {
                ++first;
                continue;
            }
            // The run from first to last, taking in short gaps.
            int last = first;
            // The limit moves along with last, so a run can chain over several gaps. Damaged cells
            // 3 and 12 have eight unchanged between them and join; 3 and 13 do not.
            for (int c = first + 1; c < kColumns && c <= last + kJoinedGap + 1; ++c)
                if (damaged[row * kColumns + c]) last = c;
            const SDL_Rect r = write_dots(surface, picture, first * kCellWidth, (last + 1) * kCellWidth,
                                          row * kCellHeight, (row + 1) * kCellHeight);
            first = last + 1;
            if (r.w <= 0 || r.h <= 0) continue;
            // A run right below one just as wide is one piece with it.
            SDL_Rect* above = rects_.empty() ? nullptr : &rects_.back();
            // Only the latest rectangle is tried, so of several runs in one row just the last can
            // grow downwards.
            if (above && above->x == r.x && above->w == r.w && above->y + above->h == r.y)
                above->h += r.h;
            else
                rects_.push_back(r);
        }
    }
    if (!rects_.empty())
        sdl().SDL_UpdateWindowSurfaceRects(window, rects_.data(), static_cast<int>(rects_.size()));
}

void SurfacePainter::note_colours(const picture::TextPicture& picture, int cell) {
    const int column = cell % kColumns, row = cell / kColumns;
    const std::uint8_t* dots =
        &picture.dots[static_cast<std::size_t>(row * kCellHeight) * kPictureWidth + column * kCellWidth];
    std::uint16_t colours = 0;
    for (int line = 0; line < kCellHeight; ++line, dots += kPictureWidth)
        for (int d = 0; d < kCellWidth; ++d) colours |= static_cast<std::uint16_t>(1u << (dots[d] & 15));
    cell_colours_[cell] = colours;
}

SDL_Rect SurfacePainter::write_dots(SDL_Surface* surface, const picture::TextPicture& picture, int left_dot,
                                    int right_dot, int top_dot, int bottom_dot) {
    const Area area = picture_area(surface->w, surface->h);
    const int n = area.w / kPictureWidth;
    // The part of those dots inside the window.
    const int left = std::max(area.x + left_dot * n, 0), right = std::min(area.x + right_dot * n, surface->w);
    const int top = std::max(area.y + top_dot * n, 0), bottom = std::min(area.y + bottom_dot * n, surface->h);
    // Returns before locking, so the early exit leaves no lock held.
    if (right <= left || bottom <= top) return {0, 0, 0, 0};
    if (SDL_MUSTLOCK(surface) && sdl().SDL_LockSurface(surface) != 0) return {0, 0, 0, 0};
    const int bytes = surface->format->BytesPerPixel;
    const std::size_t row_bytes = static_cast<std::size_t>(right - left) * bytes;
    row_.resize(row_bytes);
    int built = -1;
    for (int y = top; y < bottom; ++y) {
        // The n surface rows of one dot row are alike, so row_ is built once and copied n times.
        const int source = (y - area.y) / n;
        if (source != built) {
            const std::uint8_t* dots = &picture.dots[static_cast<std::size_t>(source) * kPictureWidth];
            if (bytes == 4 && n == 2) {
                // The usual window: two pixels a dot, in one store.
                std::uint8_t* out = row_.data();
                // These divisions are exact: a scale of 2 or more means the picture fits the
                // window, so clipping never cuts a dot.
                for (int d = (left - area.x) / 2, end = (right - area.x) / 2; d < end; ++d, out += 8) {
                    const std::uint64_t pixel = pixels_[dots[d] & 15];
                    // Both halves are equal, so the store is right in either byte order.
                    const std::uint64_t two = pixel | pixel << 32;
                    std::memcpy(out, &two, 8);
                }
            } else if (bytes == 4) {
                // Whole dots of n pixels: a picture wider than the window is
                // shown at one pixel a dot.
                std::uint8_t* out = row_.data();
                for (int d = (left - area.x) / n, end = (right - area.x) / n; d < end; ++d) {
                    const std::uint32_t pixel = pixels_[dots[d] & 15];
                    for (int k = 0; k < n; ++k, out += 4) std::memcpy(out, &pixel, 4);
                }
            } else {
                for (int x = left; x < right; ++x)
                    put_pixel(&row_[static_cast<std::size_t>(x - left) * bytes], pixels_[dots[(x - area.x) / n] & 15],
                              bytes);
            }
            built = source;
        }
        // Rows are pitch bytes apart, which may exceed the width in pixels times bytes.
        auto* out = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch +
                    static_cast<std::ptrdiff_t>(left) * bytes;
        std::memcpy(out, row_.data(), row_bytes);
    }
    if (SDL_MUSTLOCK(surface)) sdl().SDL_UnlockSurface(surface);
    return {left, top, right - left, bottom - top};
}

}  // namespace window

#endif
