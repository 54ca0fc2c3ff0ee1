// The plain front heard through a real screen reader: Debian's yasr in a
// tmux pane, speaking through a speech-dispatcher of the test's own whose
// output module writes each utterance, with the time it came, to a file.
// An applicant goes from the menu through the musician's form to the saved
// message and out, answering each question once it has been heard.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_pane.h"

using namespace testing_support;

namespace {

constexpr const char* kGenericModule = "/usr/lib/speech-dispatcher-modules/sd_generic";
constexpr const char* kYasrConfig = "/etc/yasr/yasr.conf";

struct Utterance {
    double at;  // seconds since the epoch
    std::string text;
};

// What the output module wrote: "SECONDS TEXT", each ended by a record
// separator (an utterance may hold a line break).
std::vector<Utterance> heard(const std::string& path) {
    std::vector<Utterance> said;
    const std::string log = read_file(path).value_or("");
    std::size_t at = 0;
    for (std::size_t end; (end = log.find('\x1E', at)) != std::string::npos; at = end + 1) {
        const std::string record = log.substr(at, end - at);
        const std::size_t space = record.find(' ');
        if (space == std::string::npos) continue;
        said.push_back({std::atof(record.substr(0, space).c_str()), record.substr(space + 1)});
    }
    return said;
}

// A speech-dispatcher that speaks into a file, for one test.
class SpeechLog {
public:
    explicit SpeechLog(const std::string& dir) : port_(testing_support::free_loopback_port()), log_(dir + "/heard") {
        std::filesystem::create_directories(dir + "/speechd/modules");
        std::ofstream(dir + "/speechd/speechd.conf")
            << "CommunicationMethod \"inet_socket\"\nPort " << port_ << "\n"
            << "AddModule \"log\" \"sd_generic\" \"log.conf\"\nDefaultModule log\n"
            << "LanguageDefaultModule \"en\" \"log\"\nAudioOutputMethod \"libao\"\n";
        // One utterance one record: no splitting at punctuation.
        std::ofstream(dir + "/speechd/modules/log.conf")
            << "GenericExecuteSynth \"printf '%s %s\\\\036' $(date +%s.%N) '$DATA' >> " << log_ << "\"\n"
            << "GenericDelimiters \"\"\nGenericMaxChunkLength 100000\n"
            << "AddVoice \"en\" \"MALE1\" \"en\"\nGenericLanguage \"en\" \"en\" \"utf-8\"\n";
        // libao's null device: the module wants audio it never uses.
        std::ofstream(dir + "/.libao") << "default_driver=null\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("HOME", dir.c_str(), 1);
            // Its chatter goes to a file beside the log, not the test's output.
            const int chatter = ::open((dir + "/speechd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(chatter, STDOUT_FILENO);
            ::dup2(chatter, STDERR_FILENO);
            const std::string config = dir + "/speechd", port = std::to_string(port_);
            ::execlp("speech-dispatcher", "speech-dispatcher", "-s", "-C", config.c_str(), "-c", "inet_socket",
                     "-p", port.c_str(), "-t", "0", "-L", dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SpeechLog() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return tmux_pane::wait_for([&] { return testing_support::loopback_port_open(port_); }, 20); }
    int port() const { return port_; }
    std::vector<Utterance> utterances() const { return heard(log_); }

private:
    int port_;
    std::string log_;
    pid_t pid_ = -1;
};

// One step of the call: what must be heard next, then what is typed.
struct Step {
    const char* hear;
    const char* type;
};

const Step kCall[] = {
    {"Type a number from 1 to 5 and press Enter", "4"},
    {"Question 1 of 13, handle", "bob"},
    {"Question 2 of 13, real name", "Bob Smith"},
    {"Question 3 of 13, city", "Toronto"},
    {"Question 4 of 13, phone number, ten keys", "4165550123"},
    {"Question 5 of 13, email address", "bob@example.org"},
    {"Question 6 of 13, mod, y or n", "y"},
    {"Question 7 of 13, mid, y or n", "n"},
    {"Question 8 of 13, s3m, y or n", "y"},
    {"Question 9 of 13, wav, y or n", "n"},
    {"Question 10 of 13, other", "flac"},
    {"Question 11 of 13, abilities/reason's for joining, line 1 of 3", "I play the fiddle"},
    {"Question 12 of 13, abilities/reason's for joining, line 2 of 3", ""},
    {"Question 13 of 13, abilities/reason's for joining, line 3 of 3", ""},
    {"Press Enter to save them", ""},
    {"Your application has been saved to mrv_mus.app", ""},
    {"Press Enter to go back to the menu", ""},
    {"Type a number from 1 to 5 and press Enter", "5"},
    {"Press Enter to go on", ""},
};

// Where text was heard at or after utterance from, or -1.
int heard_at(const std::vector<Utterance>& said, const std::string& text, int from) {
    for (int i = from; i < static_cast<int>(said.size()); ++i)
        if (said[i].text.find(text) != std::string::npos) return i;
    return -1;
}

bool readers_missing(std::string& why) {
    for (const char* program : {"yasr", "speech-dispatcher", "tmux"})
        if (!have(program)) {
            why = std::string(program) + " is not installed (apt-get install yasr speech-dispatcher tmux)";
            return true;
        }
    if (!std::filesystem::exists(kGenericModule) || !std::filesystem::exists(kYasrConfig)) {
        why = "speech-dispatcher's generic module or yasr's configuration is missing";
        return true;
    }
    return false;
}

// mrvgen with the given arguments as yasr's shell, in a tmux pane, heard
// through a speech-dispatcher of its own. yasr runs with Debian's
// configuration: the line the cursor is on spoken after Up or Down.
class HeardRun {
public:
    HeardRun() : speech_(dir_.path()) {}

    // Once speech-dispatcher listens, yasr and mrvgen start; false if it
    // never does.
    bool start(const std::string& args) {
        if (!speech_.started()) return false;
        pane_ = make_pane(args);
        return true;
    }
    std::vector<Utterance> utterances() const { return speech_.utterances(); }
    std::string transcript() const { return read_file(dir_.file("heard")).value_or(""); }
    const tmux_pane::Pane& pane() const { return *pane_; }
    std::string work_file(const std::string& name) const { return dir_.file("work/" + name); }
    double started_at() const { return start_; }

private:
    std::unique_ptr<tmux_pane::Pane> make_pane(const std::string& args) {
        // yasr's own configuration, speaking to this speech-dispatcher, with
        // mrvgen as its shell.
        std::filesystem::create_directories(dir_.file("work"));
        std::ofstream(dir_.file("run.sh")) << "#!/bin/sh\ncd " << shell_quoted(dir_.file("work")) << " && exec "
                                           << shell_quoted(MRVGEN_PATH) << " " << args << "\n";
        std::filesystem::permissions(dir_.file("run.sh"), std::filesystem::perms::owner_all);
        std::ifstream in(kYasrConfig);
        std::ofstream config(dir_.file(".yasr.conf"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("synthesizer port=", 0) == 0)
                line = "synthesizer port=127.0.0.1:" + std::to_string(speech_.port());
            if (line.rfind("shell=", 0) == 0) line = "shell=" + dir_.file("run.sh");
            config << line << "\n";
        }
        config.close();
        start_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return std::make_unique<tmux_pane::Pane>(
            dir_.file("work"),
            tmux_pane::Script{.folder = dir_.file("work"),
                              .program = tmux_pane::recording_pid(tmux_pane::pid_file(dir_.file("work")),
                                                                  "env HOME=" + shell_quoted(dir_.path()) +
                                                                      " TERM=xterm yasr")});
    }

    TempDir dir_;
    SpeechLog speech_;
    double start_ = 0;
    std::unique_ptr<tmux_pane::Pane> pane_;
};

TEST(SpeechTranscript, APlainCallIsHeardQuestionByQuestionFromTheMenuToSaved) {
    if (std::string why; readers_missing(why)) GTEST_SKIP() << why;
    HeardRun run;
    ASSERT_TRUE(run.start("--plain")) << "speech-dispatcher did not start";
    const tmux_pane::Pane& pane = run.pane();
    int at = 0;
    // 30 s for each line to be heard; more where CTest's 4 jobs outnumber
    // the cores (yasr, tmux and the speech server fall behind there).
    const int limit = 30 * testing_support::stretch(4);
    for (const Step& step : kCall) {
        int found = -1;
        ASSERT_TRUE(tmux_pane::wait_for([&] { return (found = heard_at(run.utterances(), step.hear, at)) >= 0; }, limit))
            << "never heard: " << step.hear << "\n" << run.transcript();
        at = found + 1;
        if (*step.type) pane.keys("-l " + shell_quoted(step.type));
        pane.keys("Enter");
    }
    ASSERT_TRUE(tmux_pane::wait_for([&] { return pane.status().has_value(); }, 20));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(read_file(run.work_file("mrv_mus.app")).value_or("").size(), 418u);

    const std::vector<Utterance> said = run.utterances();
    const double first_question = said[heard_at(said, kCall[0].hear, 0)].at - run.started_at();
    std::printf("heard %zu utterances, the first question after %.1f s\n", said.size(), first_question);
    RecordProperty("utterances", static_cast<int>(said.size()));
    EXPECT_LT(first_question, 15.0);
    EXPECT_LE(said.size(), 200u);
    for (const Utterance& u : said) {
        std::string lower = u.text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find("bullet"), std::string::npos) << u.text;
        EXPECT_EQ(u.text.find("\xEF\xBF\xBD"), std::string::npos) << u.text;
    }
}

// The full screen's menu under yasr: after each Down, the line yasr says
// on request (Ctrl-L, the line the cursor is on) is the entry now
// selected, which only its colour shows. Sixteen colours: no fades.
TEST(SpeechTranscript, TheFullScreensMenuIsHeardAtTheSelectedEntry) {
    if (std::string why; readers_missing(why)) GTEST_SKIP() << why;
    HeardRun run;
    ASSERT_TRUE(run.start("--colors 16")) << "speech-dispatcher did not start";
    const tmux_pane::Pane& pane = run.pane();
    ASSERT_TRUE(tmux_pane::wait_for([&] { return pane.capture().find("quit to dos!") != std::string::npos; }, 30))
        << pane.capture();
    // Until nothing more is heard for a while: how many utterances then.
    const auto settled = [&] {
        std::size_t was = run.utterances().size();
        tmux_pane::wait_for([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const std::size_t now = run.utterances().size();
            return std::exchange(was, now) == now;
        });
        return was;
    };
    settled();
    for (const char* selected : {"programmer", "artist", "musician"}) {
        pane.keys("Down");
        const std::size_t from = settled();
        pane.keys("C-l");
        const std::size_t to = settled();
        const std::vector<Utterance> said = run.utterances();
        std::string line;
        for (std::size_t k = from; k < to && k < said.size(); ++k) line += said[k].text;
        std::printf("at %s, the line heard: %s\n", selected, line.c_str());
        EXPECT_NE(line.find(selected), std::string::npos) << line;
    }
}

}  // namespace
