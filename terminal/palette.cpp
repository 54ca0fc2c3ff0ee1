/*
 * Builds the escape strings that bring the terminal's 16 palette entries in line with the wanted
 * text colours. The update that takes an adapter reads its colours and hands them to the other,
 * which compares each shown one with known_ and appends only the differences to the caller's
 * string. An entry counts as known once its text is appended, so the caller must send that text or
 * call forget().
 */
#include "terminal/palette.h"

#include "terminal/colour.h"

namespace term {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Only the low eight bits count, so callers shift without masking: 0x12ab34 >> 8 is 0x12ab and
// gives "ab".
void append_hex(std::string& out, std::uint32_t byte) {
    out += kHex[byte >> 4 & 15];
    out += kHex[byte & 15];
}

// ";n;rgb:rr/gg/bb", the part of OSC 4 for one entry.
void append_xterm_entry(std::string& out, int entry, std::uint32_t rgb) {
    out += ';';
    out += std::to_string(entry);
    out += ";rgb:";
    append_hex(out, rgb >> 16);
    out += '/';
    append_hex(out, rgb >> 8);
    out += '/';
    append_hex(out, rgb);
}

}  // namespace

const char* palette_reset(PaletteForm form) {
    return form == PaletteForm::linux_console ? "\x1b]R" : "\x1b]104\x1b\\";
}

bool palette_answer(const std::string& reply) {
    // OSC 4 ; 0 ; rgb:... ST, or without the index as tmux 3.3 answers.
    return reply.compare(0, 4, "\x1b]4;") == 0 && reply.find("rgb:") != std::string::npos;
}

void TerminalPalette::set_form(PaletteForm form) {
    // Setting the same form again keeps the record, so nothing is resent.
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
    bool open = false;  // an OSC 4 string of several entries is open
    for (int n = 0; n < 16; ++n) {
        if (!(shown >> n & 1)) continue;
        const std::uint32_t rgb = colours[n];
        // An empty optional equals no colour, so after forget() even black is sent.
        if (known_[n] == rgb) continue;
        known_[n] = rgb;
        // known_ goes by text colour, the string by terminal entry: text colour 12 is entry 9.
        const int entry = palette_entry(n);
        switch (form_) {
        case PaletteForm::linux_console:
            out += "\x1b]P";
            out += kHex[entry];
            append_hex(out, rgb >> 16);
            append_hex(out, rgb >> 8);
            append_hex(out, rgb);
            break;
        case PaletteForm::xterm:
            if (!open) out += "\x1b]4";
            open = true;
            append_xterm_entry(out, entry, rgb);
            break;
        case PaletteForm::one_per_string:
            out += "\x1b]4";
            append_xterm_entry(out, entry, rgb);
            out += "\x1b\\";
            break;
        }
    }
    // Closes the one string that all changed entries shared; with no change nothing was opened,
    // and out stays as it was.
    if (open) out += "\x1b\\";
}

}  // namespace term
