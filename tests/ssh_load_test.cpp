// Many callers at once through a real sshd (tests/support/throwaway_sshd.h)
// set up with the shipped snippets, sshd's and (as root) pam_limits': 200
// ssh -tt callers (tests/support/ssh_callers.h), 100 of them connecting at
// the same moment, typing applications in bursts. Most save one form and
// quit, some two; some type nothing, or save a form and then nothing, and
// mrvgen's idle limit (short here) ends their calls; 10 claim a window of
// 65535 x 65535; 10 hang up halfway through a form and 5 lose their
// connection without a goodbye. Afterwards every caller who saved has a
// folder of its own with exactly its files, byte for byte what a script run
// of the same keys saves; no folder is empty, no mrvgen is left, and every
// session ran in its sandbox and under the limits. The figures are printed:
// callers in and refused, wall time, peak memory per session. Skipped where
// sshd cannot be started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ssh_callers.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_sshd.h"

namespace {

namespace fs = std::filesystem;
using namespace ssh_callers;
using namespace std::chrono_literals;
using throwaway_sshd::contrib_block;
using throwaway_sshd::run;
using throwaway_sshd::Sshd;

std::optional<uid_t> uid_of(const std::string& user) {
    const passwd* entry = ::getpwnam(user.c_str());
    if (!entry) return std::nullopt;
    return entry->pw_uid;
}

constexpr int kIdleLimitSeconds = 10;

// --- the sessions, seen from /proc --------------------------------------------

// One mrvgen serving the spool, as last seen.
struct Session {
    int caller = -1;           // from the address in SSH_CONNECTION
    long peak_kib = 0;         // VmHWM: its resident memory at its largest
    long cpu_ticks = 0;
    std::string seccomp;       // the Seccomp line of its status: 2 is a filter
    std::string address_space; // its address space limit, from its limits
};

std::string status_field(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    const std::size_t from = status.find_first_not_of(" \t", at + name.size() + 2);
    return status.substr(from, status.find('\n', from) - from);
}

// Updates sessions with every mrvgen now serving spool, by process id.
void look_at_sessions(const std::string& spool, std::map<pid_t, Session>& sessions) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (testing_support::read_file(entry.path() / "comm").value_or("") != "mrvgen\n") continue;
        const std::string cmdline = testing_support::read_file(entry.path() / "cmdline").value_or("");
        if (cmdline.find(spool) == std::string::npos) continue;
        // A session may end between the reads: then it has nothing to give.
        const std::string status = testing_support::read_file(entry.path() / "status").value_or("");
        const std::string stat = testing_support::read_file(entry.path() / "stat").value_or("");
        if (status.empty() || stat.empty()) continue;
        Session& s = sessions[std::stoi(pid)];
        if (s.caller < 0) {
            const std::string environ = testing_support::read_file(entry.path() / "environ").value_or("");
            std::smatch m;
            if (std::regex_search(environ, m, std::regex("SSH_CONNECTION=127\\.0\\.0\\.(\\d+) ")))
                s.caller = std::stoi(m[1]) - 2;
            std::istringstream limits(testing_support::read_file(entry.path() / "limits").value_or(""));
            for (std::string line; std::getline(limits, line);)
                if (line.rfind("Max address space", 0) == 0) {
                    std::istringstream words(line.substr(17));
                    words >> s.address_space;
                }
        }
        const std::string hwm = status_field(status, "VmHWM");
        if (!hwm.empty()) s.peak_kib = std::max(s.peak_kib, std::stol(hwm));
        s.seccomp = status_field(status, "Seccomp");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 > stat.size()) continue;
        std::istringstream fields(stat.substr(name_end + 2));
        std::vector<std::string> f;
        for (std::string v; fields >> v;) f.push_back(v);
        if (f.size() > 12) s.cpu_ticks = std::stol(f[11]) + std::stol(f[12]);
    }
}

// The tasks (processes and threads, as the limit on processes counts them)
// of the account with uid, and how many of them are mrvgen.
struct AccountTasks {
    int tasks = 0;
    int calls = 0;
};
AccountTasks tasks_of(uid_t uid) {
    AccountTasks seen;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string status = testing_support::read_file(entry.path() / "status").value_or("");
        std::istringstream uids(status_field(status, "Uid"));
        uid_t real = 0;
        if (!(uids >> real) || real != uid) continue;
        const std::string threads = status_field(status, "Threads");
        seen.tasks += threads.empty() ? 1 : std::stoi(threads);
        if (testing_support::read_file(entry.path() / "comm").value_or("") == "mrvgen\n") ++seen.calls;
    }
    return seen;
}

int folders_in(const std::string& spool) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(spool)) n += entry.is_directory();
    return n;
}

bool any_session_left(const std::string& spool) {
    std::map<pid_t, Session> left;
    look_at_sessions(spool, left);
    return !left.empty();
}

// --- the callers' plans ------------------------------------------------------

// 200 calls of every kind, in an order the seed fixes: the first 100 and
// the second each hold a mix.
std::vector<Plan> plans() {
    struct Kind {
        int count;
        Ending ending;
        int forms;
        bool oversized;
    };
    const Kind kinds[] = {
        {10, Ending::quits, 1, true},  // oversized windows
        {10, Ending::hangs_up, 1, false},
        {5, Ending::cut, 1, false},
        {10, Ending::idles, 0, false},  // never type
        {15, Ending::idles, 1, false},  // save, then type nothing
        {10, Ending::quits, 2, false},
        {140, Ending::quits, 1, false},
    };
    std::vector<const Kind*> order;
    for (const Kind& k : kinds) order.insert(order.end(), static_cast<std::size_t>(k.count), &k);
    std::shuffle(order.begin(), order.end(), std::mt19937(2026));
    std::vector<Plan> all;
    for (std::size_t i = 0; i < order.size(); ++i) {
        Plan plan{{}, order[i]->ending, order[i]->oversized};
        const int n = static_cast<int>(i);
        // The second form is of the next kind, so that it does not replace the first.
        if (order[i]->forms >= 1) plan.forms.push_back(application(n));
        if (order[i]->forms >= 2) plan.forms.push_back(application(n + 1001));
        all.push_back(std::move(plan));
    }
    return all;
}

// --- the load run's steps ----------------------------------------------------

constexpr std::size_t kAtOnce = 100;
using Files = std::map<std::string, std::string>;

// The callers, one per plan, with what each types.
std::vector<Caller> callers_of(std::vector<Plan> all) {
    std::vector<Caller> callers;
    for (Plan& plan : all) {
        Caller c;
        c.plan = std::move(plan);
        c.bursts = bursts(c.plan);
        callers.push_back(std::move(c));
    }
    return callers;
}

// What each caller's folder must hold, sorted; a caller who saves nothing
// has none, and no two callers save the same.
void expected_folders(const std::vector<Caller>& callers, std::vector<Files>& expected) {
    for (const Caller& c : callers) {
        Files files = expected_files(c.plan);
        ASSERT_EQ(files.size(), c.plan.ending == Ending::hangs_up || c.plan.ending == Ending::cut ? 0 : c.plan.forms.size())
            << "script run of caller " << &c - callers.data();
        if (!files.empty()) expected.push_back(std::move(files));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end()) << "callers' files must differ";
}

// The first hundred wait at a barrier and connect together.
void start_the_first_at_once(std::vector<Caller>& callers, const Sshd& sshd) {
    int barrier[2];
    ASSERT_EQ(::pipe2(barrier, O_CLOEXEC), 0);
    for (std::size_t i = 0; i < kAtOnce; ++i) start(callers[i], sshd.client("-tt", static_cast<int>(i)), barrier[0]);
    const std::string release(kAtOnce, 'g');
    ASSERT_EQ(::write(barrier[1], release.data(), release.size()), static_cast<ssize_t>(release.size()));
    ::close(barrier[1]);
    ::close(barrier[0]);
}

// One turn for a connected caller: what its screen shows read, its next
// burst typed when it is due (a person starts once the menu has come up
// and rests, then a field at a time with a pause between), its end given
// where it hangs up or is cut off, and its end taken once it has ended.
// True when the call has ended.
bool caller_turn(Caller& c, Clock::time_point now, std::mt19937& pace) {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(c.master, buf, sizeof buf)) > 0) {
        c.output.append(buf, static_cast<std::size_t>(n));
        c.last_output = now;
    }
    const bool settled = c.in() && now - c.started > 2500ms && now - c.last_output > 400ms;
    if (c.next < c.bursts.size() && (c.next > 0 || settled) && now >= c.next_burst) {
        const std::string& burst = c.bursts[c.next++];
        if (::write(c.master, burst.data(), burst.size()) < 0) ADD_FAILURE() << "write";
        c.next_burst = now + std::chrono::milliseconds(40 + pace() % 120);
    } else if (c.next == c.bursts.size() && !c.killed && now >= c.next_burst + 300ms &&
               (c.plan.ending == Ending::hangs_up || c.plan.ending == Ending::cut)) {
        ::kill(c.pid, c.plan.ending == Ending::hangs_up ? SIGTERM : SIGKILL);
        c.killed = true;
    }
    int status;
    if (::waitpid(c.pid, &status, WNOHANG) != c.pid) return false;
    while ((n = ::read(c.master, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(n));
    ::close(c.master);
    c.master = -1;
    c.status = status;
    return true;
}

// Runs the calls until all have ended or the deadline: the rest follow the
// first hundred one every 20 ms once those are in, as sshd lets 100 callers
// log in at once; the sessions are looked at as they run, and the
// account's tasks at their most kept in most. How many callers were started.
std::size_t run_the_calls(std::vector<Caller>& callers, const Sshd& sshd, const std::string& spool,
                          Clock::time_point deadline, std::map<pid_t, Session>& sessions, AccountTasks& most) {
    const std::optional<uid_t> account = uid_of(sshd.user());
    std::size_t started = kAtOnce, running = kAtOnce;
    Clock::time_point next_start{}, next_look{};
    std::mt19937 pace(12345);
    while ((running > 0 || started < callers.size()) && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (const Caller& c : callers)
            if (c.master >= 0) fds.push_back({c.master, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);
        const auto now = Clock::now();
        const bool first_in = std::all_of(callers.begin(), callers.begin() + kAtOnce,
                                          [](const Caller& c) { return c.in() || c.master < 0; });
        if (started < callers.size() && first_in && now >= next_start) {
            start(callers[started], sshd.client("-tt", static_cast<int>(started)));
            ++started;
            ++running;
            next_start = now + 20ms;
        }
        for (Caller& c : callers)
            if (c.master >= 0 && caller_turn(c, now, pace)) --running;
        if (now >= next_look) {
            look_at_sessions(spool, sessions);
            if (account) {
                const AccountTasks seen = tasks_of(*account);
                if (seen.tasks > most.tasks) most = seen;
            }
            next_look = now + 250ms;
        }
    }
    return started;
}

// A caller still connected at the deadline fails the run and is ended.
void end_the_calls_left(std::vector<Caller>& callers) {
    for (Caller& c : callers)
        if (c.master >= 0) {
            ADD_FAILURE() << "caller " << &c - callers.data() << " still connected; its screen ends with "
                          << testing::PrintToString(c.output.substr(c.output.size() - std::min<std::size_t>(c.output.size(), 300)));
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, nullptr, 0);
            ::close(c.master);
        }
}

// How each call ended, as its caller saw it; the number that got in.
int check_the_endings(const std::vector<Caller>& callers) {
    const std::string idle_notice = "mrvgen: ended after " + std::to_string(kIdleLimitSeconds) +
                                    " seconds without a key; saved applications are kept";
    int in = 0;
    for (std::size_t i = 0; i < callers.size(); ++i) {
        const Caller& c = callers[i];
        SCOPED_TRACE("caller " + std::to_string(i));
        if (!c.in()) continue;
        ++in;
        if (c.plan.ending == Ending::hangs_up || c.plan.ending == Ending::cut) continue;
        const int want = c.plan.ending == Ending::quits ? 0 : 4;
        EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == want) << "status " << c.status;
        // The caller's own terminal was given back: the alternate screen
        // left after it was last entered, the cursor shown again.
        EXPECT_GT(c.output.rfind("\033[?1049l"), c.output.rfind("\033[?1049h"));
        EXPECT_NE(c.output.rfind("\033[?25h"), std::string::npos);
        if (c.plan.ending == Ending::idles) {
            EXPECT_NE(c.output.find(idle_notice), std::string::npos);
        }
        if (c.plan.oversized) {
            EXPECT_NE(c.output.find("larger than any screen"), std::string::npos);
        }
        // The run's line is the sysop's: never on the caller's screen.
        EXPECT_EQ(c.output.find(", sandbox "), std::string::npos);
    }
    return in;
}

// Every call that got in left its line in the log (--log), each naming its
// sandbox.
void check_the_log(const std::string& log, int in) {
    const bool landlock = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) > 0;
    std::istringstream lines(testing_support::read_file(log).value_or(""));
    int runs = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" run from 127.0.0.") == std::string::npos) continue;
        ++runs;
        EXPECT_NE(line.find(landlock ? ", sandbox landlock " : ", sandbox seccomp"), std::string::npos) << line;
    }
    EXPECT_EQ(runs, in) << "lines in " << log;
}

// Each caller who saved: a folder holding exactly its files, byte for
// byte; no folder without a file.
void check_the_folders(const std::string& spool, const std::vector<Files>& expected) {
    std::vector<Files> found;
    for (const auto& folder : fs::directory_iterator(spool)) {
        // Beside the folders, the places of the callers' addresses.
        if (folder.path().filename() == ".calls") {
            EXPECT_EQ(fs::file_size(folder.path()), 0u);
            continue;
        }
        Files files;
        for (const auto& f : fs::directory_iterator(folder.path()))
            files[f.path().filename()] = testing_support::read_file(f.path()).value_or("");
        EXPECT_FALSE(files.empty()) << folder.path() << " holds nothing";
        found.push_back(std::move(files));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected) << "the folders hold other files than the callers saved";
}

// The figures of a load run.
struct LoadFigures {
    std::size_t callers = 0;
    int in = 0, refused = 0;
    double wall_s = 0;
    AccountTasks most;  // the account's tasks at their most, and its calls then
};

// Every session in its sandbox and under the account's limits; the run's
// figures printed and recorded.
void check_the_sessions(const std::map<pid_t, Session>& sessions, const std::vector<Caller>& callers,
                        const Sshd& sshd, const LoadFigures& figures) {
    std::string limit = "unlimited";
    std::smatch m;
    if (sshd.pam_limits() && std::regex_search(sshd.limits(), m, std::regex("\\sas\\s+(\\d+)")))
        limit = std::to_string(std::stoll(m[1]) * 1024);
    std::vector<long> peaks, oversized_peaks;
    long ticks = 0;
    for (const auto& [pid, s] : sessions) {
#if MRV_HAVE_SECCOMP
        EXPECT_EQ(s.seccomp, "2") << "session " << pid << " of caller " << s.caller << " has no seccomp filter";
#endif
        if (sshd.pam_limits()) {
            EXPECT_EQ(s.address_space, limit) << "session " << pid;
        }
        const bool oversized = s.caller >= 0 && s.caller < static_cast<int>(callers.size()) &&
                               callers[static_cast<std::size_t>(s.caller)].plan.oversized;
        (oversized ? oversized_peaks : peaks).push_back(s.peak_kib);
        ticks += s.cpu_ticks;
    }
    ASSERT_FALSE(peaks.empty());
    std::sort(peaks.begin(), peaks.end());
    std::sort(oversized_peaks.begin(), oversized_peaks.end());
    const double cpu_ms = 1000.0 * ticks / ::sysconf(_SC_CLK_TCK) / sessions.size();
    std::printf("ssh load: %zu callers (%zu at once), %d in, %d refused, %.1f s wall; %zu sessions seen, "
                "peak memory per session %.1f MiB median, %.1f MiB largest; with a 65535 x 65535 window "
                "%.1f MiB largest (%zu seen); %.0f ms CPU per session; limits %s, address space %s; "
                "the account %s had at most %d processes, with %d calls under way\n",
                figures.callers, kAtOnce, figures.in, figures.refused, figures.wall_s, sessions.size(),
                peaks[peaks.size() / 2] / 1024.0, peaks.back() / 1024.0,
                oversized_peaks.empty() ? 0.0 : oversized_peaks.back() / 1024.0, oversized_peaks.size(), cpu_ms,
                sshd.pam_limits() ? "from pam_limits" : "none (not root)", limit.c_str(), sshd.user().c_str(),
                figures.most.tasks, figures.most.calls);
    testing::Test::RecordProperty("wall_s", std::to_string(figures.wall_s));
    testing::Test::RecordProperty("refused", figures.refused);
    testing::Test::RecordProperty("median_peak_rss_kib", std::to_string(peaks[peaks.size() / 2]));
    testing::Test::RecordProperty("largest_peak_rss_kib", std::to_string(peaks.back()));
}

TEST(SshLoad, TwoHundredCallersAHundredAtOnceEachGetExactlyTheirFiles) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    // The calls' lines, in a file the account may append to.
    const std::string log = dir.file("calls.log");
    std::ofstream(log).close();
    fs::permissions(log, fs::perms::all, fs::perm_options::add);
    Sshd sshd(dir.path(), {.spool = spool,
                           .arguments = "--idle-limit " + std::to_string(kIdleLimitSeconds) + " --log " + log,
                           .pam_limits = true});
    if (!sshd.up()) GTEST_SKIP() << sshd.why();

    std::vector<Caller> callers = callers_of(plans());
    std::vector<Files> expected;
    ASSERT_NO_FATAL_FAILURE(expected_folders(callers, expected));

    const auto begun = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start_the_first_at_once(callers, sshd));
    std::map<pid_t, Session> sessions;
    // 150 s for them all on a machine with a core for each of CTest's 4
    // jobs; where the cores are fewer, that many times longer.
    AccountTasks most;
    const std::size_t started =
        run_the_calls(callers, sshd, spool, begun + 150s * testing_support::stretch(4), sessions, most);
    LoadFigures figures{.callers = callers.size(),
                        .wall_s = std::chrono::duration<double>(Clock::now() - begun).count(),
                        .most = most};
    end_the_calls_left(callers);
    ASSERT_EQ(started, callers.size()) << "the first hundred never all got in";

    figures.in = check_the_endings(callers);
    check_the_log(log, figures.in);
    figures.refused = static_cast<int>(callers.size()) - figures.in;
    EXPECT_EQ(figures.refused, 0) << "connections refused";

    // No mrvgen is left behind, for the callers who hung up too.
    for (auto until = Clock::now() + 10s; Clock::now() < until && any_session_left(spool);)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(any_session_left(spool)) << "mrvgen processes left running";

    check_the_folders(spool, expected);
    check_the_sessions(sessions, callers, sshd, figures);
}

TEST(SshLoad, ACallerWithoutATerminalIsToldWhy) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    // As root, the callers log in as an account of their own, as apply's.
    Sshd sshd(dir.path(), {.spool = spool, .pam_limits = true});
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
    EXPECT_EQ(folders_in(spool), 0);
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
    ASSERT_TRUE(run(sshd + " -T -C user=apply,host=caller,addr=203.0.113.9 > " + dir.file("effective") + " 2>&1"));
    const std::string effective = testing_support::read_file(dir.file("effective")).value_or("");
    for (const char* setting : {"logingracetime 20\n", "maxstartups 100:30:200\n", "persourcemaxstartups 10\n",
                                "maxsessions 1\n", "unusedconnectiontimeout 30\n", "clientaliveinterval 10\n",
                                "clientalivecountmax 2\n", "channeltimeout session:*=15m\n", "disableforwarding yes\n"})
        EXPECT_NE(effective.find(setting), std::string::npos) << setting << " in\n" << effective;
}

// A connection that opens no session (ssh -N) is closed by sshd, not held.
TEST(SshLoad, AConnectionWithoutASessionIsClosed) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    Sshd sshd(dir.path(), {.spool = spool});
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

namespace {

// Reads what has come for each caller still connected, and notes those
// whose ssh has ended.
void pump(std::vector<Caller>& callers) {
    for (Caller& c : callers) {
        if (c.master < 0) continue;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(c.master, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(n));
        int status;
        if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
            while ((n = ::read(c.master, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(n));
            ::close(c.master);
            c.master = -1;
            c.status = status;
        }
    }
}

bool wait_for(std::vector<Caller>& callers, const std::function<bool()>& done, std::chrono::seconds limit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
        pump(callers);
        if (done()) return true;
    }
    return false;
}

}  // namespace

// One address holds at most the shipped number of calls at once
// (--calls-per-address 10): the 11th from it is told to try again later
// and ends with status 1, while a caller from another address gets in; once
// one of the ten has ended, its place is free for the next.
TEST(SshLoad, OneAddressHoldsNoMoreCallsThanItsPlaces) {
    testing_support::TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    Sshd sshd(dir.path(), {.spool = spool, .pam_limits = true});
    if (!sshd.up()) GTEST_SKIP() << sshd.why();
    const std::string block = contrib_block("apply", spool);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(block, m, std::regex("--calls-per-address (\\d+)"))) << block;
    const int places = std::stoi(m[1]);

    std::vector<Caller> callers(static_cast<std::size_t>(places + 3));
    auto from_one = [&](std::size_t i) { start(callers[i], sshd.client("-tt", 0)); };
    // All at once: sshd lets as many log in at once from one address
    // (PerSourceMaxStartups 10).
    for (std::size_t i = 0; i < static_cast<std::size_t>(places); ++i) from_one(i);
    ASSERT_TRUE(wait_for(callers, [&] {
        return std::all_of(callers.begin(), callers.begin() + places, [](const Caller& c) { return c.in(); });
    }, 30s)) << "the first " << places << " got in";
    const std::string told = "as many calls as one address may hold are under way from yours";
    from_one(static_cast<std::size_t>(places));
    Caller& over = callers[static_cast<std::size_t>(places)];
    ASSERT_TRUE(wait_for(callers, [&] { return over.master < 0; }, 20s)) << "the caller over the bound was ended";
    EXPECT_NE(over.output.find(told), std::string::npos) << over.output;
    EXPECT_FALSE(over.in());
    EXPECT_TRUE(WIFEXITED(over.status) && WEXITSTATUS(over.status) == 1) << over.status;

    Caller& elsewhere = callers[static_cast<std::size_t>(places + 1)];
    start(elsewhere, sshd.client("-tt", 1));
    EXPECT_TRUE(wait_for(callers, [&] { return elsewhere.in(); }, 20s)) << "a caller from another address got in";

    // One of the ten hangs up; the next from the address takes its place.
    ::kill(callers[0].pid, SIGTERM);
    ASSERT_TRUE(wait_for(callers, [&] { return callers[0].master < 0; }, 20s));
    Caller& next = callers[static_cast<std::size_t>(places + 2)];
    const bool next_in = wait_for(callers, [&] {
        if (next.pid < 0 || (next.master < 0 && !next.in())) {
            // Until the first call's mrvgen has ended, its place is held.
            if (next.pid >= 0) std::this_thread::sleep_for(200ms);
            next = Caller{};
            start(next, sshd.client("-tt", 0));
        }
        return next.in();
    }, 20s);
    EXPECT_TRUE(next_in) << next.output;
    for (Caller& c : callers)
        if (c.master >= 0) ::kill(c.pid, SIGTERM);
    wait_for(callers, [&] { return std::all_of(callers.begin(), callers.end(), [](const Caller& c) { return c.master < 0; }); }, 20s);
    for (auto until = Clock::now() + 10s; Clock::now() < until && any_session_left(spool);) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(any_session_left(spool));
}
