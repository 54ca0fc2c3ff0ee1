#include "formats/psf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "formats/cp437.h"
#include "formats/regular_file.h"

#if MRV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace formats {
namespace {

// Console fonts are a few KiB; anything past this, packed or unpacked, is
// not one and must not make us allocate without bound.
constexpr std::size_t kMaxFontBytes = 4u << 20;

constexpr std::size_t kGlyphBytes = 16;  // 8 x 16, one byte per row
constexpr std::size_t kCodes = 256;
constexpr std::size_t kSlotBytes = 32;
constexpr std::size_t kNoGlyph = std::numeric_limits<std::size_t>::max();

constexpr std::uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr std::uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::size_t kPsf2HeaderBytes = 32;

bool fail(std::string& error, const std::string& name, const std::string& why) {
    error = name + ": " + why;
    return false;
}

bool starts_with(const std::vector<std::uint8_t>& bytes, const std::uint8_t* magic,
                 std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string glyph_size_text(std::uint64_t width, std::uint64_t height) {
    return "glyphs are " + std::to_string(width) + " x " + std::to_string(height) +
           ", need 8 x 16";
}

// Where the glyphs and the Unicode table lie in a font whose header checked out.
struct Layout {
    bool psf2 = false;
    std::size_t glyphs_at = 0;
    std::size_t glyph_count = 0;
    bool has_table = false;
    std::size_t table_at = 0;  // just past the glyphs
};

// The glyph each code page 437 code takes, chosen from the characters the
// Unicode table lists; the first glyph listing a character wins.
class CodeMap {
public:
    CodeMap() { glyph_.fill(kNoGlyph); }

    void offer(std::size_t glyph, char32_t ch) {
        int code = unicode_to_cp437(ch);
        // unicode_to_cp437 takes C0 controls to the codes whose glyphs they
        // name; only the character a code actually shows selects its glyph.
        if (code < 0 || cp437_to_unicode(static_cast<std::uint8_t>(code)) != ch) return;
        if (glyph_[code] == kNoGlyph) glyph_[code] = glyph;
    }
    void identity() {
        for (std::size_t code = 0; code < kCodes; ++code) glyph_[code] = code;
    }
    std::size_t glyph(std::size_t code) const { return glyph_[code]; }

private:
    std::array<std::size_t, kCodes> glyph_;
};

// Header of a PSF1 font (bytes start with its magic): 8 x charsize glyphs,
// 256 or 512 of them at offset 4, the table right after.
bool read_psf1_header(const std::vector<std::uint8_t>& bytes, const std::string& name,
                      Layout& layout, std::string& error) {
    if (bytes.size() < 4) return fail(error, name, "truncated");
    const std::uint8_t mode = bytes[2];
    const std::uint8_t height = bytes[3];
    if (height != 16) return fail(error, name, glyph_size_text(8, height));
    layout.glyphs_at = 4;
    layout.glyph_count = (mode & 0x01) ? 512 : 256;
    // Bit 2 (sequences) without bit 1 still means there is a table.
    layout.has_table = (mode & 0x06) != 0;
    return true;
}

// Header of a PSF2 font (bytes start with its magic): eight little-endian
// words, then the glyphs at headersize, then the table.
bool read_psf2_header(const std::vector<std::uint8_t>& bytes, const std::string& name,
                      Layout& layout, std::string& error) {
    if (bytes.size() < kPsf2HeaderBytes) return fail(error, name, "truncated");
    const std::uint8_t* h = bytes.data();
    const std::uint32_t version = le32(h + 4);
    const std::uint32_t header_size = le32(h + 8);
    const std::uint32_t flags = le32(h + 12);
    const std::uint32_t length = le32(h + 16);
    const std::uint32_t charsize = le32(h + 20);
    const std::uint32_t height = le32(h + 24);
    const std::uint32_t width = le32(h + 28);
    if (version != 0)
        return fail(error, name, "PSF2 version " + std::to_string(version) + " not supported");
    if (header_size < kPsf2HeaderBytes)
        return fail(error, name, "bad PSF2 header size " + std::to_string(header_size));
    if (width != 8 || height != 16) return fail(error, name, glyph_size_text(width, height));
    if (charsize != kGlyphBytes)
        return fail(error, name,
                    std::to_string(charsize) + " bytes per glyph, 8 x 16 glyphs take 16");
    if (length < kCodes)
        return fail(error, name, "only " + std::to_string(length) + " glyphs, need 256");
    layout.psf2 = true;
    layout.glyphs_at = header_size;
    layout.glyph_count = length;
    layout.has_table = (flags & 0x01) != 0;
    return true;
}

// PSF1 table: for each glyph, little-endian 16-bit characters up to FFFFh;
// from an FFFEh on they are combining sequences, not single characters.
bool read_psf1_table(const std::vector<std::uint8_t>& bytes, const std::string& name,
                     const Layout& layout, CodeMap& map, std::string& error) {
    std::size_t pos = layout.table_at;
    for (std::size_t glyph = 0; glyph < layout.glyph_count; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            if (bytes.size() - pos < 2) return fail(error, name, "Unicode table truncated");
            const char32_t value = bytes[pos] | static_cast<char32_t>(bytes[pos + 1]) << 8;
            pos += 2;
            if (value == 0xFFFF) break;
            if (value == 0xFFFE) {
                in_sequence = true;
            } else if (!in_sequence) {
                map.offer(glyph, value);
            }
        }
    }
    return true;
}

// One UTF-8 character at p, at most avail bytes (avail > 0). Returns its
// length, 0 when malformed (overlong, surrogate, beyond U+10FFFF, stray
// continuation byte), or avail + 1 when it runs past the end.
std::size_t decode_utf8(const std::uint8_t* p, std::size_t avail, char32_t& ch) {
    const std::uint8_t lead = p[0];
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        ch = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, ch = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, ch = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, ch = lead & 0x07;
    } else {
        return 0;
    }
    if (avail < length) return avail + 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        ch = ch << 6 | (p[i] & 0x3F);
    }
    if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
    return length;
}

// PSF2 table: for each glyph, UTF-8 characters up to an FFh byte; from an
// FEh on they are combining sequences, not single characters.
bool read_psf2_table(const std::vector<std::uint8_t>& bytes, const std::string& name,
                     const Layout& layout, CodeMap& map, std::string& error) {
    std::size_t pos = layout.table_at;
    for (std::size_t glyph = 0; glyph < layout.glyph_count; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            if (pos >= bytes.size()) return fail(error, name, "Unicode table truncated");
            const std::uint8_t b = bytes[pos];
            if (b == 0xFF) {
                ++pos;
                break;
            }
            if (b == 0xFE) {
                in_sequence = true;
                ++pos;
                continue;
            }
            char32_t ch = 0;
            const std::size_t avail = bytes.size() - pos;
            const std::size_t length = decode_utf8(bytes.data() + pos, avail, ch);
            if (length > avail) return fail(error, name, "Unicode table truncated");
            if (length == 0)
                return fail(error, name,
                            "bad UTF-8 in the Unicode table at glyph " + std::to_string(glyph));
            pos += length;
            if (!in_sequence) map.offer(glyph, ch);
        }
    }
    return true;
}

#if MRV_HAVE_ZLIB
// Inflates a gzip file (one or more members) into out, refusing more than
// kMaxFontBytes of output.
bool gunzip(const std::vector<std::uint8_t>& packed, const std::string& name,
            std::vector<std::uint8_t>& out, std::string& error) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return fail(error, name, "cannot start gzip decompression");
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    // The caller capped packed at kMaxFontBytes, which fits in a uInt.
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    out.clear();
    std::size_t produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() > kMaxFontBytes)
                return fail(error, name, "larger than 4 MiB unpacked, not a console font");
            out.resize(std::min(out.size() + (64u << 10), kMaxFontBytes + 1));
        }
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - zs.avail_out;
        if (rc == Z_OK) continue;
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after the end is ignored.
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B) {
                if (inflateReset(&zs) != Z_OK) return fail(error, name, "bad gzip data");
                continue;
            }
            break;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) return fail(error, name, "truncated gzip data");
        const char* why = zs.msg ? zs.msg : "unknown error";
        return fail(error, name, std::string("bad gzip data (") + why + ")");
    }
    out.resize(produced);
    return true;
}
#endif

}  // namespace

bool parse_psf_font(const std::vector<std::uint8_t>& bytes, const std::string& name,
                    FontBlock& font, std::string& error) {
    if (bytes.size() > kMaxFontBytes)
        return fail(error, name, "larger than 4 MiB, not a console font");

    const std::vector<std::uint8_t>* data = &bytes;
    std::vector<std::uint8_t> unpacked;
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
#if MRV_HAVE_ZLIB
        if (!gunzip(bytes, name, unpacked, error)) return false;
        data = &unpacked;
#else
        return fail(error, name,
                    "gzip-compressed, but this program was built without gzip support");
#endif
    }

    Layout layout;
    if (starts_with(*data, kPsf2Magic, sizeof kPsf2Magic)) {
        if (!read_psf2_header(*data, name, layout, error)) return false;
    } else if (starts_with(*data, kPsf1Magic, sizeof kPsf1Magic)) {
        if (!read_psf1_header(*data, name, layout, error)) return false;
    } else {
        return fail(error, name, "not a PSF font");
    }

    // glyph_count < 2^32 and the offset < 2^32, so this cannot overflow 64 bits.
    const std::uint64_t glyph_end = static_cast<std::uint64_t>(layout.glyphs_at) +
                                    static_cast<std::uint64_t>(layout.glyph_count) * kGlyphBytes;
    if (glyph_end > data->size()) return fail(error, name, "truncated");
    layout.table_at = static_cast<std::size_t>(glyph_end);

    CodeMap map;
    if (!layout.has_table) {
        map.identity();
    } else if (layout.psf2) {
        if (!read_psf2_table(*data, name, layout, map, error)) return false;
    } else {
        if (!read_psf1_table(*data, name, layout, map, error)) return false;
    }

    FontBlock result{};
    for (std::size_t code = 0; code < kCodes; ++code) {
        const std::size_t glyph = map.glyph(code);
        if (glyph == kNoGlyph) continue;
        const std::uint8_t* rows = data->data() + layout.glyphs_at + glyph * kGlyphBytes;
        std::memcpy(result.data() + code * kSlotBytes, rows, kGlyphBytes);
    }
    font = result;
    error.clear();
    return true;
}

bool load_psf_font(const std::string& path, FontBlock& font, std::string& error) {
    // One byte past the cap, so that an oversized file is seen as such.
    const FileRead read = read_regular_file(path.c_str(), kMaxFontBytes + 1);
    if (!read.ok()) return fail(error, path, read.reason());
    return parse_psf_font(read.bytes, path, font, error);
}

std::string find_system_console_font(const std::string& dir) {
    static const char* const kNames[] = {
        "default8x16.psf.gz", "default8x16.psfu.gz", "default8x16.psf", "default8x16.psfu",
        "cp437-8x16.psf.gz",  "cp437-8x16.psfu.gz",  "cp437-8x16.psf",  "cp437-8x16.psfu",
    };
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (const char* name : kNames) {
        const std::string path = prefix + name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return "";
}

}  // namespace formats
