// mrvpal: makes, shows and changes palette files. Every load and save goes
// through the driver on an emulated colour VGA, so the tool reads and writes
// exactly what the program does.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "args/usage.h"
#include "cli/palette_file.h"
#include "pc/machine.h"
#include "tools/mrvpal/options.h"
#include "tpal/tpal.h"

namespace {

constexpr int kFailed = 1;

// The driver started on a fresh emulated colour VGA in mode 3.
struct Adapter {
    Adapter() : machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host), scope(machine) {
        TPowerOnState();
        InitTPALDriver();
    }
    pc::NullHost host;
    pc::Machine machine;
    pc::MachineScope scope;
};

int file_error(const char* path, int error) {
    std::fprintf(stderr, "mrvpal: %s: %s\n", path, cli::palette_error_reason(path, error).c_str());
    return kFailed;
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

int run_new(const char* path) {
    Adapter adapter;
    if (const int error = TSavePalette(path)) return file_error(path, error);
    return 0;
}

int run_show(const char* path, bool all) {
    Adapter adapter;
    if (const int error = TLoadPalette(path)) return file_error(path, error);
    const bool swatches = swatches_wanted();
    const auto& vga = adapter.machine.vga;
    if (all) {
        for (int i = 0; i < 256; ++i) {
            std::printf("%3d %2d %2d %2d", i, pdata[3 * i], pdata[3 * i + 1], pdata[3 * i + 2]);
            if (swatches) print_swatch(vga.dac.entries[i]);
            std::putchar('\n');
        }
    } else {
        for (int colour = 0; colour < 16; ++colour) {
            const int i = vga.attribute.dac_index(colour);
            std::printf("%2d %3d %2d %2d %2d", colour, i, pdata[3 * i], pdata[3 * i + 1],
                        pdata[3 * i + 2]);
            if (swatches) print_swatch(vga.dac.entries[i]);
            std::putchar('\n');
        }
    }
    return std::fflush(stdout) == 0 ? 0 : kFailed;
}

int run_set(const char* path, const int (&v)[4]) {
    Adapter adapter;
    if (const int error = TLoadPalette(path)) return file_error(path, error);
    const bool dropped = v[0] == 255 && (v[2] != pdata[766] || v[3] != pdata[767]);
    TSetPalette(v[0], v[1], v[2], v[3]);
    if (const int error = TSavePalette(path)) return file_error(path, error);
    if (dropped)
        std::fprintf(stderr, "mrvpal: %s: note: a palette file keeps only the red of entry 255\n",
                     path);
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
