/*
 * Opens a real terminal emulator on a display server of its own, runs mrvgen in it and gives a
 * test its pixels, keys and bytes. Session::open makes a folder, writes a shell script into it,
 * starts Xvfb or sway and then the emulator, and measures where the cells lie. From there the test
 * and the script talk through files in the folder: begin creates goN, and the script answers with
 * beforeN, pidN and afterN, each written under another name and renamed, so that a reader finds it
 * whole. The script waits for the runs in order, so they must be begun from 0 upwards.
 */
#include "tests/support/terminal_emulators.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace emulators {
namespace {

using namespace std::chrono_literals;
using testing_support::shell_quoted;

// ---- the emulators ------------------------------------------------------------

constexpr const char* kFont = "DejaVu Sans Mono";
// The size is in pixels, not points, so the cells do not depend on the resolution the display
// claims.
constexpr const char* kFontPixels = "DejaVu Sans Mono:pixelsize=16";

std::vector<std::string> xterm(const std::string& s) {
    return {"xterm", "-fa", kFontPixels, "-geometry", "80x25", "-e", "sh", s};
}
// The plus sign turns an option off: no scroll bar, which would take up width beside the cells.
std::vector<std::string> urxvt(const std::string& s) {
    return {"urxvt", "+sb", "-fn", std::string("xft:") + kFontPixels, "-geometry", "80x25", "-e", "sh", s};
}
std::vector<std::string> st(const std::string& s) {
    return {"stterm", "-f", kFontPixels, "-g", "80x25", "-e", "sh", s};
}
std::vector<std::string> mlterm(const std::string& s) {
    return {"mlterm", "--type=xft", std::string("--deffont=") + kFont, "-w", "16", "-g", "80x25", "-e", "sh", s};
}
// NONE keeps any configuration file out. The sizes with a c are in cells, and they count only
// because the remembered window size is switched off.
std::vector<std::string> kitty(const std::string& s) {
    return {"kitty", "--config", "NONE", "-o", std::string("font_family=") + kFont, "-o", "font_size=12",
            "-o", "initial_window_width=80c", "-o", "initial_window_height=25c", "-o", "remember_window_size=no",
            "sh", s};
}
std::vector<std::string> alacritty(const std::string& s) {
    return {"alacritty", "-o", std::string("font.normal.family=") + kFont, "-o", "font.size=12",
            "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25", "-e", "sh", s};
}
// The command is a single word here, so the script's path stands in it unquoted and must hold no
// blanks.
std::vector<std::string> sakura(const std::string& s) {
    return {"sakura", "-f", std::string(kFont) + " 12", "-c", "80", "-r", "25", "-e", "sh " + s};
}
// Without --nofork the started process would leave its window to another one and end, and measure
// would take that for an emulator that exited.
std::vector<std::string> konsole(const std::string& s) {
    return {"konsole", "--nofork", "--separate", "--hide-menubar", "--hide-tabbar",
            "-p", std::string("Font=") + kFont + ",12,-1,5,50,0,0,0,0,0", "-p", "TerminalColumns=80",
            "-p", "TerminalRows=25", "-e", "sh", s};
}
// Opens at its own size: resized once the cells are measured.
std::vector<std::string> qterminal(const std::string& s) { return {"qterminal", "-e", "sh " + s}; }
// GNOME's own, on a session bus of its own: its server is started by it.
std::vector<std::string> gnome_terminal(const std::string& s) {
    // --wait keeps the client until its window closes. Without it the command, and the session bus
    // with it, would end at once.
    return {"dbus-run-session", "--", "gnome-terminal", "--wait", "--geometry=80x25", "--", "sh", s};
}
// --disable-server keeps the window in the started process itself, where measure looks for it by
// process id.
std::vector<std::string> xfce4_terminal(const std::string& s) {
    return {"xfce4-terminal", "--disable-server", "--geometry=80x25", std::string("--font=") + kFont + " 12",
            "--hide-menubar", "--hide-toolbar", "--hide-scrollbar", "-x", "sh", s};
}
// Opens at its own size, in its own font: resized once the cells are measured.
std::vector<std::string> terminator(const std::string& s) { return {"terminator", "-u", "-x", "sh", s}; }
// Connects over ssh (Session::start adds where to): the session's script
// runs as the sshd's command, as a Windows user's call would run mrvgen.
std::vector<std::string> putty(const std::string&) {
    // The prefix client: asks for a font drawn by the program rather than one of the X server's.
    // Where to connect is appended by connect_over_ssh, so these words alone do not make a call.
    return {"putty", "-ssh", "-geometry", "80x25", "-fn", std::string("client:") + kFont + " 12"};
}
std::vector<std::string> foot(const std::string& s) {
    return {"foot", "--config=/dev/null", "-f", kFontPixels, "--window-size-chars=80x25", "sh", s};
}

// ---- processes ----------------------------------------------------------------

struct Ids {
    uid_t uid;
    gid_t gid;
};

// Starts argv in a process group of its own, in folder, with exactly env,
// its output to log; as ids where given (and the tests run as root).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& folder,
            const std::string& log, std::optional<Ids> ids = std::nullopt) {
    // Both lists point into the caller's strings and end with a null pointer, as execvpe needs.
    // They are built before the fork so that the child has nothing to allocate.
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = ::fork();
    // The parent gets the child's id, or -1 if the fork failed; exited and end_group both take -1
    // as a process that is not there.
    if (pid != 0) return pid;
    ::setsid();
    // The log is opened before the change of user, so that user needs no right to create it.
    // Appending lets the many short runs of tool share one log.
    const int in = ::open("/dev/null", O_RDONLY), out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // The order matters: once the user id has changed, the process may no longer change its
    // groups. Status 126 stands for a failed preparation, 127 for a program that could not be run.
    if (ids && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(ids->gid, ids->gid, ids->gid) != 0 ||
         ::setresuid(ids->uid, ids->uid, ids->uid) != 0))
        ::_exit(126);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), vars.data());
    ::_exit(127);
}

// Ends a process group: politely, then for good.
void end_group(pid_t& leader) {
    // Without this check a leader of 0 would send the signals to the tests' own process group, and
    // -1 would send them to process 1.
    if (leader <= 0) return;
    ::kill(-leader, SIGCONT);
    ::kill(-leader, SIGTERM);
    // Waits up to 100 times 10 ms, one second in all, for the leader. The SIGKILL after the loop
    // goes to the whole group even if the leader has ended, for members that outlived it. The
    // SIGCONT before lets a stopped process act on the SIGTERM.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(leader, nullptr, WNOHANG) == leader) break;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(-leader, SIGKILL);
    ::waitpid(leader, nullptr, WNOHANG);
    // The caller's variable is reset, so a second call does nothing and a reused process id is not
    // hit.
    leader = -1;
}

// Finding the child ended also reaps it, so this is true once: a later call gets -1 from waitpid
// and returns false. Act on the first true. An id of 0 or less counts as ended each time.
bool exited(pid_t pid) { return pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid; }

// The end of a log, for a reason to give.
std::string last_lines(const std::string& path) {
    std::string text = testing_support::read_file(path).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Keeps the last 300 bytes, where a program that failed usually says why; the newlines then
    // become blanks so that the reason fits on one line.
    if (text.size() > 300) text = "..." + text.substr(text.size() - 300);
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? "(it said nothing)" : text;
}

// Looks at least once, even with a limit of zero. An empty file counts as not written yet, so
// nullopt means that nothing came in time.
std::optional<std::string> wait_for_file(const std::string& path, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    do {
        if (auto text = testing_support::read_file(path); text && !text->empty()) return text;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < give_up);
    return std::nullopt;
}

bool on_path(const std::string& program) {
    return std::system(("command -v " + shell_quoted(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// ---- the script the emulator runs ------------------------------------------------

// The mark: colour 201 of the 256 (255,0,255), painted in the first and the
// last cell, and colours 0-15 in the first 16 cells of row 12.
constexpr int kMarkColour = 201;
// What colour 201 looks like on the screen: in the 6 x 6 x 6 cube 201 is 16 + 36 * 5 + 6 * 0 + 5,
// full red, no green and full blue. The two constants must change together, or find_grid looks for
// a colour that the script does not paint.
constexpr pixels::Rgb kMark{255, 0, 255};
// Counted from 0, as measure passes it to cell_middle; the script adds 1 because terminals count
// rows from 1.
constexpr int kSwatchRow = 11;

// `query FILE`: the terminal's 16 palette entries, foreground, background
// and cursor colours (OSC 4, 10, 11, 12) and cursor shape (DECRQSS), its
// answers up to those to the device attributes, which every terminal
// answers, kept in FILE: what the terminal is before a run and after.
constexpr const char* kQueryFunction =
    "query() {\n"
    "  python3 - \"$1\" <<'END'\n"
    "import os, re, select, sys, termios, time\n"
    "fd = os.open('/dev/tty', os.O_RDWR)\n"
    "saved = termios.tcgetattr(fd)\n"
    "raw = termios.tcgetattr(fd)\n"
    "raw[3] &= ~(termios.ICANON | termios.ECHO)\n"
    "termios.tcsetattr(fd, termios.TCSANOW, raw)\n"
    "q = ''.join('\\033]4;%d;?\\033\\\\' % n for n in range(16))\n"
    "q += '\\033]10;?\\033\\\\\\033]11;?\\033\\\\\\033]12;?\\033\\\\\\033P$q q\\033\\\\\\033[c'\n"
    "os.write(fd, q.encode())\n"
    "got = b''\n"
    "end = time.time() + 5\n"
    "while not re.search(rb'\\033\\[\\?[0-9;]*c', got) and time.time() < end:\n"
    "    if select.select([fd], [], [], 0.1)[0]:\n"
    "        got += os.read(fd, 4096)\n"
    "termios.tcsetattr(fd, termios.TCSANOW, saved)\n"
    "open(sys.argv[1] + '.new', 'wb').write(got)\n"
    "os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
    "END\n"
    "}\n";

// Until go0 appears, repaints the marks whenever the terminal's size
// changes and says the size in the file size; then each run in turn, on a
// black screen, once its goN appears.
std::string script_text(const std::string& folder, const std::string& mrvgen, const std::vector<ProgramRun>& runs) {
    // The text mixes what is filled in here with what the shell fills in later. For a size of "25
    // 80", ${size% *} is 25 and ${size#* } is 80, so the second mark lands on the last cell. The
    // size file is written after the marks are printed, so a size that can be read has its marks
    // on the way to the screen. The environment is saved before that, which lets measure read it
    // once the size is there.
    std::ostringstream s;
    s << "# Marks the terminal's cells until the test has measured them, then runs mrvgen\n"
         "# each time the test says.\n"
         "cd " << shell_quoted(folder) << " || exit 1\n"
         "env | sort > environment\n"
      << kQueryFunction <<
         "last=\n"
         "until [ -e go0 ]; do\n"
         "  size=$(stty size)\n"
         "  if [ \"$size\" != \"$last\" ] && [ \"${size% *}\" -gt 0 ]; then\n"
         "    printf '\\033[?25l\\033[m\\033[H\\033[2J\\033[48;5;" << kMarkColour
      << "m \\033[%s;%sH \\033[m' ${size% *} ${size#* }\n"
         "    printf '\\033[" << kSwatchRow + 1 << ";1H'\n"
         "    for n in 0 1 2 3 4 5 6 7; do printf '\\033[4%sm ' $n; done\n"
         "    for n in 0 1 2 3 4 5 6 7; do printf '\\033[10%sm ' $n; done\n"
         "    printf '\\033[m'\n"
         "    echo \"$size\" > size.new && mv size.new size\n"
         "    last=$size\n"
         "  fi\n"
         "  sleep 0.05\n"
         "done\n";
    for (std::size_t n = 0; n < runs.size(); ++n) {
        // Run 0 has no wait of its own, since go0 is what ends the marking loop.
        if (n > 0) s << "until [ -e go" << n << " ]; do sleep 0.05; done\n";
        // Every cell black (colour 16 of the 256), whatever the terminal's
        // own background: each run starts from the same screen.
        s << "printf '\\033[?25l\\033[48;5;16m'; r=1\n"
             "while [ $r -le 25 ]; do printf '\\033[%s;1H%80s' $r ''; r=$((r + 1)); done\n"
             "printf '\\033[m\\033[H'\n";
        // The inner shell writes its own process id and then becomes mrvgen by exec, which keeps
        // the id: pidN therefore names mrvgen, not a shell around it. The path arrives as $0 and
        // the arguments as $@, so neither is split or expanded again.
        std::string program = "sh -c 'echo $$ > pid" + std::to_string(n) + ".new && mv pid" + std::to_string(n) +
                              ".new pid" + std::to_string(n) + " && exec \"$0\" \"$@\"' " +
                              shell_quoted(mrvgen);
        for (const std::string& a : runs[n].args) program += " " + shell_quoted(a);
        // strace goes outside the shell that writes pidN, so the id in the file is still mrvgen's
        // and not strace's. The long -s keeps strings of up to 1048576 bytes whole, and -xx writes
        // each byte as \x and two digits, the form that strace_bytes reads.
        if (runs[n].logged)
            program = "strace -o io" + std::to_string(n) + " -e trace=execve,read,write -e signal=none -xx -s 1048576 " +
                      program;
        // The three steps run one after the other in the same terminal, so beforeN is there before
        // the program starts and afterN only once it has ended.
        s << "query before" << n << "\n" << program << "\nquery after" << n << "\n";
    }
    return s.str();
}

// The bytes of the strings of one kind of call in a log of strace -xx:
// lines like `read(0, "\x1b\x5b", 4096) = 2`, after the last execve.
std::string strace_bytes(const std::string& log, const std::string& call) {
    std::string bytes;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // The log starts with the shell that writes the process id and then becomes mrvgen;
        // clearing at each execve drops what was read and written before the last one.
        if (line.compare(0, 7, "execve(") == 0) bytes.clear();
        if (line.compare(0, call.size(), call) != 0) continue;
        // Each byte takes four characters. With call `read(0, "` the first starts at index 9: \x1b
        // gives 27, \x5b at index 13 gives 91, and the closing quote ends the loop.
        for (std::size_t i = call.size(); i + 3 < line.size() && line[i] == '\\' && line[i + 1] == 'x'; i += 4)
            bytes += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace

const std::vector<Emulator>& emulators() {
    // After the name come the Debian package, the executable, the server and the function that
    // builds the command; the two flags at the end are software_gl and over_ssh. The table is
    // static because a Session keeps a pointer to its entry.
    static const std::vector<Emulator> table = {
        {"xterm", "xterm", "xterm", DisplayServer::xvfb, xterm},
        {"urxvt", "rxvt-unicode", "urxvt", DisplayServer::xvfb, urxvt},
        {"st", "stterm", "stterm", DisplayServer::xvfb, st},
        {"mlterm", "mlterm", "mlterm", DisplayServer::xvfb, mlterm},
        {"kitty", "kitty", "kitty", DisplayServer::xvfb, kitty, true},
        {"alacritty", "alacritty", "alacritty", DisplayServer::xvfb, alacritty, true},
        {"sakura", "sakura", "sakura", DisplayServer::xvfb, sakura},
        {"konsole", "konsole", "konsole", DisplayServer::xvfb, konsole},
        {"qterminal", "qterminal", "qterminal", DisplayServer::xvfb, qterminal},
        {"foot", "foot", "foot", DisplayServer::sway, foot},
        {"gnome-terminal", "gnome-terminal", "gnome-terminal", DisplayServer::xvfb, gnome_terminal},
        {"xfce4-terminal", "xfce4-terminal", "xfce4-terminal", DisplayServer::xvfb, xfce4_terminal},
        {"terminator", "terminator", "terminator", DisplayServer::xvfb, terminator},
        {"putty", "putty", "putty", DisplayServer::xvfb, putty, false, true},
    };
    return table;
}

// Asks dpkg by the package name, which can differ from the executable: urxvt comes from
// rxvt-unicode.
std::string package_version(const Emulator& emulator) {
    return testing_support::command_output("dpkg-query -W -f '${Version}' " + shell_quoted(emulator.package) + " 2>/dev/null");
}

// ---- the session ------------------------------------------------------------------

std::unique_ptr<Session> Session::open(const Emulator& emulator, const std::vector<ProgramRun>& runs,
                                       std::string& why_not) {
    std::unique_ptr<Session> s(new Session);
    // measure runs only after a complete start. If either fails, the destructor ends the processes
    // that were started and removes the folder.
    if (!s->start(emulator, runs, why_not) || !s->measure(why_not)) return nullptr;
    return s;
}

// Order counts here. The runs go first and one by one, because an emulator gives its child a
// session of its own, which end_group does not reach. The emulator goes before the server it draws
// on, and the sshd before the folder that holds its files.
Session::~Session() {
    for (pid_t pid : runs_)
        if (pid > 0 && testing_support::process_in(pid, folder_)) ::kill(pid, SIGKILL);
    end_group(terminal_);
    end_group(server_);
    sshd_.reset();
    // Setting the variable to anything, even to nothing, keeps the folder with its logs and
    // screenshots for a look afterwards.
    if (!folder_.empty() && !std::getenv("MRV_KEEP_PIXEL_SESSIONS")) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

namespace {

// nullopt means to stay the tests' own user. The server, the emulator and the tools all take their
// ids from here: sway's socket lies in runtime_, a folder with mode 0700, so they have to be the
// same user.
std::optional<Ids> user_for(DisplayServer server) {
    // sway refuses to run as root.
    if (server != DisplayServer::sway || ::geteuid() != 0) return std::nullopt;
    const testing_support::UserIds ids = testing_support::child_user_ids();
    return Ids{ids.uid, ids.gid};
}

}  // namespace

// On success display_ holds a whole entry such as DISPLAY=:5. It is used as it stands, both in the
// environments given to spawn and in front of the xdotool commands that measure runs through a
// shell.
bool Session::start_server(std::string& why_not) {
    const std::optional<Ids> ids = user_for(emulator_->server);
    if (emulator_->server == DisplayServer::xvfb) {
        if (!on_path("Xvfb")) {
            why_not = "Xvfb is not installed";
            return false;
        }
        // Xvfb inherits the write end and reports on it. Our own copy is closed right after the
        // start; otherwise a server that died would leave the read below waiting instead of
        // meeting the end of the pipe.
        int ready[2];
        if (::pipe(ready) != 0) return false;
        // With -displayfd the server picks a free display number itself, so sessions can run side
        // by side. -fbdir puts its screen into the folder as Xvfb_screen0, the file that
        // screenshot and brightest_sample read.
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x800x24", "-fbdir",
                         folder_, "-nolisten", "tcp", "-br", "-nocursor", "-dpi", "96"},
                        {"PATH=/usr/bin:/bin"}, folder_, folder_ + "/server.log");
        ::close(ready[1]);
        // The display number and a newline, once the server takes clients.
        std::string number;
        // Each byte may take up to 10 seconds. The loop ends at the newline, at the end of the
        // pipe or when the time is up, and no digits at all means that the server did not start.
        pollfd p{ready[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (number.empty()) {
            why_not = "Xvfb did not start: " + last_lines(folder_ + "/server.log");
            return false;
        }
        display_ = "DISPLAY=:" + number;
        return true;
    }
    if (!on_path("sway")) {
        why_not = "sway is not installed";
        return false;
    }
    // Floating windows keep the size the emulator asks for; a tiled one would be stretched over
    // the output and would not have 80 x 25 cells.
    std::ofstream(folder_ + "/sway.conf") << "output HEADLESS-1 resolution 1280x800 bg #000000 solid_color\n"
                                             "default_border none\n"
                                             "default_floating_border none\n"
                                             "for_window [app_id=\".*\"] floating enable\n";
    // The headless backend and the pixman renderer need neither a screen nor a graphics card, and
    // no input device has to be present.
    server_ = spawn({"sway", "-c", folder_ + "/sway.conf"},
                    {"PATH=/usr/bin:/bin", "HOME=" + folder_ + "/home", "XDG_RUNTIME_DIR=" + runtime_,
                     "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
                    folder_, folder_ + "/server.log", ids);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // Stops as soon as sway has ended, so a failed start does not take the whole 10 seconds.
    while (std::chrono::steady_clock::now() < give_up && !exited(server_)) {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
            const std::string name = entry.path().filename().string();
            // The name must begin with wayland- and hold no dot: wayland-1 is the socket,
            // wayland-1.lock the lock file beside it.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                display_ = "WAYLAND_DISPLAY=" + name;
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    why_not = "sway did not start (headless backend): " + last_lines(folder_ + "/server.log");
    return false;
}

bool Session::start(const Emulator& emulator, const std::vector<ProgramRun>& runs, std::string& why_not) {
    // Only the address is kept, so the emulator must outlive the session; entries of emulators()
    // do.
    emulator_ = &emulator;
    // Everything needed is looked for before anything is made or started. Xvfb needs no screenshot
    // program, because its screen is read from a file, while sway takes grim for pictures and
    // wtype for keys.
    std::vector<std::string> needed = {emulator.executable};
    if (emulator.server == DisplayServer::xvfb) needed.push_back("xdotool");
    else needed.insert(needed.end(), {"grim", "wtype"});
    for (const std::string& program : needed)
        if (!on_path(program)) {
            why_not = program + " is not installed";
            return false;
        }
    // Tries a real trace instead of only looking for strace, because a container may have the
    // program and still forbid tracing.
    for (const ProgramRun& run : runs)
        if (run.logged && std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
            why_not = "the program's reads and writes are logged with strace, which is not installed or may not trace";
            return false;
        }
    // mkdtemp writes the final name over the X's, so the string must be writable. The folder it
    // makes is open to its owner alone, and the 0755 below lets the emulator's user in.
    std::string pattern = (std::filesystem::temp_directory_path() / "mrvpixels.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    folder_ = pattern;
    runtime_ = folder_ + "/runtime";
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::create_directories(runtime_);
    ::chmod(folder_.c_str(), 0755);
    ::chmod(runtime_.c_str(), 0700);
    // The emulator, its shell and the program write here as its user; the
    // program is run from a copy here, which that user can reach wherever
    // the build is.
    std::string program = MRVGEN_PATH;
    if (const std::optional<Ids> ids = user_for(emulator.server)) {
        program = folder_ + "/mrvgen";
        std::error_code failed;
        std::filesystem::copy_file(MRVGEN_PATH, program, failed);
        // The emulator's user creates files in all three folders, so they must belong to it.
        for (const std::string& path : {folder_, folder_ + "/home", runtime_})
            if (::chown(path.c_str(), ids->uid, ids->gid) != 0) return false;
        if (failed || ::chmod(program.c_str(), 0755) != 0) {
            why_not = "mrvgen cannot be copied for the user nobody, which sway must run as";
            return false;
        }
    }
    script_ = folder_ + "/run.sh";
    std::ofstream(script_) << script_text(folder_, program, runs);
    // -1 marks a run that has not begun; running answers false for it and the destructor passes it
    // over.
    runs_.assign(runs.size(), -1);
    if (!start_server(why_not)) return false;

    // This is the whole environment, with nothing taken over from the tests. Whatever else the
    // script lists in its environment file was added by the emulator or by what it started.
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + folder_ + "/home",
                                    "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + runtime_, display_};
    // Has Mesa draw in software, so these emulators get their OpenGL without a graphics card.
    if (emulator.software_gl) env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    std::vector<std::string> command = emulator.command(script_);
    // Adds its options to command, so it has to come before the spawn.
    if (emulator.over_ssh && !connect_over_ssh(command, why_not)) return false;
    // A program that cannot be run is not noticed here, since spawn still returns an id; measure
    // finds it exited and gives the end of terminal.log as the reason.
    terminal_ = spawn(command, env, folder_, folder_ + "/terminal.log", user_for(emulator.server));
    return true;
}

// A throwaway sshd whose command is the script, and where to connect to it
// as PuTTY is told: its key made PuTTY's (puttygen), the server's key
// known by its fingerprint, so that no question stops the connection.
bool Session::connect_over_ssh(std::vector<std::string>& command, std::string& why_not) {
    if (!on_path("puttygen") || !on_path("ssh-keygen")) {
        why_not = "puttygen (putty-tools) or ssh-keygen is not installed";
        return false;
    }
    // The server's files get a folder of their own below the session's, which the destructor
    // removes with the rest.
    std::filesystem::create_directories(folder_ + "/sshd");
    sshd_ = std::make_unique<throwaway_sshd::Sshd>(folder_ + "/sshd",
                                                   throwaway_sshd::Settings{folder_, "", false, "sh " + script_});
    if (!sshd_->up()) {
        why_not = sshd_->why();
        return false;
    }
    const std::string key = folder_ + "/caller.ppk";
    if (!throwaway_sshd::run("puttygen " + shell_quoted(sshd_->caller_key()) + " -O private -o " + shell_quoted(key) +
                             " >/dev/null 2>&1")) {
        why_not = "puttygen could not convert the caller's key";
        return false;
    }
    std::string fingerprint =
        testing_support::command_output("ssh-keygen -l -E sha256 -f " + shell_quoted(sshd_->host_key() + ".pub"));
    const std::size_t from = fingerprint.find("SHA256:");
    if (from == std::string::npos) {
        why_not = "no fingerprint of the server's key";
        return false;
    }
    // Takes the word that starts at SHA256: up to the next blank: "256 SHA256:Ab12 name (ED25519)"
    // gives "SHA256:Ab12".
    fingerprint = fingerprint.substr(from, fingerprint.find(' ', from) - from);
    // The user and host come last, after the options. The address is the loopback one, as the sshd
    // runs on this machine.
    command.insert(command.end(), {"-P", std::to_string(sshd_->port()), "-i", key, "-hostkey", fingerprint,
                                   sshd_->user() + "@127.0.0.1"});
    return true;
}

// Goes round until the terminal has exactly 80 x 25 cells and both marks are found, or 30 seconds
// are over. Each round reads the size from the script, takes a still picture and looks for the
// grid; a window of the wrong size is resized, and the script then repaints its marks for the next
// round.
bool Session::measure(std::string& why_not) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    std::string size, last_why;
    int resizes = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        if (exited(terminal_)) {
            why_not = std::string(emulator_->name) + " exited at its start: " + last_lines(folder_ + "/terminal.log");
            return false;
        }
        size = testing_support::read_file(folder_ + "/size").value_or("");
        // Without a size the marks are not painted yet, so no picture is taken. Waiting for a
        // still one keeps a half-painted screen from being measured.
        const std::optional<pixels::Image> shot = size.empty() ? std::nullopt : settled(100ms, 2s);
        int rows = 0, columns = 0;
        // stty gives the rows first, so "25 80" is 25 rows of 80 columns.
        if (!shot || std::sscanf(size.c_str(), "%d %d", &rows, &columns) != 2) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        // last_why keeps the reason of the latest search, for the message at the end.
        const std::optional<pixels::Grid> grid = pixels::find_grid(*shot, kMark, columns, rows, last_why);
        if (!grid) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        if (columns == pixels::Grid::kColumns && rows == pixels::Grid::kRows) {
            grid_ = *grid;
            // The 16 colours must be taken now, from this picture: the script stops painting them
            // at go0 and then blackens the screen. Each is read from the middle of its cell, away
            // from the edges.
            for (int n = 0; n < 16; ++n) ansi_.push_back(pixels::cell_middle(*shot, grid_, n, kSwatchRow));
            environment_ = testing_support::read_file(folder_ + "/environment").value_or("");
            // Keys go to the window under the pointer.
            if (emulator_->server == DisplayServer::xvfb)
                tool({"xdotool", "mousemove", std::to_string(grid_.left + grid_.width() / 2),
                      std::to_string(grid_.top + grid_.height() / 2)});
            return true;
        }
        // Resizing works through xdotool and so only under Xvfb. Four attempts are made; a fifth
        // wrong size ends the search, since an emulator that ignores the request would go on doing
        // so.
        if (emulator_->server != DisplayServer::xvfb || ++resizes > 4) break;
        // The window's own size, less or more the cells it is off by.
        std::string id = testing_support::command_output(display_ + " xdotool search --onlyvisible --pid " + std::to_string(terminal_) +
                                   " 2>/dev/null | head -n 1");
        while (!id.empty() && id.back() == '\n') id.pop_back();
        int w = 0, h = 0;
        const std::string geometry = testing_support::command_output(display_ + " xdotool getwindowgeometry --shell " + id);
        // The output has one NAME=number to a line; the 6 and 7 below step over "WIDTH=" and
        // "HEIGHT=", and atoi stops at the end of the line.
        const std::size_t wat = geometry.find("WIDTH="), hat = geometry.find("HEIGHT=");
        if (id.empty() || wat == std::string::npos || hat == std::string::npos) break;
        // Only the cells in excess or missing are counted, so borders and menus keep their pixels:
        // a window 804 wide with 100 columns of 8 pixels becomes 804 + (80 - 100) * 8 = 644.
        w = std::atoi(geometry.c_str() + wat + 6) + (pixels::Grid::kColumns - columns) * grid->cell_width;
        h = std::atoi(geometry.c_str() + hat + 7) + (pixels::Grid::kRows - rows) * grid->cell_height;
        tool({"xdotool", "windowsize", id, std::to_string(w), std::to_string(h)});
        // Time for the emulator to take the new size and for the script, which looks every 50 ms,
        // to repaint the marks.
        std::this_thread::sleep_for(300ms);
    }
    why_not = std::string(emulator_->name) + " did not come to 80 x 25 cells (it says " +
              (size.empty() ? std::string("nothing") : size.substr(0, size.find('\n'))) + ")" +
              (last_why.empty() ? "" : ": " + last_why);
    return false;
}

void Session::tool(const std::vector<std::string>& argv) const {
    // xdotool and wtype read the text they type in the locale.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + runtime_, display_};
    // Waits for the tool to end, so keys typed by several calls arrive in their order and a
    // screenshot is written before it is read.
    const pid_t pid = spawn(argv, env, folder_, folder_ + "/tools.log", user_for(emulator_->server));
    ::waitpid(pid, nullptr, 0);
}

std::optional<pixels::Image> Session::screenshot() const {
    // Xvfb keeps its screen in this file in the XWD format, so a picture costs one read and no
    // other program.
    if (emulator_->server == DisplayServer::xvfb) return pixels::read_xwd(folder_ + "/Xvfb_screen0");
    tool({"grim", "-t", "ppm", folder_ + "/shot.ppm"});
    return pixels::read_ppm(folder_ + "/shot.ppm");
}

// The screen counts as still when two pictures in a row, taken still apart, are equal. A picture
// that could not be taken equals nothing. Something that goes on changing, such as a blinking
// cursor, gives nullopt once limit has passed.
std::optional<pixels::Image> Session::settled(std::chrono::milliseconds still, std::chrono::milliseconds limit) const {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    std::optional<pixels::Image> before = screenshot();
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(still);
        std::optional<pixels::Image> now = screenshot();
        if (now && before && *now == *before) return now;
        before = std::move(now);
    }
    return std::nullopt;
}

// Creating goN releases the script, which first blackens the screen and asks the terminal for its
// state. That query can take 5 seconds with a terminal that does not answer, and the 10 seconds
// here have to cover it as well as the program's start. Without an id in time the run is marked
// -1.
pid_t Session::begin(int n) {
    std::ofstream(folder_ + "/go" + std::to_string(n)).put('\n');
    const std::optional<std::string> pid = wait_for_file(folder_ + "/pid" + std::to_string(n), 10s);
    runs_.at(n) = pid ? static_cast<pid_t>(std::atoi(pid->c_str())) : -1;
    return runs_[n];
}

bool Session::running(int n) const {
    // at throws for a run that was not planned, so the plain index after it is within range.
    return runs_.at(n) > 0 && testing_support::process_in(runs_[n], folder_) > 0;
}

std::string Session::state_before(int n, std::chrono::milliseconds limit) const {
    // An empty string means that the answers did not come in time.
    return wait_for_file(folder_ + "/before" + std::to_string(n), limit).value_or("");
}

std::string Session::state_after(int n, std::chrono::milliseconds limit) const {
    // The file appears only when the run has ended and the second query is done, so limit must
    // cover the rest of the run and up to 5 seconds more.
    return wait_for_file(folder_ + "/after" + std::to_string(n), limit).value_or("");
}

// Returns the largest share of bright pixels in one sample during span, from 0 to 1, which catches
// a flash too short for screenshots. nullopt means that there is no Xvfb screen file to read.
std::optional<double> Session::brightest_sample(std::chrono::milliseconds span) const {
    if (emulator_->server != DisplayServer::xvfb) return std::nullopt;
    // Xvfb keeps its screen in this file, mapped: read in place, every
    // fourth pixel of every fourth row of the cells, which is light enough
    // to keep up on two cores.
    const std::string path = folder_ + "/Xvfb_screen0";
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    ::fstat(fd, &st);
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // 100 bytes are the 25 words of an XWD header, so the words read below lie inside the mapping.
    // It is shared, so that what the server draws shows up here, and it stays valid after the file
    // is closed.
    void* mapped = size >= 100 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return std::nullopt;
    const auto* file = static_cast<const std::uint8_t*>(mapped);
    // Header words are stored with the highest byte first, whatever the machine: the bytes 00 00
    // 00 20 make 32.
    auto word = [&](int i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | file[4 * i + k];
        return v;
    };
    // Word 0 is the header's length, word 19 the number of colour entries of 12 bytes and word 12
    // the bytes in a line. A header of 160 with 256 colours puts the pixels at 160 + 3072 = 3232.
    const std::size_t start = word(0) + 12 * std::size_t{word(19)}, line = word(12);
    const int right = grid_.left + grid_.width(), bottom = grid_.top + grid_.height();
    double brightest = 0;
    // Pixels must be 4 bytes wide for the steps below, and the last line of the cells must end
    // within the file, or the loop would read past the mapping. Otherwise no sample is taken and
    // the result is 0.
    if (word(11) == 32 && start + line * static_cast<std::size_t>(bottom) <= size) {
        const auto until = std::chrono::steady_clock::now() + span;
        auto next = std::chrono::steady_clock::now();
        while (next < until) {
            // Cells covering 640 x 400 pixels give 160 * 100 = 16000 pixels a sample.
            int bright = 0, counted = 0;
            for (int y = grid_.top; y < bottom; y += 4)
                for (int x = grid_.left; x < right; x += 4, ++counted) {
                    const std::uint8_t* p = file + start + line * static_cast<std::size_t>(y) + 4 * static_cast<std::size_t>(x);
                    // The three colour bytes face the same limit, so their order in the pixel does
                    // not matter; the fourth is padding.
                    if (p[0] > 160 && p[1] > 160 && p[2] > 160) ++bright;
                }
            if (counted > 0) brightest = std::max(brightest, static_cast<double>(bright) / counted);
            // Counts from the planned time, not from now, so a late sample is followed by the next
            // at once. The loop ends by this plan as well: a span of 100 ms gives 50 samples even
            // on a slow machine.
            next += 2ms;
            std::this_thread::sleep_until(next);
        }
    }
    ::munmap(mapped, size);
    return brightest;
}

ProgramTalk Session::talk(int n) const {
    // Only a run marked as logged has this file; for others both strings come back empty.
    const std::string log = testing_support::read_file(folder_ + "/io" + std::to_string(n)).value_or("");
    // Descriptor 0 is what the program read from the terminal, 1 what it wrote to it.
    return ProgramTalk{strace_bytes(log, "read(0, \""), strace_bytes(log, "write(1, \"")};
}

void Session::type(const live::Key& key) {
    if (emulator_->server == DisplayServer::xvfb) {
        switch (key.what) {
        case live::Key::up: tool({"xdotool", "key", "Up"}); break;
        case live::Key::down: tool({"xdotool", "key", "Down"}); break;
        case live::Key::enter: tool({"xdotool", "key", "Return"}); break;
        case live::Key::text:
            // xdotool types a character its key map lacks on a key it binds
            // for the moment and then unbinds: a terminal that reads its key
            // events late finds the key unbound and types nothing. Such a
            // character alone, the key held bound for 200 ms.
            for (std::size_t at = 0; at < key.utf8.size();) {
                // The text is cut into runs of ASCII and single other characters: "René 1" becomes
                // "Ren", "é" and " 1". A byte of the form 10xxxxxx continues a character, so the
                // two bytes of é stay together.
                const bool ascii = static_cast<unsigned char>(key.utf8[at]) < 0x80;
                std::size_t end = at + 1;
                while (end < key.utf8.size() && (ascii ? static_cast<unsigned char>(key.utf8[end]) < 0x80
                                                       : (static_cast<unsigned char>(key.utf8[end]) & 0xC0) == 0x80))
                    ++end;
                // The -- lets a text that starts with a dash be typed and not taken for an option.
                tool({"xdotool", "type", "--delay", ascii ? "30" : "200", "--", key.utf8.substr(at, end - at)});
                at = end;
            }
            break;
        }
        return;
    }
    // Each wtype is a new virtual keyboard, whose first key sway may hand
    // over before the terminal has its key map: a Shift and a pause first.
    std::vector<std::string> wtype = {"wtype", "-M", "shift", "-m", "shift", "-s", "50"};
    switch (key.what) {
    case live::Key::up: wtype.insert(wtype.end(), {"-k", "Up"}); break;
    case live::Key::down: wtype.insert(wtype.end(), {"-k", "Down"}); break;
    case live::Key::enter: wtype.insert(wtype.end(), {"-k", "Return"}); break;
    // The text goes in one call, as wtype brings its own key map and needs no split between ASCII
    // and the rest.
    case live::Key::text: wtype.insert(wtype.end(), {"-d", "30", "--", key.utf8}); break;
    }
    tool(wtype);
}

}  // namespace emulators
