// The PSF font loader on any file: it either fills the font or leaves it
// alone and says why, naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/psf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    formats::FontBlock font;
    font.fill(0xA5);
    std::string error;
    const bool loaded = formats::parse_psf_font(bytes, "font.psf", font, error);
    if (loaded) {
        // Rows 16-31 of every slot stay empty for an 8 x 16 font.
        for (int slot = 0; slot < 256; ++slot)
            for (int row = 16; row < 32; ++row)
                if (font[slot * 32 + row] != 0) std::abort();
    } else {
        for (std::uint8_t b : font)
            if (b != 0xA5) std::abort();
        if (error.rfind("font.psf", 0) != 0 || error.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
