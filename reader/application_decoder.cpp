/*
 * Turns an application file's size, name and bytes into a kind and a list of field values. One
 * table ties each kind to its name, record size and field list, and the small lookups read from
 * it. classify settles the kind by size first and name second; decode then walks that kind's
 * fields over the record, and answer reads a decoded number as yes or no. No state is kept between
 * calls, and decode relies on its caller having matched the byte count to the kind.
 */
#include "reader/application_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace reader {
namespace {

struct KindRow {
    AppKind kind;
    const char* name;
    std::size_t size;
    std::span<const formats::RecordField> fields;
};

// Rows stand in the order of AppKind's enumerators, because row_of indexes the table by the
// enumerator's value; a new kind needs the same place in both.
const KindRow kKinds[] = {
    {AppKind::musician, "musician", sizeof(formats::musicrec), formats::music_fields},
    {AppKind::artist, "artist", sizeof(formats::artrec), formats::art_fields},
    {AppKind::programmer, "programmer", sizeof(formats::progrec), formats::prog_fields},
    {AppKind::network, "network", sizeof(formats::netrec), formats::net_fields},
};

const KindRow& row_of(AppKind kind) { return kKinds[static_cast<int>(kind)]; }

// Only text is lowered, so prefix must be given in lower case: "MRV_MUS1.APP" starts with
// "mrv_mus".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Low byte first whatever the host's byte order: 34h 12h gives 1234h, 4660. The result runs from 0
// to 65535, and offset + 1 must lie inside bytes.
int uint16_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8;
}

}  // namespace

const char* kind_name(AppKind kind) { return row_of(kind).name; }

std::optional<AppKind> parse_kind(std::string_view name) {
    for (const KindRow& row : kKinds)
        if (name == row.name) return row.kind;
    return std::nullopt;
}

std::size_t record_size(AppKind kind) { return row_of(kind).size; }
std::span<const formats::RecordField> fields_of(AppKind kind) { return row_of(kind).fields; }

Classified classify(std::uint64_t size, std::string_view name, std::optional<AppKind> wanted) {
    using Verdict = Classified::Verdict;
    std::optional<AppKind> kind;
    if (size == sizeof(formats::artrec)) {
        kind = AppKind::artist;
    } else if (size == sizeof(formats::netrec)) {
        kind = AppKind::network;
    } else if (size == sizeof(formats::musicrec)) {
        static_assert(sizeof(formats::musicrec) == sizeof(formats::progrec));
        // The name outranks wanted: "mrv_mus1.app" with programmer wanted becomes a musician here
        // and is passed over by the comparison further down.
        if (starts_with_nocase(name, "mrv_mus")) kind = AppKind::musician;
        else if (starts_with_nocase(name, "mrv_prog")) kind = AppKind::programmer;
        else if (wanted == AppKind::musician || wanted == AppKind::programmer) kind = wanted;
        else if (wanted)
            return {Verdict::passed_over, {}, "418 bytes: not an application of that kind"};
        else
            return {Verdict::refused, {},
                    "ambiguous: 418 bytes is a musician or a programmer application and the "
                    "name starts with neither mrv_mus nor mrv_prog (--kind says which)"};
    } else {
        return {Verdict::refused, {},
                "size " + std::to_string(size) +
                    " bytes: an application is 417 (artist), 418 (musician, programmer) or "
                    "496 (network) bytes"};
    }
    // kind is set by now, since the branches above either set it or returned.
    if (wanted && kind != wanted)
        return {Verdict::passed_over, {}, std::string("a ") + kind_name(*kind) + " application"};
    return {Verdict::read, *kind, {}};
}

// A choice stores the character, so '1' (49) is yes and a byte of 1 is no answer. Text leaves
// number at 0, which would read as no, so callers sort out text and plain integers first.
std::optional<bool> answer(const FieldValue& value) {
    const long yes = value.field->encoding == formats::FieldEncoding::choice ? '1' : 1;
    const long no = value.field->encoding == formats::FieldEncoding::choice ? '0' : 0;
    if (value.number == yes) return true;
    if (value.number == no) return false;
    return std::nullopt;
}

std::vector<FieldValue> decode(AppKind kind, std::span<const std::uint8_t> bytes) {
    std::vector<FieldValue> values;
    values.reserve(fields_of(kind).size());
    for (const formats::RecordField& f : fields_of(kind)) {
        // The value points into the field table itself, not at a copy made for this loop.
        FieldValue v{&f, {}, 0};
        const std::uint8_t* member = bytes.data() + f.offset;
        switch (f.encoding) {
        case formats::FieldEncoding::text: {
            // Up to the first zero byte; what follows it is not meaningful.
            const std::uint8_t* end = std::find(member, member + f.width, 0);
            // With no zero byte, find gives the member's end, so a text that fills its whole width
            // needs no terminator.
            v.text.assign(member, end);
            break;
        }
        case formats::FieldEncoding::phone:
            v.text.assign(member, member + f.width);
            break;
        case formats::FieldEncoding::choice:
            v.number = member[0];
            break;
        // The cast brings back the sign: FFFFh becomes -1 here but stays 65535 for uint16.
        case formats::FieldEncoding::int16:
        case formats::FieldEncoding::yesno16:
            v.number = static_cast<std::int16_t>(uint16_at(bytes, f.offset));
            break;
        case formats::FieldEncoding::uint16:
            v.number = uint16_at(bytes, f.offset);
            break;
        }
        values.push_back(std::move(v));
    }
    return values;
}

}  // namespace reader
