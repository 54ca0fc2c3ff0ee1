/*
 * Runs the whole program in process on an emulated machine fed by a key script, and gives tests a
 * scratch directory and a file reader. run_keys builds the host, then the machine on it, then runs
 * the program, and hands all of it back so the screen can be inspected afterwards. TempDir moves
 * the working directory of the whole process, so fixtures alive together must be nested.
 */
#include "tests/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cli/run.h"

namespace testing_support {

pc::vga::FontBlock numbered_font() {
    pc::vga::FontBlock font{};
    // A glyph has a 32-byte slot and only its first 16 rows are filled: code 65 sets bytes 2080 to
    // 2095.
    for (int code = 0; code < 256; ++code)
        for (int row = 0; row < 16; ++row) font[code * 32 + row] = static_cast<std::uint8_t>(code);
    return font;
}

std::string ScriptRun::row(int y) const {
    std::string text;
    for (int x = 1; x <= 80; ++x) text += static_cast<char>(ch(x, y));
    return text;
}

ScriptRun run_keys(const std::string& keys, pc::vga::AdapterKind kind, std::uint8_t mode,
                   const pc::vga::FontBlock& rom_font) {
    ScriptRun run;
    // The host is on the heap, so the address given to the machine holds when the ScriptRun is
    // moved.
    run.host = std::make_unique<pc::ScriptHost>(std::vector<std::uint8_t>(keys.begin(), keys.end()));
    run.machine = std::make_unique<pc::Machine>(kind, mode, rom_font, *run.host);
    run.exit = cli::run_program(*run.machine);
    return run;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mrvtest.XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Tests may leave folders without write permission behind.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace testing_support
