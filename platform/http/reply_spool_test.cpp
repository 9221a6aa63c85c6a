#include "http/reply_spool.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform::http;

namespace {

struct Pair {
    int fds[2] = {-1, -1};
    Pair() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
        const int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ~Pair() {
        for (int fd : fds) ::close(fd);
    }
    std::string read() {
        std::string all;
        char b[65536];
        for (ssize_t n; (n = ::recv(fds[1], b, sizeof b, 0)) > 0;) all.append(b, static_cast<std::size_t>(n));
        return all;
    }
};

// A text of its own at each position, so that a piece out of order shows.
std::string piece(char tag, std::size_t size) {
    std::string s(size, tag);
    for (std::size_t i = 0; i < size; i += 97) s[i] = static_cast<char>('0' + (i / 97) % 10);
    return s;
}

}  // namespace

// Pieces kept in memory, then in the file once memory is full, then in memory again once the
// file is empty, leave in the order they were kept; the disk is charged for what the file
// holds and given back as it empties.
TEST(ReplySpool, KeepsPiecesInOrderAcrossMemoryAndFile) {
    BodyBudget disk(64 * 1024 * 1024);
    SpoolFolder folder(::testing::TempDir());
    ReplySpool spool(disk, folder, {8 * 1024, 64 * 1024 * 1024});
    Pair p;
    std::string expected, got;
    const std::size_t sizes[] = {3000, 5000, 70'000, 2000, 1'500'000, 10};
    char tag = 'a';
    for (const std::size_t size : sizes) {
        const std::string bytes = piece(tag++, size);
        ASSERT_TRUE(spool.append(bytes));
        expected += bytes;
    }
    EXPECT_EQ(spool.size(), expected.size());
    EXPECT_GT(disk.held(), 0u) << "past memory, nothing went to the file";
    EXPECT_EQ(spool.onDisk(), disk.held());
    while (!spool.empty()) {
        ASSERT_GE(spool.sendTo(p.fds[0]), 0);
        got += p.read();
        if (spool.size() < 4000 && tag < 'k') {  // kept again once the file emptied
            const std::string bytes = piece(tag++, 1000);
            ASSERT_TRUE(spool.append(bytes));
            expected += bytes;
        }
    }
    got += p.read();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes left out of order";
    EXPECT_EQ(disk.held(), 0u);
}

// The file's sent part goes back to the disk while the rest still waits, a megabyte at a time.
TEST(ReplySpool, TheSentPartOfTheFileGoesBackBeforeTheRest) {
    BodyBudget disk(64 * 1024 * 1024);
    SpoolFolder folder(::testing::TempDir());
    ReplySpool spool(disk, folder, {1024, 64 * 1024 * 1024});
    Pair p;
    ASSERT_TRUE(spool.append(std::string(1024, 'm')));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(spool.append(std::string(1024 * 1024, static_cast<char>('a' + i))));
    const std::size_t full = disk.held();
    EXPECT_EQ(full, 6u * 1024 * 1024);
    std::size_t taken = 0;
    while (taken < 3 * 1024 * 1024 + 2048) {
        ASSERT_GE(spool.sendTo(p.fds[0]), 0);
        taken += p.read().size();
    }
    EXPECT_LE(disk.held(), full - 2 * 1024 * 1024) << "the sent megabytes are still charged";
    EXPECT_EQ(spool.onDisk(), disk.held());
    spool.clear();
    EXPECT_EQ(disk.held(), 0u);
    EXPECT_TRUE(spool.empty());
}

// Past memory, a piece is kept only within the reply's limit and its client's and everyone's
// budgets; refused, none of it is kept.
TEST(ReplySpool, BeyondItsBudgetsAPieceIsRefusedWhole) {
    struct Case {
        const char* name;
        std::size_t all, perClient, perReply;
    };
    const Case cases[] = {
        {"the reply's limit", 1 << 30, 1 << 30, 100'000},
        {"its client's budget", 1 << 30, 100'000, 1 << 30},
        {"the budget of all", 100'000, 1 << 30, 1 << 30},
    };
    for (const Case& c : cases) {
        BodyBudget disk(c.all, 0, 0, c.perClient);
        BodyBudget::Client client;
        SpoolFolder folder(::testing::TempDir());
        ReplySpool spool(disk, folder, {1000, c.perReply});
        spool.assign(&client);
        ASSERT_TRUE(spool.append(std::string(1000, 'm'))) << c.name;
        ASSERT_TRUE(spool.append(std::string(60'000, 'f'))) << c.name;
        EXPECT_LT(spool.room(), 60'000u) << c.name;
        EXPECT_FALSE(spool.append(std::string(60'000, 'g'))) << c.name;
        EXPECT_EQ(spool.size(), 61'000u) << c.name;
        EXPECT_EQ(client.held(), 60'000u) << c.name;
        spool.clear();
        EXPECT_EQ(client.held(), 0u) << c.name;
        spool.assign(nullptr);
    }
}

// A folder the file cannot be made in refuses what memory cannot hold, keeps nothing of it,
// and is told unusable once: from then on no reply has room on disk, until a look finds it
// usable again (told too).
TEST(ReplySpool, AFolderThatTakesNoFileIsToldAndLeavesNoRoomUntilItDoes) {
    const std::string path = ::testing::TempDir() + "/spool-folder-made-later";
    std::filesystem::remove_all(path);
    std::vector<std::string> told;
    SpoolFolder folder(path, [&](bool usable, const std::string&, const std::string& why) { told.push_back((usable ? "usable " : "unusable ") + why); });
    BodyBudget disk(1 << 30);
    ReplySpool spool(disk, folder, {1000, 1 << 30});
    EXPECT_GT(spool.room(), 0u);
    EXPECT_TRUE(spool.append(std::string(900, 'm')));
    EXPECT_FALSE(spool.append(std::string(200, 'f')));
    EXPECT_FALSE(spool.append(std::string(200, 'g')));
    EXPECT_EQ(spool.size(), 900u);
    EXPECT_EQ(disk.held(), 0u);
    EXPECT_FALSE(folder.usable());
    EXPECT_EQ(spool.room(), 0u);
    EXPECT_FALSE(folder.look());
    EXPECT_EQ(told, std::vector<std::string>{"unusable No such file or directory"});

    std::filesystem::create_directory(path);
    EXPECT_TRUE(folder.look());
    EXPECT_GT(spool.room(), 0u);
    EXPECT_TRUE(spool.append(std::string(200, 'f')));
    EXPECT_EQ(told, (std::vector<std::string>{"unusable No such file or directory", "usable "}));
    spool.clear();
    std::filesystem::remove_all(path);
}

// While the folder stands unusable the watching thread's tick looks at it again, at most once
// per interval, so that its return is found with no reply coming.
TEST(ReplySpool, AnUnusableFolderIsLookedAtAgainOncePerInterval) {
    const std::string path = ::testing::TempDir() + "/spool-folder-ticked";
    std::filesystem::remove_all(path);
    int changes = 0;
    SpoolFolder folder(path, [&](bool, const std::string&, const std::string&) { ++changes; }, std::chrono::seconds(10));
    const auto start = SpoolFolder::Clock::now();
    EXPECT_FALSE(folder.look());
    std::filesystem::create_directory(path);
    folder.tick(start);  // the first look of the interval
    EXPECT_TRUE(folder.usable());
    EXPECT_EQ(changes, 2);
    std::filesystem::remove_all(path);
    EXPECT_EQ(folder.openFile(), -1);
    std::filesystem::create_directory(path);
    folder.tick(start + std::chrono::seconds(5));  // within the interval: no look
    EXPECT_FALSE(folder.usable());
    folder.tick(start + std::chrono::seconds(10));
    EXPECT_TRUE(folder.usable());
    EXPECT_EQ(changes, 4);
    std::filesystem::remove_all(path);
}
