// Palette files from any bytes: the decoder takes a file with the signature
// and at least 771 bytes and leaves the palette alone otherwise, and what it
// takes encodes to the file's first 771 bytes again (byte 4 written as 0).
// Then the driver's loader (TLoadPalette) on the same bytes as a file, on an
// emulated VGA: a good file becomes the working palette and the DAC, any
// other leaves both alone, and the palette saved at start never changes.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "formats/palette_file.h"
#include "pc/machine.h"
#include "tpal/tpal.h"

namespace {

constexpr std::size_t kFileSize = formats::kPaletteFileSize;
constexpr std::uint8_t kSignature[4] = {0x04, 'T', 'P', 'L'};

void check_decoder(const std::uint8_t* data, std::size_t size, bool good) {
    std::array<std::uint8_t, formats::kPaletteSize> palette;
    palette.fill(0xA5);
    const formats::PaletteError error = formats::decode_palette({data, size}, palette);
    if ((error == formats::PaletteError::none) != good) std::abort();
    if (error == formats::PaletteError::too_short && size >= kFileSize) std::abort();
    if (!good) {
        for (std::uint8_t b : palette)
            if (b != 0xA5) std::abort();
        return;
    }
    if (palette[766] != 0xA5 || palette[767] != 0xA5) std::abort();
    const formats::PaletteFile again = formats::encode_palette(palette);
    if (again[4] != 0 || std::memcmp(again.data(), data, 4) != 0 ||
        std::memcmp(again.data() + 5, data + 5, kFileSize - 5) != 0)
        std::abort();
}

// The DAC as 768 6-bit values.
void read_dac(const pc::vga::Adapter& vga, unsigned char* out) {
    for (int i = 0; i < 256; ++i) {
        out[3 * i] = vga.dac.entries[i].r;
        out[3 * i + 1] = vga.dac.entries[i].g;
        out[3 * i + 2] = vga.dac.entries[i].b;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file lives in memory; the loader opens it by name like any other.
    static const int fd = ::memfd_create("palette", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    pc::NullHost host;
    pc::Machine machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    pc::MachineScope scope(machine);
    TPowerOnState();
    InitTPALDriver();
    unsigned char start[768], saved[768], working[769], dac[768];
    read_dac(machine.vga, start);
    std::memcpy(saved, origpal, sizeof saved);
    std::memcpy(working, pdata, sizeof working);

    const bool good = size >= kFileSize && std::memcmp(data, kSignature, 4) == 0;
    check_decoder(data, size, good);
    const int result = TLoadPalette(path.c_str());
    if ((result == 0) != good) std::abort();
    if (std::memcmp(origpal, saved, sizeof saved) != 0) std::abort();
    read_dac(machine.vga, dac);
    if (good) {
        if (std::memcmp(pdata, data + 5, kFileSize - 5) != 0) std::abort();
        // The DAC keeps six bits of each value.
        for (std::size_t i = 0; i < kFileSize - 5; ++i)
            if (dac[i] != (data[5 + i] & 63)) std::abort();
    } else {
        if (std::memcmp(pdata, working, sizeof working) != 0) std::abort();
        if (std::memcmp(dac, start, sizeof dac) != 0) std::abort();
    }
    TPowerOnState();
    return 0;
}
