/*
 * Converts a palette between memory and its 771-byte file form, and moves that form to and from
 * disk. Saving encodes first and hands the finished array to save_file; loading decodes only when
 * the read went well. A read error, a wrong file type and bad contents land in separate
 * PaletteLoad fields, from which code() and reason() report one.
 */
#include "formats/palette_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/file_save.h"
#include "formats/regular_file.h"

namespace formats {

PaletteFile encode_palette(ConstPalette palette) {
    PaletteFile file{};
    std::copy(std::begin(kPaletteSignature), std::end(kPaletteSignature), file.begin());
    std::copy_n(palette.begin(), kPaletteCarried, file.begin() + kPaletteHeaderSize);
    return file;
}

PaletteError decode_palette(std::span<const std::uint8_t> file, Palette palette) {
    // Must come before the signature test, which compares four bytes without looking at the size.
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
    if (!regular) return EINVAL;
    // An empty regular file reads without error and ends up here, since 0 is below 771.
    if (format == PaletteError::too_short) return EIO;
    if (format == PaletteError::bad_signature) return kBadSignature;
    return 0;
}

std::string PaletteLoad::reason() const {
    if (error != 0) return std::strerror(error);
    return regular ? palette_error_text(format) : kNotRegularFile;
}

PaletteLoad load_palette_file(const char* path, Palette palette) {
    const FileRead read = read_regular_file(path, kPaletteFileSize);
    // The palette is untouched on this path, and format stays none because no bytes were judged.
    if (!read.ok()) return {read.error, PaletteError::none, read.regular};
    return {0, decode_palette(read.bytes, palette)};
}

int save_palette_file(int folder, const char* name, ConstPalette palette) {
    const PaletteFile file = encode_palette(palette);
    return save_file(folder, name, file.data(), file.size());
}

}  // namespace formats
