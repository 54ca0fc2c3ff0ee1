// mrvpal: makes, shows and changes palette files. Loads and saves use the
// palette file format the driver uses, so the tool reads and writes exactly
// what the program does; the colours start from the colour VGA's own palette
// in mode 3.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "args/usage.h"
#include "formats/display_name.h"
#include "formats/file_save.h"
#include "formats/palette_file.h"
#include "pc/vga/attribute.h"
#include "pc/vga/dac.h"
#include "tools/mrvpal/options.h"

namespace {

constexpr int kFailed = 1;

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

// A message on a file: its name as it shows safely on a terminal.
int file_error(const char* path, const std::string& reason) {
    std::fprintf(stderr, "mrvpal: %s: %s\n", formats::display_name(path).c_str(), reason.c_str());
    return kFailed;
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of no kind known here";
}

// A save replaces whatever stands at its name, which is right for the
// program's own files in its own folder. A path the user names is replaced
// only when it holds a regular file, or nothing: a device, a FIFO, a link
// (dangling or not) or a folder stays as it is.
bool replaceable(const char* path) {
    struct stat st;
    if (::lstat(path, &st) != 0 || S_ISREG(st.st_mode)) return true;
    file_error(path, std::string("not a regular file (") + kind_of(st.st_mode) + "), left as it is");
    return false;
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

bool swatches_wanted() {
    if (!::isatty(STDOUT_FILENO)) return false;
    const char* colours = std::getenv("COLORTERM");
    return colours && (std::strcmp(colours, "truecolor") == 0 || std::strcmp(colours, "24bit") == 0);
}

// Two blank cells in the colour the adapter shows for the entry.
void print_swatch(const pc::vga::Rgb6& c) {
    using pc::vga::level_8bit;
    std::printf("  \x1b[48;2;%d;%d;%dm  \x1b[0m", level_8bit(c.r), level_8bit(c.g),
                level_8bit(c.b));
}

// The columns of a listing: what each is, and the two scales of a colour,
// the file's 0-63 and the 0-255 of a colour picker.
void print_header(bool with_colour) {
    std::printf("%s  dac index   red green  blue     red green  blue\n", with_colour ? "colour" : "");
    std::printf("%s                  (0-63)          (0-255)\n", with_colour ? "      " : "");
}

// One entry's row: its DAC index, its levels as the file keeps them and as
// 8 bits.
void print_entry(const Palette& palette, int i, bool swatches) {
    const auto& pdata = palette.pdata;
    const std::uint8_t r = pdata[3 * i], g = pdata[3 * i + 1], b = pdata[3 * i + 2];
    using pc::vga::level_8bit;
    std::printf("  %9d  %4d %5d %5d   %5d %5d %5d", i, r, g, b, level_8bit(r), level_8bit(g),
                level_8bit(b));
    if (swatches) print_swatch(palette.shown(i));
    std::putchar('\n');
}

int run_new(const char* path) {
    if (!replaceable(path)) return kFailed;
    return save(path, Palette());
}

int run_show(const char* path, bool all) {
    Palette palette;
    if (!load(path, palette)) return kFailed;
    const bool swatches = swatches_wanted();
    print_header(!all);
    if (all) {
        for (int i = 0; i < 256; ++i) print_entry(palette, i, swatches);
    } else {
        pc::vga::Attribute attribute;
        attribute.power_on();
        for (int colour = 0; colour < 16; ++colour) {
            std::printf("%6d", colour);
            print_entry(palette, attribute.dac_index(colour), swatches);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : kFailed;
}

int run_set(const char* path, const int (&v)[4]) {
    Palette palette;
    if (!replaceable(path) || !load(path, palette)) return kFailed;
    auto& pdata = palette.pdata;
    const bool dropped = v[0] == 255 && (v[2] != pdata[766] || v[3] != pdata[767]);
    for (int k = 0; k < 3; ++k) pdata[3 * v[0] + k] = static_cast<std::uint8_t>(v[k + 1]);
    if (save(path, palette) != 0) return kFailed;
    if (dropped)
        std::fprintf(stderr, "mrvpal: %s: note: a palette file keeps only the red of entry 255\n",
                     formats::display_name(path).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    mrvpal::CommandLine line;
    std::string error;
    if (!mrvpal::parse_command_line(argc, argv, line, error))
        return args::usage_error("mrvpal", error);
    switch (line.command) {
    case mrvpal::Command::help: return args::print_to_stdout("mrvpal", mrvpal::kUsage);
    case mrvpal::Command::version:
        return args::print_to_stdout("mrvpal", std::string("mrvpal ") + MRV_VERSION + "\n");
    case mrvpal::Command::make: return run_new(line.file);
    case mrvpal::Command::show: return run_show(line.file, line.all);
    case mrvpal::Command::set: return run_set(line.file, line.entry);
    }
    return kFailed;
}
