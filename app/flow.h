// The program's spine: the title, the main menu and the closing screen.
#pragma once

#include <functional>

namespace mrv {

// What a run of the program is handed by whoever runs it.
struct RunSettings {
    // A palette file to load as the working palette right after the driver
    // starts, or null for the adapter's own.
    const char* start_palette = nullptr;
    // The folder the forms save in, asked for at each save: puts the
    // folder's descriptor in folder and returns 0, or returns the error
    // number when there is no folder to save in (that save fails; trying
    // again asks again). Empty: the current directory.
    std::function<int(int& folder)> save_folder;
};

// Hands settings to the program's runs while it lives, and puts back what
// they had before when it ends. Without one the runs have the defaults.
class RunScope {
public:
    explicit RunScope(RunSettings settings);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    RunSettings before_;
};

// The settings the program runs with now.
const RunSettings& run_settings();

[[noreturn]] void main();
[[noreturn]] void drawmenu();
[[noreturn]] void done();

// The program's state as a new process starts with it: the records zero and
// the driver not started. One process can then run the program again.
void start_fresh();

}  // namespace mrv
