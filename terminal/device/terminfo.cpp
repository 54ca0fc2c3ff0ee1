/*
 * Finds a terminal's compiled entry on disk and takes two facts from it: the standard colour count
 * and whether direct colour is announced. terminfo_colours() walks the folders in order, find_in()
 * tries both subfolder spellings, read_entry_file() loads the bytes and parse_terminfo() decodes
 * them. The sections have no index, so one Reader passes through them in file order, and
 * read_extended() goes on with it where the standard part ends. A folder that yields nothing sends
 * the search to the next one; the first entry that parses wins.
 */
#include "terminal/device/terminfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace term {
namespace {

constexpr int kMagic16 = 0432;   // numbers are 16-bit
constexpr int kMagic32 = 01036;  // numbers are 32-bit
constexpr int kMaxColoursIndex = 13;

// A cursor over bytes it does not own, which must outlive it. at_ stays at or below size_, so
// size_ - at_ cannot wrap.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool skip(std::size_t n) {
        // Compared with what is left, not as at_ + n against size_, so that a huge n cannot
        // overflow the sum.
        if (n > size_ - at_) return false;
        at_ += n;
        return true;
    }
    // Numbers start at an even offset from the entry's first byte: from 37 one byte is skipped,
    // from 38 none. Fails when the padding byte is past the end.
    bool align() { return at_ % 2 == 0 || skip(1); }
    bool u16(int& value) {
        if (size_ - at_ < 2) return false;
        // Low byte first: 0x1A 0x01 gives 0x011A, which is 0432.
        value = data_[at_] | data_[at_ + 1] << 8;
        at_ += 2;
        return true;
    }
    // A signed number of width 2 or 4; negative means absent.
    bool number(int width, long& value) {
        if (size_ - at_ < static_cast<std::size_t>(width)) return false;
        if (width == 2) {
            // The cast brings the sign back: 0xFF 0xFF is 65535 as an int but -1 in 16 bits.
            value = static_cast<std::int16_t>(data_[at_] | data_[at_ + 1] << 8);
        } else {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | data_[at_ + i];
            value = static_cast<std::int32_t>(v);
        }
        at_ += width;
        return true;
    }
    std::size_t at() const { return at_; }
    std::size_t left() const { return size_ - at_; }
    const std::uint8_t* here() const { return data_ + at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The extended part: flags and numbers named in a string table after the
// string values.
bool read_extended(Reader& in, int width, TerminfoColours& out) {
    // These five counts are the ten bytes parse_terminfo() checks for. items counts the offsets to
    // come: one for each string value first, then those of the names.
    int bools, numbers, strings, items, table_size;
    if (!in.u16(bools) || !in.u16(numbers) || !in.u16(strings) || !in.u16(items) ||
        !in.u16(table_size))
        return false;
    std::vector<bool> flags(bools);
    for (int i = 0; i < bools; ++i) {
        if (in.left() < 1) return false;
        flags[i] = in.here()[0] == 1;
        in.skip(1);
    }
    // Flags take a byte each, so after an odd number of them a padding byte comes before the
    // numbers.
    if (!in.align()) return false;
    std::vector<long> values(numbers);
    for (int i = 0; i < numbers; ++i)
        if (!in.number(width, values[i])) return false;
    std::vector<int> offsets(items);
    for (int i = 0; i < items; ++i)
        if (!in.u16(offsets[i])) return false;
    if (in.left() < static_cast<std::size_t>(table_size)) return false;
    const char* table = reinterpret_cast<const char*>(in.here());

    // Names follow the string values; their offsets count from there.
    std::size_t names_start = 0;
    for (int i = 0; i < strings && i < items; ++i) {
        const int off = static_cast<std::int16_t>(offsets[i]);
        // A negative offset marks a string without a value, which has no text in the table and so
        // cannot move the start of the names.
        if (off < 0 || off >= table_size) continue;
        const void* end = std::memchr(table + off, 0, table_size - off);
        if (!end) return false;
        // The furthest end counts, whatever order the values are stored in. With "ab" at 0 and "c"
        // at 3 the closing zeros are at 2 and 4, so names start at 5 and a name's offset 0 means
        // byte 5.
        names_start = std::max(names_start,
                               static_cast<std::size_t>(static_cast<const char*>(end) - table) + 1);
    }
    auto name = [&](int index) -> std::string {
        const int slot = strings + index;
        // A slot or an offset out of range gives an empty name, which matches no capability below.
        if (slot >= items) return {};
        const std::size_t off = names_start + static_cast<std::uint16_t>(offsets[slot]);
        if (off >= static_cast<std::size_t>(table_size)) return {};
        const void* end = std::memchr(table + off, 0, table_size - off);
        return end ? std::string(table + off, static_cast<const char*>(end)) : std::string();
    };
    // out is written from here on, once every section has been read, so a damaged extended part
    // leaves it as it was. Flag names come before number names, hence bools + i for a number.
    for (int i = 0; i < bools; ++i) {
        const std::string n = name(i);
        if (flags[i] && (n == "RGB" || n == "Tc")) out.direct = true;
    }
    for (int i = 0; i < numbers; ++i)
        if (name(bools + i) == "RGB" && values[i] > 0) out.direct = true;
    return true;
}

std::optional<TerminfoColours> read_entry_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    return parse_terminfo(bytes.data(), bytes.size());
}

// An entry in one folder, under its first letter or that letter's hex code.
std::optional<TerminfoColours> find_in(const std::string& dir, const std::string& term) {
    if (dir.empty()) return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    // term must not be empty here; terminfo_colours() has turned that away.
    const unsigned char first = static_cast<unsigned char>(term[0]);
    if (auto found = read_entry_file(dir + "/" + term.substr(0, 1) + "/" + term)) return found;
    // 'x' is 0x78, so xterm is looked for under x and then under 78.
    const std::string coded{hex[first >> 4], hex[first & 15]};
    return read_entry_file(dir + "/" + coded + "/" + term);
}

}  // namespace

std::optional<TerminfoColours> parse_terminfo(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    int magic, names, bools, numbers, strings, table_size;
    if (!in.u16(magic) || !in.u16(names) || !in.u16(bools) || !in.u16(numbers) ||
        !in.u16(strings) || !in.u16(table_size))
        return std::nullopt;
    if (magic != kMagic16 && magic != kMagic32) return std::nullopt;
    const int width = magic == kMagic32 ? 4 : 2;
    if (!in.skip(names) || !in.skip(bools) || !in.align()) return std::nullopt;

    TerminfoColours out;
    // Every number is read though one is kept, as this also brings the Reader to the string
    // offsets. A negative count leaves colours at -1.
    for (int i = 0; i < numbers; ++i) {
        long value;
        if (!in.number(width, value)) return std::nullopt;
        if (i == kMaxColoursIndex && value >= 0) out.colours = value;
    }
    // String offsets take two bytes in both forms; the 32-bit form widens just the numbers.
    if (!in.skip(2 * static_cast<std::size_t>(strings)) || !in.skip(table_size)) return std::nullopt;
    // An entry without an extended part, or a damaged one, still gives the
    // standard numbers.
    if (in.align() && in.left() >= 10) read_extended(in, width, out);
    return out;
}

std::optional<TerminfoColours> terminfo_colours(const std::string& term) {
    // The name becomes the last part of a path, so a slash or a leading dot, as in "..", would
    // lead to something other than an entry.
    if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
    if (const char* dir = std::getenv("TERMINFO"))
        if (auto found = find_in(dir, term)) return found;
    if (const char* home = std::getenv("HOME"))
        if (auto found = find_in(std::string(home) + "/.terminfo", term)) return found;
    if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
        std::string list = dirs;
        std::size_t start = 0;
        for (;;) {
            // For the last element colon is npos, and substr cuts the huge length down to the rest
            // of the list. "a::b" gives a, the system folder and b.
            const std::size_t colon = list.find(':', start);
            // An empty element stands for the system folder.
            std::string dir = list.substr(start, colon - start);
            if (dir.empty()) dir = "/usr/share/terminfo";
            if (auto found = find_in(dir, term)) return found;
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        if (auto found = find_in(dir, term)) return found;
    return std::nullopt;
}

}  // namespace term
