#include "tests/support/throwaway_sshd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/test_support.h"

namespace throwaway_sshd {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string contrib_file(const std::string& name) {
    return testing_support::read_file(std::string(MRV_SOURCE_DIR) + "/contrib/" + name).value_or("");
}

}  // namespace

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

namespace {

// useradd and userdel fail while another holds the lock on /etc/passwd (a
// test beside this one making its account): tried again for a few seconds.
bool retried(const std::string& command) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run(command)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

}  // namespace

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

std::string contrib_block(const std::string& user, const std::string& spool, const std::string& arguments) {
    std::string block = contrib_file("sshd_config.d/morvenda.conf");
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = block.find(from);
        if (at != std::string::npos) block.replace(at, from.size(), to);
    };
    replace("Match User apply", "Match User " + user);
    replace("/usr/bin/mrvgen", MRVGEN_PATH);
    replace("/var/spool/morvenda", spool + (arguments.empty() ? "" : " " + arguments));
    return block;
}

Sshd::Sshd(const std::string& dir, const Settings& settings) : dir_(dir) {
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
    port_ = testing_support::free_loopback_port();
    user_ = user_name();
    // sshd names its PAM service after the name it is started by: a link
    // of that name runs it under the service made for it.
    std::string program = "/usr/sbin/sshd";
    if (settings.pam_limits && ::getuid() == 0 && make_account(settings.spool) && set_up_pam()) {
        program = dir + "/" + pam_service_;
        fs::create_symlink("/usr/sbin/sshd", program);
    }
    std::ofstream config(dir + "/sshd_config");
    config << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
           << "HostKey " << dir << "/host_key\nPidFile " << dir << "/sshd.pid\n"
           << "AuthorizedKeysFile " << dir << "/authorized_keys\n"
           << "StrictModes no\nUsePAM " << (pam_limits() ? "yes" : "no") << "\nPasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
           << "LogLevel ERROR\n"
           // A session starts in a home of this server's own: no start-up
           // file of the account the tests run as (root's shell profile,
           // a version manager's rehash under a lock) runs before the
           // program, slows the login or prints on the caller's screen.
           << "SetEnv HOME=" << dir << "\n"
           << (settings.command.empty() ? contrib_block(user_, settings.spool, settings.arguments)
                                        : "ForceCommand " + settings.command + "\n");
    config.close();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(::open((dir + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execl(program.c_str(), program.c_str(), "-D", "-e", "-f", (dir + "/sshd_config").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        if (testing_support::loopback_port_open(port_)) return;
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    }
    why_ = "sshd did not start: " + testing_support::read_file(dir + "/sshd.log").value_or("");
    stop();
}

Sshd::~Sshd() {
    stop();
    if (!pam_service_.empty()) fs::remove("/etc/pam.d/" + pam_service_);
    if (own_account_) retried("userdel -f " + user_ + " 2>/dev/null");
}

// An account for the callers, as mrvgen-host makes apply's: a system
// account whose home is /, with the spool (and the folders above it, for
// the way there) its only place to write.
bool Sshd::make_account(const std::string& spool) {
    const std::string name = "mrvload" + std::to_string(::getpid() % 100000) + "x" + std::to_string(port_);
    if (!retried("useradd --system --user-group --no-create-home --home-dir / --shell /bin/sh " + name + " 2>/dev/null"))
        return false;
    own_account_ = true;
    user_ = name;
    fs::permissions(dir_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    return run("chown " + name + ": " + spool);
}

// A PAM service for this server alone: no password ever (callers come with
// the test's key), every account, and the shipped limits for the test's
// user. A build that cannot start within the address space limit (a
// sanitized one: its shadow memory alone takes terabytes of address space)
// is given none, nor a bound on processes (the leak checker starts a task
// of its own as each run ends).
bool Sshd::set_up_pam() {
    limits_ = std::regex_replace(contrib_file("limits.d/morvenda.conf"), std::regex("^apply(\\s)", std::regex::multiline),
                                 user_ + "$1");
    const std::regex address_space("(\\s)as(\\s+)(\\d+)");
    std::smatch m;
    if (std::regex_search(limits_, m, address_space) &&
        !run("ulimit -v " + m[3].str() + " && exec " + MRVGEN_PATH + " --version >/dev/null 2>&1")) {
        limits_ = std::regex_replace(limits_, address_space, "$1as$2unlimited");
        limits_ = std::regex_replace(limits_, std::regex("(\\s)nproc(\\s+)(\\d+)"), "$1nproc$2unlimited");
    }
    const std::string limits_path = dir_ + "/limits.conf";
    std::ofstream(limits_path) << limits_;
    const std::string service = "mrvtest-sshd-" + std::to_string(::getpid()) + "-" + std::to_string(port_);
    std::ofstream pam("/etc/pam.d/" + service);
    pam << "auth requisite pam_deny.so\n"
        << "account required pam_permit.so\n"
        << "session required pam_limits.so conf=" << limits_path << "\n"
        << "password requisite pam_deny.so\n";
    if (!pam.good()) return false;
    pam_service_ = service;
    return true;
}

std::vector<std::string> Sshd::client(const char* tty, int n) const {
    return {"ssh", tty, "-p", std::to_string(port_), "-i", dir_ + "/caller_key",
            "-b", "127.0.0." + std::to_string(2 + n % 250),
            "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "LogLevel=ERROR", "-o", "BatchMode=yes", user_ + "@127.0.0.1"};
}

void Sshd::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace throwaway_sshd
