/*
 * Builds the escape strings that set and give back a terminal's 16 colours and default background,
 * and parses its answers about them. The parsers keep each component's digits beside the scaled
 * 24-bit colour, and the resets write those digits back, so a colour returns unrounded.
 * TerminalPalette remembers what it last sent for each text colour and appends only differences.
 * What update() appends counts as shown at once, so it must reach the terminal, or forget() be
 * called, before the next update.
 */
#include "terminal/draw/palette.h"

#include "terminal/draw/colour.h"

namespace term {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The masks drop higher bits, so callers pass a shifted colour as it is: for 0x123456, rgb >> 8 is
// 0x1234 and gives 34.
void append_hex(std::string& out, std::uint32_t byte) {
    out += kHex[byte >> 4 & 15];
    out += kHex[byte & 15];
}

// rgb:rr/gg/bb, as X takes a colour.
void append_rgb(std::string& out, std::uint32_t rgb) {
    out += "rgb:";
    append_hex(out, rgb >> 16);
    out += '/';
    append_hex(out, rgb >> 8);
    out += '/';
    append_hex(out, rgb);
}

// rgb:r/g/b with each component in the digits it was reported in.
void append_reported(std::string& out, const ReportedColour& colour) {
    out += "rgb:";
    for (int c = 0; c < 3; ++c) {
        if (c > 0) out += '/';
        // Highest digit first, leading zeros kept: value 0x0a in 4 digits gives 000a.
        for (int d = colour.digits[c] - 1; d >= 0; --d) out += kHex[colour.value[c] >> 4 * d & 15];
    }
}

// OSC 4 ; n ; rgb:rr/gg/bb ST: one entry set.
void append_xterm_entry(std::string& out, int entry, std::uint32_t rgb) {
    out += "\x1b]4;";
    out += std::to_string(entry);
    out += ';';
    append_rgb(out, rgb);
    out += "\x1b\\";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One component of 1 to 4 hex digits from at, as reported and scaled to 8
// bits as X does (h is h/f, hhhh is hhhh/ffff); -1 when there is none.
int component(const std::string& s, std::size_t& at, std::uint16_t& value, std::uint8_t& digits) {
    std::uint32_t v = 0;
    int n = 0;
    // Up to five digits are read though four is the most allowed: a fifth makes n 5, and the
    // component is refused below rather than cut short.
    for (int d; at < s.size() && n < 5 && (d = hex_digit(s[at])) >= 0; ++at, ++n) v = v * 16 + d;
    if (n < 1 || n > 4) return -1;
    value = static_cast<std::uint16_t>(v);
    digits = static_cast<std::uint8_t>(n);
    const std::uint32_t most = (1u << 4 * n) - 1;
    // Adding half of most rounds to the nearest: the single digit 8 gives (2040 + 7) / 15 = 136,
    // which is 0x88.
    return static_cast<int>((v * 255 + most / 2) / most);
}

// rgb:r/g/b and the string's end, from at.
std::optional<ReportedColour> answered_colour(const std::string& reply, std::size_t at) {
    if (reply.compare(at, 4, "rgb:") != 0) return std::nullopt;
    at += 4;
    ReportedColour colour;
    for (int c = 0; c < 3; ++c) {
        if (c > 0 && (at >= reply.size() || reply[at++] != '/')) return std::nullopt;
        const int scaled = component(reply, at, colour.value[c], colour.digits[c]);
        if (scaled < 0) return std::nullopt;
        colour.rgb = colour.rgb << 8 | static_cast<std::uint32_t>(scaled);
    }
    // The rest of the reply has to be exactly one terminator; a byte more voids the whole answer.
    const std::string end = reply.substr(at);
    if (end != "\x1b\\" && end != "\x07" && end != "\x1b") return std::nullopt;
    return colour;
}

}  // namespace

std::string palette_reset(PaletteForm form, const TerminalColours& before, int entries) {
    if (form == PaletteForm::linux_console) return "\x1b]R";
    if (form == PaletteForm::cterm) return "\x1b]104\x1b\\";
    std::string out;
    for (int entry = 0; entry < entries && entry < 16; ++entry) {
        if (before[entry]) {
            out += "\x1b]4;";
            out += std::to_string(entry);
            out += ';';
            append_reported(out, *before[entry]);
            out += "\x1b\\";
        } else {
            out += "\x1b]104;";
            out += std::to_string(entry);
            out += "\x1b\\";
        }
    }
    return out;
}

std::optional<PaletteAnswer> palette_answer(const std::string& reply) {
    if (reply.compare(0, 4, "\x1b]4;") != 0) return std::nullopt;
    std::size_t at = 4;
    int entry = -1;
    if (at < reply.size() && reply[at] >= '0' && reply[at] <= '9') {
        entry = 0;
        // Stops once entry reaches 1000, so a long run of digits can't overflow it; a further
        // digit then fails the test for ';'.
        for (; at < reply.size() && reply[at] >= '0' && reply[at] <= '9' && entry < 1000; ++at)
            entry = entry * 10 + (reply[at] - '0');
        if (at >= reply.size() || reply[at] != ';') return std::nullopt;
        ++at;
    }
    const std::optional<ReportedColour> colour = answered_colour(reply, at);
    if (!colour) return std::nullopt;
    return PaletteAnswer{entry, colour->rgb, *colour};
}

std::optional<ReportedColour> background_answer(const std::string& reply) {
    if (reply.compare(0, 5, "\x1b]11;") != 0) return std::nullopt;
    return answered_colour(reply, 5);
}

std::string background_reset(const std::optional<ReportedColour>& before) {
    if (!before) return "\x1b]111\x1b\\";
    std::string out = "\x1b]11;";
    append_reported(out, *before);
    out += "\x1b\\";
    // This NUL is part of the string's length: the result has to be written by size(), not as a C
    // string.
    out += '\0';
    return out;
}

std::string background_set(std::uint32_t rgb) {
    std::string out = "\x1b]11;";
    append_rgb(out, rgb);
    out += "\x1b\\";
    out += '\0';
    return out;
}

void TerminalPalette::set_form(PaletteForm form) {
    // With known_ emptied, the next update() sends every shown colour again in the new form.
    if (form_ != form) forget();
    form_ = form;
}

std::array<std::uint32_t, 16> text_colours(const pc::vga::Adapter& vga) {
    std::array<std::uint32_t, 16> colours{};
    for (int n = 0; n < 16; ++n) colours[n] = rgb24(vga.colour(n));
    return colours;
}

void TerminalPalette::update(const pc::vga::Adapter& vga, std::uint16_t shown, std::string& out) {
    update(text_colours(vga), shown, out);
}

void TerminalPalette::update(const std::array<std::uint32_t, 16>& colours, std::uint16_t shown, std::string& out) {
    bool sent = false;
    for (int n = 0; n < 16; ++n) {
        if (!(shown >> n & 1)) continue;
        const std::uint32_t rgb = colours[n];
        // An entry not yet sent is nullopt, which equals no colour, so black (0) too is sent the
        // first time.
        if (known_[n] == rgb) continue;
        known_[n] = rgb;
        sent = true;
        // known_ goes by text colour, the sequence by terminal entry: text colour 9 is kept in
        // known_[9] but sent as entry 12, the digit c in the Linux form.
        const int entry = palette_entry(n);
        if (form_ == PaletteForm::linux_console) {
            out += "\x1b]P";
            out += kHex[entry];
            append_hex(out, rgb >> 16);
            append_hex(out, rgb >> 8);
            append_hex(out, rgb);
        } else {
            append_xterm_entry(out, entry, rgb);
        }
    }
    // One NUL follows the whole batch, not each string; when no entry changed, out stays as it
    // was.
    if (sent && form_ == PaletteForm::xterm) out += '\0';
}

}  // namespace term
