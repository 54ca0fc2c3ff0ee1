// The telnet protocol on a caller's connection, spoken by libtelnet: what
// is asked of the caller's client, what its answers tell, and the bytes both
// ways. The server's side of the negotiation:
//
//   WILL ECHO, WILL SGA, DO SGA     the server echoes; no go-ahead
//   WILL BINARY, DO BINARY          8-bit bytes both ways (code page 437)
//   DO NAWS                         the window's size, now and when it changes
//   DO TTYPE, then SB TTYPE SEND    the terminal's name
//
// Every other option the client offers or asks for is refused. Commands are
// stripped from what comes in and IAC is doubled in what goes out. What
// comes in is bounded: libtelnet's subnegotiation buffer stops at 16 KiB
// (a longer one, as any malformed command, ends the call), a terminal name is cut to kMaxTypeLength, and
// the caller reads no more while the keys not yet passed on fill their
// buffer.
#pragma once

#include <cstddef>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace cli {

class TelnetLink {
public:
    static constexpr std::size_t kMaxTypeLength = 40;
    // Bytes held for the caller before nothing more is taken from the
    // program, and keys held before nothing more is read from the caller.
    static constexpr std::size_t kMaxOutput = 64 * 1024;
    static constexpr std::size_t kMaxKeys = 4 * 1024;

    // in_fd and out_fd are the connection (often one socket), made
    // non-blocking here.
    TelnetLink(int in_fd, int out_fd);
    ~TelnetLink();
    TelnetLink(const TelnetLink&) = delete;
    TelnetLink& operator=(const TelnetLink&) = delete;

    // Sends the server's side of the negotiation.
    void negotiate();
    // Reads what the caller sent; false once the connection is closed or
    // broken (a hang-up).
    bool receive();
    // Queues bytes for the caller, IAC doubled.
    void send(const char* data, std::size_t size);
    // Writes what is queued as far as the connection takes it now; false
    // when the connection is gone.
    bool flush();

    int in_fd() const { return in_fd_; }
    int out_fd() const { return out_fd_; }
    bool output_pending() const { return !out_.empty(); }
    bool output_full() const { return out_.size() >= kMaxOutput; }
    // The caller's keys, commands stripped, not yet passed on.
    std::string& keys() { return keys_; }
    bool keys_full() const { return keys_.size() >= kMaxKeys; }

    // The negotiation has its answers: the type told or refused, and the
    // size told or refused.
    bool answered() const { return type_answered_ && size_answered_; }
    // The terminal's name in lower case ([a-z0-9.+_-] only), or empty.
    const std::string& terminal_type() const { return type_; }
    // The window's size as last told, 0 x 0 until then; takes whether it
    // changed since the last call.
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool take_size_change();

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void take_type(const char* name);

    int in_fd_, out_fd_;
    telnet_t* telnet_ = nullptr;
    std::string out_, keys_;
    std::string type_;
    bool type_answered_ = false, size_answered_ = false;
    bool broken_ = false;
    int columns_ = 0, rows_ = 0;
    bool size_changed_ = false;
};

}  // namespace cli
