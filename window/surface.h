// The picture on the window: shown at a whole multiple of its 720 x 400
// dots, the largest the window holds, so every dot is n x n pixels and every
// stroke of a glyph as wide as the next; the rest of the window is black. A
// window smaller than the picture shows its middle at one pixel a dot. (A
// VGA monitor stretched the picture to 4:3; whole multiples keep its dots
// square instead.)
//
// Only what changed is written again and handed to the display: the cells
// whose dots were drawn anew (new text, the cursor, a blink) and the cells
// that show a colour whose pixel changed (a fade step), in runs along each
// row of cells.
#pragma once

#if MRV_HAVE_SDL2

#include <array>
#include <cstdint>
#include <vector>

#include "picture/text_picture.h"
#include "window/sdl_api.h"

namespace window {

struct Area {
    int x, y, w, h;
};

// Where the picture goes in a window of width x height pixels.
Area picture_area(int width, int height);

// The window's first size: twice the picture, or once where the display
// has no room for twice.
void initial_size(int& width, int& height);

class SurfacePainter {
public:
    // The whole picture and the black around it.
    void paint(SDL_Window* window, const picture::TextPicture& picture);
    // The picture's cells in redrawn have new dots and the rest the dots
    // painted last; its colours may have changed. The cells that show new
    // dots or a changed colour; the whole picture when the window's surface
    // is not the one painted last.
    void update(SDL_Window* window, const picture::TextPicture& picture, const picture::CellSet& redrawn);

private:
    // Writes the picture's dots [left, right) x [top, bottom) to the
    // surface; the pixels written, clipped to the surface.
    SDL_Rect write_dots(SDL_Surface* surface, const picture::TextPicture& picture, int left, int right, int top,
                        int bottom);
    void note_colours(const picture::TextPicture& picture, int cell);
    bool map_colours(SDL_Surface* surface, const picture::TextPicture& picture);

    SDL_Surface* surface_ = nullptr;  // the surface painted last, and its size
    int width_ = 0, height_ = 0;
    std::array<std::uint32_t, 16> pixels_{};  // the pixel of each text colour, as painted
    std::array<std::uint16_t, picture::TextPicture::kCells> cell_colours_{};  // bit n: the cell shows colour n
    std::vector<std::uint8_t> row_;  // one scaled row in the surface's pixel format
    std::vector<SDL_Rect> rects_;    // handed to the display
};

}  // namespace window

#endif
