// The outside world of the emulated PC: where key codes come from, where
// frames go, how time passes. The console presents the screen at every point
// where the program waits and when it ends; hosts pull what they show from
// the adapter.
#pragma once

#include <cstdint>

namespace pc {

namespace vga {
class Adapter;
}

struct CursorState {
    int x = 1, y = 1;  // 1-based column and row
    int shape = 2;     // 0 hidden, 1 solid, 2 normal underline
};

// The program has ended: thrown by exit() and unwound to the real main.
struct ProgramExit {
    int status;
};

// A script run has no more keys while the program waits for one, or its
// time is up.
struct KeysExhausted {};

class Host {
public:
    virtual ~Host() = default;
    // Shows the adapter's current picture.
    virtual void present(const vga::Adapter& vga, const CursorState& cursor) = 0;
    // Waits for the next key code (one byte of what getch returns).
    virtual std::uint8_t read_key() = 0;
    // Lets ms milliseconds pass.
    virtual void wait_ms(int ms) = 0;
    virtual void bell() {}
};

// A host that shows nothing, has no keys and lets no time pass.
class NullHost : public Host {
public:
    void present(const vga::Adapter&, const CursorState&) override {}
    std::uint8_t read_key() override { throw KeysExhausted{}; }
    void wait_ms(int) override {}
};

}  // namespace pc
