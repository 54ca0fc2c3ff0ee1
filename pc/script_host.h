// The script host: key codes from a file, virtual time, no display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/host.h"

namespace pc {

class ScriptHost : public Host {
public:
    explicit ScriptHost(std::vector<std::uint8_t> keys) : keys_(std::move(keys)) {}

    // Ends the run, as running out of keys does, at the first wait that
    // brings the virtual clock to ms or past it.
    void stop_at(long long ms) { stop_at_ms_ = ms; }

    void present(const vga::Adapter&, const CursorState&) override { ++frames_; }
    std::uint8_t read_key() override {
        if (next_ >= keys_.size()) throw KeysExhausted{};
        return keys_[next_++];
    }
    void wait_ms(int ms) override {
        clock_ms_ += ms;
        if (stop_at_ms_ >= 0 && clock_ms_ >= stop_at_ms_) throw KeysExhausted{};
    }

    std::size_t keys_read() const { return next_; }
    std::size_t frames() const { return frames_; }

private:
    std::vector<std::uint8_t> keys_;
    std::size_t next_ = 0;
    std::size_t frames_ = 0;
    long long clock_ms_ = 0;
    long long stop_at_ms_ = -1;
};

}  // namespace pc
