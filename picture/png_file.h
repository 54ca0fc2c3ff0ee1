// PNG files of pictures, with libpng. Present only in builds that found it.
#pragma once

#if MRV_HAVE_PNG

#include <cstdint>
#include <string>

namespace picture {

// Writes a w x h picture of RGB bytes (row by row, 3 bytes a pixel) to path
// as an 8-bit RGB PNG. Returns 0, or -1 with "PATH: reason" in error; a file
// that could not be finished is removed.
int write_png_rgb(const char* path, int w, int h, const std::uint8_t* rgb, std::string& error);

}  // namespace picture

#endif
