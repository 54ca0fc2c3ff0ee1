// The driver's palette operations: reset, brightness, one entry, and palette
// files (771 bytes: signature 04h 'T' 'P' 'L', one byte that is not examined,
// then the first 766 bytes of the working palette).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/file_save.h"
#include "tpal/tpal.h"
#include "tpal/tpal_internal.h"

namespace {

constexpr unsigned char kSignature[4] = {0x04, 0x54, 0x50, 0x4C};
constexpr std::size_t kFileSize = 771;
constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kCarried = kFileSize - kHeaderSize;  // 766: green and blue of entry 255 are left out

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
    unsigned char file[kFileSize];
    std::memcpy(file, kSignature, sizeof kSignature);
    file[4] = 0;
    std::memcpy(file + kHeaderSize, pdata, kCarried);
    return formats::save_file(name, file, sizeof file);
}

int TLoadPalette(const char* name) {
    if (TErrChk()) return 1;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return errno;
    unsigned char file[kFileSize];
    const std::size_t got = std::fread(file, 1, sizeof file, f);
    const int read_error = std::ferror(f) ? errno : 0;
    // A failed close cannot spoil bytes already read.
    std::fclose(f);
    if (got < kFileSize) return read_error != 0 ? read_error : EIO;
    if (std::memcmp(file, kSignature, sizeof kSignature) != 0) return 0x100;
    std::memcpy(pdata, file + kHeaderSize, kCarried);
    tpal_internal::write_dac(pdata);
    return 0;
}
