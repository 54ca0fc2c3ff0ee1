// Shared fixtures: a whole program run from a key script on a fresh emulated
// PC, and a temporary working directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/script_host.h"

namespace mrv {
class RunScope;
}

namespace testing_support {

// Key codes as getch returns them.
inline const std::string kUp("\0H", 2);
inline const std::string kDown("\0P", 2);
inline const std::string kLeft("\0K", 2);
inline const std::string kEnter = "\r";
// An extended key: 0, then its scan code.
inline std::string ext(char scan) { return std::string{'\0', scan}; }

// A recognisable adapter font: every glyph row holds its code.
pc::vga::FontBlock numbered_font();

struct ScriptRun {
    std::unique_ptr<pc::ScriptHost> host;
    std::unique_ptr<pc::Machine> machine;
    std::optional<int> exit;  // nullopt when the keys ran out

    // 1-based column and row, as the program counts them.
    std::uint8_t ch(int x, int y) const { return machine->vga.cell(x - 1, y - 1).ch; }
    std::uint8_t attr(int x, int y) const { return machine->vga.cell(x - 1, y - 1).attr; }
    // Row y as code page 437 bytes, trailing blanks kept.
    std::string row(int y) const;
    const pc::CursorState& cursor() const { return machine->console.cursor(); }
};

// Runs the program from its start with the given keys.
ScriptRun run_keys(const std::string& keys, pc::vga::AdapterKind kind = pc::vga::AdapterKind::vga,
                   std::uint8_t mode = 3, const pc::vga::FontBlock& rom_font = numbered_font());

// Both ends of a pipe, closed at the end: a byte stream to stand for a
// terminal, or a signal pipe.
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int in() const { return fds_[0]; }
    int out() const { return fds_[1]; }
    // The writing end gone: the reading end reads the end.
    void close_out();

private:
    int fds_[2] = {-1, -1};
};

// A fresh temporary directory for the fixture's lifetime, removed with its
// contents afterwards. The working directory stays as it is: tests name
// their files by path, and run programs in the folder with run_program.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The program's runs in this process save in folder while this lives
// (rather than in the working directory), their other settings as they
// were; once it ends they save where they did before.
class SavesInto {
public:
    explicit SavesInto(const std::string& folder);
    ~SavesInto();
    SavesInto(const SavesInto&) = delete;
    SavesInto& operator=(const SavesInto&) = delete;

private:
    int folder_;
    std::unique_ptr<mrv::RunScope> scope_;
};

// A TempDir the program's saves in this process go to while it lives.
class SaveDir : public TempDir {
public:
    SaveDir() : saves_(path()) {}

private:
    SavesInto saves_;
};

// Runs check in a forked child process and expects it to pass there; its
// failures show as they happen. With ChildUser::nobody, when the tests run
// as root, the child first becomes the user nobody, with nobody's group and
// no others (what `setpriv --reuid=nobody --regid=nogroup --clear-groups`
// does): for checks root's privileges would hide. A child still running
// after 30 s is killed, so a check that hangs fails.
enum class ChildUser { same, nobody };
void run_in_child(const std::function<void()>& check, ChildUser user = ChildUser::same);

// The user and group a ChildUser::nobody child runs as: nobody when the
// tests run as root, else this process's own.
struct UserIds {
    uid_t uid;
    gid_t gid;
};
UserIds child_user_ids();

// A TCP port on the loopback address that no one listens on now (the
// kernel's choice), for a server of a test's own.
int free_loopback_port();
// Something listens on port of the loopback address.
bool loopback_port_open(int port);

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// A program's run: its exit status (-1 when a signal ended it) and what it
// wrote to standard output and standard error.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// arg quoted for sh, whatever it holds.
std::string shell_quoted(const std::string& arg);

// What a shell command writes to standard output.
std::string command_output(const std::string& command);

// A program of that name is on the PATH.
bool have(const std::string& program);

// The path of a program this build makes beside mrvgen (mrvpal, mrvread).
std::string built_program(const std::string& name);

// Runs program with args in folder, with env (assignments for sh, or
// empty) before it; its output goes through files there.
ProgramRun run_program(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
                       const std::string& env = "");

// How many times longer than on a machine of its own a wait may take where
// `loads` real-time runs (an emulator, an X server, the program...) share
// the cores this process may run on: 1 up to one a core. Only deadlines and
// quiet intervals grow with it, never a wait that succeeds.
int stretch(int loads);

// The pid a test read from a file, if that process still runs in folder:
// a program that has ended leaves its pid to be taken by any new process
// (tests start many), which a stale signal must never reach. 0 otherwise.
int process_in(int pid, const std::string& folder);

}  // namespace testing_support
