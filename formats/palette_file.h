// Palette files, as the palette driver loads and saves them:
//
//   offset  size  content
//   0       4     signature 04h 'T' 'P' 'L'
//   4       1     not examined (written as 0)
//   5       766   bytes 0-765 of a palette: entries 0-254 whole (red, green,
//                 blue, 0-63 each), then the red of entry 255
//
// Bytes after the 771st are not examined. Green and blue of entry 255 are
// not in the file: a load keeps what the palette held there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace formats {

inline constexpr std::size_t kPaletteSize = 768;  // 256 entries of red, green, blue
inline constexpr std::size_t kPaletteFileSize = 771;
inline constexpr std::size_t kPaletteHeaderSize = 5;
inline constexpr std::size_t kPaletteCarried = kPaletteFileSize - kPaletteHeaderSize;  // 766
inline constexpr std::uint8_t kPaletteSignature[4] = {0x04, 'T', 'P', 'L'};

// What makes bytes no palette file. A short file is judged short before its
// signature is looked at.
enum class PaletteError { none, too_short, bad_signature };

// The load's result for a bad signature, beside the error numbers (a short
// file is EIO): the driver's own code.
inline constexpr int kBadSignature = 0x100;

using PaletteFile = std::array<std::uint8_t, kPaletteFileSize>;
using Palette = std::span<std::uint8_t, kPaletteSize>;
using ConstPalette = std::span<const std::uint8_t, kPaletteSize>;

PaletteFile encode_palette(ConstPalette palette);

// When file is a palette file, its 766 bytes over the first 766 of palette;
// otherwise palette is left alone.
PaletteError decode_palette(std::span<const std::uint8_t> file, Palette palette);

// A line's worth on what the bytes are: "too short to be a palette file",
// "not a palette file (bad signature)" ("" for none).
const char* palette_error_text(PaletteError error);

// What loading a palette file met: a failed open or read (its error number),
// a path that names no regular file, or bytes that are no palette file.
struct PaletteLoad {
    int error = 0;
    PaletteError format = PaletteError::none;
    bool regular = true;

    bool ok() const { return error == 0 && regular && format == PaletteError::none; }
    // 0, the error number, EINVAL for no regular file, EIO for a short file
    // or kBadSignature.
    int code() const;
    // What a message says about it: the error's text, "not a regular file"
    // or palette_error_text.
    std::string reason() const;
};

// Reads path's first 771 bytes, no more, and decodes them into palette.
// Only a regular file is read, and a FIFO or device is never waited on
// (read_regular_file).
PaletteLoad load_palette_file(const char* path, Palette palette);

// The file for palette, saved whole with save_file: 0 or the error number.
int save_palette_file(int folder, const char* name, ConstPalette palette);

}  // namespace formats
