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

    // The spool's own folder, as opened (O_PATH), for what is kept beside
    // the runs' folders.
    int folder() const { return spool_; }

    // Called once, when the run's folder has been made, with its descriptor
    // and its path: where a run learns the one folder it may write in.
    void when_made(std::function<void(int folder, const std::string& path)> made) { made_ = std::move(made); }

    // The run is over: its folder is removed if nothing was saved in it (a
    // save that failed, on a full disk). Returns whether a folder of the
    // run's remains. Also done by the destructor.
    bool finish();

private:
    std::string dir_;
    std::string name_;  // the run's folder under the spool, once made
    int spool_ = -1;
    int run_ = -1;
    bool kept_ = false;
    std::function<void(int, const std::string&)> made_;
};

// A name for a run's folder made at the UTC time t: it sorts by time, and
// the random part keeps runs started in the same second apart.
std::string spool_folder_name(long long unix_seconds, unsigned long long random);

}  // namespace cli
