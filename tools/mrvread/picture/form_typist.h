// The keys that fill in a form, typed into the program's own entry operation
// as an applicant would type them: the host of the emulated PC that the
// pictures of forms are made on.
//
// It follows the field's entry as it goes: where the program stops taking
// the characters of a line (its field is full), it takes back the last one
// and types a mark that the value goes on; where the line reaches the last
// cell of its field with more to come, the mark goes in that cell. It notes where each field's entry
// began and how much room the form leaves there, for what no key can type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/host.h"

namespace mrvread {

// One field's keys, in the order the form asks for the fields.
struct FieldKeys {
    enum class Entry {
        line,    // characters, then Enter (never after the last field)
        keys,    // exactly these keys, each taken as it comes (a phone's ten)
        answer,  // one key: y or n
    };
    Entry entry;
    std::string keys;
};

// Code page 437's "»": the last place of a field whose value goes on.
inline constexpr char kGoesOn = '\xAF';

class FormTypist : public pc::Host {
public:
    explicit FormTypist(std::vector<FieldKeys> fields) : fields_(std::move(fields)) {}

    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override;
    // The next key of the fields; throws pc::KeysExhausted once the last
    // field's characters are typed, before it is ended, so that the form
    // is never saved.
    std::uint8_t read_key() override;
    void wait_ms(int) override {}

    // Where each field's entry began (1-based column and row), and the
    // cells from there to the next label or the row's end, one blank left
    // before a label.
    struct Start {
        int x = 0, y = 0;
        int room = 0;
    };
    const std::vector<Start>& starts() const { return starts_; }

private:
    enum class Step { type, take_back, mark, end };

    void begin_field();
    // The cursor stands on the last cell the field's entry has.
    bool at_last_cell() const;
    std::uint8_t end_field();

    std::vector<FieldKeys> fields_;
    std::vector<Start> starts_;
    const pc::vga::Adapter* vga_ = nullptr;
    pc::CursorState cursor_;
    std::size_t field_ = 0;
    std::size_t next_ = 0;  // of the field's keys
    Step step_ = Step::type;
    bool started_ = false;             // the field's first key was asked for
    bool sent_character_ = false;      // the last key was a character of a line
    pc::CursorState before_character_;  // where the cursor stood before it
};

}  // namespace mrvread
