/*
 * Turns a caller's address into a byte offset in the spool's lock file and holds a place by
 * locking a byte there. take first drops what the object held, reduces the address with
 * counted_part, hashes it to a slot and tries the slot's bytes in turn until one locks. The open
 * descriptor in fd_ is the hold itself, so release only has to close it. Processes share nothing
 * but the file, so they must agree on the hash and the slot size.
 */
#include "cli/call_places.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace cli {
namespace {

constexpr const char* kPlacesFile = ".calls";

// FNV-1a: the slot of an address needs to be stable across processes, not
// secret (an address owns its slot; another address lands elsewhere but for
// one chance in 2^40).
std::uint64_t hash_of(const std::vector<unsigned char>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace

std::optional<std::vector<unsigned char>> CallPlaces::counted_part(const std::string& address) {
    unsigned char v4[4], v6[16];
    if (::inet_pton(AF_INET, address.c_str(), v4) == 1) return std::vector<unsigned char>{4, v4[0], v4[1], v4[2], v4[3]};
    if (::inet_pton(AF_INET6, address.c_str(), v6) != 1) return std::nullopt;
    // An IPv4 caller on a dual-stack socket is the same caller as over IPv4.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6, mapped, sizeof mapped) == 0) return std::vector<unsigned char>{4, v6[12], v6[13], v6[14], v6[15]};
    // The family byte in front keeps IPv6 parts apart from IPv4 ones; callers that differ only in
    // the last 8 bytes share their places.
    std::vector<unsigned char> part{6};
    part.insert(part.end(), v6, v6 + 8);
    return part;
}

CallPlaces::~CallPlaces() { release(); }

void CallPlaces::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

CallPlaces::Taken CallPlaces::take(int spool, const std::string& address, int places, std::string& error) {
    release();
    const auto part = counted_part(address);
    if (!part) {
        error = "not an address: " + address;
        return Taken::failed;
    }
    // A write lock needs a descriptor open for writing. Closing it on exec keeps a program started
    // later from inheriting the place.
    const int fd = ::openat(spool, kPlacesFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::string(kPlacesFile) + ": " + std::strerror(errno);
        return Taken::failed;
    }
    // The top 40 bits of the hash times 64 stay below 2^46, and slots never overlap: slot 3 with 4
    // places tries bytes 192 to 195.
    const off_t slot = static_cast<off_t>(hash_of(*part) >> 24) * kMostCallsPerAddress;
    for (int place = 0; place < places && place < kMostCallsPerAddress; ++place) {
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = slot + place;
        lock.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            fd_ = fd;
            return Taken::yes;
        }
        // F_OFD_SETLK does not wait; these two errors mean that another call holds the byte, so
        // the next one is tried.
        if (errno != EAGAIN && errno != EACCES) {
            error = std::string(kPlacesFile) + ": " + std::strerror(errno);
            ::close(fd);
            return Taken::failed;
        }
    }
    ::close(fd);
    error = std::to_string(places) + (places == 1 ? " call" : " calls") + " from " + address + " at once";
    return Taken::all_held;
}

std::string caller_address(const char* ssh_connection) {
    if (!ssh_connection) return {};
    const std::string value(ssh_connection);
    // Without a space find gives npos, and the whole value is returned.
    return value.substr(0, value.find(' '));
}

}  // namespace cli
