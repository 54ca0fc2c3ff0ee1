/*
 * Answers the program's waits for a key by reading its screen and putting a question to the
 * caller. While keys_ holds codes, read_key hands them out; when it runs empty, the screen is
 * taken as a menu, a field or a plain message, and choose_from, answer or press_a_key deals with
 * it. wait_ms speaks what needs no key: the title and a form's outcome. Both read the adapter that
 * present last gave, and said_prompt_ lets a new message be told from the prompt already heard.
 */
#include "plain/host.h"

#include <cctype>

namespace plain {
namespace {

constexpr std::uint8_t kEnter = 13;
const std::uint8_t kDown[] = {0, 80};  // the arrow key: 0, then its scan code

bool is(const std::vector<std::uint8_t>& codes, const char* text) {
    return std::string(codes.begin(), codes.end()) == text;
}

std::string capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// An answer as it is read back: control codes as ^A, ^[.
std::string readable(const std::vector<std::uint8_t>& codes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < codes.size(); ++i) {
        const std::uint8_t c = codes[i];
        // Adding 40h gives the printable partner: 0Dh + 40h = 4Dh reads ^M. Only the read-back
        // uses this text; the program gets the raw codes.
        if (c < 0x20 || c == 0x7F) {
            text += '^';
            text += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string room_words(int room) {
    return room == 1 ? "1 character" : std::to_string(room) + " characters";
}

}  // namespace

void Host::present(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    // Only the address is kept, so the adapter must outlive its use here, and later reads see its
    // memory as it is then; the cursor is a copy from this call.
    vga_ = &vga;
    cursor_ = cursor;
}

void Host::wait_ms(int) {
    if (!vga_) return;
    if (!key_asked_) say_title();
    else if (in_form_ && question_ >= questions_) say_outcome();
}

// The title screen, once its text is there: before the program first asks
// for a key.
void Host::say_title() {
    if (title_said_) return;
    std::vector<std::string> rows;
    for (int y = 1; y <= pc::vga::Adapter::kRows; ++y)
        if (std::string text = unframed(row_text(*vga_, y)); !text.empty()) rows.push_back(std::move(text));
    // With no text yet, title_said_ stays false and a later wait tries again.
    if (rows.empty()) return;
    title_said_ = true;
    for (const std::string& row : rows) caller_.say(row);
}

// A form's last answer is in: what the prompt line says of the save.
void Host::say_outcome() {
    const std::string outcome = prompt_line(*vga_);
    // The prompt heard with the last question is not an outcome; later waits look again until the
    // line reads otherwise.
    if (outcome.empty() || outcome == said_prompt_) return;
    said_prompt_ = outcome;
    caller_.say(capitalised(outcome) + ".");
    caller_.ask("Press Enter to go back to the menu:");
    in_form_ = false;
}

std::uint8_t Host::read_key() {
    key_asked_ = true;
    // The screen is read only with the queue empty, since queued keys have yet to act on it.
    if (keys_.empty() && vga_) {
        if (const auto menu = read_menu(*vga_, cursor_)) {
            in_form_ = false;
            choose_from(*menu);
        } else if (const auto field = read_field(*vga_, cursor_)) {
            answer(*field);
        } else {
            press_a_key();
        }
    }
    // Reached with nothing presented yet, or after a message that left no key; front() needs an
    // element.
    if (keys_.empty()) keys_.push_back(kEnter);
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void Host::choose_from(const Menu& menu) {
    const int n = static_cast<int>(menu.entries.size());
    const std::string range = "Type a number from 1 to " + std::to_string(n) + " and press Enter:";
    for (;;) {
        caller_.say("Main menu:");
        for (int i = 0; i < n; ++i) caller_.say(std::to_string(i + 1) + ". " + menu.entries[i]);
        for (;;) {
            const std::vector<std::uint8_t> codes = caller_.ask(range);
            // Leaving the inner loop reads the whole menu out again; a wrong entry repeats only
            // the question.
            if (is(codes, "?")) break;
            const std::string typed(codes.begin(), codes.end());
            if (typed.size() == 1 && typed[0] >= '1' && typed[0] < '1' + n) {
                const int chosen = typed[0] - '1';
                // The steps go down only, and round from the last entry to the first: with 4
                // entries, index 3 selected and 1 typed, (0 - 3 + 4) % 4 = 1 Down. Adding n keeps
                // the sum from going negative, and read_menu's one lit row makes n at least 1.
                for (int i = 0; i < (chosen - menu.selected + n) % n; ++i) keys_.insert(keys_.end(), kDown, kDown + 2);
                keys_.push_back(kEnter);
                return;
            }
            caller_.say("There is no entry " + typed + ".");
        }
    }
}

void Host::begin_form() {
    in_form_ = true;
    fields_ = read_fields(*vga_);
    questions_ = static_cast<int>(fields_.size());
    question_ = 0;
    // Cells count from 1, so 0, 0 matches no field and the first one raises question_ to 1.
    field_x_ = field_y_ = 0;
    answers_.clear();
    said_prompt_.clear();
    caller_.say(capitalised(row_text(*vga_, 1)) + ", " + std::to_string(questions_) + " questions.");
    caller_.say("Type each answer and press Enter. A question mark alone hears the question again.");
}

std::string Host::question(const Field& field) const {
    std::string q = "Question " + std::to_string(question_) + " of " + std::to_string(questions_) + ", " + field.label;
    if (field.lines > 1) q += ", line " + std::to_string(field.line) + " of " + std::to_string(field.lines);
    switch (field.kind) {
    case Field::Kind::line: q += ", up to " + room_words(field.room); break;
    case Field::Kind::phone: q += ", ten keys"; break;
    case Field::Kind::yes_no: q += ", y or n"; break;
    }
    const std::string prompt = prompt_line(*vga_);
    if (!prompt.empty()) q += ". " + capitalised(prompt);
    return q.back() == '?' ? q : q + ":";
}

void Host::answer(Field field) {
    if (!in_form_) begin_form();
    // Its label and room as the form first showed them: what was typed
    // since may cover the label of a block's row.
    for (const Field& shown : fields_)
        if (shown.x == field.x && shown.y == field.y) field = shown;
    // Only a new position counts as a new question, so a field the program asks for again at once
    // keeps its number.
    if (field.x != field_x_ || field.y != field_y_) {
        ++question_;
        field_x_ = field.x;
        field_y_ = field.y;
    }
    said_prompt_ = prompt_line(*vga_);
    const std::string q = question(field);
    for (;;) {
        const std::vector<std::uint8_t> codes = caller_.ask(q);
        if (!is(codes, "?") && take_answer(field, codes)) return;
    }
}

// The keys of an answer, or false with the reason said when the field
// cannot take it.
bool Host::take_answer(const Field& field, const std::vector<std::uint8_t>& codes) {
    std::string label = field.label;
    if (field.lines > 1) label += ", line " + std::to_string(field.line);
    switch (field.kind) {
    case Field::Kind::phone:
        if (codes.size() != 10) {
            caller_.say("A phone number is ten keys, you typed " + std::to_string(codes.size()) + ".");
            return false;
        }
        keys_.insert(keys_.end(), codes.begin(), codes.end());
        answers_.push_back({label, readable(codes, 10)});
        return true;
    case Field::Kind::yes_no: {
        // The empty test guards codes[0]; an empty answer then fails the size check below.
        const int key = codes.empty() ? 0 : std::tolower(codes[0]);
        if (codes.size() != 1 || (key != 'y' && key != 'n')) {
            caller_.say("Please answer y or n.");
            return false;
        }
        keys_.push_back(codes[0]);
        answers_.push_back({label, key == 'y' ? "yes" : "no"});
        return true;
    }
    case Field::Kind::line:
        break;
    }
    const std::size_t room = static_cast<std::size_t>(field.room);
    if (codes.size() > room) caller_.say("That is more than " + room_words(field.room) + "; the first " + std::to_string(room) + " are taken.");
    answers_.push_back({label, readable(codes, room)});
    // This runs after the last answer is stored, so the list includes it, and before its keys are
    // queued, so the program gets them only once the applicant has pressed Enter.
    if (question_ >= questions_) read_back();
    keys_.insert(keys_.end(), codes.begin(), codes.end());
    keys_.push_back(kEnter);
    return true;
}

// All the answers, before the last Enter saves them.
void Host::read_back() {
    caller_.say("Your answers:");
    for (std::size_t i = 0; i < answers_.size(); ++i) {
        const std::string& text = answers_[i].text;
        caller_.say(std::to_string(i + 1) + ", " + answers_[i].label + ": " + (text.empty() ? "nothing" : text));
    }
    // The reply is dropped: whatever is typed here, the answers stand.
    caller_.ask("Press Enter to save them:");
}

// Any other wait for a key: a message on the prompt line in a form (a save
// that failed), or a screen of its own (the closing instructions).
void Host::press_a_key() {
    if (in_form_) {
        const std::string message = prompt_line(*vga_);
        if (message != said_prompt_) caller_.say(capitalised(message) + ".");
        said_prompt_ = message;
        const std::vector<std::uint8_t> codes = caller_.ask("Type the key and press Enter, or press Enter alone:");
        // An empty reply queues nothing, and read_key then supplies Enter.
        if (!codes.empty()) keys_.push_back(codes[0]);
        return;
    }
    for (int y = 1; y <= pc::vga::Adapter::kRows; ++y)
        if (const std::string text = unframed(row_text(*vga_, y)); !text.empty()) caller_.say(text);
    caller_.ask("Press Enter to go on:");
}

}  // namespace plain
