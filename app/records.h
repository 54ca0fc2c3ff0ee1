// The four application records, byte for byte as their files hold them: no
// header, no padding, 16-bit integers low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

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

extern musicrec music;
extern artrec art;
extern progrec programmer;
extern netrec netop;

// Storing a field as it is completed.
// A text of n characters into a member of width bytes: the characters, then
// zeros to the end of the member when n is less than its width.
void storetext(char* member, std::size_t width, const char* text);
void storeint16(std::uint8_t* member, int value);  // low 16 bits, low byte first
// The standard decimal conversion: white space, an optional sign, digits.
long todecimal(const char* text);

}  // namespace mrv
