// Palette files as bytes: what the decoder takes and refuses, what the
// encoder writes, and what a load's outcome reports.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/palette_file.h"

namespace {

using formats::PaletteError;

using Bytes = std::vector<std::uint8_t>;
using Palette = std::array<std::uint8_t, formats::kPaletteSize>;

// A file whose carried bytes count up from 1, so each has its own value.
Bytes good_file() {
    // Four signature bytes and byte 4 come before the 766 carried bytes, 771 in all, which is the
    // shortest file the decoder takes.
    Bytes file = {0x04, 'T', 'P', 'L', 0};
    for (int i = 0; i < 766; ++i) file.push_back(static_cast<std::uint8_t>(1 + i % 200));
    return file;
}

// Takes its bytes by value, so the caller's good file stays intact and calls can be nested to
// change several bytes.
Bytes with(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// n must not exceed the size of bytes, or the range would run past their end.
Bytes first(const Bytes& bytes, std::size_t n) { return {bytes.begin(), bytes.begin() + n}; }

Bytes longer(Bytes bytes) {
    bytes.insert(bytes.end(), 50, 0xEE);
    return bytes;
}

TEST(PaletteFile, DecodeTakesOrRefusesTheBytes) {
    const Bytes good = good_file();
    // The length is judged before the signature: 100 bytes with a wrong first byte are too_short,
    // not bad_signature. The signature cases therefore all keep the full 771 bytes.
    struct Case {
        const char* what;
        Bytes file;
        PaletteError error;
    } cases[] = {
        {"a palette file", good, PaletteError::none},
        {"byte 4 is not examined", with(good, 4, 0x7F), PaletteError::none},
        {"what follows byte 770 is not examined", longer(good), PaletteError::none},
        {"one byte short", first(good, 770), PaletteError::too_short},
        {"empty", {}, PaletteError::too_short},
        {"short with a wrong signature", with(first(good, 100), 0, 0x05), PaletteError::too_short},
        {"first signature byte wrong", with(good, 0, 0x05), PaletteError::bad_signature},
        {"last signature byte wrong", with(good, 3, 'M'), PaletteError::bad_signature},
        {"signature in lower case", with(with(with(good, 1, 't'), 2, 'p'), 3, 'l'), PaletteError::bad_signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Palette before;
        // The fill marks what the decoder leaves alone, so a byte it should not have written shows
        // up as changed.
        before.fill(0xA5);
        Palette palette = before;
        EXPECT_EQ(formats::decode_palette(c.file, palette), c.error);
        if (c.error == PaletteError::none) {
            EXPECT_EQ(std::memcmp(palette.data(), c.file.data() + 5, 766), 0);
        } else {
            // A refused file must leave the caller's palette wholly as it was, with no part of it
            // copied in.
            EXPECT_EQ(palette, before);
        }
        // Green and blue of entry 255 are never in a file.
        EXPECT_EQ(palette[766], 0xA5);
        EXPECT_EQ(palette[767], 0xA5);
    }
}

TEST(PaletteFile, EncodeWritesTheSignatureAZeroAndAllButTheLastTwoBytes) {
    Palette palette;
    // Values cycle through 0-63, so the two bytes that are not written hold 62 and 63 (766 % 64
    // and 767 % 64).
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    const formats::PaletteFile file = formats::encode_palette(palette);
    EXPECT_EQ(file.size(), 771u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), (Bytes{0x04, 'T', 'P', 'L', 0}));
    EXPECT_EQ(std::memcmp(file.data() + 5, palette.data(), 766), 0);

    // Starts as zeros, so after the round trip its last two bytes are still 0 where the palette
    // has 62 and 63. Only the first 766 can be compared.
    Palette back{};
    ASSERT_EQ(formats::decode_palette(file, back), PaletteError::none);
    EXPECT_EQ(std::memcmp(back.data(), palette.data(), 766), 0);
}

// The driver's codes and the command lines' messages for each outcome.
TEST(PaletteFile, ALoadsOutcomeAsACodeAndAReason) {
    struct Case {
        // The load holds an errno value, then the decoder's verdict, then whether it was a regular
        // file, which is true unless given. An errno comes back unchanged as the code. A short
        // file shares EIO with a failed read, so only the reason tells those two apart.
        formats::PaletteLoad load;
        bool ok;
        int code;
        // A string of its own, not a pointer, because strerror may reuse its buffer on the next
        // call.
        std::string reason;
    } cases[] = {
        {{0, PaletteError::none}, true, 0, ""},
        {{0, PaletteError::too_short}, false, EIO, "too short to be a palette file"},
        {{0, PaletteError::bad_signature}, false, 0x100, "not a palette file (bad signature)"},
        {{ENOENT, PaletteError::none}, false, ENOENT, std::strerror(ENOENT)},
        {{EIO, PaletteError::none}, false, EIO, std::strerror(EIO)},
        {{0, PaletteError::none, false}, false, EINVAL, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(c.load.ok(), c.ok);
        EXPECT_EQ(c.load.code(), c.code);
        EXPECT_EQ(c.load.reason(), c.reason);
    }
}

}  // namespace
