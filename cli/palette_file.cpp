/*
 * Tries out a palette file before the real run and puts a failed load into words. The result of
 * try_load_palette is meant to be passed to palette_error_reason together with the same path.
 */
#include "cli/palette_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "pc/machine.h"
#include "tpal/tpal.h"

namespace cli {
namespace {

constexpr int kBadSignature = 0x100;
constexpr long kPaletteFileSize = 771;

// The load reports EIO both for a short file and for a failing disk.
bool shorter_than_a_palette_file(const std::string& path) {
    // Only a regular file has a size to judge by: 770 bytes is too short, 771 is not.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kPaletteFileSize;
}

}  // namespace

std::string palette_error_reason(const std::string& path, int error) {
    if (error == kBadSignature) return "not a palette file (bad signature)";
    if (error == EIO && shorter_than_a_palette_file(path)) return "too short to be a palette file";
    return std::strerror(error);
}

int try_load_palette(const std::string& path) {
    // Declared in this order because destruction runs backwards: the scope must end before the
    // machine, and the machine before its host.
    pc::NullHost host;
    pc::Machine machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    pc::MachineScope scope(machine);
    TPowerOnState();
    InitTPALDriver();
    const int result = TLoadPalette(path.c_str());
    TPowerOnState();
    return result;
}

}  // namespace cli
