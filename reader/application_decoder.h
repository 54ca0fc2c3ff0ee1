// Application files as a reader of them may take them: the kind a file's size
// and name tell, and each field's value by the member encodings the program
// saves with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/application_records.h"

namespace reader {

enum class AppKind { musician, artist, programmer, network };

// "musician", "artist", "programmer", "network": the names options and
// output use.
const char* kind_name(AppKind kind);
std::optional<AppKind> parse_kind(std::string_view name);

std::size_t record_size(AppKind kind);
std::span<const formats::RecordField> fields_of(AppKind kind);

// The largest application; a bounded read takes one byte more to see that a
// file is larger.
inline constexpr std::size_t kLargestApplication = 496;
inline constexpr std::size_t kBoundedRead = kLargestApplication + 1;

struct Classified {
    enum class Verdict { read, passed_over, refused } verdict;
    AppKind kind{};      // when read
    std::string reason;  // when passed over or refused
};

// What a file of size bytes called name (its last path component) is. When
// wanted is set, only applications of that kind are read, and a 418-byte file
// whose name says neither musician nor programmer is taken as wanted.
Classified classify(std::uint64_t size, std::string_view name, std::optional<AppKind> wanted);

// One field's value. Text and phone members keep their code page 437 bytes
// (a text up to its first zero byte); the others hold the number stored: the
// byte of a choice, the 16-bit value of the integers.
struct FieldValue {
    const formats::RecordField* field;
    std::string text;
    long number = 0;
};

// yes or no for a choice ('1', '0') or a 16-bit answer (1, 0); nullopt for
// any other value, which a reader shows as the number it is.
std::optional<bool> answer(const FieldValue& value);

// The fields of an application of kind in screen order; bytes holds exactly
// record_size(kind) bytes.
std::vector<FieldValue> decode(AppKind kind, std::span<const std::uint8_t> bytes);

}  // namespace reader
