// The four application records, byte for byte as their files hold them (no
// header, no padding, 16-bit integers low byte first), and the layout a
// reader of the files and the forms that write them share: one row per
// field, in the screen's order (row by row, left to right), with the
// member's place taken from the record itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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
    // The part of the form the field belongs to ("" for none): a group label
    // of the screen, or the board and its operator on the network form.
    const char* group;
    // The screen's label without its dots; "" for a further line of the
    // label above (the comment lines).
    const char* label;
    // The field's name for a reader's output: from the label, one word of
    // lower-case letters, digits and '_', the same in every record for the
    // same question, and never changed once given.
    const char* key;
};

#define MRV_FIELD(record, member, encoding, group, label, key)                                  \
    RecordField {                                                                                \
        #member, offsetof(record, member), sizeof(record::member), FieldEncoding::encoding, group, \
            label, key                                                                           \
    }

inline constexpr RecordField music_fields[] = {
    MRV_FIELD(musicrec, alias, text, "", "handle", "handle"),
    MRV_FIELD(musicrec, name, text, "", "real name", "real_name"),
    MRV_FIELD(musicrec, city, text, "", "city", "city"),
    MRV_FIELD(musicrec, phone, phone, "", "phone number", "phone_number"),
    MRV_FIELD(musicrec, email, text, "", "email address", "email_address"),
    MRV_FIELD(musicrec, mod, choice, "formats", "mod", "mod"),
    MRV_FIELD(musicrec, mid, choice, "formats", "mid", "mid"),
    MRV_FIELD(musicrec, s3m, choice, "formats", "s3m", "s3m"),
    MRV_FIELD(musicrec, wav, choice, "formats", "wav", "wav"),
    MRV_FIELD(musicrec, other, text, "formats", "other", "other_formats"),
    MRV_FIELD(musicrec, c1, text, "", "abilities/reason's for joining", "abilities_and_reasons_1"),
    MRV_FIELD(musicrec, c2, text, "", "", "abilities_and_reasons_2"),
    MRV_FIELD(musicrec, c3, text, "", "", "abilities_and_reasons_3"),
};

// The screen shows ascii beside ansi and svga below; the members lie as
// ansi, svga, ascii.
inline constexpr RecordField art_fields[] = {
    MRV_FIELD(artrec, alias, text, "", "handle", "handle"),
    MRV_FIELD(artrec, name, text, "", "real name", "real_name"),
    MRV_FIELD(artrec, city, text, "", "city", "city"),
    MRV_FIELD(artrec, phone, phone, "", "phone number", "phone_number"),
    MRV_FIELD(artrec, email, text, "", "email address", "email_address"),
    MRV_FIELD(artrec, ansi, choice, "formats", "ansi", "ansi"),
    MRV_FIELD(artrec, ascii, choice, "formats", "ascii", "ascii"),
    MRV_FIELD(artrec, svga, choice, "formats", "svga", "svga"),
    MRV_FIELD(artrec, other, text, "formats", "other", "other_formats"),
    MRV_FIELD(artrec, c1, text, "", "abilities/reason's for joining", "abilities_and_reasons_1"),
    MRV_FIELD(artrec, c2, text, "", "", "abilities_and_reasons_2"),
    MRV_FIELD(artrec, c3, text, "", "", "abilities_and_reasons_3"),
};

inline constexpr RecordField prog_fields[] = {
    MRV_FIELD(progrec, alias, text, "", "handle", "handle"),
    MRV_FIELD(progrec, name, text, "", "real name", "real_name"),
    MRV_FIELD(progrec, city, text, "", "city", "city"),
    MRV_FIELD(progrec, phone, phone, "", "phone number", "phone_number"),
    MRV_FIELD(progrec, email, text, "", "email address", "email_address"),
    MRV_FIELD(progrec, c, choice, "languages", "c", "c"),
    MRV_FIELD(progrec, pas, choice, "languages", "pascal", "pascal"),
    MRV_FIELD(progrec, asembly, choice, "languages", "assembly", "assembly"),
    MRV_FIELD(progrec, fourth, choice, "languages", "fourth", "fourth"),
    MRV_FIELD(progrec, other, text, "languages", "other", "other_languages"),
    MRV_FIELD(progrec, c1, text, "", "abilities/reasons for joining", "abilities_and_reasons_1"),
    MRV_FIELD(progrec, c2, text, "", "", "abilities_and_reasons_2"),
    MRV_FIELD(progrec, c3, text, "", "", "abilities_and_reasons_3"),
};

// The board first, then the person who runs it.
inline constexpr RecordField net_fields[] = {
    MRV_FIELD(netrec, bbsname, text, "board", "bbsname", "bbs_name"),
    MRV_FIELD(netrec, bbsphone, phone, "board", "phone number", "bbs_phone_number"),
    MRV_FIELD(netrec, nodes, int16, "board", "number of nodes", "number_of_nodes"),
    MRV_FIELD(netrec, baud, uint16, "board", "max baud rate", "max_baud_rate"),
    MRV_FIELD(netrec, system, text, "board", "bbs software", "bbs_software"),
    MRV_FIELD(netrec, mailer, text, "board", "mailer software", "mailer_software"),
    MRV_FIELD(netrec, tosser, text, "board", "tosser software", "tosser_software"),
    MRV_FIELD(netrec, file, yesno16, "board", "file_net", "file_net"),
    MRV_FIELD(netrec, help, yesno16, "board", "assistance", "assistance"),
    MRV_FIELD(netrec, alias, text, "operator", "handle", "handle"),
    MRV_FIELD(netrec, name, text, "operator", "real name", "real_name"),
    MRV_FIELD(netrec, city, text, "operator", "city", "city"),
    MRV_FIELD(netrec, phone, phone, "operator", "phone number", "phone_number"),
    MRV_FIELD(netrec, email, text, "operator", "email address", "email_address"),
    MRV_FIELD(netrec, c1, text, "", "board affils and comments", "affils_and_comments_1"),
    MRV_FIELD(netrec, c2, text, "", "", "affils_and_comments_2"),
    MRV_FIELD(netrec, c3, text, "", "", "affils_and_comments_3"),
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

// True when no two fields of a record share a key.
constexpr bool keys_unique(std::span<const RecordField> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t k = i + 1; k < fields.size(); ++k)
            if (std::string_view(fields[i].key) == fields[k].key) return false;
    return true;
}

static_assert(covers_exactly(music_fields, sizeof(musicrec)));
static_assert(covers_exactly(art_fields, sizeof(artrec)));
static_assert(covers_exactly(prog_fields, sizeof(progrec)));
static_assert(covers_exactly(net_fields, sizeof(netrec)));
static_assert(keys_unique(music_fields) && keys_unique(art_fields) && keys_unique(prog_fields) &&
              keys_unique(net_fields));

}  // namespace formats
