// Shared fixtures: a whole program run from a key script on a fresh emulated
// PC, and a temporary working directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/machine.h"
#include "pc/script_host.h"

namespace testing_support {

// Key codes as getch returns them.
inline const std::string kUp("\0H", 2);
inline const std::string kDown("\0P", 2);
inline const std::string kLeft("\0K", 2);
inline const std::string kEnter = "\r";
// An extended key: 0, then its scan code.
inline std::string ext(char scan) { return std::string{'\0', scan}; }

// A recognisable adapter font: every glyph row holds its code.
pc::vga::FontBlock numbered_font();

struct ScriptRun {
    std::unique_ptr<pc::ScriptHost> host;
    std::unique_ptr<pc::Machine> machine;
    std::optional<int> exit;  // nullopt when the keys ran out

    // 1-based column and row, as the program counts them.
    std::uint8_t ch(int x, int y) const { return machine->vga.cell(x - 1, y - 1).ch; }
    std::uint8_t attr(int x, int y) const { return machine->vga.cell(x - 1, y - 1).attr; }
    // Row y as code page 437 bytes, trailing blanks kept.
    std::string row(int y) const;
    const pc::CursorState& cursor() const { return machine->console.cursor(); }
};

// Runs the program from its start with the given keys.
ScriptRun run_keys(const std::string& keys, pc::vga::AdapterKind kind = pc::vga::AdapterKind::vga,
                   std::uint8_t mode = 3, const pc::vga::FontBlock& rom_font = numbered_font());

// A fresh temporary directory made the working directory for the fixture's
// lifetime, and removed with its contents afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previous_;
};

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

}  // namespace testing_support
