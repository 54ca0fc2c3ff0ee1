// The zip files applicants send: their *.app members read in memory, each
// with one bounded read of its inflated data, nothing written to disk.
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader/application_reader.h"

namespace reader {
namespace {

// The message belongs to the error, so it is copied before zip_error_fini. Callers must not finish
// the error again.
std::string zip_reason(zip_error_t* error) {
    std::string reason = zip_error_strerror(error);
    zip_error_fini(error);
    return reason;
}

struct Member {
    std::string name;
    zip_uint64_t index;
    zip_uint64_t size;
    std::optional<std::int64_t> time;
};

// The member's time: the extended timestamp (extra field 5455h, as Info-ZIP
// and others write it) in UTC when the member has one; else the DOS date and
// time every member has, which hold no time zone and which libzip reads as
// local time.
std::optional<std::int64_t> member_time(zip_t* archive, zip_uint64_t index, const zip_stat_t& st) {
    for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
        zip_uint16_t length = 0;
        const zip_uint8_t* data = zip_file_extra_field_get_by_id(archive, index, 0x5455, 0, &length, where);
        // Flags, then the modification time when bit 0 is set: 32 bits,
        // low byte first, seconds since 1970.
        if (data && length >= 5 && (data[0] & 1))
            return std::int64_t{data[1]} | std::int64_t{data[2]} << 8 | std::int64_t{data[3]} << 16 |
                   std::int64_t{data[4]} << 24;
    }
    if (st.valid & ZIP_STAT_MTIME) return static_cast<std::int64_t>(st.mtime);
    return std::nullopt;
}

void read_members(ApplicationReader& reader, zip_t* archive, const std::string& path) {
    std::vector<Member> members;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const auto index = static_cast<zip_uint64_t>(i);
        // The name as stored: libzip's own guess shows control codes as
        // glyphs, which would hide them from the reviewer.
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            reader.fail({path, "#" + std::to_string(i)}, zip_strerror(archive));
            continue;
        }
        const std::string name = zip_name_as_utf8(st.name);
        if (!name.empty() && name.back() == '/') continue;  // a folder
        if (!has_extension(last_component(name), "app")) {
            reader.pass_over({path, name}, "not an .app member");
            continue;
        }
        if (!(st.valid & ZIP_STAT_SIZE)) {
            reader.fail({path, name}, "the zip does not say the member's size");
            continue;
        }
        members.push_back({name, index, st.size, member_time(archive, index, st)});
    }
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.name < b.name; });

    for (const Member& m : members) {
        const Source source{path, m.name};
        if (m.size > kLargestApplication) {
            reader.application(source, m.size, {}, m.time);  // refused by its stated size
            continue;
        }
        zip_file_t* file = zip_fopen_index(archive, m.index, 0);
        if (!file) {
            reader.fail(source, zip_strerror(archive));
            continue;
        }
        // One byte more than the largest application, however far the data
        // would inflate. Reading to the end checks the member's CRC.
        std::uint8_t bytes[kBoundedRead];
        zip_uint64_t got = 0;
        bool broken = false;
        while (got < sizeof bytes) {
            const zip_int64_t n = zip_fread(file, bytes + got, sizeof bytes - got);
            if (n < 0) {
                reader.fail(source, zip_file_strerror(file));
                broken = true;
                break;
            }
            if (n == 0) break;
            got += static_cast<zip_uint64_t>(n);
        }
        zip_fclose(file);
        if (broken) continue;
        if (got != m.size) {
            reader.fail(source, "damaged: the member's data is not the " + std::to_string(m.size) +
                                    " bytes the zip states");
            continue;
        }
        reader.application(source, m.size, {bytes, static_cast<std::size_t>(got)}, m.time);
    }
}

// Takes ownership of source: an opened archive owns it and zip_discard releases it, but when
// opening fails it must be freed here.
void read_source(ApplicationReader& reader, zip_source_t* source, const std::string& path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        return reader.fail({path, {}}, "not a readable zip: " + zip_reason(&error));
    }
    zip_error_fini(&error);
    read_members(reader, archive, path);
    zip_discard(archive);  // read only: nothing to write back
}

}  // namespace

void ApplicationReader::read_zip_file(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail({path, {}}, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail({path, {}}, "not a regular file");
    if (!first_sight({path, {}}, st)) return;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
    if (!source) return fail({path, {}}, zip_reason(&error));
    zip_error_fini(&error);
    read_source(*this, source, path);
}

void ApplicationReader::read_zip_bytes(const std::string& label, std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which it reads in place. bytes must stay alive
    // until read_source returns, having discarded the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return fail({label, {}}, zip_reason(&error));
    zip_error_fini(&error);
    read_source(*this, source, label);
}

}  // namespace reader
