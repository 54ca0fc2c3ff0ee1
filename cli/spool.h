// A spool: one folder per run under a shared folder, so that callers served
// at the same time never write into each other's files.
#pragma once

#include <functional>
#include <string>

namespace cli {

class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens dir as the spool: a folder this process may create folders in.
    // On failure returns false with "DIR: reason" in error.
    bool open(const std::string& dir, std::string& error);

    // The run's folder: made under the spool (mode 0700, under a name no
    // other run has had) at the first call, the same folder at every later
    // one. Puts its descriptor in folder and returns 0, or returns the error
    // number; a failed attempt is tried again at the next call.
    int run_folder(int& folder);

    // Called once, when the run's folder has been made, with its descriptor
    // and its path: where a run learns the one folder it may write in.
    void when_made(std::function<void(int folder, const std::string& path)> made) { made_ = std::move(made); }

private:
    std::string dir_;
    int spool_ = -1;
    int run_ = -1;
    std::function<void(int, const std::string&)> made_;
};

// A name for a run's folder made at the UTC time t: it sorts by time, and
// the random part keeps runs started in the same second apart.
std::string spool_folder_name(long long unix_seconds, unsigned long long random);

}  // namespace cli
