// mrvread's work: application files, folders of them and zips of them, each
// file read once with one bounded read, shown one application at a time (or
// held for an order other than the names'), and summed up at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

struct stat;

#include "reader/showing.h"

namespace reader {

struct ReaderOptions {
    OutputFormat format = OutputFormat::text;
    std::optional<AppKind> kind;  // --kind: only applications of this kind
    std::optional<AppKind> as;    // --as: a 418-byte file's kind when its name says none
    OutputOrder order = OutputOrder::name;  // --sort
    bool unique = false;                    // --unique
    bool recursive = false;                 // -r
    bool verbose = false;                   // -v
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
    // read's worth) and its file time: its kind decided, shown or refused.
    void application(const Source& source, std::uint64_t size, std::span<const std::uint8_t> bytes,
                     std::optional<std::int64_t> time);
    // Shows what an order held back, then reports the folders passed over
    // without -r and the summary.
    void finish();

    bool any_failed() const { return failed_ > 0; }

    void fail(const Source& source, const std::string& reason);
    // A file or member passed over, said with -v.
    void pass_over(const Source& source, const std::string& reason);
    // True the first time the file st describes is met: a file (or zip)
    // named twice, or met again in a folder, is read once; with -v the
    // second naming is said.
    bool first_sight(const Source& source, const struct stat& st);

private:
    ReaderOptions options_;
    ReaderOutput& out_;
    Showing showing_;
    std::size_t failed_ = 0;
    std::size_t passed_over_ = 0;
    std::size_t other_kinds_ = 0;  // with --kind: applications of the others
    std::size_t folders_passed_over_ = 0;
    // The files read so far, by device and inode.
    std::set<std::pair<std::uint64_t, std::uint64_t>> files_read_;
};

// What the summary counts beside the applications shown.
struct SummaryCounts {
    std::size_t passed_over = 0;
    std::size_t other_kinds = 0;  // with --kind: applications of the others
    std::size_t failed = 0;
};

// The summary line: the applications shown per kind, the duplicates, the
// applications of other kinds than --kind's, what was passed over and what
// could not be read.
std::string summary(const Showing& showing, const SummaryCounts& counts);

// True when name ends in suffix ("app", "zip"), after a dot, in any case.
bool has_extension(std::string_view name, std::string_view suffix);
// The last path component of a file or member name.
std::string_view last_component(std::string_view name);

}  // namespace reader
