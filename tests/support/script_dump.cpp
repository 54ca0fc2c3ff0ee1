/*
 * Turns typed keys into the byte codes a key script holds, runs mrvgen on them in a given folder
 * and reads back the screen it dumped as JSON. script_dump writes what script_bytes returns to a
 * file there, waits for the program to end, then flattens the rows of the JSON into the vectors of
 * a Dump. The keys, the dump and what the program saves share that folder, so runs at the same
 * time need a folder each.
 */
#include "tests/support/script_dump.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "formats/cp437.h"
#include "tests/support/test_support.h"

namespace testing_support {

std::string script_bytes(const std::vector<live::Key>& keys) {
    std::string bytes;
    for (const live::Key& k : keys) {
        switch (k.what) {
        case live::Key::up: bytes += kUp; break;
        case live::Key::down: bytes += kDown; break;
        case live::Key::enter: bytes += kEnter; break;
        case live::Key::text:
            // UTF-8 typed in a terminal reaches getch as code page 437.
            for (std::size_t i = 0; i < k.utf8.size();) {
                const unsigned char b = static_cast<unsigned char>(k.utf8[i]);
                // The lead byte tells how many bytes follow: é is C3 A9, so extra is 1, C3 & 1F is
                // 3, and 3 << 6 | 29 gives E9. The text must be whole UTF-8, since the loop below
                // takes the following bytes on trust.
                const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
                char32_t c = extra == 0 ? b : b & (0x3F >> extra);
                for (int n = 1; n <= extra; ++n) c = c << 6 | (static_cast<unsigned char>(k.utf8[i + n]) & 0x3F);
                i += 1 + extra;
                bytes += static_cast<char>(formats::unicode_to_cp437(c));
            }
            break;
        }
    }
    return bytes;
}

Dump script_dump(const std::string& dir, const std::vector<live::Key>& keys, bool ega, int stop_at) {
    const std::string keys_path = dir + "/keys", out = dir + "/dump.json";
    // The stream is a temporary, closed at the end of this statement, so the keys are on disk
    // before the command runs.
    std::ofstream(keys_path, std::ios::binary) << script_bytes(keys);
    // In dir, which takes what the keys save.
    std::string command = "cd " + shell_quoted(dir) + " && " + shell_quoted(MRVGEN_PATH) + " --keys " +
                          shell_quoted(keys_path) + " --dump " + shell_quoted(out);
    if (ega) command += " --adapter ega";
    // A negative stop_at, the default, leaves the option out; 0 is passed on.
    if (stop_at >= 0) command += " --stop-at " + std::to_string(stop_at);
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    (void)status;  // 3: the keys ran out, as they must
    // A dump that cannot be read becomes an empty object, and at("chars") then throws instead of
    // giving a blank screen.
    const nlohmann::json json = nlohmann::json::parse(read_file(out).value_or("{}"));
    Dump d;
    for (const auto& row : json.at("chars"))
        for (int v : row) d.chars.push_back(static_cast<std::uint8_t>(v));
    for (const auto& row : json.at("attrs"))
        for (int v : row) d.attrs.push_back(static_cast<std::uint8_t>(v));
    for (int v : json.at("dac")) d.dac.push_back(v);
    d.cursor_x = json.at("cursor").at("x");
    d.cursor_y = json.at("cursor").at("y");
    d.cursor_shape = json.at("cursor").at("shape");
    return d;
}

}  // namespace testing_support
