/*
 * Turns mrvread's arguments into a CommandLine of paths, reader options and flags, or into false
 * and a message. One pass over the scanner's items stores each option as it comes and refuses
 * unknown options and bad values on the spot. Rules that involve several options, or something
 * left out, wait until the pass is over, so the order of the options does not matter to them.
 * --help and --version skip those later rules, but not the errors found during the pass.
 */
#include "tools/mrvread/options.h"

#include <optional>

#include "args/command_line.h"

namespace mrvread {

const char kUsage[] =
    "usage: mrvread [OPTION]... FILE|FOLDER|ZIP...\n"
    "Show the applications mrvgen writes (mrv_*.app), as labelled forms, JSON Lines\n"
    "or CSV, each with its file time and the SHA-256 of its bytes.\n"
    "\n"
    "A FOLDER gives its *.app and *.zip files in name order; a ZIP gives its *.app\n"
    "members, sub-folders too, read in memory. The size of a file tells its kind:\n"
    "417 bytes artist, 496 network; 418 bytes musician or programmer. A name that\n"
    "says a kind (mrv_mus..., mrv_art..., mrv_prog..., mrv_net..., in any case)\n"
    "decides, and a file of another size than that kind's is refused. The same\n"
    "bytes seen again as the same kind (two copies, or loose and in a zip) are\n"
    "marked as a duplicate of the first. A file or zip named twice is read once.\n"
    "\n"
    "  -r, --recursive  read the folders inside a FOLDER too\n"
    "      --json       one JSON object per line: path, member (null outside a\n"
    "                   zip), kind, time, sha256, duplicate_of and fields, by\n"
    "                   their keys in screen order (the manual page lists them)\n"
    "      --csv        one header row, then one row per application (RFC 4180);\n"
    "                   needs --kind. A text cell that starts with =, +, - or @\n"
    "                   gets a leading ' so that a spreadsheet does not run it\n"
    "      --kind KIND  only applications of KIND: musician, artist, programmer\n"
    "                   or network\n"
    "      --as KIND    read a 418-byte file whose name says no kind as KIND:\n"
    "                   musician or programmer\n"
    "      --sort ORDER\n"
    "                   the order of the output: name (as read, the default),\n"
    "                   time (oldest first) or kind\n"
    "      --unique     show each application once: leave out its duplicates\n"
    "      --png DIR    also write a picture of each application's form screen,\n"
    "                   filled in, to DIR (NNNN-NAME.png, NNNN its place in the\n"
    "                   output)\n"
    "  -v, --verbose    say which files and members are passed over, and why\n"
    "      --help       show this text\n"
    "      --version    show the version\n"
    "\n"
    "Text is code page 437, shown as UTF-8. Control codes in an applicant's text\n"
    "are shown as escapes (\\x1b, \\n, \\t, \\\\ for a backslash), never raw; JSON\n"
    "uses its own escapes. File and member names are shown with the same escapes,\n"
    "bidirectional controls and bytes that are not UTF-8 too (\\u202e, \\xff), in\n"
    "JSON as well. A yes/no answer that is neither shows as the value stored; in\n"
    "JSON it is null, with the value stored beside it (KEY_stored). Times are UTC.\n"
    "\n"
    "At the end a summary on standard error counts the applications shown by\n"
    "kind, the duplicates, with --kind those of other kinds, what was passed over\n"
    "and what could not be read.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any could not be or a picture\n"
    "could not be written (each gets a line on standard error), 2 for a bad\n"
    "command line.\n";

namespace {

// A new option needs an id here, a row in kOptions, a case in the inner switch of
// parse_command_line and its lines in kUsage.
enum Id { recursive, verbose, json, csv, kind, as, sort, unique, png, help, version };

// The third field marks an option that takes a value, the fourth gives its short letter. Options
// without the third field end up as unwanted_value when given one.
const args::Option kOptions[] = {
    {"recursive", recursive, false, 'r'},
    {"verbose", verbose, false, 'v'},
    {"json", json},
    {"csv", csv},
    {"kind", kind, true},
    {"as", as, true},
    {"sort", sort, true},
    {"unique", unique},
    {"png", png, true},
    {"help", help},
    {"version", version},
};

}  // namespace

// On false, line may already hold the options and paths that came before the bad one, so the
// caller should use only error. When a single-valued option such as --sort or --kind is repeated,
// the last one wins.
bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    using Kind = args::Item::Kind;
    using reader::OutputFormat;
    // Stays empty until a format is asked for, which tells "no format given" apart from a choice
    // that a later option could clash with.
    std::optional<OutputFormat> format;
    bool formats_clash = false;
    auto ask_for = [&](OutputFormat wanted) {
        // Repeating one format is fine; two different ones clash. The flag is never cleared, so
        // "--json --csv --json" is still refused although the last two steps return to JSON.
        if (format && *format != wanted) formats_clash = true;
        format = wanted;
    };
    args::Scanner scanner(argc, argv, kOptions, args::Bundles::yes);
    for (args::Item item; scanner.next(item);) {
        switch (item.kind) {
        case Kind::operand: line.paths.emplace_back(item.value); break;
        case Kind::end_of_options: break;
        case Kind::unknown_option:
        case Kind::unwanted_value:
            // A flag given a value is not a spelling mrvread knows.
            error = "unknown option '" + item.text + "'";
            return false;
        case Kind::missing_value:
            // Only options that take a value get here, so whatever is neither --sort nor --png is
            // --kind or --as, and both want a KIND. A trailing "--sort" gives "option '--sort'
            // needs ORDER".
            error = std::string("option '--") + item.option->name + "' needs " +
                    (item.option->id == sort ? "ORDER" : item.option->id == png ? "DIR" : "KIND");
            return false;
        case Kind::option:
            switch (static_cast<Id>(item.option->id)) {
            case recursive: line.options.recursive = true; break;
            case verbose: line.options.verbose = true; break;
            case json: ask_for(OutputFormat::json); break;
            case csv: ask_for(OutputFormat::csv); break;
            case unique: line.options.unique = true; break;
            // An empty value is stored too and is refused after the loop.
            case png: line.pictures = item.value; break;
            case sort: {
                static const args::Choice<reader::OutputOrder> kOrders[] = {
                    {"name", reader::OutputOrder::name},
                    {"time", reader::OutputOrder::time},
                    {"kind", reader::OutputOrder::kind},
                };
                const auto order = args::choose(item.value, kOrders);
                // Returns at once, so "--sort size --help" reports the unknown order and does not
                // show the help.
                if (!order) {
                    error = std::string("unknown order '") + item.value + "': want name, time or kind";
                    return false;
                }
                line.options.order = *order;
                break;
            }
            // Only sets a flag and lets the scan go on, so a bad option after --help is still an
            // error.
            case help: line.help = true; break;
            case version: line.version = true; break;
            case kind:
            case as: {
                // --kind and --as share the parsing and differ only in the field they fill. told
                // is a reference, so the assignment below writes straight into line.options, and
                // an unknown name leaves that field empty before the return.
                std::optional<reader::AppKind>& told =
                    item.option->id == kind ? line.options.kind : line.options.as;
                told = reader::parse_kind(item.value);
                if (!told) {
                    error = std::string("unknown kind '") + item.value +
                            "': want musician, artist, programmer or network";
                    return false;
                }
                // parse_kind also accepts artist and network, which are good for --kind but not
                // for --as: "--kind artist" passes, "--as artist" stops here. The test comes after
                // the one for an empty told, so an unknown word gets the message that lists all
                // four kinds.
                if (item.option->id == as && told != reader::AppKind::musician &&
                    told != reader::AppKind::programmer) {
                    error = std::string("--as ") + item.value +
                            ": want musician or programmer (the size tells the other kinds)";
                    return false;
                }
                break;
            }
            }
            break;
        }
    }
    // Must come before the checks below, or a plain "mrvread --help" would be refused for naming
    // no file.
    if (line.help || line.version) return true;
    if (formats_clash) return error = "--json and --csv do not go together", false;
    // Text is the format when neither --json nor --csv was given.
    line.options.format = format.value_or(OutputFormat::text);
    // Tested here and not at --csv itself, because --kind may follow it, as in "--csv --kind
    // artist".
    if (line.options.format == OutputFormat::csv && !line.options.kind)
        return error = "--csv needs --kind KIND", false;
    // There is no default input: without a path the command line is refused, even if its options
    // are all good.
    if (line.paths.empty()) return error = "no FILE, FOLDER or ZIP given", false;
    // Unset means that no pictures are wanted and passes; only a --png with an empty name is an
    // error.
    if (line.pictures && line.pictures->empty()) return error = "--png needs a DIR", false;
    return true;
}

}  // namespace mrvread
