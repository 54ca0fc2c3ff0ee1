// The four application records, byte for byte as their files hold them (no
// header, no padding, 16-bit integers low byte first), and the layout a
// reader of the files and the forms that write them share: one row per
// field, in the screen's order (row by row, left to right), with the
// member's place taken from the record itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace formats {

// A phone member: always the 14 characters "[123] 456-7890" (the separator a
// space or a dash), never terminated.
inline constexpr std::size_t kPhoneWidth = 14;

struct musicrec {
    char alias[20];
    char name[20];
    char city[20];
    char phone[14];
    char email[80];
    char mod, mid, s3m, wav;
    char other[20];
    char c1[80], c2[80], c3[80];
};

struct artrec {
    char alias[20];
    char name[20];
    char city[20];
    char phone[14];
    char email[80];
    char ansi, svga, ascii;
    char other[20];
    char c1[80], c2[80], c3[80];
};

struct progrec {
    char alias[20];
    char name[20];
    char city[20];
    char phone[14];
    char email[80];
    char c, pas, asembly, fourth;
    char other[20];
    char c1[80], c2[80], c3[80];
};

struct netrec {
    char bbsname[20];
    char city[20];
    char alias[20];
    char name[20];
    char bbsphone[14];
    char phone[14];
    std::uint8_t nodes[2];  // int16
    char email[80];
    std::uint8_t baud[2];   // uint16
    char system[20];
    char tosser[20];
    char mailer[20];
    std::uint8_t help[2];   // int16
    std::uint8_t file[2];   // int16
    char c1[80], c2[80], c3[80];
};

static_assert(sizeof(musicrec) == 418 && offsetof(musicrec, phone) == 60 &&
              offsetof(musicrec, email) == 74 && offsetof(musicrec, mod) == 154 &&
              offsetof(musicrec, wav) == 157 && offsetof(musicrec, other) == 158 &&
              offsetof(musicrec, c1) == 178 && offsetof(musicrec, c3) == 338);
static_assert(sizeof(artrec) == 417 && offsetof(artrec, email) == 74 &&
              offsetof(artrec, ansi) == 154 && offsetof(artrec, svga) == 155 &&
              offsetof(artrec, ascii) == 156 && offsetof(artrec, other) == 157 &&
              offsetof(artrec, c1) == 177 && offsetof(artrec, c3) == 337);
static_assert(sizeof(progrec) == 418 && offsetof(progrec, c) == 154 &&
              offsetof(progrec, pas) == 155 && offsetof(progrec, asembly) == 156 &&
              offsetof(progrec, fourth) == 157 && offsetof(progrec, other) == 158 &&
              offsetof(progrec, c1) == 178 && offsetof(progrec, c3) == 338);
static_assert(sizeof(netrec) == 496 && offsetof(netrec, city) == 20 &&
              offsetof(netrec, alias) == 40 && offsetof(netrec, name) == 60 &&
              offsetof(netrec, bbsphone) == 80 && offsetof(netrec, phone) == 94 &&
              offsetof(netrec, nodes) == 108 && offsetof(netrec, email) == 110 &&
              offsetof(netrec, baud) == 190 && offsetof(netrec, system) == 192 &&
              offsetof(netrec, tosser) == 212 && offsetof(netrec, mailer) == 232 &&
              offsetof(netrec, help) == 252 && offsetof(netrec, file) == 254 &&
              offsetof(netrec, c1) == 256 && offsetof(netrec, c2) == 336 &&
              offsetof(netrec, c3) == 416);

enum class FieldEncoding {
    text,     // up to the first zero byte, or the whole member
    phone,    // kPhoneWidth characters, never terminated
    choice,   // one byte, '1' yes or '0' no
    int16,    // signed, low byte first
    uint16,   // unsigned, low byte first
    yesno16,  // 16-bit 1 yes or 0 no, low byte first
};

struct RecordField {
    const char* member;  // the member's name in the record
    std::size_t offset;
    std::size_t width;
    FieldEncoding encoding;
    // The screen's label without its dots; "" for a further line of the
    // label above (the comment lines).
    const char* label;
};

#define MRV_FIELD(record, member, encoding, label) \
    RecordField { #member, offsetof(record, member), sizeof(record::member), FieldEncoding::encoding, label }

inline constexpr RecordField music_fields[] = {
    MRV_FIELD(musicrec, alias, text, "handle"),
    MRV_FIELD(musicrec, name, text, "real name"),
    MRV_FIELD(musicrec, city, text, "city"),
    MRV_FIELD(musicrec, phone, phone, "phone number"),
    MRV_FIELD(musicrec, email, text, "email address"),
    MRV_FIELD(musicrec, mod, choice, "mod"),
    MRV_FIELD(musicrec, mid, choice, "mid"),
    MRV_FIELD(musicrec, s3m, choice, "s3m"),
    MRV_FIELD(musicrec, wav, choice, "wav"),
    MRV_FIELD(musicrec, other, text, "other"),
    MRV_FIELD(musicrec, c1, text, "abilities/reason's for joining"),
    MRV_FIELD(musicrec, c2, text, ""),
    MRV_FIELD(musicrec, c3, text, ""),
};

// The screen shows ascii beside ansi and svga below; the members lie as
// ansi, svga, ascii.
inline constexpr RecordField art_fields[] = {
    MRV_FIELD(artrec, alias, text, "handle"),
    MRV_FIELD(artrec, name, text, "real name"),
    MRV_FIELD(artrec, city, text, "city"),
    MRV_FIELD(artrec, phone, phone, "phone number"),
    MRV_FIELD(artrec, email, text, "email address"),
    MRV_FIELD(artrec, ansi, choice, "ansi"),
    MRV_FIELD(artrec, ascii, choice, "ascii"),
    MRV_FIELD(artrec, svga, choice, "svga"),
    MRV_FIELD(artrec, other, text, "other"),
    MRV_FIELD(artrec, c1, text, "abilities/reason's for joining"),
    MRV_FIELD(artrec, c2, text, ""),
    MRV_FIELD(artrec, c3, text, ""),
};

inline constexpr RecordField prog_fields[] = {
    MRV_FIELD(progrec, alias, text, "handle"),
    MRV_FIELD(progrec, name, text, "real name"),
    MRV_FIELD(progrec, city, text, "city"),
    MRV_FIELD(progrec, phone, phone, "phone number"),
    MRV_FIELD(progrec, email, text, "email address"),
    MRV_FIELD(progrec, c, choice, "c"),
    MRV_FIELD(progrec, pas, choice, "pascal"),
    MRV_FIELD(progrec, asembly, choice, "assembly"),
    MRV_FIELD(progrec, fourth, choice, "fourth"),
    MRV_FIELD(progrec, other, text, "other"),
    MRV_FIELD(progrec, c1, text, "abilities/reasons for joining"),
    MRV_FIELD(progrec, c2, text, ""),
    MRV_FIELD(progrec, c3, text, ""),
};

// The board first, then the person who runs it.
inline constexpr RecordField net_fields[] = {
    MRV_FIELD(netrec, bbsname, text, "bbsname"),
    MRV_FIELD(netrec, bbsphone, phone, "phone number"),
    MRV_FIELD(netrec, nodes, int16, "number of nodes"),
    MRV_FIELD(netrec, baud, uint16, "max baud rate"),
    MRV_FIELD(netrec, system, text, "bbs software"),
    MRV_FIELD(netrec, mailer, text, "mailer software"),
    MRV_FIELD(netrec, tosser, text, "tosser software"),
    MRV_FIELD(netrec, file, yesno16, "file_net"),
    MRV_FIELD(netrec, help, yesno16, "assistance"),
    MRV_FIELD(netrec, alias, text, "handle"),
    MRV_FIELD(netrec, name, text, "real name"),
    MRV_FIELD(netrec, city, text, "city"),
    MRV_FIELD(netrec, phone, phone, "phone number"),
    MRV_FIELD(netrec, email, text, "email address"),
    MRV_FIELD(netrec, c1, text, "board affils and comments"),
    MRV_FIELD(netrec, c2, text, ""),
    MRV_FIELD(netrec, c3, text, ""),
};

#undef MRV_FIELD

// True when the fields cover every byte of a record of size exactly once and
// each has the width its encoding needs: no member is missing from a table.
constexpr bool covers_exactly(std::span<const RecordField> fields, std::size_t size) {
    for (const RecordField& f : fields) {
        const std::size_t need = f.encoding == FieldEncoding::phone    ? kPhoneWidth
                                 : f.encoding == FieldEncoding::choice ? 1
                                 : f.encoding == FieldEncoding::text   ? f.width
                                                                       : 2;
        if (f.width != need || f.offset + f.width > size) return false;
    }
    for (std::size_t byte = 0; byte < size; ++byte) {
        int owners = 0;
        for (const RecordField& f : fields) owners += byte >= f.offset && byte < f.offset + f.width;
        if (owners != 1) return false;
    }
    return true;
}

static_assert(covers_exactly(music_fields, sizeof(musicrec)));
static_assert(covers_exactly(art_fields, sizeof(artrec)));
static_assert(covers_exactly(prog_fields, sizeof(progrec)));
static_assert(covers_exactly(net_fields, sizeof(netrec)));

}  // namespace formats
