#include "tools/mrvread/picture/form_typist.h"

#include "pc/vga/adapter.h"

namespace mrvread {
namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDot = 0xF9;  // the placeholders' dot

// A cell of a field's placeholder or of the blanks after it: not a label.
bool is_room(std::uint8_t ch) { return ch == ' ' || ch == kDot || ch == '[' || ch == ']' || ch == '-'; }

}  // namespace

void FormTypist::present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    vga_ = &vga;
    cursor_ = cursor;
}

void FormTypist::begin_field() {
    started_ = true;
    next_ = 0;
    step_ = Step::type;
    Start start{cursor_.x, cursor_.y, 0};
    if (vga_ && cursor_.y >= 1 && cursor_.y <= pc::vga::Adapter::kRows) {
        int column = cursor_.x;
        while (column <= pc::vga::Adapter::kColumns && is_room(vga_->cell(column - 1, cursor_.y - 1).ch))
            ++column;
        start.room = column - cursor_.x;
        if (column <= pc::vga::Adapter::kColumns && start.room > 0) --start.room;  // a blank before the label
    }
    starts_.push_back(start);
}

bool FormTypist::at_last_cell() const {
    const Start& start = starts_.back();
    return start.room > 0 && cursor_.y == start.y && cursor_.x == start.x + start.room - 1;
}

std::uint8_t FormTypist::end_field() {
    // The last field is left open: its Enter would save the form.
    if (field_ + 1 >= fields_.size()) throw pc::KeysExhausted{};
    ++field_;
    started_ = false;
    return kEnter;
}

std::uint8_t FormTypist::read_key() {
    if (field_ >= fields_.size()) throw pc::KeysExhausted{};
    if (!started_) begin_field();
    const FieldKeys& f = fields_[field_];
    // The line did not take the last character: its field is full.
    const bool refused = sent_character_ && cursor_.x == before_character_.x && cursor_.y == before_character_.y;
    sent_character_ = false;

    if (f.entry != FieldKeys::Entry::line) {
        if (next_ >= f.keys.size()) throw pc::KeysExhausted{};  // a field with no keys: nothing to type
        const std::uint8_t key = static_cast<std::uint8_t>(f.keys[next_++]);
        if (next_ == f.keys.size()) {
            ++field_;
            started_ = false;
        }
        return key;
    }
    if (refused && step_ == Step::type) step_ = Step::take_back;
    switch (step_) {
    case Step::type:
        // On the field's last cell with more than one character to come:
        // the mark goes there, for the line would go on into the row below.
        if (next_ + 1 < f.keys.size() && at_last_cell()) {
            step_ = Step::end;
            return static_cast<std::uint8_t>(kGoesOn);
        }
        if (next_ < f.keys.size()) {
            before_character_ = cursor_;
            sent_character_ = true;
            return static_cast<std::uint8_t>(f.keys[next_++]);
        }
        return end_field();
    case Step::take_back:
        step_ = Step::mark;
        return kBackspace;
    case Step::mark:
        step_ = Step::end;
        return static_cast<std::uint8_t>(kGoesOn);
    case Step::end:
        break;
    }
    return end_field();
}

}  // namespace mrvread
