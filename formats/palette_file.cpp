#include "formats/palette_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/file_save.h"

namespace formats {

PaletteFile encode_palette(ConstPalette palette) {
    PaletteFile file{};
    std::copy(std::begin(kPaletteSignature), std::end(kPaletteSignature), file.begin());
    std::copy_n(palette.begin(), kPaletteCarried, file.begin() + kPaletteHeaderSize);
    return file;
}

PaletteError decode_palette(std::span<const std::uint8_t> file, Palette palette) {
    if (file.size() < kPaletteFileSize) return PaletteError::too_short;
    if (!std::equal(std::begin(kPaletteSignature), std::end(kPaletteSignature), file.begin()))
        return PaletteError::bad_signature;
    std::copy_n(file.begin() + kPaletteHeaderSize, kPaletteCarried, palette.begin());
    return PaletteError::none;
}

const char* palette_error_text(PaletteError error) {
    switch (error) {
    case PaletteError::none: return "";
    case PaletteError::too_short: return "too short to be a palette file";
    case PaletteError::bad_signature: return "not a palette file (bad signature)";
    }
    return "";
}

int PaletteLoad::code() const {
    if (error != 0) return error;
    if (format == PaletteError::too_short) return EIO;
    if (format == PaletteError::bad_signature) return kBadSignature;
    return 0;
}

std::string PaletteLoad::reason() const {
    return error != 0 ? std::strerror(error) : palette_error_text(format);
}

PaletteLoad load_palette_file(const char* path, Palette palette) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {errno, PaletteError::none};
    PaletteFile file;
    std::size_t got = 0;
    while (got < file.size()) {
        const ssize_t n = ::read(fd, file.data() + got, file.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return {error, PaletteError::none};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A failed close cannot spoil bytes already read.
    ::close(fd);
    return {0, decode_palette(std::span(file).first(got), palette)};
}

int save_palette_file(int folder, const char* name, ConstPalette palette) {
    const PaletteFile file = encode_palette(palette);
    return save_file(folder, name, file.data(), file.size());
}

}  // namespace formats
