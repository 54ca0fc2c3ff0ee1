#include "bench/callgrind.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace bench {

// Reads a callgrind profile of the Ir event alone: the totals, the calls of
// term::Host::present, and the inclusive cost of it and of
// term::Host::draw_presented, neither of which calls the other (names are
// compressed to "(id)" after their first mention).
Instructions read_callgrind(const std::string& path) {
    Instructions in;
    std::ifstream file(path);
    std::string line;
    std::string present_id, draw_id;
    bool in_present = false, calls_present = false;
    auto cost_of = [](const std::string& l) {
        const std::size_t sp = l.find_last_of(' ');
        return sp == std::string::npos ? 0.0 : std::strtod(l.c_str() + sp + 1, nullptr);
    };
    auto id_of = [](const std::string& rest) {
        return rest.size() > 1 && rest[0] == '(' ? rest.substr(0, rest.find(')') + 1) : rest;
    };
    while (std::getline(file, line)) {
        if (line.compare(0, 7, "totals:") == 0 || line.compare(0, 8, "summary:") == 0) {
            in.total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
            in.ok = true;
        } else if (line.compare(0, 3, "fn=") == 0 || line.compare(0, 4, "cfn=") == 0) {
            const bool called = line[0] == 'c';
            const std::string rest = line.substr(called ? 4 : 3);
            const std::string id = id_of(rest);
            if (present_id.empty() && rest.find("term::Host::present(") != std::string::npos) present_id = id;
            if (draw_id.empty() && rest.find("term::Host::draw_presented(") != std::string::npos) draw_id = id;
            const bool counted = (!present_id.empty() && id == present_id) || (!draw_id.empty() && id == draw_id);
            if (called) calls_present = !present_id.empty() && id == present_id;
            else in_present = counted;
        } else if (line.compare(0, 6, "calls=") == 0) {
            if (calls_present) in.presents += std::strtod(line.c_str() + 6, nullptr);
        } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                     line[0] == '-' || line[0] == '*')) {
            if (in_present) in.present += cost_of(line);
        }
    }
    return in;
}

}  // namespace bench
