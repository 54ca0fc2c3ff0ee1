// mrvpal: makes, shows and changes palette files. Loads and saves use the
// palette file format the driver uses, so the tool reads and writes exactly
// what the program does; the colours start from the colour VGA's own palette
// in mode 3.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_save.h"
#include "formats/palette_file.h"
#include "pc/vga/attribute.h"
#include "pc/vga/dac.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: mrvpal new FILE\n"
    "       mrvpal show [--all] FILE\n"
    "       mrvpal set FILE INDEX RED GREEN BLUE\n"
    "Make, show and change the palette files mrvgen --palette loads.\n"
    "\n"
    "  new    write the adapter's start palette to FILE\n"
    "  show   list the DAC entries the 16 text colours use: colour, DAC index,\n"
    "         red, green, blue (0-63 each); with --all, every entry: index, red,\n"
    "         green, blue\n"
    "  set    change DAC entry INDEX (0-255) to RED GREEN BLUE (0-63 each) and\n"
    "         save FILE\n"
    "\n"
    "A palette file does not hold green and blue of entry 255: they show as\n"
    "the adapter's start palette has them.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// A palette as the driver holds it: the adapter's start palette until a
// file is loaded over it.
struct Palette {
    Palette() {
        pc::vga::Dac dac;
        dac.power_on();
        for (int i = 0; i < 256; ++i) {
            pdata[3 * i] = dac.entries[i].r;
            pdata[3 * i + 1] = dac.entries[i].g;
            pdata[3 * i + 2] = dac.entries[i].b;
        }
    }
    std::array<std::uint8_t, formats::kPaletteSize> pdata{};

    // The colour the adapter shows for entry i: the DAC keeps six bits.
    pc::vga::Rgb6 shown(int i) const {
        return {static_cast<std::uint8_t>(pdata[3 * i] & 63), static_cast<std::uint8_t>(pdata[3 * i + 1] & 63),
                static_cast<std::uint8_t>(pdata[3 * i + 2] & 63)};
    }
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mrvpal: %s\nTry 'mrvpal --help' for more information.\n", message.c_str());
    return kUsageError;
}

int file_error(const char* path, const std::string& reason) {
    std::fprintf(stderr, "mrvpal: %s: %s\n", path, reason.c_str());
    return kFailed;
}

// Loads path over palette; on failure says why.
bool load(const char* path, Palette& palette) {
    const formats::PaletteLoad load = formats::load_palette_file(path, palette.pdata);
    if (!load.ok()) file_error(path, load.reason());
    return load.ok();
}

int save(const char* path, const Palette& palette) {
    if (const int error = formats::save_palette_file(formats::kCurrentDirectory, path, palette.pdata))
        return file_error(path, std::strerror(error));
    return 0;
}

// Plain decimal digits only: no sign, no blanks, no other base.
bool parse_number(std::string_view text, int max, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

bool swatches_wanted() {
    if (!::isatty(STDOUT_FILENO)) return false;
    const char* colours = std::getenv("COLORTERM");
    return colours && (std::strcmp(colours, "truecolor") == 0 || std::strcmp(colours, "24bit") == 0);
}

// Two blank cells in the colour the adapter shows for the entry.
void print_swatch(const pc::vga::Rgb6& c) {
    auto scale = [](int v) { return (v * 255 + 31) / 63; };
    std::printf("  \x1b[48;2;%d;%d;%dm  \x1b[0m", scale(c.r), scale(c.g), scale(c.b));
}

int run_new(const char* path) { return save(path, Palette()); }

int run_show(const char* path, bool all) {
    Palette palette;
    if (!load(path, palette)) return kFailed;
    const bool swatches = swatches_wanted();
    const auto& pdata = palette.pdata;
    pc::vga::Attribute attribute;
    attribute.power_on();
    if (all) {
        for (int i = 0; i < 256; ++i) {
            std::printf("%3d %2d %2d %2d", i, pdata[3 * i], pdata[3 * i + 1], pdata[3 * i + 2]);
            if (swatches) print_swatch(palette.shown(i));
            std::putchar('\n');
        }
    } else {
        for (int colour = 0; colour < 16; ++colour) {
            const int i = attribute.dac_index(colour);
            std::printf("%2d %3d %2d %2d %2d", colour, i, pdata[3 * i], pdata[3 * i + 1],
                        pdata[3 * i + 2]);
            if (swatches) print_swatch(palette.shown(i));
            std::putchar('\n');
        }
    }
    return std::fflush(stdout) == 0 ? 0 : kFailed;
}

int run_set(const char* path, const char* const* values) {
    static const char* const names[4] = {"index", "red", "green", "blue"};
    int v[4];
    for (int k = 0; k < 4; ++k) {
        const int max = k == 0 ? 255 : 63;
        if (!parse_number(values[k], max, v[k]))
            return usage_error(std::string("bad ") + names[k] + " '" + values[k] +
                               "': want a decimal number from 0 to " + std::to_string(max));
    }
    Palette palette;
    if (!load(path, palette)) return kFailed;
    auto& pdata = palette.pdata;
    const bool dropped = v[0] == 255 && (v[2] != pdata[766] || v[3] != pdata[767]);
    for (int k = 0; k < 3; ++k) pdata[3 * v[0] + k] = static_cast<std::uint8_t>(v[k + 1]);
    if (save(path, palette) != 0) return kFailed;
    if (dropped)
        std::fprintf(stderr, "mrvpal: %s: note: a palette file keeps only the red of entry 255\n",
                     path);
    return 0;
}

// --help and --version succeed only if their text reached standard output.
int print_to_stdout(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fputs("mrvpal: write error on standard output\n", stderr);
        return kFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version win wherever they stand before "--", as in
    // other tools: "mrvpal new --help" shows the help, it makes no file.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help") return print_to_stdout(kUsage);
        if (a == "--version") return print_to_stdout(std::string("mrvpal ") + MRV_VERSION + "\n");
    }
    if (argc < 2) return usage_error("no command given");
    const std::string_view command = argv[1];
    const std::vector<const char*> args(argv + 2, argv + argc);

    if (command == "new") {
        if (args.size() != 1) return usage_error("new takes one FILE");
        return run_new(args[0]);
    }
    if (command == "show") {
        bool all = false, options_done = false;
        std::vector<const char*> files;
        for (const char* arg : args) {
            const std::string_view a = arg;
            if (!options_done && a == "--") options_done = true;
            else if (!options_done && a == "--all") all = true;
            else if (!options_done && a.size() > 1 && a[0] == '-')
                return usage_error("unknown option '" + std::string(a) + "'");
            else files.push_back(arg);
        }
        if (files.size() != 1) return usage_error("show takes one FILE");
        return run_show(files[0], all);
    }
    if (command == "set") {
        if (args.size() != 5) return usage_error("set takes FILE INDEX RED GREEN BLUE");
        return run_set(args[0], args.data() + 1);
    }
    if (command.size() > 1 && command[0] == '-')
        return usage_error("unknown option '" + std::string(command) + "'");
    return usage_error("unknown command '" + std::string(command) + "'");
}
