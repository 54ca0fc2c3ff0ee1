// A bound on the calls one address holds at once, kept by the calls
// themselves. Every call from an address takes one of that address's
// places: a lock on one byte of the spool's file ".calls", held by the
// open file (an open file description's lock), so that the kernel lets the
// place go when the call ends, however it ends. The file stays empty; the
// byte is chosen from a hash of the address (an IPv6 address by its /64,
// as sshd counts them), one of 2^40 slots of 64 places each.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// The most places --calls-per-address can give one address.
inline constexpr int kMostCallsPerAddress = 64;

class CallPlaces {
public:
    CallPlaces() = default;
    ~CallPlaces();
    CallPlaces(const CallPlaces&) = delete;
    CallPlaces& operator=(const CallPlaces&) = delete;

    enum class Taken { yes, all_held, failed };

    // Takes a place for the caller at address (a numeric IPv4 or IPv6
    // address) among places places, under the spool whose folder descriptor
    // is spool: yes, held until this object goes (or the process ends);
    // all_held by other calls; or failed (no address, the file unusable).
    // Sets error to what the sysop's log says, unless yes.
    Taken take(int spool, const std::string& address, int places, std::string& error);

    // Gives the place back (done by the destructor too).
    void release();

    // What is counted of an address: its family and its bytes (an IPv6
    // address's first 8), or nothing for a text that is no address.
    static std::optional<std::vector<unsigned char>> counted_part(const std::string& address);

private:
    int fd_ = -1;
};

// The caller's address from SSH_CONNECTION's value ("ADDRESS PORT ADDRESS
// PORT"), or empty.
std::string caller_address(const char* ssh_connection);

}  // namespace cli
