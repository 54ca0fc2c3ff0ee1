// The plain front (--plain) as an applicant uses it: lines in, lines out,
// and the application saved exactly as the same keys save it on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plain/screen.h"
#include "terminal/keys.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// One answer as the applicant types it (UTF-8 bytes, control codes and all)
// and the kind of field it goes to.
struct Typed {
    // A line field is ended with Enter in the key script; keys and answer fields are not, because
    // a phone number is complete at its tenth key and a yes/no at its letter. On the plain front
    // all three kinds end with a newline.
    enum Kind { line, keys, answer } kind;
    std::string bytes;
};

// One application form and a full set of answers to it, one per question in the order asked. Both
// the key script and the plain lines are built from the same answers, so the two runs can be
// compared.
struct Form {
    const char* name;
    int menu_entry;  // 1 to 4
    // A bare name: the program writes it in the folder it is started in.
    const char* file;
    int questions;
    std::vector<Typed> answers;
};

// down(0) is empty, so menu entry 1 is chosen by Enter alone.
std::string down(int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += kDown;
    return keys;
}

// The key codes the terminal display makes of these bytes.
std::string decoded(const std::string& bytes) {
    term::KeyDecoder decoder;
    std::vector<std::uint8_t> codes;
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), codes);
    // Tells the decoder that no more bytes are coming. Without it an answer that ends in what
    // could be the start of a key sequence, such as the lone 1Bh in the network node form, could
    // stay pending and be missing from the script.
    decoder.timeout(codes);
    return std::string(codes.begin(), codes.end());
}

// The key script of a sighted applicant: the form from the menu, its
// fields, then quit and a key at the closing screen.
std::string key_script(const Form& form) {
    // The menu bar starts on entry 1, so the musician form, entry 4, takes three Downs and Enter.
    std::string keys = down(form.menu_entry - 1) + kEnter;
    for (std::size_t i = 0; i < form.answers.size(); ++i) {
        const Typed& a = form.answers[i];
        keys += decoded(a.bytes);
        // An Enter after a phone number or a yes/no would be read by the next field and shift all
        // the answers after it.
        if (a.kind == Typed::line) keys += kEnter;
    }
    // Four Downs lead from the first entry to the fifth, quit. This counts on the bar being back
    // on entry 1 once the form is saved.
    return keys + down(4) + kEnter + kEnter;
}

// The same on the plain front: a line for each, and an Enter for the
// read-back, the saved message and the closing screen.
std::string plain_lines(const Form& form) {
    std::string lines = std::to_string(form.menu_entry) + "\n";
    // The bytes go in undecoded, since turning them into the same keys as on the screen is the
    // plain front's own work.
    for (const Typed& a : form.answers) lines += a.bytes + "\n";
    // In order: an empty line accepts the read-back, another leaves the saved message, 5 picks
    // quit, and the last empty line passes the closing screen.
    return lines + "\n\n5\n\n";
}

struct PlainRun {
    // Stays -1 if the shell's exit line is not found, so a run that broke down cannot pass for
    // status 0.
    int status = -1;
    std::string out;
};

// Runs the program inside folder, so that the application it saves lands there. Input comes
// through a pipe that closes after the last line; error output goes to the file err, which keeps
// run.out to what the applicant would read.
PlainRun run_plain(const std::string& folder, const std::string& lines, const std::string& options = "") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/lines", std::ios::binary) << lines;
    // The semicolon makes echo run even when the program fails, and $? after a pipeline is the
    // status of its last command, here the program and not cat.
    const std::string out = command_output("cd " + shell_quoted(folder) + " && cat lines | " +
                                           shell_quoted(MRVGEN_PATH) + " --plain " + options +
                                           " 2>err; echo \"exit $?\"");
    PlainRun run;
    // Searched from the end, because the program's own text might contain "exit " too.
    const std::size_t last = out.rfind("exit ");
    if (last == std::string::npos) return run;
    run.status = std::stoi(out.substr(last + 5));
    // The marker line is cut off, so tests that check each character see program output alone.
    run.out = out.substr(0, last);
    return run;
}

// Plays a key script and returns the exit status. The keys pass through a file and not the command
// line, so zero bytes and control codes in them arrive unchanged.
int run_keys_in(const std::string& folder, const std::string& keys) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/keys", std::ios::binary) << keys;
    const std::string out = command_output("cd " + shell_quoted(folder) + " && " + shell_quoted(MRVGEN_PATH) +
                                           " --keys keys 2>&1; echo \"exit $?\"");
    return std::stoi(out.substr(out.rfind("exit ") + 5));
}

const std::string kFullWidth = "\xEF\xBD\x82\xEF\xBD\x8F\xEF\xBD\x82";  // "bob" in full-width letters
// One character more than the 80 that question 11 of the musician form takes.
const std::string k81(81, 'z');

// The answers are picked to strain the fields: too long, empty, control codes, characters outside
// ASCII. None holds a newline, which would end the answer early on the plain front. Literals such
// as "41a\x01" "555123" are split because a hex escape swallows every hex digit after it; joined,
// they give 4 + 6 = 10 keys.
const Form kForms[] = {
    {"musician", 4, "mrv_mus.app", 13,
     {{Typed::line, kFullWidth + "x"},
      {Typed::line, "Jos\xC3\xA9 \x01\x1A"},        // an accent, Ctrl-A, Ctrl-Z
      {Typed::line, "To\tronto and far beyond the lakes"},  // a tab, and past the 20 places
      {Typed::keys, "41a\x01" "555123"},              // any ten keys
      {Typed::line, std::string(75, 'e')},
      {Typed::answer, "Y"}, {Typed::answer, "n"}, {Typed::answer, "y"}, {Typed::answer, "N"},
      {Typed::line, "ab\x7F" "c"},                     // Backspace takes the b back
      {Typed::line, k81},
      {Typed::line, "\x1B[Aup a\x1Bqb"},               // an arrow key and Alt+Q, which lines ignore
      {Typed::line, ""}}},
    {"artist", 3, "mrv_art.app", 12,
     {{Typed::line, "ansi-lady"}, {Typed::line, ""}, {Typed::line, "\xE3\x80\x80Lyon"},  // an ideographic space
      {Typed::keys, "0123456789"}, {Typed::line, "a@b.c"},
      {Typed::answer, "y"}, {Typed::answer, "n"}, {Typed::answer, "y"},
      {Typed::line, "rip"}, {Typed::line, "pixels"}, {Typed::line, "\x07\x07"}, {Typed::line, "bye"}}},
    {"programmer", 2, "mrv_prog.app", 13,
     {{Typed::line, "coder"}, {Typed::line, "C. Oder"}, {Typed::line, "Halifax"},
      {Typed::keys, "9025550199"}, {Typed::line, "c@o.de"},
      {Typed::answer, "n"}, {Typed::answer, "y"}, {Typed::answer, "Y"}, {Typed::answer, "n"},
      {Typed::line, "ｒｕｓｔ rust"}, {Typed::line, "asm"}, {Typed::line, "\x03\x1A\x1C"}, {Typed::line, k81}}},
    {"network node", 1, "mrv_net.app", 17,
     {{Typed::line, "Kettle Hill"}, {Typed::keys, "416555010x"}, {Typed::line, "-9"}, {Typed::line, "99999"},
      {Typed::line, "Renegade"}, {Typed::line, "FrontDoor"}, {Typed::line, "GEcho"},
      {Typed::answer, "y"}, {Typed::answer, "n"},
      {Typed::line, "sysop"}, {Typed::line, "Sy Sop"}, {Typed::line, "Toronto, Ontario!!"},
      {Typed::keys, "4165550101"}, {Typed::line, "sy@sop.net"},
      {Typed::line, std::string(85, 'q')}, {Typed::line, "\x1B"}, {Typed::line, "zone 1"}}},
};

class PlainForms : public testing::TestWithParam<Form> {};

TEST_P(PlainForms, SaveTheRecordTheSameKeysSaveOnTheScreen) {
    const Form& form = GetParam();
    TempDir dir;
    // The key run is the reference. Each run has its own folder because both save under the same
    // file name.
    ASSERT_EQ(run_keys_in(dir.file("keys"), key_script(form)), 0);
    const PlainRun plain = run_plain(dir.file("plain"), plain_lines(form));
    ASSERT_EQ(plain.status, 0) << plain.out;

    const auto by_keys = read_file(dir.file("keys/") + form.file);
    const auto by_lines = read_file(dir.file("plain/") + form.file);
    // Checked before the contents are compared, since a file that was not saved leaves nothing to
    // dereference.
    ASSERT_TRUE(by_keys && by_lines) << plain.out;
    EXPECT_EQ(*by_lines, *by_keys) << plain.out;
}

TEST_P(PlainForms, AskEachQuestionOnceInOrderInPlainAscii) {
    const Form& form = GetParam();
    // The answers in plain ASCII, so that everything printed is too.
    Form ascii = form;
    // The else belongs to the inner if. Yes/no answers stay as they are, and phones get exactly
    // ten digits, because a wrong count is asked again and would break the once-only check below.
    for (Typed& a : ascii.answers)
        if (a.kind == Typed::keys) a.bytes = "0123456789";
        else if (a.kind == Typed::line) a.bytes = "answer";
    TempDir dir;
    const PlainRun plain = run_plain(dir.file("plain"), plain_lines(ascii));
    ASSERT_EQ(plain.status, 0) << plain.out;
    for (const char c : plain.out) {
        ASSERT_NE(c, '\x1B') << plain.out;
        // The cast matters where char is signed: a byte such as E9h would be negative there and
        // pass as less than 80h.
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << plain.out;
    }
    std::size_t at = 0;
    const std::string of = " of " + std::to_string(form.questions) + ", ";
    for (int q = 1; q <= form.questions; ++q) {
        // The text " of 13, " after the number keeps question 1 from matching questions 10 to 13.
        const std::string question = "Question " + std::to_string(q) + of;
        const std::size_t found = plain.out.find(question, at);
        ASSERT_NE(found, std::string::npos) << question << "\n" << plain.out;
        EXPECT_EQ(plain.out.find(question, found + 1), std::string::npos) << question << " twice";
        // The next search starts here, so a question printed out of order is not found.
        at = found;
    }
    // The count in the heading must be the real one: no question follows the last.
    EXPECT_EQ(plain.out.find("Question " + std::to_string(form.questions + 1) + " "), std::string::npos);
    for (const char* once : {"Your answers:", "has been saved", "Press Enter to go on:"}) {
        const std::size_t found = plain.out.find(once);
        EXPECT_NE(found, std::string::npos) << once;
        EXPECT_EQ(plain.out.find(once, found + 1), std::string::npos) << once << " twice";
    }
    // The menu: before the form and after it.
    const std::size_t menu = plain.out.find("Type a number from 1 to 5 and press Enter:");
    // If the first search found nothing, menu + 1 wraps to 0 and this search fails as well.
    EXPECT_NE(plain.out.find("Type a number from 1 to 5 and press Enter:", menu + 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, PlainForms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form>& info) {
                             std::string name = info.param.name;
                             // Test names may not contain spaces, so "network node" becomes
                             // "networknode".
                             std::erase(name, ' ');
                             return name;
                         });

// The lines in turn: 9 and ? go to the menu and 4 opens the form. The next ? and bob go to
// question 1, two empty lines to questions 2 and 3, 12345 and then ten digits to question 4, an
// empty line to question 5. The word yes is refused at question 6, then y, n, y, n answer 6 to 9.
// Four empty lines answer 10 to 13 and two more save and return to the menu.
TEST(PlainFront, SaysWhatEachFieldTakesAndHearsAQuestionAgain) {
    // Musician: a phone of the wrong length and a yes/no answered with a
    // word are asked again, and so is a question answered with "?".
    const std::string lines = "9\n?\n4\n?\nbob\n\n\n12345\n0123456789\n\nyes\ny\nn\ny\nn\n\n\n\n\n\n\n5\n\n";
    TempDir dir;
    const PlainRun plain = run_plain(dir.file("plain"), lines);
    ASSERT_EQ(plain.status, 0) << plain.out;
    const char* expected[] = {
        "morvenda application\n", "1. morvenda net\n", "5. quit to dos!\n",
        "There is no entry 9.\n", "Main menu:\n",  // the "?" hears the menu again
        "Morvenda musician application, 13 questions.\n",
        "Question 1 of 13, handle, up to 20 characters. Enter in your handle: \n",
        "Question 1 of 13, handle, up to 20 characters. Enter in your handle: \n",  // again, for "?"
        "Question 4 of 13, phone number, ten keys. Enter in your voice phone number: \n",
        "A phone number is ten keys, you typed 5.\n",
        "Question 6 of 13, mod, y or n. Do you compose mods: \n", "Please answer y or n.\n",
        "Question 11 of 13, abilities/reason's for joining, line 1 of 3, up to 80 characters.",
        "1, handle: bob\n", "2, real name: nothing\n", "4, phone number: 0123456789\n", "6, mod: yes\n",
        "Press Enter to save them: \n",
        "Your application has been saved to mrv_mus.app.\n", "Press Enter to go back to the menu: \n",
        "press any key to continue\n", "Press Enter to go on: \n"};
    std::size_t at = 0;
    for (const char* line : expected) {
        const std::size_t found = plain.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << plain.out;
        // Stepping past the match makes the question listed twice in a row match two separate
        // printings.
        at = found + 1;
    }
}

TEST(PlainFront, EndsEveryLineWithCrLfInDoorMode) {
    TempDir dir;
    // The input lines end in CR LF as well, so the 5 must be understood with a CR after it.
    const PlainRun plain = run_plain(dir.file("plain"), "5\r\n\r\n", "--door");
    ASSERT_EQ(plain.status, 0) << plain.out;
    // Shows that the run reached its closing screen, so the loop below does not pass on empty
    // output.
    ASSERT_NE(plain.out.find("Press Enter to go on: \r\n"), std::string::npos) << plain.out;
    for (std::size_t i = 0; i < plain.out.size(); ++i)
        if (plain.out[i] == '\n') {
            ASSERT_TRUE(i > 0 && plain.out[i - 1] == '\r') << "a bare LF at " << i;
        }
}

TEST(PlainFront, ACallerWhoGoesEndsTheRunAsAHangUp) {
    TempDir dir;
    // Input ends at question 2. Status 129 is 128 + 1, the shell's status for a process ended by
    // SIGHUP, and an unfinished application must leave no file.
    const PlainRun plain = run_plain(dir.file("plain"), "4\nbob\n");
    EXPECT_EQ(plain.status, 129) << plain.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("plain/mrv_mus.app")));
}

// The fields as the plain front reads them off each form's screen.
TEST(PlainScreen, ReadsEveryFormsFieldsLabelsAndRoom) {
    struct Case {
        int entry;
        std::size_t fields;
        // Counted from 0, so 3 is the question numbered 4.
        std::size_t phone;  // the first phone's place
        std::vector<std::string> labels;  // the first few, in reading order
    };
    const Case cases[] = {
        {1, 17, 1, {"bbsname", "phone number", "number of nodes", "max baud rate"}},
        {2, 13, 3, {"handle", "real name", "city", "phone number", "email address", "c", "pascal"}},
        {3, 12, 3, {"handle", "real name", "city", "phone number", "email address", "ansi", "ascii", "svga", "other"}},
        {4, 13, 3, {"handle", "real name", "city", "phone number", "email address", "mod"}},
    };
    for (const Case& c : cases) {
        // The script stops as soon as the form is open, which leaves its untouched screen in the
        // machine for read_fields.
        const ScriptRun run = run_keys(down(c.entry - 1) + kEnter);
        const std::vector<plain::Field> fields = plain::read_fields(run.machine->vga);
        // Must hold before the indexing below, which trusts that the fields are there.
        ASSERT_EQ(fields.size(), c.fields) << c.entry;
        for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(fields[i].label, c.labels[i]) << c.entry;
        EXPECT_EQ(fields[c.phone].kind, plain::Field::Kind::phone);
        EXPECT_EQ(fields[0].room, 20);
        const plain::Field& last = fields.back();
        EXPECT_EQ(last.line, 3);
        EXPECT_EQ(last.lines, 3);
        // The last line of the network node form has one place less than those of the other forms.
        EXPECT_EQ(last.room, c.entry == 1 ? 79 : 80);
    }
}

}  // namespace
