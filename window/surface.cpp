#include "window/surface.h"

#if MRV_HAVE_SDL2

#include <algorithm>
#include <cstring>

namespace window {
namespace {

constexpr int kPictureWidth = picture::TextPicture::kWidth;
constexpr int kPictureHeight = picture::TextPicture::kHeight;

int picture_scale(int width, int height) {
    return std::max(1, std::min(width / kPictureWidth, height / kPictureHeight));
}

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

Area picture_area(int width, int height) {
    const int n = picture_scale(width, height);
    const int w = n * kPictureWidth, h = n * kPictureHeight;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

void initial_size(int& width, int& height) {
    width = 2 * kPictureWidth;
    height = 2 * kPictureHeight;
    SDL_Rect usable;
    if (sdl().SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    // Room for the window manager's frame and title bar.
    if (width <= usable.w - 16 && height <= usable.h - 48) return;
    width = kPictureWidth;
    height = kPictureHeight;
}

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
    const SDL_Rect bars[4] = {
        {0, 0, surface->w, top},
        {0, bottom, surface->w, surface->h - bottom},
        {0, top, left, bottom - top},
        {right, top, surface->w - right, bottom - top},
    };
    sdl().SDL_FillRects(surface, bars, 4, sdl().SDL_MapRGB(surface->format, 0, 0, 0));
    map_colours(surface, picture);
    write_rows(surface, picture, 0, kPictureHeight - 1);
    sdl().SDL_UpdateWindowSurface(window);
}

void SurfacePainter::recolour(SDL_Window* window, const picture::TextPicture& picture) {
    SDL_Surface* surface = sdl().SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    if (surface != surface_ || surface->w != width_ || surface->h != height_) {
        paint(window, picture);
        return;
    }
    const std::array<std::uint32_t, 16> was = pixels_;
    if (!map_colours(surface, picture)) return;
    const std::uint16_t changed = changed_pixels(was, pixels_);
    const Area area = picture_area(surface->w, surface->h);
    const int n = area.w / kPictureWidth;
    const int left = std::max(area.x, 0), right = std::min(area.x + area.w, surface->w);
    std::vector<SDL_Rect> rects;
    for (int first = 0; first < kPictureHeight;) {
        if (!(row_colours_[first] & changed)) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < kPictureHeight && (row_colours_[last + 1] & changed)) ++last;
        write_rows(surface, picture, first, last);
        const int top = std::max(area.y + first * n, 0), bottom = std::min(area.y + (last + 1) * n, surface->h);
        if (bottom > top && right > left) rects.push_back({left, top, right - left, bottom - top});
        first = last + 1;
    }
    if (!rects.empty()) sdl().SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
}

void SurfacePainter::write_rows(SDL_Surface* surface, const picture::TextPicture& picture, int first, int last) {
    for (int source = first; source <= last; ++source) {
        const std::uint8_t* dots = &picture.dots[static_cast<std::size_t>(source) * kPictureWidth];
        std::uint16_t colours = 0;
        for (int d = 0; d < kPictureWidth; ++d) colours |= static_cast<std::uint16_t>(1u << (dots[d] & 15));
        row_colours_[source] = colours;
    }
    const Area area = picture_area(surface->w, surface->h);
    const int n = area.w / kPictureWidth;
    // The part of the picture inside the window.
    const int left = std::max(area.x, 0), right = std::min(area.x + area.w, surface->w);
    const int top = std::max(area.y + first * n, 0), bottom = std::min(area.y + (last + 1) * n, surface->h);
    if (right <= left || bottom <= top) return;
    if (SDL_MUSTLOCK(surface) && sdl().SDL_LockSurface(surface) != 0) return;
    const int bytes = surface->format->BytesPerPixel;
    const std::size_t row_bytes = static_cast<std::size_t>(right - left) * bytes;
    row_.resize(row_bytes);
    int built = -1;
    for (int y = top; y < bottom; ++y) {
        const int source = (y - area.y) / n;
        if (source != built) {
            const std::uint8_t* dots = &picture.dots[static_cast<std::size_t>(source) * kPictureWidth];
            if (bytes == 4) {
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
        auto* out = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch +
                    static_cast<std::ptrdiff_t>(left) * bytes;
        std::memcpy(out, row_.data(), row_bytes);
    }
    if (SDL_MUSTLOCK(surface)) sdl().SDL_UnlockSurface(surface);
}

}  // namespace window

#endif
