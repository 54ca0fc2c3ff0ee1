/*
 * Picks the emulated adapter's font; only a font named by path can fail.
 */
#include "cli/rom_font.h"

#include "formats/psf.h"
#include "tpal/fresno.h"

namespace cli {

pc::vga::FontBlock fallback_rom_font() {
    pc::vga::FontBlock font{};
    // Each row is ORed with itself moved one pixel right: 0x18 becomes 0x1C, so a two-pixel stroke
    // grows to three.
    for (std::size_t i = 0; i < font.size(); ++i)
        font[i] = static_cast<std::uint8_t>(fresno[i] | (fresno[i] >> 1));
    return font;
}

bool choose_rom_font(const std::string& path, pc::vga::FontBlock& font, std::string& error) {
    if (!path.empty()) return formats::load_psf_font(path, font, error);
    const std::string system_font = formats::find_system_console_font();
    std::string ignored;
    if (!system_font.empty() && formats::load_psf_font(system_font, font, ignored)) return true;
    font = fallback_rom_font();
    return true;
}

}  // namespace cli
