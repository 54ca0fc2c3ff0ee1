#include "cli/run.h"

#include "app/flow.h"
#include "formats/cp437.h"

namespace cli {

std::optional<int> run_program(pc::Machine& machine) {
    pc::MachineScope scope(machine);
    mrv::start_fresh();
    std::optional<int> status;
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

void append_json_string(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

template <typename CellByte>
void append_grid(std::string& out, const pc::vga::Adapter& vga, CellByte byte_of) {
    out += '[';
    for (int row = 0; row < pc::vga::Adapter::kRows; ++row) {
        out += row ? ",[" : "[";
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column) {
            if (column) out += ',';
            out += std::to_string(byte_of(vga.cell(column, row)));
        }
        out += ']';
    }
    out += ']';
}

}  // namespace

std::string dump_json(const pc::Machine& machine, std::optional<int> exit_status) {
    const pc::vga::Adapter& vga = machine.vga;
    std::string out = "{\"exit\":";
    out += exit_status ? std::to_string(*exit_status) : "null";

    out += ",\n\"chars\":";
    append_grid(out, vga, [](pc::vga::TextCell c) { return c.ch; });
    out += ",\n\"attrs\":";
    append_grid(out, vga, [](pc::vga::TextCell c) { return c.attr; });

    out += ",\n\"text\":[";
    for (int row = 0; row < pc::vga::Adapter::kRows; ++row) {
        std::uint8_t codes[pc::vga::Adapter::kColumns];
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column)
            codes[column] = vga.cell(column, row).ch;
        if (row) out += ",\n";
        append_json_string(out, formats::cp437_to_utf8(codes, pc::vga::Adapter::kColumns));
    }
    out += "]";

    const pc::CursorState& cursor = machine.console.cursor();
    out += ",\n\"cursor\":{\"x\":" + std::to_string(cursor.x) + ",\"y\":" +
           std::to_string(cursor.y) + ",\"shape\":" + std::to_string(cursor.shape) + "}";

    out += ",\n\"dac\":[";
    for (int i = 0; i < 256; ++i) {
        const pc::vga::Rgb6& e = vga.dac.entries[i];
        if (i) out += ',';
        out += std::to_string(e.r) + ',' + std::to_string(e.g) + ',' + std::to_string(e.b);
    }
    out += "]";

    out += ",\n\"font\":\"";
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 8192; ++i) {
        const std::uint8_t b = vga.memory.planes[2][i];
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    out += "\"";

    out += ",\n\"clock_ms\":" + std::to_string(machine.console.clock_ms()) + "}\n";
    return out;
}

}  // namespace cli
