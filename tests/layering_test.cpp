// The layering of ARCHITECTURE.md, checked against the sources: its table
// names each folder and the folders it may use; every `#include "..."` in
// that folder must name a header of the folder itself or of one of those.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Layers = std::map<std::string, std::set<std::string>>;  // folder -> what it may use

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream in(row);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) out.push_back(trim(cell));
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// "tpal, pc (through `conio.h`), formats": the first word of each item;
// "nothing" is none.
std::set<std::string> may_use(const std::string& cell) {
    std::set<std::string> out;
    std::stringstream in(cell);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        const std::string word = item.substr(0, item.find_first_of(" ("));
        if (!word.empty() && word != "nothing") out.insert(word);
    }
    return out;
}

// The rows of the table whose first cell is a folder: `app/`.
Layers read_layers(std::istream& architecture) {
    Layers layers;
    const std::regex folder_cell("^`([a-z/]+)/`$");
    std::string line;
    while (std::getline(architecture, line)) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> row = cells(line);
        std::smatch m;
        if (row.size() < 2 || !std::regex_match(row.front(), m, folder_cell)) continue;
        layers[m[1]] = may_use(row.back());
    }
    return layers;
}

// The folder of the table a path belongs to: the longest row that holds it.
std::string layer_of(const Layers& layers, const std::string& path) {
    std::string best;
    for (const auto& [folder, uses] : layers)
        if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
    return best;
}

// The quoted includes of a source, with their line numbers.
std::vector<std::pair<int, std::string>> quoted_includes(std::istream& source) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::pair<int, std::string>> out;
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, include)) out.emplace_back(number, m[1]);
    }
    return out;
}

// What runs against the table in one file: "file:line: includes x, which
// folder/ may not use".
std::vector<std::string> breaches(const Layers& layers, const std::string& file, std::istream& source) {
    std::vector<std::string> out;
    const std::string from = layer_of(layers, file);
    const std::set<std::string>& allowed = layers.at(from);
    for (const auto& [number, header] : quoted_includes(source)) {
        // A name without a folder is beside the file that includes it.
        if (header.find('/') == std::string::npos) continue;
        const std::string to = layer_of(layers, header);
        if (to == from || allowed.count(to)) continue;
        out.push_back(file + ":" + std::to_string(number) + ": includes " + header + ", which " + from +
                      "/ may not use (" + (to.empty() ? "no folder of the table" : to + "/") + ")");
    }
    return out;
}

std::vector<std::string> breaches_in_tree(const fs::path& root, const Layers& layers) {
    std::vector<std::string> out;
    for (const auto& [folder, uses] : layers) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            if (layer_of(layers, file) != folder) continue;  // a sub-folder with a row of its own
            std::ifstream source(entry.path());
            for (std::string& b : breaches(layers, file, source)) out.push_back(std::move(b));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

const fs::path kRoot = MRV_SOURCE_DIR;

Layers repository_layers() {
    std::ifstream architecture(kRoot / "ARCHITECTURE.md");
    return read_layers(architecture);
}

TEST(Layering, EveryIncludeOfTheTreeIsOneItsFolderMayUse) {
    const Layers layers = repository_layers();
    // The table is read: the bottom, a room of the terminal, the top.
    ASSERT_TRUE(layers.count("pc") && layers.count("terminal/draw") && layers.count("cli")) << "no table read";
    EXPECT_TRUE(layers.at("formats").empty());
    EXPECT_EQ(layers.at("app"), (std::set<std::string>{"tpal", "pc", "formats"}));

    std::string report;
    for (const std::string& b : breaches_in_tree(kRoot, layers)) report += b + "\n";
    EXPECT_EQ(report, "");
}

TEST(Layering, AnIncludeAgainstTheTableIsFound) {
    std::stringstream table(
        "| folder | library | namespace | holds | may use |\n"
        "|---|---|---|---|---|\n"
        "| `pc/` | `mrv_pc` | `pc` | the PC | pc/vga |\n"
        "| `pc/vga/` | (in `mrv_pc`) | `pc::vga` | the adapter | nothing |\n"
        "| `terminal/` | `mrv_terminal` | `term` | the host | terminal/draw, pc (the host), formats |\n"
        "| `terminal/draw/` | `mrv_term_draw` | `term` | drawing | pc |\n");
    const Layers layers = read_layers(table);
    ASSERT_EQ(layers.size(), 4u);

    struct Case {
        const char* file;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"terminal/host.cpp", "terminal/draw/frame.h", true},   // a room below, named
        {"terminal/host.cpp", "terminal/host.h", true},         // its own
        {"terminal/host.cpp", "pc/vga/dac.h", false},           // pc/vga has a row, not named
        {"terminal/draw/frame.h", "terminal/host.h", false},    // up a layer
        {"terminal/draw/frame.h", "pc/host.h", true},
        {"pc/console.h", "pc/vga/adapter.h", true},
        {"pc/vga/dac.h", "pc/console.h", false},                // a sub-folder is not its parent
        {"pc/vga/dac.cpp", "default_dac.inc", true},            // beside the file
        {"pc/host.h", "tests/fixture.h", false},                // no folder of the table
    };
    for (const Case& c : cases) {
        std::stringstream source(std::string("// a comment\n#include <vector>\n#include \"") + c.include + "\"\n");
        const std::vector<std::string> found = breaches(layers, c.file, source);
        EXPECT_EQ(found.empty(), c.allowed) << c.file << " including " << c.include;
        if (!found.empty()) {
            EXPECT_EQ(found.front().rfind(std::string(c.file) + ":3: includes ", 0), 0u) << found.front();
        }
    }
}

}  // namespace
