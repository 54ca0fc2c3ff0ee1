// The driver's palette operations: reset, brightness, one entry, and palette
// files (formats/palette_file.h) of the working palette.
#include <cstring>

#include "formats/file_save.h"
#include "formats/palette_file.h"
#include "tpal/tpal.h"
#include "tpal/tpal_internal.h"

namespace {

formats::Palette working_palette() { return formats::Palette(pdata, formats::kPaletteSize); }

}  // namespace

void TResetPalette() {
    if (TErrChk()) return;
    tpal_internal::write_dac(origpal);
    std::memcpy(pdata, origpal, 768);
}

void TSetBright(int brightness) {
    if (TErrChk()) return;
    // Level 0 is never shown: full brightness stops one step short.
    const int level = brightness >= 62 ? 1 : brightness <= 0 ? 63 : 63 - brightness;
    tpal_internal::write_level(level);
}

void TSetPalette(int index, int red, int green, int blue) {
    if (TErrChk()) return;
    if (index >= 0 && index <= 255) {
        pdata[3 * index] = static_cast<unsigned char>(red);
        pdata[3 * index + 1] = static_cast<unsigned char>(green);
        pdata[3 * index + 2] = static_cast<unsigned char>(blue);
    }
    tpal_internal::write_dac(pdata);
}

void TResetFont() {
    if (TErrChk()) return;
    TSetFont(origfont);
}

int TSavePalette(const char* name) {
    if (TErrChk()) return 1;
    return formats::save_palette_file(formats::kCurrentDirectory, name, working_palette());
}

// 0, an error number, EIO for a short file or 0x100 for a bad signature.
int TLoadPalette(const char* name) {
    if (TErrChk()) return 1;
    const formats::PaletteLoad load = formats::load_palette_file(name, working_palette());
    if (load.ok()) tpal_internal::write_dac(pdata);
    return load.code();
}
