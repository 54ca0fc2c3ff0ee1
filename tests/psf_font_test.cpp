/*
 * Builds PSF1 and PSF2 console fonts byte by byte, loads them, and checks which glyph ends up in
 * each of the 256 code slots of a font block. Every test glyph carries its own number in its first
 * two rows, so a slot tells which glyph it was filled from. Builders produce the bitmaps, the
 * Unicode tables and the headers, and the tests spoil one property at a time to check the exact
 * error text. Files go into a temporary folder made anew for each test. Depending on
 * MRV_HAVE_ZLIB, gzipped fonts must either load or be refused with a reason.
 */
#include "formats/psf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "formats/cp437.h"

#if MRV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Rows of test glyph g: the index in rows 0-1 so every glyph differs, and a
// set bit in every other row so none is blank.
std::array<std::uint8_t, 16> glyph_rows(std::size_t g) {
    std::array<std::uint8_t, 16> rows{};
    rows[0] = static_cast<std::uint8_t>(g & 0xFF);
    // Needed for fonts of more than 256 glyphs: glyph 300 has 2Ch and 01h in its first rows, while
    // glyph 44 has 2Ch and 00h.
    rows[1] = static_cast<std::uint8_t>(g >> 8);
    for (std::size_t r = 2; r < 16; ++r) rows[r] = static_cast<std::uint8_t>(0x80 | r);
    return rows;
}

// Glyphs of another size are cut short or padded: 14 bytes take the first 14 rows, and 17 or 32
// add bytes of 11h after the sixteenth.
void put_bitmaps(Bytes& out, std::size_t count, std::size_t bytes_per_glyph) {
    for (std::size_t g = 0; g < count; ++g) {
        auto rows = glyph_rows(g);
        for (std::size_t i = 0; i < bytes_per_glyph; ++i) out.push_back(i < 16 ? rows[i] : 0x11);
    }
}

// Lowest byte first, as PSF2 headers store their numbers on any machine.
void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A Unicode table entry: the single characters a glyph shows, then its
// combining sequences.
struct Entry {
    std::vector<char32_t> singles;
    std::vector<std::vector<char32_t>> sequences;
};

// PSF1 tables hold 16-bit values, low byte first. FFFEh opens a combining sequence and FFFFh ends
// the entry of a glyph, so even a glyph without characters takes two bytes.
Bytes psf1_table(const std::vector<Entry>& entries) {
    Bytes out;
    auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (const Entry& e : entries) {
        for (char32_t ch : e.singles) put16(ch);
        for (const auto& seq : e.sequences) {
            put16(0xFFFE);
            for (char32_t ch : seq) put16(ch);
        }
        put16(0xFFFF);
    }
    return out;
}

// PSF2 tables hold UTF-8, with FEh opening a sequence and FFh ending the entry. Neither byte can
// occur in UTF-8, so they cannot be mistaken for part of a character.
Bytes psf2_table(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        for (char32_t ch : e.singles) formats::append_utf8(out, ch);
        for (const auto& seq : e.sequences) {
            out += '\xFE';
            for (char32_t ch : seq) formats::append_utf8(out, ch);
        }
        out += '\xFF';
    }
    return Bytes(out.begin(), out.end());
}

// Bit 0 of mode selects 512 glyphs instead of 256. The table is added just as given, so the caller
// must also set bit 1 to announce it; leaving one of the two out makes a faulty font.
Bytes psf1(std::uint8_t mode, std::uint8_t charsize, const Bytes& table = {}) {
    Bytes out = {0x36, 0x04, mode, charsize};
    put_bitmaps(out, (mode & 1) ? 512 : 256, charsize);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

// The defaults describe a font that loads: 256 glyphs of 8 x 16, no table. A test changes the one
// field it is about.
struct Psf2Header {
    std::uint32_t version = 0, header_size = 32, flags = 0, length = 256, charsize = 16,
                  height = 16, width = 8;
};

// A PSF2 file; glyph_count overrides how many bitmaps actually follow.
Bytes psf2(const Psf2Header& h, const Bytes& table = {},
           std::optional<std::size_t> glyph_count = std::nullopt) {
    Bytes out = {0x72, 0xB5, 0x4A, 0x86};
    // This is the order of the fields in the file. Together with the four magic bytes they make 4
    // + 7 x 4 = 32 bytes, the default header_size.
    for (std::uint32_t v : {h.version, h.header_size, h.flags, h.length, h.charsize, h.height,
                            h.width})
        put_le32(out, v);
    // Pads a longer header with zeros up to its stated size. Sizes under 32 or absurdly large stay
    // a false claim over 32 real bytes, so FFFFFFF0h does not allocate 4 GB here.
    if (h.header_size > 32 && h.header_size < 4096) out.resize(h.header_size, 0);
    put_bitmaps(out, glyph_count.value_or(h.length), h.charsize);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

Psf2Header psf2_with_table(std::uint32_t length) {
    Psf2Header h;
    h.length = length;
    // Flag bit 0 announces a Unicode table after the glyphs.
    h.flags = 1;
    return h;
}

// The font slot holding glyph g of a test font (or a blank one).
std::array<std::uint8_t, 32> slot_of_glyph(std::optional<std::size_t> g) {
    // A slot is 32 bytes: the 16 rows of the glyph, then 16 zeros. Without a glyph all 32 are
    // zero.
    std::array<std::uint8_t, 32> slot{};
    if (g) {
        auto rows = glyph_rows(*g);
        std::copy(rows.begin(), rows.end(), slot.begin());
    }
    return slot;
}

std::array<std::uint8_t, 32> slot(const formats::FontBlock& font, int code) {
    std::array<std::uint8_t, 32> s{};
    // Slots lie one after another, so code 75 begins at byte 2400.
    std::copy_n(font.begin() + code * 32, 32, s.begin());
    return s;
}

// The codes whose slot differs from the glyph expected(code) names.
template <typename Expected>
std::vector<int> wrong_codes(const formats::FontBlock& font, Expected expected) {
    // All mismatches are gathered before anything is reported, so a failed comparison with an
    // empty list prints every code that went wrong. expected returns no glyph where the slot must
    // be blank.
    std::vector<int> wrong;
    for (int code = 0; code < 256; ++code)
        if (slot(font, code) != slot_of_glyph(expected(code))) wrong.push_back(code);
    return wrong;
}

class PsfFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "psf_font_test.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer and
        // the folder name is read back from it.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The stream closes on return, so the file is complete before a test opens it. Writing the
    // same name again replaces the old contents.
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

TEST_F(PsfFontTest, WithoutTableGlyphNIsCodeN) {
    Psf2Header long_header;  // glyphs start after padding, not at 32
    // Eight zero bytes follow the header. Taking glyphs from byte 32 would shift each of them by
    // eight rows.
    long_header.header_size = 40;
    long_header.length = 300;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"PSF1, 256 glyphs", psf1(0x00, 16)},
        {"PSF1, 512 glyphs", psf1(0x01, 16)},
        {"PSF2, 256 glyphs", psf2(Psf2Header{})},
        {"PSF2, 300 glyphs, 40-byte header", psf2(long_header)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        formats::FontBlock font{};
        std::string error;
        ASSERT_TRUE(formats::load_psf_font(write("font.psf", c.bytes), font, error)) << error;
        // Fonts of 300 or 512 glyphs must fill the slots from their first 256.
        EXPECT_EQ(wrong_codes(font, [](int code) { return std::optional<std::size_t>(code); }),
                  std::vector<int>{});
    }
}

TEST_F(PsfFontTest, TableArrangesGlyphsInCodePage437Order) {
    // 512 glyphs; code c (1-FFh) is listed on glyph 511 - c, except B1h,
    // which no glyph lists. Decoys sit on earlier glyphs, which would win if
    // they were taken for single characters.
    constexpr char32_t kLatinSmallEAcute = 0x00E9;
    std::vector<Entry> entries(512);
    // For example A, code 65, is listed on glyph 446. All these glyphs are numbered 256 or higher,
    // so loading by glyph number without reading the table gets every code wrong.
    for (int code = 1; code < 256; ++code)
        if (code != 0xB1) entries[511 - code].singles = {formats::cp437_to_unicode(code)};
    // K must be found though it is second on glyph 436, so the loader cannot stop at the first
    // character of an entry.
    entries[511 - 'K'].singles = {0x212A, U'K'};               // Kelvin sign first
    // The real glyph for 82h is 511 - 130 = 381. Glyph 5 comes earlier and would take the slot if
    // characters in sequences counted.
    entries[5].sequences = {{kLatinSmallEAcute, 0x0301}};      // é only inside a sequence
    // Code 1 shows a smiling face in code page 437, listed on glyph 510. Matching the bare number
    // 1 would pick glyph 8 instead.
    entries[8].singles = {0x0001};                             // a control, not ☺
    auto expected = [](int code) -> std::optional<std::size_t> {
        // No glyph lists these two, so their slots must come out blank and not hold the glyph of
        // the same number.
        if (code == 0 || code == 0xB1) return std::nullopt;
        return 511 - code;
    };

    std::vector<Entry> with_nul = entries;
    // Once a glyph does list U+0000, code 0 takes it. Nothing else differs from the first table.
    with_nul[9].singles = {0x0000};
    auto expected_with_nul = [&](int code) -> std::optional<std::size_t> {
        return code == 0 ? std::optional<std::size_t>(9) : expected(code);
    };

    const struct {
        const char* what;
        Bytes plain;
        // Mode 07h has bit 0 set for 512 glyphs and bit 1 for the table.
        Bytes nul;
    } cases[] = {
        {"PSF1", psf1(0x07, 16, psf1_table(entries)), psf1(0x07, 16, psf1_table(with_nul))},
        {"PSF2", psf2(psf2_with_table(512), psf2_table(entries)),
         psf2(psf2_with_table(512), psf2_table(with_nul))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        formats::FontBlock font{};
        std::string error;
        ASSERT_TRUE(formats::load_psf_font(write("font.psf", c.plain), font, error)) << error;
        EXPECT_EQ(slot(font, 0x82), slot_of_glyph(511 - 0x82));  // é
        EXPECT_EQ(slot(font, 0xB1), slot_of_glyph(std::nullopt));
        EXPECT_EQ(slot(font, 0x00), slot_of_glyph(std::nullopt));
        EXPECT_EQ(wrong_codes(font, expected), std::vector<int>{});

        // Loads over the font already in the block, so slot 0 has to change from blank to glyph 9
        // while B1h stays blank.
        ASSERT_TRUE(formats::load_psf_font(write("font.psf", c.nul), font, error)) << error;
        EXPECT_EQ(wrong_codes(font, expected_with_nul), std::vector<int>{});
    }
}

TEST_F(PsfFontTest, ParsesFromMemory) {
    formats::FontBlock font{};
    // A successful load must clear an old message, so the string does not start empty.
    std::string error = "stale";
    ASSERT_TRUE(formats::parse_psf_font(psf1(0x00, 16), "mem", font, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(slot(font, 0x41), slot_of_glyph(0x41));

    // The name passed in does not have to be a file; it serves as the prefix of the message.
    EXPECT_FALSE(formats::parse_psf_font(Bytes{1, 2, 3}, "mem", font, error));
    EXPECT_EQ(error, "mem: not a PSF font");
}

TEST_F(PsfFontTest, RefusesBadFonts) {
    Psf2Header narrow;
    narrow.width = 9;
    // Nine pixels take two bytes a row, so 16 rows are 32 bytes. The size is thus consistent and
    // the width is the one thing to refuse.
    narrow.charsize = 32;
    Psf2Header few;
    few.length = 128;
    Psf2Header fat;
    fat.charsize = 17;
    Psf2Header huge_count;
    // Added up in 32 bits, FFFFFFFFh glyphs of 16 bytes plus the 32-byte header would wrap to 16
    // and seem to fit the file.
    huge_count.length = 0xFFFFFFFF;
    Psf2Header huge_offset;
    // In 32 bits FFFFFFF0h plus 4096 bytes of glyphs would wrap to 4080, less than the 4128 bytes
    // the file has. The check has to see the true sum.
    huge_offset.header_size = 0xFFFFFFF0;
    Psf2Header short_offset;
    // Less than the 32 bytes the header fields themselves take up.
    short_offset.header_size = 8;
    Psf2Header later;
    later.version = 1;
    Bytes psf2_cut_header = psf2(Psf2Header{});
    // Keeps the magic, so the file is recognised as PSF2 before it is found too short.
    psf2_cut_header.resize(20);
    Bytes psf1_missing_last_row = psf1(0x00, 16);
    // One byte short, the last row of glyph 255, to catch a size check that is off by one.
    psf1_missing_last_row.pop_back();

    const std::vector<Entry> ok_entries(256, Entry{{U'x'}, {}});
    Bytes psf1_odd_table = psf1(0x02, 16, psf1_table(ok_entries));
    psf1_odd_table.pop_back();  // last FFFFh cut to one byte
    const Bytes cut_utf8 = {'a', 0xFF, 0xE2, 0x94};  // second entry ends mid-character

    // Each message is the part after the path. A table that simply stops is "truncated", while
    // bytes that cannot be UTF-8 are "bad": E2h 94h at the end is the former, C3h followed by FFh
    // the latter. The glyph named is the entry being read, so 80h after a finished first entry is
    // at glyph 1.
    const struct {
        const char* what;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"empty file", {}, "not a PSF font"},
        {"bad magic", {0x36, 0x05, 0x00, 0x10, 0, 0, 0, 0}, "not a PSF font"},
        {"PSF1 8 x 14", psf1(0x00, 14), "glyphs are 8 x 14, need 8 x 16"},
        {"PSF2 9 x 16", psf2(narrow), "glyphs are 9 x 16, need 8 x 16"},
        {"PSF2 128 glyphs", psf2(few), "only 128 glyphs, need 256"},
        {"PSF2 17 bytes per glyph", psf2(fat), "17 bytes per glyph, 8 x 16 glyphs take 16"},
        {"PSF2 version 1", psf2(later), "PSF2 version 1 not supported"},
        {"PSF2 header size 8", psf2(short_offset), "bad PSF2 header size 8"},
        {"PSF1 header only", {0x36, 0x04, 0x00}, "truncated"},
        {"PSF2 header cut", psf2_cut_header, "truncated"},
        {"PSF1 glyphs cut", psf1_missing_last_row, "truncated"},
        {"PSF2 glyphs cut", psf2(Psf2Header{}, {}, 255), "truncated"},
        {"PSF2 length FFFFFFFFh", psf2(huge_count, {}, 256), "truncated"},
        {"PSF2 header size FFFFFFF0h", psf2(huge_offset), "truncated"},
        {"PSF1 table missing", psf1(0x02, 16), "Unicode table truncated"},
        {"PSF1 table short of glyphs",
         psf1(0x02, 16, psf1_table(std::vector<Entry>(10, Entry{{U'x'}, {}}))),
         "Unicode table truncated"},
        {"PSF1 table odd length", psf1_odd_table, "Unicode table truncated"},
        {"PSF2 table without terminators", psf2(psf2_with_table(256), Bytes(600, 'a')),
         "Unicode table truncated"},
        {"PSF2 table cut mid-character", psf2(psf2_with_table(256), cut_utf8),
         "Unicode table truncated"},
        {"PSF2 stray continuation byte", psf2(psf2_with_table(256), {'a', 0xFF, 0x80, 0xFF}),
         "bad UTF-8 in the Unicode table at glyph 1"},
        {"PSF2 overlong NUL", psf2(psf2_with_table(256), {0xE0, 0x80, 0x80, 0xFF}),
         "bad UTF-8 in the Unicode table at glyph 0"},
        {"PSF2 surrogate", psf2(psf2_with_table(256), {0xED, 0xA0, 0x80, 0xFF}),
         "bad UTF-8 in the Unicode table at glyph 0"},
        {"PSF2 beyond U+10FFFF", psf2(psf2_with_table(256), {0xF4, 0x90, 0x80, 0x80, 0xFF}),
         "bad UTF-8 in the Unicode table at glyph 0"},
        {"PSF2 FFh inside a character", psf2(psf2_with_table(256), {0xC3, 0xFF}),
         "bad UTF-8 in the Unicode table at glyph 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("bad.psf", c.bytes);
        formats::FontBlock font;
        // A fill that no loader step would leave by itself makes any write show. Bytes 0 and 8191
        // are the two ends of the 256 x 32 byte block.
        font.fill(0x5A);
        std::string error;
        EXPECT_FALSE(formats::load_psf_font(path, font, error));
        EXPECT_EQ(error, path + ": " + c.message);
        EXPECT_EQ(font[0], 0x5A);  // left alone, not half loaded
        EXPECT_EQ(font[8191], 0x5A);
    }
}

TEST_F(PsfFontTest, ReportsWhyAFileCannotBeRead) {
    formats::FontBlock font{};
    std::string error;
    const std::string missing = (dir_ / "missing.psf").string();
    EXPECT_FALSE(formats::load_psf_font(missing, font, error));
    EXPECT_EQ(error, missing + ": No such file or directory");

    const std::string directory = dir_.string();
    // On Linux a directory can be opened for reading and fails at the first read, so an error at
    // that later step must be reported too.
    EXPECT_FALSE(formats::load_psf_font(directory, font, error));
    EXPECT_EQ(error, directory + ": Is a directory");
}

#if MRV_HAVE_ZLIB
TEST_F(PsfFontTest, ReadsGzippedFonts) {
    auto gzip = [this](const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        gzFile out = gzopen(path.c_str(), "wb9");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return the path.
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        // Writes out what is still buffered and the gzip trailer; before this the file is
        // incomplete.
        gzclose(out);
        return path;
    };
    std::vector<Entry> entries(256);
    // In reverse order, so that a loader which unpacks the font but ignores its table fails.
    for (int code = 0; code < 256; ++code)
        entries[255 - code].singles = {formats::cp437_to_unicode(code)};
    const std::string path = gzip("font.psf.gz", psf2(psf2_with_table(256), psf2_table(entries)));

    formats::FontBlock font{};
    std::string error;
    ASSERT_TRUE(formats::load_psf_font(path, font, error)) << error;
    EXPECT_EQ(wrong_codes(font, [](int code) { return std::optional<std::size_t>(255 - code); }),
              std::vector<int>{});

    // A cut-off file, and one that unpacks to more than any console font.
    std::ifstream in(path, std::ios::binary);
    Bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half the file keeps the gzip magic and valid data up to the cut, so the fault shows only
    // while unpacking.
    packed.resize(packed.size() / 2);
    EXPECT_FALSE(formats::parse_psf_font(packed, "cut.gz", font, error));
    EXPECT_EQ(error, "cut.gz: truncated gzip data");

    Bytes bomb = psf1(0x00, 16);
    // 5 MiB, nearly all zeros, packs into a small file. The start is a valid PSF1 font, so it is
    // the unpacked size that must stop it.
    bomb.resize(5u << 20);
    EXPECT_FALSE(formats::load_psf_font(gzip("bomb.psf.gz", bomb), font, error));
    EXPECT_NE(error.find("larger than 4 MiB"), std::string::npos) << error;

    // Ten bytes of well-formed gzip header, then data that starts with FFh, a block type deflate
    // does not allow.
    Bytes garbage = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(formats::parse_psf_font(garbage, "junk.gz", font, error));
    // rfind from position 0 tests for a prefix, so further detail may follow the words.
    EXPECT_EQ(error.rfind("junk.gz: bad gzip data", 0), 0u) << error;
}
#else
TEST_F(PsfFontTest, RefusesGzipWithoutZlib) {
    formats::FontBlock font{};
    std::string error;
    // A bare gzip header with no data: the refusal must come from recognising the first bytes.
    const Bytes gzip_start = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0x03};
    EXPECT_FALSE(formats::parse_psf_font(gzip_start, "font.psf.gz", font, error));
    EXPECT_NE(error.find("built without gzip support"), std::string::npos) << error;
}
#endif

TEST_F(PsfFontTest, FindsTheFirstWellKnownConsoleFont) {
    // Finding nothing is not an error: an empty folder and one that does not exist both give an
    // empty string.
    EXPECT_EQ(formats::find_system_console_font(dir_.string()), "");
    EXPECT_EQ(formats::find_system_console_font((dir_ / "nowhere").string()), "");

    fs::create_directory(dir_ / "default8x16.psf.gz");  // not a file: skipped
    write("Lat2-Terminus16.psf.gz", {});                // not on the list
    EXPECT_EQ(formats::find_system_console_font(dir_.string()), "");

    // An empty file is enough, since the search goes by name and file type and does not load the
    // font.
    write("cp437-8x16.psf", {});
    EXPECT_EQ(formats::find_system_console_font(dir_.string()), (dir_ / "cp437-8x16.psf").string());
    // Created later, yet it is preferred to cp437-8x16.psf: the order of the list decides, not
    // that of the folder.
    write("default8x16.psf", {});
    // A slash at the end of the folder name must not be doubled in the result.
    EXPECT_EQ(formats::find_system_console_font(dir_.string() + "/"),
              (dir_ / "default8x16.psf").string());
}

}  // namespace
