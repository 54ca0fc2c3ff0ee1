// The driver's palette-file loader (TLoadPalette) on any file, on an
// emulated VGA: a good file becomes the working palette and the DAC, any
// other leaves both alone, and the palette saved at start never changes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/machine.h"
#include "tpal/tpal.h"

namespace {

constexpr std::size_t kFileSize = 771;
constexpr std::uint8_t kSignature[4] = {0x04, 'T', 'P', 'L'};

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

    const int result = TLoadPalette(path.c_str());
    const bool good = size >= kFileSize && std::memcmp(data, kSignature, 4) == 0;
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
