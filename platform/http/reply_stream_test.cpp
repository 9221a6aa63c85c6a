#include "http/reply_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sys/blocking_call.h"

using namespace platform::http;
using namespace std::chrono_literals;

namespace {

// A reply stream on one end of a socket pair; the test reads the other.
struct Pair {
    int fds[2] = {-1, -1};
    RawRequest request;
    Response response;
    std::atomic<bool> stopping{false};
    BodyBudget disk;
    SpoolFolder folder{::testing::TempDir()};
    ReplySpool spool;
    ReplyWaits waits;
    explicit Pair(std::size_t diskBytes = 64 * 1024 * 1024, int waiters = 1)
        : disk(diskBytes), spool(disk, folder, {16 * 1024, diskBytes}), waits(waiters, waiters) {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
    }
    ~Pair() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    SocketReplyStream stream(std::size_t threshold, std::chrono::milliseconds ioTimeout = 1s) {
        return SocketReplyStream(fds[0], request, response, spool, waits, this, threshold, ioTimeout,
                                 [this] { return !stopping.load(); });
    }
    // What the stream sent and what its spool kept, as the client would read them in time.
    std::string drained() {
        std::string all;
        while (true) {
            all += received();
            if (spool.empty()) return all + received();
            spool.sendTo(fds[0]);
        }
    }
    std::string received() {
        std::string all;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fds[1], buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
};

std::string bodyOf(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

}  // namespace

TEST(ReplyStream, WholeUtf8EndsOnACharactersLastByte) {
    const struct {
        std::string text;
        std::size_t whole;
    } cases[] = {
        {"abc", 3}, {"a\xC3", 1}, {"a\xC3\xA9", 3}, {"\xE2\x82", 0}, {"\xE2\x82\xAC", 3}, {"x\xF0\x9F\x98", 1}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(wholeUtf8(c.text), c.whole) << c.text;
}

// What the handler writes leaves in Windows-1252, a character split between writes included,
// with the length of the whole reply; a HEAD request gets the head alone.
TEST(ReplyStream, AShortReplyLeavesWholeInWindows1252) {
    for (const std::string method : {"GET", "HEAD"}) {
        Pair p;
        p.request.method = method;
        p.response.content = "!";
        auto stream = p.stream(1024);
        stream.write("caf\xC3");
        stream.write("\xA9 \xE2\x82\xAC");
        const std::string bytes = stream.whole(true);
        EXPECT_NE(bytes.find("Content-Length: 7\r\n"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("Connection: Keep-Alive"), std::string::npos);
        EXPECT_EQ(bodyOf(bytes), method == "HEAD" ? "" : "caf\xE9 \x80!");
        EXPECT_FALSE(stream.committed());
        EXPECT_FALSE(stream.grewLong());
        EXPECT_TRUE(p.received().empty());  // nothing left before whole() was sent by its caller
    }
}

// Past the threshold the head leaves at once and the body in chunks (HTTP/1.1), or up to the
// connection's end (HTTP/1.0); what was written cannot be taken back from then on.
TEST(ReplyStream, ALongReplyLeavesInChunksAsItIsWritten) {
    for (const int minor : {1, 0}) {
        Pair p;
        p.request.method = "GET";
        p.request.minorVersion = minor;
        auto stream = p.stream(10);
        EXPECT_TRUE(stream.rewind());
        stream.write(std::string(70 * 1024, 'a'));
        EXPECT_TRUE(stream.committed());
        EXPECT_FALSE(stream.rewind());
        p.response.content = "end";
        EXPECT_TRUE(stream.finish());
        const std::string reply = p.drained();
        const std::string body = bodyOf(reply);
        if (minor == 1) {
            EXPECT_NE(reply.find("Transfer-Encoding: chunked"), std::string::npos);
            EXPECT_EQ(body, "11800\r\n" + std::string(70 * 1024, 'a') + "\r\n3\r\nend\r\n0\r\n\r\n");
        } else {
            EXPECT_EQ(reply.find("Transfer-Encoding"), std::string::npos);
            EXPECT_EQ(body, std::string(70 * 1024, 'a') + "end");
        }
    }
}

// A client that is gone stops the handler at its next write.
TEST(ReplyStream, AGoneClientStopsTheWriter) {
    Pair p;
    p.request.method = "GET";
    ::close(p.fds[1]);
    p.fds[1] = -1;
    auto stream = p.stream(10);
    EXPECT_THROW(stream.write(std::string(70 * 1024, 'a')), std::runtime_error);
    EXPECT_TRUE(stream.failed());
    EXPECT_FALSE(stream.finish());
}

// A reply that leaves in chunks keeps its connection only while no stop is under way: after
// the stop began the connection closes after the reply, and the head says so.
TEST(ReplyStream, ALongReplyBegunDuringAStopSaysTheConnectionCloses) {
    for (const bool stopping : {false, true}) {
        Pair p;
        p.request.method = "GET";
        p.request.keepAlive = true;
        p.stopping = stopping;
        auto stream = p.stream(10);
        stream.write(std::string(100, 'a'));
        EXPECT_TRUE(stream.finish());
        const std::string reply = p.drained();
        EXPECT_NE(reply.find(stopping ? "Connection: Close" : "Connection: Keep-Alive"), std::string::npos) << reply;
        EXPECT_EQ(stream.keepsAlive(), !stopping);
    }
}

// The writer of a long reply never waits for its reader: what the socket does not take waits in
// the spool (on disk past its memory), and the reader gets it all later, framed as it was
// written. Before, each piece had to leave within the I/O time-out while the writer waited,
// so a reader that took nothing held the writer (and all it held) and then cut it off.
TEST(ReplyStream, AWriterNeverWaitsForAReaderThatTakesNothingYet) {
    Pair p;
    p.request.method = "GET";
    auto stream = p.stream(1000, 200ms);
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        const std::string piece(64 * 1024, static_cast<char>('a' + i % 26));
        stream.write(piece);
        expected += piece;
    }
    EXPECT_TRUE(stream.finish());
    EXPECT_GT(p.spool.onDisk(), 0u);
    const std::string body = bodyOf(p.drained());
    std::string unframed;
    for (std::size_t at = 0;;) {
        const std::size_t size = std::stoul(body.substr(at), nullptr, 16);
        at = body.find("\r\n", at) + 2;
        if (size == 0) break;
        unframed += body.substr(at, size);
        at += size + 2;
    }
    EXPECT_TRUE(unframed == expected) << "the reply came back other than written";
    EXPECT_EQ(p.disk.held(), 0u);
}

// With no room left on disk for it, a long reply is refused with the overload text before any
// of it leaves, so that its handler can still answer the refusal.
TEST(ReplyStream, WithNoRoomOnDiskALongReplyIsRefusedBeforeItLeaves) {
    Pair p(1000);
    p.request.method = "GET";
    auto stream = p.stream(10 * 1024);
    try {
        stream.write(std::string(20 * 1024, 'a'));
        FAIL() << "a long reply began with no room to wait in";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kOverloadText);
    }
    EXPECT_FALSE(stream.committed());
    EXPECT_TRUE(stream.grewLong()) << "what its handler held would not be given back to the system";
    EXPECT_TRUE(stream.rewind());
    EXPECT_TRUE(p.received().empty());
}

namespace {

std::vector<platform::sys::Wait>* waitsSeen = nullptr;
bool recordWait(void*, platform::sys::Wait kind, platform::sys::Deadline) {
    waitsSeen->push_back(kind);
    return true;
}

}  // namespace

// Once the budgets are spent half-way, the writer waits for its reader, holding nothing it
// waits on meanwhile (it says it waits on its client), and the reader that keeps taking gets
// it all; one that takes nothing for the I/O time-out has the reply broken off.
TEST(ReplyStream, WithTheDiskSpentTheWriterWaitsForItsReaderAsLongAsItTakes) {
    for (const bool reads : {true, false}) {
        Pair p(256 * 1024);
        p.request.method = "GET";
        p.request.minorVersion = 0;
        std::vector<platform::sys::Wait> waits;
        waitsSeen = &waits;
        platform::sys::setBlockingHook(&recordWait, nullptr);
        std::atomic<bool> done{false};
        std::string got;
        std::thread reader([&] {
            std::this_thread::sleep_for(100ms);  // the budget is spent before it takes anything
            while (reads && !done) {
                got += p.received();
                std::this_thread::sleep_for(2ms);
            }
        });
        auto stream = p.stream(10, 500ms);
        const std::string piece(64 * 1024, 'w');
        bool broken = false;
        try {
            for (int i = 0; i < 32; ++i) stream.write(piece);
            stream.finish();
        } catch (const ReplyCutByHost& e) {
            broken = true;
            EXPECT_EQ(e.why(), ReplyCut::Silent);
        }
        platform::sys::setBlockingHook(nullptr, nullptr);
        done = true;
        reader.join();
        got += p.drained();
        EXPECT_EQ(broken, !reads);
        EXPECT_EQ(stream.cut().has_value(), !reads);
        EXPECT_EQ(p.waits.waiting(), 0) << "a writer done waiting kept its ticket";
        ASSERT_FALSE(waits.empty()) << "the writer waited without saying so";
        EXPECT_EQ(waits.front(), platform::sys::Wait::Client);
        if (reads) EXPECT_EQ(bodyOf(got).size(), 32u * 64 * 1024);
        EXPECT_EQ(p.disk.held(), 0u);
    }
}

// Past the writers that may wait for their readers, a reply whose rest has no room is broken
// off at once, never waiting: each writer that waits holds its thread and what its request
// read.
TEST(ReplyStream, PastTheWritersThatMayWaitAReplyWithNoRoomIsBrokenOff) {
    Pair p(256 * 1024, 0);
    p.request.method = "GET";
    std::vector<platform::sys::Wait> waits;
    waitsSeen = &waits;
    platform::sys::setBlockingHook(&recordWait, nullptr);
    auto stream = p.stream(10, 60s);
    const std::string piece(64 * 1024, 'w');
    try {
        for (int i = 0; i < 32; ++i) stream.write(piece);
        ADD_FAILURE() << "the whole reply was kept with no room for it";
    } catch (const ReplyCutByHost& e) {
        EXPECT_EQ(e.why(), ReplyCut::NoRoom);
    }
    platform::sys::setBlockingHook(nullptr, nullptr);
    EXPECT_EQ(stream.cut(), ReplyCut::NoRoom);
    EXPECT_TRUE(waits.empty()) << "the writer waited for its reader";
    EXPECT_EQ(p.spool.size(), 0u);
    EXPECT_EQ(p.disk.held(), 0u);
}
