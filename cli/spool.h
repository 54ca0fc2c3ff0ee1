// A spool: one folder per run under a shared folder, so that callers served
// at the same time never write into each other's files.
#pragma once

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

    // The run's folder as a path, once made; else empty.
    std::string run_path() const { return name_.empty() ? std::string() : dir_ + "/" + name_; }

    // Hands the removal of the run's folder, made by now, to a small
    // process of its own outside the sandbox that the run is about to
    // enter, where the run may not remove folders. It waits for this
    // process to finish or end however it ends, even killed, then removes
    // the folder if it is empty. False (the run removes it itself) where
    // it cannot be started.
    bool hand_removal_out();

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
    int to_remover_ = -1;    // closed when the run is over
    int from_remover_ = -1;  // its answer: '1' for a folder removed
};

// A name for a run's folder made at the UTC time t: it sorts by time, and
// the random part keeps runs started in the same second apart.
std::string spool_folder_name(long long unix_seconds, unsigned long long random);

}  // namespace cli
