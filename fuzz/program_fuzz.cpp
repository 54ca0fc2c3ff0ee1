// The whole program on the script host, from any key script, in a fresh
// folder each time. Whatever is typed: every application file is exactly
// its record's size, phone members hold '[' and ']' at 0 and 4, yes/no
// members '1' or '0', the palette the driver saved at start is the
// adapter's own to the end, and nothing but application files is left.
//
// Input: the key codes, one byte per code getch returns.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/flow.h"
#include "app/records.h"
#include "cli/run.h"
#include "pc/machine.h"
#include "pc/script_host.h"
#include "tpal/tpal.h"

namespace {

struct RecordShape {
    std::size_t size;
    std::vector<std::size_t> phones;   // offsets of 14-character phone members
    std::vector<std::size_t> choices;  // offsets of yes/no members
};

const std::map<std::string, RecordShape>& shapes() {
    using namespace mrv;
    static const std::map<std::string, RecordShape> s = {
        {"mrv_mus.app", {sizeof(musicrec), {offsetof(musicrec, phone)},
                         {offsetof(musicrec, mod), offsetof(musicrec, mid), offsetof(musicrec, s3m), offsetof(musicrec, wav)}}},
        {"mrv_art.app", {sizeof(artrec), {offsetof(artrec, phone)},
                         {offsetof(artrec, ansi), offsetof(artrec, svga), offsetof(artrec, ascii)}}},
        {"mrv_prog.app", {sizeof(progrec), {offsetof(progrec, phone)},
                          {offsetof(progrec, c), offsetof(progrec, pas), offsetof(progrec, asembly), offsetof(progrec, fourth)}}},
        {"mrv_net.app", {sizeof(netrec), {offsetof(netrec, bbsphone), offsetof(netrec, phone)}, {}}},
    };
    return s;
}

void fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "program_fuzz: %s: %s\n", name.c_str(), what);
    std::abort();
}

void check_file(int folder, const std::string& name) {
    const auto shape = shapes().find(name);
    if (shape == shapes().end()) fail("a file the program does not write", name);
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot be read", name);
    std::vector<unsigned char> bytes(shape->second.size + 1);
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(shape->second.size)) fail("not its record's size", name);
    for (std::size_t at : shape->second.phones)
        if (bytes[at] != '[' || bytes[at + 4] != ']') fail("phone member without [ ]", name);
    for (std::size_t at : shape->second.choices)
        if (bytes[at] != '1' && bytes[at] != '0') fail("yes/no member neither 1 nor 0", name);
}

// Checks what the run left in the folder, and empties it.
void check_and_clear(int folder) {
    // A duplicate shares the folder's read position: start from the top.
    DIR* d = ::fdopendir(::dup(folder));
    if (!d) std::abort();
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        check_file(folder, name);
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One folder for every run, emptied after each: the program saves in it.
    static const int folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mrv_program_fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) std::abort();
        return fd;
    }();

    pc::ScriptHost host(std::vector<std::uint8_t>(data, data + size));
    pc::Machine machine(pc::vga::AdapterKind::vga, 3, pc::vga::FontBlock{}, host);
    unsigned char adapters_own[768];
    for (int i = 0; i < 256; ++i) {
        adapters_own[3 * i] = machine.vga.dac.entries[i].r;
        adapters_own[3 * i + 1] = machine.vga.dac.entries[i].g;
        adapters_own[3 * i + 2] = machine.vga.dac.entries[i].b;
    }
    {
        const mrv::RunScope run({.save_folder = [](int& into) {
            into = folder;
            return 0;
        }});
        cli::run_program(machine);
    }
    // The driver started (it always does on a VGA) and kept the adapter's own palette.
    if (std::memcmp(origpal, adapters_own, sizeof adapters_own) != 0) fail("saved palette changed", "origpal");
    check_and_clear(folder);
    return 0;
}
