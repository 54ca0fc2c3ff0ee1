// The plain front: the program run line by line, for applicants who listen
// to a screen reader or read braille. It is a host of the emulated PC like
// the terminal and the window, but it shows no screen: each time the program
// waits for a key, it reads what the program shows (plain/screen.h), asks
// the applicant one question in plain words, and hands the answer over as
// the keys a sighted applicant would type: Down and Enter at the menu, the
// characters and Enter of a line, the ten keys of a phone number, y or n.
// So the program runs exactly as it does on a screen and saves the same
// record.
//
// Time does not pass: no fade is waited for. The title, a form's saved
// message and the closing screen are said once, and each outcome is left
// until the applicant presses Enter.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pc/host.h"
#include "plain/caller.h"
#include "plain/screen.h"

namespace plain {

class Host : public pc::Host {
public:
    explicit Host(Caller& caller) : caller_(caller) {}

    void present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) override;
    std::uint8_t read_key() override;
    void wait_ms(int ms) override;

private:
    struct Answer {
        std::string label;
        std::string text;
    };

    void say_title();
    void say_outcome();
    void choose_from(const Menu& menu);
    void begin_form();
    void answer(Field field);
    bool take_answer(const Field& field, const std::vector<std::uint8_t>& codes);
    void read_back();
    void press_a_key();
    std::string question(const Field& field) const;

    Caller& caller_;
    const pc::vga::Adapter* vga_ = nullptr;
    pc::CursorState cursor_;
    std::deque<std::uint8_t> keys_;  // handed to the program one by one
    bool key_asked_ = false;         // the program has waited for a key
    bool title_said_ = false;

    // The form being filled in.
    bool in_form_ = false;
    std::vector<Field> fields_;  // as the form showed them before the first key
    int questions_ = 0;
    int question_ = 0;      // the one being answered, from 1
    int field_x_ = 0, field_y_ = 0;
    std::vector<Answer> answers_;
    std::string said_prompt_;  // the prompt line's text as last said
};

}  // namespace plain
