// The applicant, as the plain front reaches them: whole lines out, whole
// lines back. Texts are code page 437; the caller's side turns them into
// what its terminal takes and the bytes it sends into key codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plain {

class Caller {
public:
    virtual ~Caller() = default;
    // One line, printed once.
    virtual void say(const std::string& line) = 0;
    // The question, and on the same line the applicant's answer: the key
    // codes of the line as typed and edited, without the Enter that ends it.
    virtual std::vector<std::uint8_t> ask(const std::string& question) = 0;
};

}  // namespace plain
