/*
 * Holds the key table and finds its rows by name through a map built on the first lookup.
 */
#include "pc/keyboard.h"

#include <cassert>
#include <unordered_map>

namespace pc {
namespace {

constexpr DosKey ascii(std::uint8_t code) { return {1, {code, 0}}; }
constexpr DosKey ext(std::uint8_t scan) { return {2, {0, scan}}; }

constexpr KeyRow kKeys[] = {
#include "pc/keyboard_table.inc"
};

}  // namespace

std::span<const KeyRow> key_table() { return kKeys; }

const KeyRow* key_named(std::string_view name) {
    static const auto by_name = [] {
        std::unordered_map<std::string_view, const KeyRow*> map;
        for (const KeyRow& row : kKeys) {
            // emplace stays outside the assert, so the map is filled in builds without asserts
            // too; a repeated name would keep its first row.
            [[maybe_unused]] const bool fresh = map.emplace(row.name, &row).second;
            assert(fresh && "key listed twice");
        }
        return map;
    }();
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

}  // namespace pc
