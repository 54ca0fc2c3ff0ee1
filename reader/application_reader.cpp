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

bool has_extension(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size() || name[name.size() - suffix.size() - 1] != '.') return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
}

std::string_view last_component(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

ApplicationReader::ApplicationReader(const ReaderOptions& options, ReaderOutput& out)
    : options_(options), out_(out) {}

void ApplicationReader::start() {
    if (options_.format == OutputFormat::csv && options_.kind) out_.write(csv_header(*options_.kind));
}

void ApplicationReader::fail(const Source& source, const std::string& reason) {
    failed_ = true;
    out_.report(source_label(source) + ": " + reason);
}

void ApplicationReader::note(const Source& source, const std::string& reason) {
    if (options_.verbose) out_.report(source_label(source) + ": " + reason);
}

void ApplicationReader::application(const Source& source, std::uint64_t size,
                                    std::span<const std::uint8_t> bytes) {
    const std::string_view name = last_component(source.member.empty() ? source.path : source.member);
    const Classified c = classify(size, name, options_.kind);
    if (c.verdict == Classified::Verdict::refused) return fail(source, c.reason);
    if (c.verdict == Classified::Verdict::passed_over) return note(source, "passed over: " + c.reason);
    if (bytes.size() != record_size(c.kind)) return fail(source, "changed while it was read");

    const std::vector<FieldValue> values = decode(c.kind, bytes);
    switch (options_.format) {
    case OutputFormat::text: out_.write(text_form(source, c.kind, values)); break;
    case OutputFormat::json: out_.write(json_line(source, c.kind, values)); break;
    case OutputFormat::csv: out_.write(csv_row(source, values)); break;
    }
}

void ApplicationReader::read_argument(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail({path, {}}, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return read_folder(path);
    if (has_extension(path, "zip")) return read_zip_file(path);
    read_file(path);
}

void ApplicationReader::read_file(const std::string& path) {
    const Source source{path, {}};
    // Non-blocking, so that a FIFO named *.app cannot hang the reader before
    // it is seen not to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(source, std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(source, "not a regular file");
    }
    std::uint8_t bytes[kBoundedRead];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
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
    application(source, size, {bytes, got});
}

void ApplicationReader::read_folder(const std::string& path) {
    struct Entry {
        std::string name;
        fs::file_type type;  // of the entry itself, links not followed
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(path, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        entries.push_back({it->path().filename().string(), it->symlink_status(ignored).type()});
    }
    if (error) return fail({path, {}}, error.message());
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& e : entries) {
        const std::string child = (fs::path(path) / e.name).string();
        if (e.type == fs::file_type::directory) {
            if (options_.recursive) read_folder(child);
            else note({child, {}}, "passed over: a folder (-r reads it)");
        } else if (has_extension(e.name, "app")) {
            read_file(child);
        } else if (has_extension(e.name, "zip")) {
            read_zip_file(child);
        } else {
            note({child, {}}, "passed over: neither an .app nor a .zip file");
        }
    }
}

#ifndef MRV_HAVE_LIBZIP
void ApplicationReader::read_zip_file(const std::string& path) {
    fail({path, {}}, "zip files are not supported by this build");
}
void ApplicationReader::read_zip_bytes(const std::string& label, std::span<const std::uint8_t>) {
    fail({label, {}}, "zip files are not supported by this build");
}
#endif

}  // namespace reader
