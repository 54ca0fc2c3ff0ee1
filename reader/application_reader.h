// mrvread's work: application files, folders of them and zips of them, each
// file read once with one bounded read, shown one application at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "reader/application_output.h"

namespace reader {

enum class OutputFormat { text, json, csv };

struct ReaderOptions {
    OutputFormat format = OutputFormat::text;
    std::optional<AppKind> kind;  // --kind
    bool recursive = false;       // -r
    bool verbose = false;         // -v
};

// Where the reader's output goes: the applications, and one line for each
// file that failed (and, with -v, each one passed over).
class ReaderOutput {
public:
    virtual ~ReaderOutput() = default;
    virtual void write(std::string_view data) = 0;
    virtual void report(std::string_view line) = 0;  // without "mrvread: " or newline
};

class ApplicationReader {
public:
    ApplicationReader(const ReaderOptions& options, ReaderOutput& out);

    // Writes what comes before the first application (the CSV header).
    void start();
    // A file, a folder or a zip file, as named on the command line.
    void read_argument(const std::string& path);
    void read_file(const std::string& path);
    void read_folder(const std::string& path);
    void read_zip_file(const std::string& path);
    // A zip held in memory; label stands for its path in messages.
    void read_zip_bytes(const std::string& label, std::span<const std::uint8_t> bytes);
    // The first bytes of an application of size bytes (at most the bounded
    // read's worth): its kind decided, shown or refused.
    void application(const Source& source, std::uint64_t size, std::span<const std::uint8_t> bytes);

    bool any_failed() const { return failed_; }

    void fail(const Source& source, const std::string& reason);
    void note(const Source& source, const std::string& reason);

private:
    ReaderOptions options_;
    ReaderOutput& out_;
    bool failed_ = false;
};

// True when name ends in suffix ("app", "zip"), after a dot, in any case.
bool has_extension(std::string_view name, std::string_view suffix);
// The last path component of a file or member name.
std::string_view last_component(std::string_view name);

}  // namespace reader
