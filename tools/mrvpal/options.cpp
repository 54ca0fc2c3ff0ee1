/*
 * Turns mrvpal's arguments into a CommandLine, or into false and a message. parse_command_line
 * looks for --help and --version first, then matches argv[1] against the command table and passes
 * the remaining words to that command's parser. The parsers fill the caller's line as they go, so
 * after false it can be half filled and only error counts. For new and set, line.file is the argv
 * pointer itself, so argv must outlive it.
 */
#include "tools/mrvpal/options.h"

#include <string_view>

#include "args/command_line.h"

namespace mrvpal {

// The ranges 0-255 and 0-63 stand here as text and again as numbers in parse_set; change both
// together.
const char kUsage[] =
    "usage: mrvpal new FILE\n"
    "       mrvpal show [--all] FILE\n"
    "       mrvpal set FILE INDEX RED GREEN BLUE\n"
    "Make, show and change the palette files mrvgen --palette loads.\n"
    "\n"
    "  new    write the adapter's start palette to FILE\n"
    "  show   list the DAC entries the 16 text colours use, under a header:\n"
    "         colour, DAC index, red, green, blue (0-63 each), and the same as\n"
    "         0-255; with --all, every entry, without the colour\n"
    "  set    change DAC entry INDEX (0-255) to RED GREEN BLUE (0-63 each) and\n"
    "         save FILE\n"
    "\n"
    "A palette file does not hold green and blue of entry 255: they show as\n"
    "the adapter's start palette has them.\n"
    "\n"
    "FILE is read only when it is a regular file; new and set replace only a\n"
    "regular file, and leave a folder, FIFO, device or symbolic link alone.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

namespace {

const args::Choice<Command> kCommands[] = {
    {"new", Command::make},
    {"show", Command::show},
    {"set", Command::set},
};

enum Id { all };

const args::Option kShowOptions[] = {
    {"all", all},
};

// show's arguments, argv[0] being "show": --all and one FILE.
bool parse_show(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    using Kind = args::Item::Kind;
    // Each operand overwrites line.file, so the count is what refuses "show a b" (2) as well as a
    // bare "show" (0).
    int files = 0;
    args::Scanner scanner(argc, argv, kShowOptions, args::Bundles::no);
    for (args::Item item; scanner.next(item);) {
        switch (item.kind) {
        case Kind::option: line.all = true; break;
        case Kind::operand:
            line.file = item.value;
            ++files;
            break;
        case Kind::end_of_options: break;
        case Kind::unknown_option:
        case Kind::unwanted_value:
        case Kind::missing_value:
            error = "unknown option '" + item.text + "'";
            return false;
        }
    }
    // The comma operator stores the message, then yields false as the result.
    if (files != 1) return error = "show takes one FILE", false;
    return true;
}

// set's arguments: FILE, then the entry's index and its colour.
bool parse_set(int count, const char* const* values, CommandLine& line, std::string& error) {
    // Checked before the loop, which reads up to values[4].
    if (count != 5) return error = "set takes FILE INDEX RED GREEN BLUE", false;
    line.file = values[0];
    static const char* const names[4] = {"index", "red", "green", "blue"};
    for (int k = 0; k < 4; ++k) {
        // run_set indexes the palette with entry[0] without a check of its own, so this limit
        // keeps it in bounds: 3 * 255 + 2 = 767. "set F 7 64 0 0" passes the index, then stops at
        // k = 1 with "bad red '64'".
        const int max = k == 0 ? 255 : 63;
        const auto value = args::parse_number(values[k + 1], max);
        if (!value) {
            error = std::string("bad ") + names[k] + " '" + values[k + 1] +
                    "': want a decimal number from 0 to " + std::to_string(max);
            return false;
        }
        line.entry[k] = static_cast<int>(*value);
    }
    return true;
}

}  // namespace

bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    // Runs before the command is looked at, so "set --help" is not refused for its missing values.
    // Stopping at "--" lets "show -- --help" reach parse_show.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "--version") {
            line.command = a == "--help" ? Command::help : Command::version;
            return true;
        }
    }
    if (argc < 2) return error = "no command given", false;
    const std::string_view word = argv[1];
    const auto command = args::choose(word, kCommands);
    if (!command) {
        // A lone "-" is called a command and "-x" an option; the size test also keeps word[0] off
        // an empty word.
        error = (word.size() > 1 && word[0] == '-' ? "unknown option '" : "unknown command '") +
                std::string(word) + "'";
        return false;
    }
    line.command = *command;
    switch (*command) {
    case Command::make:
        if (argc != 3) return error = "new takes one FILE", false;
        line.file = argv[2];
        return true;
    // parse_show gets "show" in the slot where a program name would stand; parse_set gets only the
    // words after "set".
    case Command::show: return parse_show(argc - 1, argv + 1, line, error);
    case Command::set: return parse_set(argc - 2, argv + 2, line, error);
    // kCommands holds neither of these, so choose cannot give them; they are listed to cover the
    // whole enum.
    case Command::help:
    case Command::version: break;
    }
    return true;
}

}  // namespace mrvpal
