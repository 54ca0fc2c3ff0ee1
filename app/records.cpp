#include "app/records.h"

#include <algorithm>
#include <cstring>

namespace mrv {

musicrec music;
artrec art;
progrec programmer;
netrec netop;

void storetext(std::span<char> member, const char* text) {
    const std::size_t n = std::min(std::strlen(text), member.size());
    std::memcpy(member.data(), text, n);
    // Zeroing the whole tail, not just one terminator, keeps an earlier
    // applicant's longer text out of a later application's file.
    std::memset(member.data() + n, 0, member.size() - n);
}

void storeint16(std::uint8_t* member, int value) {
    member[0] = static_cast<std::uint8_t>(value & 0xFF);
    member[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

long todecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    // The fields are at most five characters long; the cap only keeps a
    // longer text from overflowing.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < 100000000) value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

}  // namespace mrv
