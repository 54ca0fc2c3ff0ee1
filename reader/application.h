// An application as the reader found it: where, when, which bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/sha256.h"
#include "reader/application_decoder.h"

namespace reader {

// Where an application was read: a file, or a member of a zip file.
struct Source {
    std::string path;
    std::string member;  // empty for a loose file
};

struct Application {
    Source source;
    AppKind kind{};
    std::array<std::uint8_t, kLargestApplication> record{};  // the first record_size(kind)
    // The file's time, or the zip member's, in seconds since 1970 UTC;
    // nullopt when there is none.
    std::optional<std::int64_t> time;
    formats::Sha256Digest sha256{};  // of the record's bytes, which are the whole file

    std::span<const std::uint8_t> bytes() const { return {record.data(), record_size(kind)}; }
};

}  // namespace reader
