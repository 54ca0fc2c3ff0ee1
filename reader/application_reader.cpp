/*
 * Walks arguments, folders and files down to single application records and hands them to
 * showing_. A path's type and extension choose its route; a loose file's first bytes then go to
 * application, which settles the kind and keeps a copy of the record. Failures, things passed over
 * and other kinds are counted along the way, and one failure does not stop the rest. The set of
 * files already read spans all arguments. Call start before the first argument and finish after
 * the last, since finish reports the totals.
 */
#include "reader/application_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace reader {
namespace fs = std::filesystem;

// suffix comes in lower case and without its dot. The name must be longer than it to have room for
// the dot: ".app" matches "app", a bare "app" does not.
bool has_extension(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size() || name[name.size() - suffix.size() - 1] != '.') return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
}

// The result is a view into name and must not outlive it. A name ending in a slash gives an empty
// one.
std::string_view last_component(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

ApplicationReader::ApplicationReader(const ReaderOptions& options, ReaderOutput& out)
    : options_(options),
      out_(out),
      showing_(options.format, options.order, options.unique, options.verbose, out) {}

void ApplicationReader::start() {
    // Columns differ by kind, so the header can be written up front only when --kind has fixed
    // one.
    if (options_.format == OutputFormat::csv && options_.kind) out_.write(csv_header(*options_.kind));
}

void ApplicationReader::fail(const Source& source, const std::string& reason) {
    ++failed_;
    out_.report(source_label(source) + ": " + reason);
}

void ApplicationReader::pass_over(const Source& source, const std::string& reason) {
    // Counted even without -v, so the summary's total does not depend on how much is said.
    ++passed_over_;
    if (options_.verbose) out_.report(source_label(source) + ": passed over: " + reason);
}

// Device and inode name a file whatever path led to it, so hard links and symbolic links to one
// file count as the same. Asking also records the file, so ask once per opening: a second call
// returns false.
bool ApplicationReader::first_sight(const Source& source, const struct stat& st) {
    if (files_read_.emplace(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)).second)
        return true;
    if (options_.verbose) out_.report(source_label(source) + ": read once: named again");
    return false;
}

void ApplicationReader::application(const Source& source, std::uint64_t size,
                                    std::span<const std::uint8_t> bytes, std::optional<std::int64_t> time) {
    // Only the last component is matched against name prefixes, so a member "old/mrv_mus1.app" is
    // judged as "mrv_mus1.app".
    const std::string_view name = last_component(source.member.empty() ? source.path : source.member);
    const Classified c = classify(size, name, options_.as);
    using Verdict = Classified::Verdict;
    const auto& wanted = options_.kind;
    const auto other_kind = [&](const std::string& what) {
        ++other_kinds_;
        if (options_.verbose) out_.report(source_label(source) + ": of another kind: " + what);
    };
    if (c.verdict == Verdict::ambiguous && wanted && *wanted != AppKind::musician &&
        *wanted != AppKind::programmer)
        return other_kind("a musician or a programmer application");
    if (c.verdict != Verdict::read) return fail(source, c.reason);
    if (wanted && c.kind != *wanted) return other_kind(std::string("a ") + kind_name(c.kind) + " application");
    // The copy below depends on this check: it makes the bytes fit the record and fill exactly the
    // part that Application::bytes returns.
    if (bytes.size() != record_size(c.kind)) return fail(source, "changed while it was read");

    // The application owns its bytes, because read_file's buffer is gone once that call returns
    // while showing_ may hold the application until finish.
    Application a;
    a.source = source;
    a.kind = c.kind;
    std::copy(bytes.begin(), bytes.end(), a.record.begin());
    a.time = time;
    a.sha256 = formats::sha256(bytes);
    showing_.add(std::move(a));
}

void ApplicationReader::finish() {
    // Must come before the summary, whose counts are taken from showing_.
    showing_.finish();
    if (folders_passed_over_ > 0)
        out_.report(std::to_string(folders_passed_over_) +
                    (folders_passed_over_ == 1 ? " folder" : " folders") + " passed over: -r reads them");
    out_.report(summary(showing_, {passed_over_, other_kinds_, failed_}));
}

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string summary(const Showing& showing, const SummaryCounts& counts) {
    std::size_t shown = 0;
    std::string kinds;
    // k doubles as the AppKind value, so the counts must be in enumerator order. Counts of 2, 0,
    // 1, 0 give "3 applications shown (2 musician, 0 artist, 1 programmer, 0 network)".
    for (std::size_t k = 0; k < showing.shown_by_kind().size(); ++k) {
        shown += showing.shown_by_kind()[k];
        kinds += (k ? ", " : "") + std::to_string(showing.shown_by_kind()[k]) + " " +
                 kind_name(static_cast<AppKind>(k));
    }
    std::string line = counted(shown, "application", "applications") + " shown (" + kinds + ")";
    if (showing.duplicates() > 0)
        line += ", " + counted(showing.duplicates(), "duplicate", "duplicates") +
                (showing.unique() ? " left out" : " marked");
    if (counts.other_kinds > 0) line += "; " + std::to_string(counts.other_kinds) + " of other kinds";
    line += "; " + std::to_string(counts.passed_over) + " passed over; " + std::to_string(counts.failed) +
            " could not be read";
    return line;
}

void ApplicationReader::read_argument(const std::string& path) {
    struct stat st;
    // stat follows links, so a linked folder named as an argument is read, unlike one met inside a
    // folder.
    if (::stat(path.c_str(), &st) != 0) return fail({path, {}}, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return read_folder(path);
    if (has_extension(path, "zip")) return read_zip_file(path);
    // A file named outright is tried whatever its extension; only read_folder demands .app.
    read_file(path);
}

void ApplicationReader::read_file(const std::string& path) {
    const Source source{path, {}};
    // Non-blocking, so that a FIFO named *.app cannot hang the reader before
    // it is seen not to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(source, std::strerror(errno));
    struct stat st;
    // The test is made on the open descriptor, so the file checked is the very one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(source, "not a regular file");
    }
    if (!first_sight(source, st)) {
        ::close(fd);
        return;
    }
    std::uint8_t bytes[kBoundedRead];
    std::size_t got = 0;
    // read may deliver less than asked, so it is repeated until the buffer is full or the file
    // ends; an interrupted call is simply tried again.
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return fail(source, std::strerror(error));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The size a message gives is the file's; what is read decides.
    const std::uint64_t size =
        got < sizeof bytes ? got : std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), got);
    application(source, size, {bytes, got}, static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

void ApplicationReader::read_folder(const std::string& path) {
    struct Entry {
        std::string name;
        fs::file_type type;  // of the entry itself, links not followed
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(path, error);
    // A listing error ends the loop as the end of the folder does, and the check after it tells
    // them apart.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // A failed type lookup is not fatal: the entry still goes on to the extension tests.
        std::error_code ignored;
        entries.push_back({it->path().filename().string(), it->symlink_status(ignored).type()});
    }
    // A folder whose listing breaks off is one failure, and none of the entries gathered so far is
    // read.
    if (error) return fail({path, {}}, error.message());
    // Directory order is unspecified; sorting by byte value makes runs repeatable, with capitals
    // before small letters.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& e : entries) {
        const std::string child = (fs::path(path) / e.name).string();
        // A symbolic link to a folder has the link's own type and is not entered, so links that
        // form a loop cannot recurse without end.
        if (e.type == fs::file_type::directory) {
            if (options_.recursive) {
                read_folder(child);
            } else {
                // Counted here for finish's hint about -r, and again by pass_over for the summary.
                ++folders_passed_over_;
                pass_over({child, {}}, "a folder (-r reads it)");
            }
        } else if (has_extension(e.name, "app")) {
            read_file(child);
        } else if (has_extension(e.name, "zip")) {
            read_zip_file(child);
        } else {
            pass_over({child, {}}, "neither an .app nor a .zip file");
        }
    }
}

#ifndef MRV_HAVE_LIBZIP
// Without MRV_HAVE_LIBZIP each zip met counts as a failure, so any_failed becomes true rather than
// the zip being skipped silently.
void ApplicationReader::read_zip_file(const std::string& path) {
    fail({path, {}}, "zip files are not supported by this build");
}
void ApplicationReader::read_zip_bytes(const std::string& label, std::span<const std::uint8_t>) {
    fail({label, {}}, "zip files are not supported by this build");
}
#endif

}  // namespace reader
