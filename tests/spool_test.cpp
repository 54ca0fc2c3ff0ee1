// mrvgen --spool: every run saves into a folder of its own under the spool,
// made at its first save; a spool that cannot be used is refused at start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/spool.h"
#include "formats/file_save.h"
#include "tests/support/fault_run.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Musician, then quit: one mrv_mus.app.
const std::string kMusician = std::string("\0P\0P\0P\r", 7) + "handle\rname\rcity\r5551234567" +
                              "me@example.org\ryyyy\r\rhi\r\r" + std::string("\0H\r ", 4);
// Artist, then programmer, then quit: two files from one run.
const std::string kTwoForms = std::string("\0P\0P\r", 5) + "a\r\r\r1234567890\ryyy\r\r\r\r" +
                              std::string("\0P\r", 3) + "p\r\r\r1234567890\ryyyy\r\r\r\r" +
                              std::string("\0H\r ", 4);
const std::string kQuit = std::string("\0H\r ", 4);

// mrvgen in dir, its keys from a file there: the exit status, and standard
// error in err when asked.
int mrvgen(const TempDir& dir, const std::string& keys, const std::string& args, std::string* err = nullptr) {
    std::ofstream(dir.file("keys"), std::ios::binary) << keys;
    const std::string command = "cd " + testing_support::shell_quoted(dir.path()) + " && " + MRVGEN_PATH +
                                " --keys keys " + args + " 2>stderr.txt";
    const int raw = std::system(command.c_str());
    if (err) *err = testing_support::read_file(dir.file("stderr.txt")).value_or("");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<fs::path> run_folders(const std::string& spool) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(spool)) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(Spool, EachRunSavesIntoAFolderOfItsOwn) {
    TempDir dir;
    fs::create_directory(dir.file("spool"));
    for (int run = 0; run < 3; ++run) ASSERT_EQ(mrvgen(dir, kMusician, "--spool spool"), 0);
    ASSERT_EQ(mrvgen(dir, kTwoForms, "--spool spool"), 0);

    const std::vector<fs::path> folders = run_folders(dir.file("spool"));
    ASSERT_EQ(folders.size(), 4u);
    const std::regex name(R"(\d{8}T\d{6}Z-[0-9a-f]{16})");
    for (const fs::path& folder : folders) {
        EXPECT_TRUE(std::regex_match(folder.filename().string(), name)) << folder;
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // Three musician runs and one run of two forms, nothing else anywhere.
    std::multiset<std::set<std::string>> contents;
    for (const fs::path& folder : folders) contents.insert(names_in(folder));
    EXPECT_EQ(contents.count({"mrv_mus.app"}), 3u);
    EXPECT_EQ(contents.count({"mrv_art.app", "mrv_prog.app"}), 1u);
    EXPECT_FALSE(fs::exists(dir.file("mrv_mus.app")));
    for (const fs::path& folder : folders)
        for (const std::string& file : names_in(folder))
            EXPECT_EQ(fs::file_size(folder / file), file == "mrv_art.app" ? 417u : 418u);
}

TEST(Spool, ARunThatSavesNothingMakesNoFolder) {
    TempDir dir;
    fs::create_directory(dir.file("spool"));
    ASSERT_EQ(mrvgen(dir, kQuit, "--spool spool"), 0);
    EXPECT_TRUE(run_folders(dir.file("spool")).empty());
}

TEST(Spool, TheDumpIsWrittenWhereTheCommandLineSaid) {
    TempDir dir;
    fs::create_directory(dir.file("spool"));
    ASSERT_EQ(mrvgen(dir, kMusician, "--spool spool --dump state.json"), 0);
    EXPECT_TRUE(fs::exists(dir.file("state.json")));
    ASSERT_EQ(run_folders(dir.file("spool")).size(), 1u);
    EXPECT_EQ(names_in(run_folders(dir.file("spool"))[0]), std::set<std::string>{"mrv_mus.app"});
}

TEST(Spool, AFolderThatCannotBeUsedIsRefusedAtStart) {
    TempDir dir;
    std::ofstream(dir.file("plain")) << "x";
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--spool missing", "mrvgen: --spool missing: No such file or directory\n"},
        {"--spool plain", "mrvgen: --spool plain: not a folder\n"},
        {"--spool=", "mrvgen: --spool needs a folder\nTry 'mrvgen --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(mrvgen(dir, kMusician, c.args, &err), 2) << c.args;
        EXPECT_EQ(err, c.message) << c.args;
    }
    EXPECT_FALSE(fs::exists(dir.file("mrv_mus.app")));
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// The run's folder is made at the first call, not when the spool is opened,
// and every later call gives the same one; a folder that cannot be made is
// tried again at the next call.
TEST(Spool, TheRunsFolderIsMadeWhenFirstAskedForAndTriedAgainAfterAFailure) {
    TempDir dir;
    const testing_support::UserIds user = testing_support::child_user_ids();
    fs::create_directory(dir.file("spool"));
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(dir.file("spool").c_str(), user.uid, user.gid), 0);
    testing_support::run_in_child([&] {
        cli::Spool spool;
        std::string error;
        ASSERT_TRUE(spool.open(dir.file("spool"), error)) << error;
        EXPECT_TRUE(run_folders(dir.file("spool")).empty());

        ASSERT_EQ(::chmod(dir.file("spool").c_str(), 0500), 0);
        int folder = -1;
        EXPECT_EQ(spool.run_folder(folder), EACCES);
        EXPECT_TRUE(run_folders(dir.file("spool")).empty());
        ASSERT_EQ(::chmod(dir.file("spool").c_str(), 0700), 0);

        ASSERT_EQ(spool.run_folder(folder), 0);
        int again = -1;
        ASSERT_EQ(spool.run_folder(again), 0);
        EXPECT_EQ(again, folder);
        ASSERT_EQ(run_folders(dir.file("spool")).size(), 1u);
        ASSERT_EQ(formats::save_file(folder, "mrv_net.app", "x", 1), 0);
        EXPECT_EQ(names_in(run_folders(dir.file("spool"))[0]), std::set<std::string>{"mrv_net.app"});
    }, testing_support::ChildUser::nobody);
}

// A save goes to the folder its descriptor names, wherever that folder has
// been moved since it was opened, and the working directory stays as it was.
TEST(Spool, ASaveGoesToTheFolderItIsGiven) {
    TempDir dir;
    fs::create_directories(dir.file("given/sub"));
    const int folder = ::open(dir.file("given").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    fs::rename(dir.file("given"), dir.file("moved"));
    const fs::path before = fs::current_path();

    EXPECT_EQ(formats::save_file(folder, "mrv_art.app", "art", 3), 0);
    EXPECT_EQ(formats::save_file(folder, "sub/mrv_prog.app", "prog", 4), 0);
    EXPECT_EQ(formats::save_file(folder, "missing/mrv_mus.app", "mus", 3), ENOENT);
    ::close(folder);

    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"moved"});
    EXPECT_EQ(names_in(dir.file("moved")), (std::set<std::string>{"mrv_art.app", "sub"}));
    EXPECT_EQ(names_in(dir.file("moved/sub")), std::set<std::string>{"mrv_prog.app"});
    EXPECT_EQ(testing_support::read_file(dir.file("moved/mrv_art.app")), "art");
    EXPECT_EQ(testing_support::read_file(dir.file("moved/sub/mrv_prog.app")), "prog");
}

// A spool whose file system is short of room: the run does not start, the
// caller is told why in words of no path, and nothing is saved. The
// reserves are set above what any disk has free, or (as root) a tmpfs of
// 1 MiB is below the default.
TEST(Spool, ARunDoesNotStartOnASpoolShortOfRoom) {
    TempDir dir;
    fs::create_directory(dir.file("spool"));
    struct statvfs fs_here {};
    ASSERT_EQ(::statvfs(dir.file("spool").c_str(), &fs_here), 0);
    struct Case {
        std::string args;
        bool starts;
    };
    std::vector<Case> cases = {
        {"--spool spool", true},
        {"--spool spool --reserve-space 999999999", false},
        {"--spool spool --reserve-space 0 --reserve-inodes 0", true},
    };
    // A file system with no fixed number of inodes has them all free.
    if (fs_here.f_files != 0) cases.push_back({"--spool spool --reserve-inodes 999999999", false});
    std::optional<fault_run::Tmpfs> small;
    if (fault_run::root()) {
        fs::create_directory(dir.file("small"));
        small.emplace(dir.file("small"), "size=1m,mode=0777");
        if (small->mounted()) {
            cases.push_back({"--spool small", false});
            cases.push_back({"--spool small --reserve-space 0", true});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        const int status = mrvgen(dir, kMusician, c.args, &err);
        if (c.starts) {
            EXPECT_EQ(status, 0) << err;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "mrvgen: no applications can be taken just now, the disk is nearly full; please try again later\n");
    }
    EXPECT_EQ(run_folders(dir.file("spool")).size(), 2u);
    if (small && small->mounted()) {
        EXPECT_EQ(run_folders(dir.file("small")).size(), 1u);
    }
    std::string err;
    EXPECT_EQ(mrvgen(dir, kMusician, "--spool spool --reserve-space lots", &err), 2);
    EXPECT_EQ(err, "mrvgen: --reserve-space needs a number, not 'lots'\nTry 'mrvgen --help' for more information.\n");
}

// At the run's end its folder goes again if nothing was saved in it, and
// stays with what was.
TEST(Spool, FinishingRemovesTheRunsFolderOnlyWhenItIsEmpty) {
    TempDir dir;
    struct Case {
        const char* name;
        bool saves;
    } cases[] = {{"nothing saved", false}, {"a file saved", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(dir.file("spool"));
        {
            cli::Spool spool;
            std::string error;
            ASSERT_TRUE(spool.open(dir.file("spool"), error)) << error;
            int folder = -1;
            ASSERT_EQ(spool.run_folder(folder), 0);
            if (c.saves) {
                ASSERT_EQ(formats::save_file(folder, "mrv_net.app", "x", 1), 0);
            }
            EXPECT_EQ(spool.finish(), c.saves);
            EXPECT_EQ(spool.finish(), c.saves);  // twice, and the destructor a third time
        }
        const std::vector<fs::path> folders = run_folders(dir.file("spool"));
        ASSERT_EQ(folders.size(), c.saves ? 1u : 0u);
        if (c.saves) {
            EXPECT_EQ(names_in(folders[0]), std::set<std::string>{"mrv_net.app"});
        }
        fs::remove_all(dir.file("spool"));
    }
}

// A spool that fills up before the save (here a full tmpfs, the reserve
// turned off): the save fails, the applicant goes on and quits, and the
// folder made for the save does not stay behind empty.
TEST(Spool, ASaveThatFailedLeavesNoEmptyFolder) {
    if (!fault_run::root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    fs::create_directory(dir.file("spool"));
    fault_run::Tmpfs full(dir.file("spool"), "size=64k,mode=0777");
    if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << full.error();
    {
        std::ofstream filler(dir.file("spool/filler"), std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    // The musician's form, with its last Enter the save: the run stops at
    // the failure's prompt, or goes on (x) and quits.
    const std::string form = kMusician.substr(0, kMusician.size() - kQuit.size());
    struct Case {
        std::string keys;
        int status;
    } cases[] = {{form, 3}, {form + "x" + kQuit, 0}};
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(mrvgen(dir, c.keys, "--spool spool --reserve-space 0 --reserve-inodes 0 --dump state.json", &err),
                  c.status) << err;
        if (c.status == 3) {
            EXPECT_NE(testing_support::read_file(dir.file("state.json")).value_or("").find("mrv_mus.app not saved"),
                      std::string::npos);
        }
        EXPECT_EQ(names_in(dir.file("spool")), std::set<std::string>{"filler"});
    }
}

TEST(Spool, FolderNamesSortByTime) {
    // 2026-12-23 15:30:12 UTC, and one second later with a smaller random part.
    const std::string a = cli::spool_folder_name(1798039812, 0xffffffffffffffffull);
    const std::string b = cli::spool_folder_name(1798039813, 0);
    EXPECT_EQ(a, "20261223T153012Z-ffffffffffffffff");
    EXPECT_EQ(b, "20261223T153013Z-0000000000000000");
    EXPECT_LT(a, b);
}

}  // namespace
