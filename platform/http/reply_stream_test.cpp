#include "http/reply_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace platform::http;
using namespace std::chrono_literals;

namespace {

// A reply stream on one end of a socket pair; the test reads the other.
struct Pair {
    int fds[2] = {-1, -1};
    RawRequest request;
    Response response;
    std::atomic<bool> stopping{false};
    Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds); }
    ~Pair() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    SocketReplyStream stream(std::size_t threshold) {
        return SocketReplyStream(fds[0], request, response, threshold, 1s, [this] { return !stopping.load(); });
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
        const std::string reply = p.received();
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
        const std::string reply = p.received();
        EXPECT_NE(reply.find(stopping ? "Connection: Close" : "Connection: Keep-Alive"), std::string::npos) << reply;
        EXPECT_EQ(stream.keepsAlive(), !stopping);
    }
}
