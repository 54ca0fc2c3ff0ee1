// The picture on the window: shown at a whole multiple of its 720 x 400
// dots, the largest the window holds, so every dot is n x n pixels and every
// stroke of a glyph as wide as the next; the rest of the window is black. A
// window smaller than the picture shows its middle at one pixel a dot. (A
// VGA monitor stretched the picture to 4:3; whole multiples keep its dots
// square instead.)
//
// A fade step changes the picture's colours and not its dots: only the rows
// of dots that hold a colour whose pixel changed are written again, and only
// they are handed to the display.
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
    // The picture's colours changed and its dots are those painted last:
    // the rows that show a changed colour. The whole picture when the
    // window's surface is not the one painted last.
    void recolour(SDL_Window* window, const picture::TextPicture& picture);

private:
    // Writes the picture's rows first..last (dots) to the surface and
    // notes the colours each holds.
    void write_rows(SDL_Surface* surface, const picture::TextPicture& picture, int first, int last);
    bool map_colours(SDL_Surface* surface, const picture::TextPicture& picture);

    SDL_Surface* surface_ = nullptr;  // the surface painted last, and its size
    int width_ = 0, height_ = 0;
    std::array<std::uint32_t, 16> pixels_{};  // the pixel of each text colour, as painted
    std::array<std::uint16_t, picture::TextPicture::kHeight> row_colours_{};  // bit n: row holds colour n
    std::vector<std::uint8_t> row_;  // one scaled row in the surface's pixel format
};

}  // namespace window

#endif
