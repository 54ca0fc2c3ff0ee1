// A throwaway sshd for the tests: in the foreground on a loopback port,
// with a host key of its own, letting in only the test's key, for the user
// the tests run as, and only to run mrvgen as the shipped snippet
// (contrib/sshd_config.d/morvenda.conf) says, with the test's spool. As root
// it can also run under the shipped pam_limits snippet
// (contrib/limits.d/morvenda.conf), through a PAM service of its own, made
// for it in /etc/pam.d and removed afterwards; then the callers log in as
// a throwaway account made for the server (no home of its own, the spool
// its only place to write), since the limits on processes do not bind
// root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace throwaway_sshd {

// Runs a shell command; true when it exits 0.
bool run(const std::string& command);

// The user the tests run as.
std::string user_name();

// The shipped sshd snippet for user, with this build's mrvgen, spool as its
// spool and arguments after its own.
std::string contrib_block(const std::string& user, const std::string& spool, const std::string& arguments = "");

struct Settings {
    std::string spool;
    std::string arguments = {};  // mrvgen's, after the snippet's own
    bool pam_limits = false;     // the limits snippet in force, for an account of its own (as root only)
    // Run instead of mrvgen where not empty: a test's own script, which
    // runs mrvgen itself (the terminal emulators' sessions).
    std::string command = {};
};

class Sshd {
public:
    // dir: a folder for the server's keys, configuration and log.
    Sshd(const std::string& dir, const Settings& settings);
    ~Sshd();
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    bool up() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // The limits snippet is in force for the callers' sessions.
    bool pam_limits() const { return !pam_service_.empty(); }
    // What the limits snippet became for this user and build.
    const std::string& limits() const { return limits_; }
    // The ssh command line of a caller; caller n calls from an address of
    // its own, 127.0.0.(2 + n % 250), as callers from the internet do (the
    // snippet limits the logins under way from one address).
    std::vector<std::string> client(const char* tty = "-tt", int n = 0) const;

    // For another client: where to connect, as whom, with which key.
    int port() const { return port_; }
    const std::string& user() const { return user_; }
    std::string caller_key() const { return dir_ + "/caller_key"; }
    std::string host_key() const { return dir_ + "/host_key"; }

private:
    void stop();
    bool set_up_pam();
    bool make_account(const std::string& spool);

    std::string dir_, user_, why_, pam_service_, limits_;
    bool own_account_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace throwaway_sshd
