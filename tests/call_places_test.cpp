// The places an address holds (--calls-per-address): taken by calls at once
// up to the bound, one address's calls never counted against another's,
// and a place given back when its call ends, also when it ends by dying.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/call_places.h"
#include "tests/support/test_support.h"

namespace {

using cli::CallPlaces;

TEST(CallPlaces, AnAddressIsCountedByWhatNamesOneCaller) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"203.0.113.9", "203.0.113.9", true},
        {"203.0.113.9", "203.0.113.10", false},
        {"::ffff:203.0.113.9", "203.0.113.9", true},                  // IPv4 on a dual-stack socket
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},  // one /64
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"::1", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        ASSERT_TRUE(CallPlaces::counted_part(c.a) && CallPlaces::counted_part(c.b));
        EXPECT_EQ(*CallPlaces::counted_part(c.a) == *CallPlaces::counted_part(c.b), c.same);
    }
    for (const char* not_one : {"", "unknown", "203.0.113", "203.0.113.9; rm", "2001:db8::1%eth0"})
        EXPECT_FALSE(CallPlaces::counted_part(not_one)) << not_one;
    EXPECT_EQ(cli::caller_address("203.0.113.9 51234 192.0.2.1 22"), "203.0.113.9");
    EXPECT_EQ(cli::caller_address(nullptr), "");
}

class CallPlacesInSpool : public testing::Test {
protected:
    void SetUp() override { spool_ = ::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }
    void TearDown() override { ::close(spool_); }

    CallPlaces::Taken take(CallPlaces& place, const char* address, int places) {
        std::string error;
        return place.take(spool_, address, places, error);
    }

    testing_support::TempDir dir_;
    int spool_ = -1;
};

TEST_F(CallPlacesInSpool, AnAddressHoldsNoMoreThanItsPlacesAndOthersAreNotCounted) {
    std::vector<std::unique_ptr<CallPlaces>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::make_unique<CallPlaces>());
        ASSERT_EQ(take(*calls.back(), "198.51.100.7", 3), CallPlaces::Taken::yes) << "call " << i;
    }
    CallPlaces fourth;
    std::string error;
    EXPECT_EQ(fourth.take(spool_, "198.51.100.7", 3, error), CallPlaces::Taken::all_held);
    EXPECT_EQ(error, "3 calls from 198.51.100.7 at once");
    // Another address, and the same address's neighbour in its /64, are apart.
    CallPlaces other, v6a, v6b, v6c;
    EXPECT_EQ(take(other, "198.51.100.8", 3), CallPlaces::Taken::yes);
    EXPECT_EQ(take(v6a, "2001:db8:5::1", 2), CallPlaces::Taken::yes);
    EXPECT_EQ(take(v6b, "2001:db8:5::2", 2), CallPlaces::Taken::yes);
    EXPECT_EQ(take(v6c, "2001:db8:5::3", 2), CallPlaces::Taken::all_held);
    // A call that ends gives its place back.
    calls[1]->release();
    EXPECT_EQ(take(fourth, "198.51.100.7", 3), CallPlaces::Taken::yes);
    // The file that holds the places stays empty, and only its owner may open it.
    struct stat st;
    ASSERT_EQ(::fstatat(spool_, ".calls", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CallPlacesInSpool, APlaceIsGivenBackWhenItsCallDies) {
    int ready[2], over[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(over), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CallPlaces place;
        const bool taken = take(place, "192.0.2.44", 1) == CallPlaces::Taken::yes;
        [[maybe_unused]] const ssize_t said = ::write(ready[1], taken ? "y" : "n", 1);
        char byte;
        [[maybe_unused]] const ssize_t heard = ::read(over[0], &byte, 1);
        ::kill(::getpid(), SIGKILL);  // no destructor, no close: the kernel's part
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    CallPlaces mine;
    EXPECT_EQ(take(mine, "192.0.2.44", 1), CallPlaces::Taken::all_held);
    ASSERT_EQ(::write(over[1], "x", 1), 1);
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(take(mine, "192.0.2.44", 1), CallPlaces::Taken::yes);
    for (int fd : {ready[0], ready[1], over[0], over[1]}) ::close(fd);
}

TEST_F(CallPlacesInSpool, ALinkInPlaceOfTheFileIsNotFollowed) {
    ASSERT_EQ(::symlinkat("/etc/passwd", spool_, ".calls"), 0);
    CallPlaces place;
    std::string error;
    EXPECT_EQ(place.take(spool_, "192.0.2.1", 1, error), CallPlaces::Taken::failed);
    EXPECT_NE(error.find(".calls"), std::string::npos) << error;
}

}  // namespace
