// Many callers at once through a real sshd: a throwaway sshd on a loopback
// port whose ForceCommand is mrvgen --spool, 50 ssh -tt callers typing
// applications in bursts, 10 who hang up mid-form and 5 whose client dies
// without a goodbye. Afterwards exactly the 50 finished applications are in
// 50 folders, byte for byte, and no mrvgen is left. Skipped where sshd cannot
// be started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/cp437.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// --- the applications ------------------------------------------------------

// One application: how far down the menu its form is, and what is typed
// into the form, field by field, as UTF-8 with each line's Enter.
struct Application {
    int downs;
    const char* file;
    std::vector<std::string> fields;
};

std::string yn(int bits, int n) {
    std::string answers;
    for (int k = 0; k < n; ++k) answers += (bits >> k) & 1 ? 'y' : 'n';
    return answers;
}

std::string phone(int i) {
    std::string digits;
    for (int k = 0; k < 10; ++k) digits += static_cast<char>('0' + (i * 7 + k * 3) % 10);
    return digits;
}

Application application(int i) {
    const std::string n = std::to_string(i);
    const std::string who = "rené " + n;
    const std::string name = "Jürgen Müller";
    const std::string city = "Montréal, Québec";
    const std::string mail = "caller" + n + "@example.org";
    switch (i % 4) {
    case 0:
        return {0, "mrv_net.app",
                {"board ü" + n + "\r", phone(i), std::to_string(i % 10) + "\r", "57600\r",
                 "Maximus 3.01\r", "BinkleyTerm\r", "GEcho 1.2\r", yn(i, 1), yn(i >> 1, 1),
                 who + "\r", name + "\r", city + "\r", phone(i + 1), mail + "\r",
                 "ça va, the board " + n + "\r", "\r", "fin\r"}};
    case 1:
        return {1, "mrv_prog.app",
                {who + "\r", name + "\r", city + "\r", phone(i), mail + "\r", yn(i, 4),
                 "ñandú\r", "i write tools, " + n + "\r", "\r", "½ done\r"}};
    case 2:
        return {2, "mrv_art.app",
                {who + "\r", name + "\r", city + "\r", phone(i), mail + "\r", yn(i, 3),
                 "ansi ░▒▓\r", "art for the group " + n + "\r", "\r", "\r"}};
    default:
        return {3, "mrv_mus.app",
                {who + "\r", name + "\r", city + "\r", phone(i), mail + "\r", yn(i, 4),
                 "it\r", "tracker music " + n + "\r", "ß\r", "\r"}};
    }
}

// UTF-8 text as the code page 437 key codes getch would return for it.
std::string as_cp437(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<char>(formats::unicode_to_cp437(cp));
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// The whole run as a key script: the form, its fields, then quit.
std::string script_keys(const Application& app) {
    std::string keys;
    for (int k = 0; k < app.downs; ++k) keys += std::string("\0P", 2);
    keys += "\r";
    for (const std::string& field : app.fields) keys += as_cp437(field);
    return keys + std::string("\0H\r ", 4);
}

// The record the application's keys give, from a script run.
std::string expected_record(const Application& app) {
    testing_support::TempDir dir;
    std::ofstream("keys", std::ios::binary) << script_keys(app);
    const std::string command = std::string(MRVGEN_PATH) + " --keys keys";
    if (std::system(command.c_str()) != 0) return "";
    return testing_support::read_file(dir.file(app.file)).value_or("");
}

// --- a throwaway sshd -------------------------------------------------------

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool port_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return open;
}

std::string user_name() {
    const char* user = std::getenv("USER");
    std::string name = user ? user : "";
    if (name.empty() || ::getuid() == 0) {
        FILE* p = ::popen("id -un", "r");
        char buf[256] = {};
        if (p && std::fgets(buf, sizeof buf, p)) name = buf;
        if (p) ::pclose(p);
        while (!name.empty() && name.back() == '\n') name.pop_back();
    }
    return name;
}

// The shipped sshd_config.d snippet, for this user, this build's mrvgen and
// the test's spool.
std::string contrib_block(const std::string& user, const std::string& spool) {
    std::string block = testing_support::read_file(std::string(MRV_SOURCE_DIR) +
                                                   "/contrib/sshd_config.d/morvenda.conf").value_or("");
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = block.find(from);
        if (at != std::string::npos) block.replace(at, from.size(), to);
    };
    replace("Match User apply", "Match User " + user);
    replace("/usr/bin/mrvgen", MRVGEN_PATH);
    replace("/var/spool/morvenda", spool);
    return block;
}

// sshd in the foreground with its own host key, on a loopback port, letting
// in only the test's key, for this user, and only to run mrvgen --spool.
class Sshd {
public:
    Sshd(const std::string& dir, const std::string& spool) : dir_(dir) {
        if (!run("command -v ssh-keygen ssh >/dev/null 2>&1") || !fs::exists("/usr/sbin/sshd")) {
            why_ = "ssh, ssh-keygen or /usr/sbin/sshd is not installed";
            return;
        }
        if (!run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host_key") ||
            !run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/caller_key") ||
            !run("cp " + dir + "/caller_key.pub " + dir + "/authorized_keys")) {
            why_ = "ssh-keygen failed";
            return;
        }
        if (::getuid() == 0) fs::create_directories("/run/sshd");  // sshd's privilege separation
        port_ = free_port();
        user_ = user_name();
        std::ofstream config(dir + "/sshd_config");
        config << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
               << "HostKey " << dir << "/host_key\nPidFile " << dir << "/sshd.pid\n"
               << "AuthorizedKeysFile " << dir << "/authorized_keys\n"
               << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
               << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
               << "LogLevel ERROR\n"
               << contrib_block(user_, spool);
        config.close();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(::open((dir + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir + "/sshd_config").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
            if (port_open(port_)) return;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        }
        why_ = "sshd did not start: " + testing_support::read_file(dir + "/sshd.log").value_or("");
        stop();
    }
    ~Sshd() { stop(); }

    bool up() const { return why_.empty(); }
    const std::string& why() const { return why_; }

    // The ssh command line of a caller; caller n calls from an address of
    // its own, 127.0.0.(2 + n % 250), as callers from the internet do (the
    // snippet limits the logins under way from one address).
    std::vector<std::string> client(const char* tty = "-tt", int n = 0) const {
        return {"ssh", tty, "-p", std::to_string(port_), "-i", dir_ + "/caller_key",
                "-b", "127.0.0." + std::to_string(2 + n % 250),
                "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                "-o", "LogLevel=ERROR", "-o", "BatchMode=yes", user_ + "@127.0.0.1"};
    }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::string dir_, user_, why_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// --- callers ------------------------------------------------------------------

// How a caller's call ends.
enum class Ending { finishes, hangs_up, cut };

// One ssh client on a pty of its own, 80 x 25, as a caller's terminal.
struct Caller {
    Application app;
    Ending ending;
    pid_t pid = -1;
    int master = -1;
    std::string output;
    std::vector<std::string> bursts;  // what is typed, a burst at a time
    std::size_t next = 0;
    Clock::time_point last_output, started, next_burst;
    int status = -1;
};

void start(Caller& c, const std::vector<std::string>& argv) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    c.pid = ::forkpty(&c.master, nullptr, nullptr, &ws);
    if (c.pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::fcntl(c.master, F_SETFL, ::fcntl(c.master, F_GETFL) | O_NONBLOCK);
    c.started = c.last_output = Clock::now();
}

// What a caller types: the menu keys, then one burst per field; the caller
// who does not finish stops halfway through the form.
std::vector<std::string> bursts(const Application& app, Ending ending) {
    std::string menu;
    for (int k = 0; k < app.downs; ++k) menu += "\033[B";
    std::vector<std::string> out{menu + "\r"};
    const std::size_t fields = ending == Ending::finishes ? app.fields.size() : app.fields.size() / 2;
    for (std::size_t k = 0; k < fields; ++k) out.push_back(app.fields[k]);
    if (ending == Ending::finishes) out.push_back("\033[A\r ");
    return out;
}

// The mrvgen processes serving this spool, with their resident memory (KiB)
// and CPU time (clock ticks).
struct Sessions {
    std::map<pid_t, long> cpu;
    long rss_kib = 0;
};

Sessions sessions_of(const std::string& spool) {
    Sessions s;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec).filename() != "mrvgen") continue;
        const std::string cmdline = testing_support::read_file(entry.path() / "cmdline").value_or("");
        if (cmdline.find(spool) == std::string::npos) continue;
        std::istringstream status(testing_support::read_file(entry.path() / "status").value_or(""));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) s.rss_kib += std::stol(line.substr(6));
        // A session may end between the reads: then it has no stat to give.
        const std::string stat = testing_support::read_file(entry.path() / "stat").value_or("");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 > stat.size()) continue;
        std::istringstream fields(stat.substr(name_end + 2));
        std::vector<std::string> f;
        for (std::string v; fields >> v;) f.push_back(v);
        if (f.size() > 12) s.cpu[std::stoi(pid)] = std::stol(f[11]) + std::stol(f[12]);
    }
    return s;
}

TEST(SshLoad, FiftyCallersAtOnceEachGetAFolderOfTheirOwn) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    Sshd sshd(dir.path(), spool);
    if (!sshd.up()) GTEST_SKIP() << sshd.why();

    constexpr int kFinishing = 50, kHangingUp = 10, kCut = 5;
    std::vector<Caller> callers;
    for (int i = 0; i < kFinishing + kHangingUp + kCut; ++i) {
        Caller c;
        c.app = application(i);
        c.ending = i < kFinishing ? Ending::finishes : i < kFinishing + kHangingUp ? Ending::hangs_up : Ending::cut;
        c.bursts = bursts(c.app, c.ending);
        callers.push_back(std::move(c));
    }
    std::map<std::string, std::string> expected;  // record bytes -> file name
    for (int i = 0; i < kFinishing; ++i) {
        const std::string record = expected_record(callers[i].app);
        ASSERT_FALSE(record.empty()) << "script run of application " << i;
        ASSERT_TRUE(expected.emplace(record, callers[i].app.file).second) << "applications must differ";
    }

    std::mt19937 pace(12345);
    const auto begun = Clock::now();
    for (Caller& c : callers) start(c, sshd.client("-tt", static_cast<int>(&c - callers.data())));

    Sessions peak;
    std::map<pid_t, long> cpu;
    int running = static_cast<int>(callers.size());
    const auto deadline = begun + 120s;
    while (running > 0 && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (Caller& c : callers)
            if (c.master >= 0) fds.push_back({c.master, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);
        const auto now = Clock::now();
        for (Caller& c : callers) {
            if (c.master < 0) continue;
            char buf[65536];
            ssize_t n;
            while ((n = ::read(c.master, buf, sizeof buf)) > 0) {
                c.output.append(buf, static_cast<std::size_t>(n));
                c.last_output = now;
            }
            // A person starts typing once the menu has come up and rests;
            // then a field at a time, with a pause between bursts.
            const bool settled = c.output.find("\033[?1049h") != std::string::npos &&
                                 now - c.started > 2500ms && now - c.last_output > 400ms;
            if (c.next < c.bursts.size() && (c.next > 0 || settled) && now >= c.next_burst) {
                const std::string& burst = c.bursts[c.next++];
                if (::write(c.master, burst.data(), burst.size()) < 0) ADD_FAILURE() << "write";
                c.next_burst = now + std::chrono::milliseconds(40 + pace() % 120);
            } else if (c.next == c.bursts.size() && c.ending != Ending::finishes &&
                       now >= c.next_burst + 300ms) {
                ::kill(c.pid, c.ending == Ending::hangs_up ? SIGTERM : SIGKILL);
                c.next_burst = Clock::time_point::max() - 1h;
            }
            int status;
            if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
                while ((n = ::read(c.master, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(n));
                ::close(c.master);
                c.master = -1;
                c.status = status;
                --running;
            }
        }
        const Sessions now_running = sessions_of(spool);
        if (now_running.rss_kib > peak.rss_kib) peak = now_running;
        for (const auto& [pid, ticks] : now_running.cpu) cpu[pid] = ticks;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
    for (Caller& c : callers)
        if (c.master >= 0) {
            ADD_FAILURE() << "caller " << &c - callers.data() << " still connected; its screen ends with "
                          << testing::PrintToString(c.output.substr(c.output.size() - std::min<std::size_t>(c.output.size(), 300)));
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, nullptr, 0);
        }
    ASSERT_EQ(running, 0) << "callers still connected after two minutes";

    for (int i = 0; i < kFinishing; ++i) {
        const Caller& c = callers[i];
        EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << "caller " << i << " status " << c.status;
        // Each caller's own terminal was given back: the alternate screen
        // left after it was last entered, the cursor shown again.
        EXPECT_GT(c.output.rfind("\033[?1049l"), c.output.rfind("\033[?1049h")) << "caller " << i;
        EXPECT_NE(c.output.rfind("\033[?25h"), std::string::npos) << "caller " << i;
    }

    // No mrvgen is left behind, for the callers who hung up too.
    for (auto until = Clock::now() + 10s; Clock::now() < until && !sessions_of(spool).cpu.empty();)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sessions_of(spool).cpu.empty()) << "mrvgen processes left running";

    // Exactly the finished applications, one folder each, byte for byte.
    std::map<std::string, std::string> found;
    int folders = 0;
    for (const auto& folder : fs::directory_iterator(spool)) {
        ++folders;
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(folder.path())) files.push_back(f.path());
        ASSERT_EQ(files.size(), 1u) << folder.path() << " holds a half-written or stray file";
        found.emplace(testing_support::read_file(files[0]).value_or(""), files[0].filename());
    }
    EXPECT_EQ(folders, kFinishing);
    EXPECT_EQ(found, expected);

    long total_ticks = 0;
    for (const auto& [pid, ticks] : cpu) total_ticks += ticks;
    const double cpu_ms = cpu.empty() ? 0 : 1000.0 * total_ticks / ::sysconf(_SC_CLK_TCK) / cpu.size();
    std::printf("ssh load: %zu callers, %.1f s wall, peak %.1f MiB in %zu sessions together, "
                "%.0f ms CPU per session\n",
                callers.size(), wall, peak.rss_kib / 1024.0, peak.cpu.size(), cpu_ms);
    RecordProperty("wall_s", std::to_string(wall));
    RecordProperty("peak_rss_kib", std::to_string(peak.rss_kib));
    RecordProperty("cpu_ms_per_session", std::to_string(cpu_ms));
}

TEST(SshLoad, ACallerWithoutATerminalIsToldWhy) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    Sshd sshd(dir.path(), spool);
    if (!sshd.up()) GTEST_SKIP() << sshd.why();

    std::string command;
    for (const std::string& arg : sshd.client("-T")) command += "'" + arg + "' ";
    FILE* p = ::popen((command + "</dev/null 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string seen;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) seen += buf;
    const int status = ::pclose(p);
    // Then the sysop's line, where no system log takes it.
    const std::string told = "mrvgen: standard input and output must be a terminal (or use --keys FILE)\n";
    EXPECT_EQ(seen.substr(0, told.size()), told);
    if (fs::exists("/dev/log")) {
        EXPECT_EQ(seen, told);
    } else {
        EXPECT_NE(seen.find("refused to start: standard input and output are no terminal\n", told.size()),
                  std::string::npos) << seen;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(fs::is_empty(spool));
}

// The shipped snippet is one this sshd takes (sshd -t), with its limits
// in force for the account it names.
TEST(SshLoad, TheShippedSnippetIsValidForThisSshd) {
    if (!fs::exists("/usr/sbin/sshd") || !run("command -v ssh-keygen >/dev/null 2>&1"))
        GTEST_SKIP() << "sshd or ssh-keygen is not installed";
    testing_support::TempDir dir;
    ASSERT_TRUE(run("ssh-keygen -q -t ed25519 -N '' -f " + dir.file("host_key")));
    std::ofstream(dir.file("sshd_config")) << "HostKey " << dir.file("host_key") << "\n"
                                           << contrib_block("apply", dir.file("spool"));
    const std::string sshd = "/usr/sbin/sshd -f " + dir.file("sshd_config");
    ASSERT_TRUE(run(sshd + " -t")) << "sshd refuses the snippet";
    ASSERT_TRUE(run(sshd + " -T -C user=apply,host=caller,addr=203.0.113.9 > effective 2>&1"));
    const std::string effective = testing_support::read_file(dir.file("effective")).value_or("");
    for (const char* setting : {"logingracetime 20\n", "maxstartups 100:30:200\n", "persourcemaxstartups 10\n",
                                "maxsessions 1\n", "unusedconnectiontimeout 30\n", "clientaliveinterval 15\n",
                                "clientalivecountmax 4\n", "channeltimeout session:*=15m\n", "disableforwarding yes\n"})
        EXPECT_NE(effective.find(setting), std::string::npos) << setting << " in\n" << effective;
}

// A connection that opens no session (ssh -N) is closed by sshd, not held.
TEST(SshLoad, AConnectionWithoutASessionIsClosed) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    Sshd sshd(dir.path(), spool);
    if (!sshd.up()) GTEST_SKIP() << sshd.why();
    Caller c;
    start(c, sshd.client("-N"));
    const auto begun = Clock::now();
    int status = 0;
    bool ended = false;
    while (!ended && Clock::now() - begun < 90s) {
        std::this_thread::sleep_for(200ms);
        ended = ::waitpid(c.pid, &status, WNOHANG) == c.pid;
    }
    if (!ended) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
    }
    ::close(c.master);
    EXPECT_TRUE(ended) << "ssh -N still connected after 90 s";
    std::printf("ssh -N closed after %.1f s\n", std::chrono::duration<double>(Clock::now() - begun).count());
    EXPECT_TRUE(fs::is_empty(spool));
}

}  // namespace
