/*
 * Makes up what the callers of a load test type, in two forms that must stay in step: bursts gives
 * the bytes a terminal sends, script_keys the key codes for a script run. Both take the fields
 * from application and the number of them from fields_typed. expected_files runs mrvgen on the
 * script form and collects what it saved, to be compared with what the calls leave behind. start
 * puts one client on a pty and sets the caller's clocks.
 */
#include "tests/support/ssh_callers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/cp437.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace ssh_callers {
namespace {

// Bit k of bits answers question k, lowest bit first: bits 5 with n 4 gives "ynyn". No Enter
// follows the answers.
std::string yn(int bits, int n) {
    std::string answers;
    for (int k = 0; k < n; ++k) answers += (bits >> k) & 1 ? 'y' : 'n';
    return answers;
}

// Digit k is (7i + 3k) mod 10, so phone(1) is "7036925814". The digits depend on i mod 10 alone,
// and no Enter is added.
std::string phone(int i) {
    std::string digits;
    for (int k = 0; k < 10; ++k) digits += static_cast<char>('0' + (i * 7 + k * 3) % 10);
    return digits;
}

}  // namespace

Application application(int i) {
    const std::string n = std::to_string(i);
    const std::string who = "rené " + n;
    const std::string name = "Jürgen Müller";
    const std::string city = "Montréal, Québec";
    const std::string mail = "caller" + n + "@example.org";
    // Four numbers in a row cover the four forms; application(6) has 6 % 4 = 2, the form two steps
    // down the menu, filled in by "rené 6". The number inside the texts keeps apart applications
    // that share a form.
    switch (i % 4) {
    case 0:
        return {0, "mrv_net.app",
                {"board ü" + n + "\r", phone(i), std::to_string(i % 10) + "\r", "57600\r",
                 "Maximus 3.01\r", "BinkleyTerm\r", "GEcho 1.2\r", yn(i, 1), yn(i >> 1, 1),
                 who + "\r", name + "\r", city + "\r", phone(i + 1), mail + "\r",
                 "ça va, the board " + n + "\r", "\r", "fin\r"}};
    case 1:
        return {1, "mrv_prog.app",
                {who + "\r", name + "\r", city + "\r", phone(i), mail + "\r", yn(i, 4),
                 "ñandú\r", "i write tools, " + n + "\r", "\r", "½ done\r"}};
    case 2:
        return {2, "mrv_art.app",
                {who + "\r", name + "\r", city + "\r", phone(i), mail + "\r", yn(i, 3),
                 "ansi ░▒▓\r", "art for the group " + n + "\r", "\r", "\r"}};
    default:
        return {3, "mrv_mus.app",
                {who + "\r", name + "\r", city + "\r", phone(i), mail + "\r", yn(i, 4),
                 "it\r", "tracker music " + n + "\r", "ß\r", "\r"}};
    }
}

namespace {

// UTF-8 text as the code page 437 key codes getch would return for it.
std::string as_cp437(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // For ░, E2 96 91, len is 3: E2 & 0F is 2, then 2 << 6 | 16 is 96 and 96 << 6 | 11 is
        // 2591, all in hex.
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<char>(formats::unicode_to_cp437(cp));
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// The form's menu keys, and its fields as typed; half of them for a call
// that ends halfway.
std::size_t fields_typed(const Plan& plan, const Application& form) {
    const bool halfway = plan.ending == Ending::hangs_up || plan.ending == Ending::cut;
    // The division rounds down: a form of 17 fields stops after 8, one of 10 after 5.
    return halfway ? form.fields.size() / 2 : form.fields.size();
}

}  // namespace

std::string script_keys(const Plan& plan) {
    std::string keys;
    for (const Application& form : plan.forms) {
        // The length is given because the key code starts with a NUL, at which a plain literal
        // would end. An arrow is two bytes here, where bursts sends an escape sequence.
        for (int k = 0; k < form.downs; ++k) keys += std::string("\0P", 2);
        keys += "\r";
        for (std::size_t k = 0; k < fields_typed(plan, form); ++k) keys += as_cp437(form.fields[k]);
    }
    // Four bytes: the two of the up arrow, Enter and a space. bursts ends with the same three
    // keys, so a change here needs one there.
    if (plan.ending == Ending::quits) keys += std::string("\0H\r ", 4);
    return keys;
}

std::map<std::string, std::string> expected_files(const Plan& plan) {
    std::map<std::string, std::string> files;
    // Nothing is run for these endings; the empty map is the expectation itself.
    if (plan.ending == Ending::hangs_up || plan.ending == Ending::cut) return files;
    testing_support::TempDir dir;
    std::ofstream(dir.file("keys"), std::ios::binary) << script_keys(plan);
    // Status 0 for a call that quits, 3 (the keys ran out) for one that idles.
    const std::string command =
        "cd " + testing_support::shell_quoted(dir.path()) + " && " + MRVGEN_PATH + " --keys keys >/dev/null 2>&1";
    // Only a shell that could not be started counts as a failure, since a good run may end with a
    // status other than 0.
    if (std::system(command.c_str()) == -1) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        // The key script is the test's own file; whatever else lies in the folder was saved by the
        // run.
        if (name != "keys") files[name] = testing_support::read_file(entry.path()).value_or("");
    }
    return files;
}

// This sequence switches a terminal to its alternate screen, so output that ssh prints before the
// program starts does not count.
bool Caller::in() const { return output.find("\033[?1049h") != std::string::npos; }

std::vector<std::string> bursts(const Plan& plan) {
    std::vector<std::string> out;
    for (const Application& form : plan.forms) {
        std::string menu;
        for (int k = 0; k < form.downs; ++k) menu += "\033[B";
        out.push_back(menu + "\r");
        for (std::size_t k = 0; k < fields_typed(plan, form); ++k) out.push_back(form.fields[k]);
        // A caller who ends halfway types nothing of the later forms.
        if (plan.ending == Ending::hangs_up || plan.ending == Ending::cut) break;
    }
    if (plan.ending == Ending::quits) out.push_back("\033[A\r ");
    return out;
}

void start(Caller& c, const std::vector<std::string>& argv, int barrier) {
    testing_support::PtyLaunch launch{.program = argv.at(0),
                                      .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                                      .env = {"TERM=xterm-256color"}};
    // 65535 is the most that the 16-bit fields of a terminal's size can hold.
    if (c.plan.oversized) launch.columns = launch.rows = 65535;
    if (barrier >= 0)
        launch.before_exec = [barrier] {
            // Runs in the child before the client replaces it. Each child takes one byte, so the
            // writer must write one per waiting caller; closing every write end releases them too.
            char byte;
            [[maybe_unused]] const ssize_t released = ::read(barrier, &byte, 1);
        };
    c.pid = testing_support::start_on_pty(launch, c.master);
    // Both clocks start here, so a client that never prints anything still has a time to be
    // measured from.
    c.started = c.last_output = Clock::now();
}

}  // namespace ssh_callers
