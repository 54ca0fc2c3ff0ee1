/*
 * Runs the program to its end on an emulated PC and describes the state it leaves. run_program
 * turns the exceptions that end a run into an exit status or nullopt; dump_json then takes the
 * same machine, read only, together with that status and builds a JSON text laid out for
 * comparing.
 */
#include "cli/run.h"

#include "app/flow.h"
#include <nlohmann/json.hpp>

#include "formats/cp437.h"

namespace cli {

std::optional<int> run_program(pc::Machine& machine) {
    pc::MachineScope scope(machine);
    mrv::start_fresh();
    std::optional<int> status;
    // An exception ends the run from any call depth. Only ProgramExit brings a status; after
    // KeysExhausted it stays empty. Other exceptions pass through to the caller, and the final
    // present is then skipped.
    try {
        mrv::main();
    } catch (const pc::ProgramExit& end) {
        status = end.status;
    } catch (const pc::KeysExhausted&) {
    }
    machine.console.present();
    return status;
}

namespace {

// 25 rows of 80 cell bytes.
template <typename CellByte>
nlohmann::ordered_json grid(const pc::vga::Adapter& vga, CellByte byte_of) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int row = 0; row < pc::vga::Adapter::kRows; ++row) {
        nlohmann::ordered_json cells = nlohmann::ordered_json::array();
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column)
            cells.push_back(byte_of(vga.cell(column, row)));
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

std::string dump_json(const pc::Machine& machine, std::optional<int> exit_status) {
    const pc::vga::Adapter& vga = machine.vga;
    // ordered_json keeps keys in the order they are first assigned, so the statements below fix
    // the order of the output; the plain json type would sort them.
    nlohmann::ordered_json state;
    // A default-constructed value is JSON null, which keeps exhausted keys apart from an exit
    // status of 0.
    state["exit"] = exit_status ? nlohmann::ordered_json(*exit_status) : nlohmann::ordered_json();
    state["chars"] = grid(vga, [](pc::vga::TextCell c) { return c.ch; });
    state["attrs"] = grid(vga, [](pc::vga::TextCell c) { return c.attr; });

    nlohmann::ordered_json text = nlohmann::ordered_json::array();
    for (int row = 0; row < pc::vga::Adapter::kRows; ++row) {
        std::uint8_t codes[pc::vga::Adapter::kColumns];
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column)
            codes[column] = vga.cell(column, row).ch;
        text.push_back(formats::cp437_to_utf8(codes, pc::vga::Adapter::kColumns));
    }
    state["text"] = std::move(text);

    const pc::CursorState& cursor = machine.console.cursor();
    state["cursor"] = {{"x", cursor.x}, {"y", cursor.y}, {"shape", cursor.shape}};

    nlohmann::ordered_json dac = nlohmann::ordered_json::array();
    for (const pc::vga::Rgb6& e : vga.dac.entries) {
        dac.push_back(e.r);
        dac.push_back(e.g);
        dac.push_back(e.b);
    }
    state["dac"] = std::move(dac);

    static const char hex[] = "0123456789abcdef";
    std::string font;
    // Plane 2 holds the character shapes: 256 characters of 32 bytes each make 8192 bytes, written
    // as 16384 hex digits. A byte 0x3C gives "3c".
    for (int i = 0; i < 8192; ++i) {
        const std::uint8_t b = vga.memory.planes[2][i];
        font += hex[b >> 4];
        font += hex[b & 15];
    }
    state["font"] = std::move(font);
    state["clock_ms"] = machine.console.clock_ms();

    // Compact, with each top-level key on a line of its own and the text rows
    // one per line, so that a diff of two dumps shows what changed.
    std::string out = "{";
    for (const auto& [key, value] : state.items()) {
        // While out holds just the opening brace, no key has been written yet and no comma is due.
        if (out.size() > 1) out += ",\n";
        out += nlohmann::ordered_json(key).dump() + ":";
        if (key == "text") {
            out += "[";
            for (std::size_t row = 0; row < value.size(); ++row)
                out += (row ? ",\n" : "") + value[row].dump();
            out += "]";
        } else {
            out += value.dump();
        }
    }
    return out + "}\n";
}

}  // namespace cli
