#include "plain/screen.h"

namespace plain {
namespace {

using pc::vga::Adapter;

constexpr std::uint8_t kDot = 0xF9;  // the placeholders' dot
constexpr int kPromptRow = 21;

std::uint8_t ch(const Adapter& vga, int x, int y) {
    if (x < 1 || x > Adapter::kColumns || y < 1 || y > Adapter::kRows) return ' ';
    return vga.cell(x - 1, y - 1).ch;
}

// Cells x0..x1 of row y as text, graphics as blanks, blanks squeezed.
std::string cells_text(const Adapter& vga, int x0, int x1, int y) {
    std::string text;
    for (int x = x0; x <= x1; ++x) {
        std::uint8_t c = ch(vga, x, y);
        if (is_graphic(c)) c = ' ';
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += static_cast<char>(c);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool lit(const Adapter& vga, int y) {
    for (int x = 1; x <= Adapter::kColumns; ++x)
        if ((vga.cell(x - 1, y - 1).attr & 0x70) != 0) return true;
    return false;
}

// A dot that begins a placeholder: not one that goes on from a dot, or
// from the "] " and "-" inside a phone's placeholder.
bool starts_placeholder(const Adapter& vga, int x, int y) {
    if (ch(vga, x, y) != kDot) return false;
    if (x == 1) return true;
    const std::uint8_t before = ch(vga, x - 1, y);
    if (before == kDot || before == '-') return false;
    return !(before == ' ' && ch(vga, x - 2, y) == ']');
}

// The label that ends at column end of row y: from the dot that follows a
// blank (or starts the row) up to end.
std::string label_ending_at(const Adapter& vga, int end, int y) {
    int start = end;
    for (int x = end - 1; x >= 1; --x)
        if (ch(vga, x, y) == '.' && (x == 1 || ch(vga, x - 1, y) == ' ')) {
            start = x;
            break;
        }
    return unframed(cells_text(vga, start, end, y));
}

// A row of a block under one label (the comment lines): the label is the
// row above the block.
void block_label(const Adapter& vga, Field& field) {
    int label_row = field.y - 1;
    while (label_row > 1 && ch(vga, 1, label_row) == kDot) --label_row;
    field.label = unframed(row_text(vga, label_row));
    field.line = field.y - label_row;
    int last = label_row + 1;
    while (last < Adapter::kRows && ch(vga, 1, last + 1) == kDot) ++last;
    field.lines = last - label_row;
}

}  // namespace

bool is_graphic(std::uint8_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0xB0 && c <= 0xDF) || c == kDot || c == 0xFA || c == 0xFE || c == 0xFF;
}

std::string row_text(const Adapter& vga, int row) {
    return cells_text(vga, 1, Adapter::kColumns, row);
}

std::string unframed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == '.' || text[begin] == ' ')) ++begin;
    while (end > begin && (text[end - 1] == '.' || text[end - 1] == ' ')) --end;
    return text.substr(begin, end - begin);
}

std::string prompt_line(const Adapter& vga) { return unframed(row_text(vga, kPromptRow)); }

std::optional<Menu> read_menu(const Adapter& vga, const pc::CursorState& cursor) {
    if (cursor.shape != 0) return std::nullopt;
    Menu menu;
    int lit_rows = 0;
    for (int y = 1; y <= Adapter::kRows; ++y) {
        std::string text = row_text(vga, y);
        if (text.empty()) continue;
        if (lit(vga, y)) {
            ++lit_rows;
            menu.selected = static_cast<int>(menu.entries.size());
        }
        menu.entries.push_back(std::move(text));
    }
    if (lit_rows != 1) return std::nullopt;
    return menu;
}

std::optional<Field> read_field(const Adapter& vga, const pc::CursorState& cursor) {
    const int x = cursor.x, y = cursor.y;
    if (cursor.shape == 0 || ch(vga, x, y) != kDot) return std::nullopt;
    Field field;
    field.x = x;
    field.y = y;
    while (ch(vga, x + field.room, y) == kDot) ++field.room;
    if (x == 1) {
        block_label(vga, field);
        return field;
    }
    int end = x - 1;
    if (ch(vga, end, y) == '[') {
        field.kind = Field::Kind::phone;
        --end;
    } else if (field.room == 3) {
        field.kind = Field::Kind::yes_no;
    }
    if (ch(vga, end, y) == ' ') --end;
    field.label = label_ending_at(vga, end, y);
    return field;
}

std::vector<Field> read_fields(const Adapter& vga) {
    std::vector<Field> fields;
    for (int y = 1; y <= Adapter::kRows; ++y)
        for (int x = 1; x <= Adapter::kColumns; ++x)
            if (starts_placeholder(vga, x, y))
                if (auto field = read_field(vga, {x, y, 2})) fields.push_back(std::move(*field));
    return fields;
}

}  // namespace plain
