#include "cli/telnet_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>  // before libtelnet.h, which needs size_t
#include <libtelnet.h>
#include <cerrno>
#include <cstdlib>

namespace cli {
namespace {

// What the server takes part in: our side (WILL) and the client's (DO).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

TelnetLink::TelnetLink(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    set_nonblocking(in_fd_);
    set_nonblocking(out_fd_);
    telnet_ = ::telnet_init(kOptions, &TelnetLink::on_event, 0, this);
    if (!telnet_) std::abort();  // out of memory
}

TelnetLink::~TelnetLink() { ::telnet_free(telnet_); }

void TelnetLink::negotiate() {
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

bool TelnetLink::receive() {
    char buffer[4096];
    const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return !broken_;
    if (n <= 0) return false;
    ::telnet_recv(telnet_, buffer, static_cast<std::size_t>(n));
    return !broken_;
}

void TelnetLink::send(const char* data, std::size_t size) { ::telnet_send(telnet_, data, size); }

bool TelnetLink::flush() {
    while (!out_.empty()) {
        const ssize_t n = ::write(out_fd_, out_.data(), out_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        out_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

bool TelnetLink::take_size_change() {
    const bool changed = size_changed_;
    size_changed_ = false;
    return changed;
}

void TelnetLink::take_type(const char* name) {
    type_.clear();
    for (const char* c = name; c && *c && type_.size() < kMaxTypeLength; ++c) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (std::isalnum(static_cast<unsigned char>(l)) || l == '-' || l == '+' || l == '.' || l == '_') type_ += l;
    }
    type_answered_ = true;
}

void TelnetLink::on_event(telnet_t* telnet, telnet_event_t* event, void* user) {
    TelnetLink& self = *static_cast<TelnetLink*>(user);
    switch (event->type) {
    case TELNET_EV_DATA:
        if (!self.broken_) self.keys_.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND: self.out_.append(event->data.buffer, event->data.size); break;
    case TELNET_EV_WILL:
        // The first answer is enough: a client that cycles through its
        // names on every SEND is asked once.
        if (event->neg.telopt == TELNET_TELOPT_TTYPE && !self.type_answered_) ::telnet_ttype_send(telnet);
        break;
    case TELNET_EV_WONT:
        if (event->neg.telopt == TELNET_TELOPT_TTYPE) self.type_answered_ = true;
        if (event->neg.telopt == TELNET_TELOPT_NAWS) self.size_answered_ = true;
        break;
    case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_IS && !self.type_answered_) self.take_type(event->ttype.name);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(event->sub.buffer);
            const int columns = b[0] << 8 | b[1], rows = b[2] << 8 | b[3];
            // 0 is "not known"; the terminal display bounds the rest as any
            // terminal's claim.
            if (columns > 0 && rows > 0 && (columns != self.columns_ || rows != self.rows_)) {
                self.columns_ = columns;
                self.rows_ = rows;
                self.size_changed_ = true;
            }
            self.size_answered_ = true;
        }
        break;
    // A warning is broken telnet: a malformed subnegotiation, or one that
    // outgrew libtelnet's buffer, after which it takes the rest as typed
    // text (its warnings carry no error code to tell them apart). No sound
    // client sends either, so the call ends.
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR: self.broken_ = true; break;
    default: break;
    }
}

}  // namespace cli
