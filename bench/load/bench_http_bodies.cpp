// Memory that clients can make the service hold with request bodies: its resident memory
// (from /proc) before, while and after
//   1. 60 connections without a token each send "POST /getCliente" announcing 16 MB and all
//      but 100 bytes of it, and stop (the same with "POST /getModelosOficina", which needs a
//      token: answered from the header);
//   2. six connections with a token send at once the largest JSON body an action takes, full
//      of values ({"a":[0,0,...]}) and as one long text ({"a":"xx..."});
//   3. connections with the administrator token announce 16 MB bodies and send all but 100
//      bytes, until the body budget refuses one;
//   4. eight connections with a token each relay a 16 MB body at once through "/v2" to a DMS
//      API that answers in 2 s (bodies.sh starts the stand-in so): Windows-1252 accents
//      (each one two bytes of UTF-8 on the way out), the same in chunks, and plain ASCII.
//
//   bench_http_bodies PORT PID TOKEN ADMIN_TOKEN [JSON_LIMIT=1048576]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_client.h"

namespace {

using Clock = std::chrono::steady_clock;
int g_port = 0;
int g_pid = 0;
constexpr std::size_t k16MB = 16 * 1024 * 1024;

int connectTo() {
    const int fd = connectLoopback(g_port);
    if (fd >= 0) {
        timeval wait{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        return fd;
    }
    std::perror("connect");
    std::exit(1);
}

// Sends as much as the server takes; false when it stopped taking (it closed or answered).
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The status line of the reply and the reply's first bytes.
std::string readReply(int fd) {
    std::string reply;
    char chunk[4096];
    while (reply.find("\r\n\r\n") == std::string::npos || reply.size() < reply.find("\r\n\r\n") + 4 + 1) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    return reply;
}

std::string firstLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string bodyOf(const std::string& reply) {
    const auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4, 110);
}

long statusKB(const char* field) {
    std::ifstream in("/proc/" + std::to_string(g_pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}
long rssMB() { return statusKB("VmRSS:") / 1024; }
long peakMB() { return statusKB("VmHWM:") / 1024; }
void resetPeak() { std::ofstream("/proc/" + std::to_string(g_pid) + "/clear_refs") << "5"; }
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

// Connections that announce 16 MB and send all but 100 bytes of it, each on its own thread;
// returns the descriptors, still open.
std::vector<int> holdBodies(int count, const std::string& head, std::vector<std::string>* replies = nullptr) {
    static const std::string filler(k16MB - 100, '0');
    std::vector<int> fds(static_cast<std::size_t>(count));
    std::vector<std::thread> senders;
    if (replies) replies->assign(static_cast<std::size_t>(count), {});
    for (int i = 0; i < count; ++i) {
        fds[static_cast<std::size_t>(i)] = connectTo();
        senders.emplace_back([&, i] {
            const int fd = fds[static_cast<std::size_t>(i)];
            sendAll(fd, head.data(), head.size());
            if (replies) {
                // A reply from the header comes first; the body is sent on all the same.
                timeval brief{0, 300000};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
                (*replies)[static_cast<std::size_t>(i)] = readReply(fd);
            }
            sendAll(fd, filler.data(), filler.size());
        });
    }
    for (auto& t : senders) t.join();
    return fds;
}

void closeAll(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

void unauthenticated(const char* path) {
    const std::string head = std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(k16MB) + "\r\n\r\n";
    settle();
    const long before = rssMB();
    resetPeak();
    std::vector<std::string> replies;
    const auto start = Clock::now();
    std::vector<int> fds = holdBodies(60, head, &replies);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    settle();
    const long held = rssMB();
    const long peak = peakMB();
    closeAll(fds);
    settle();
    const long after = rssMB();
    int early = 0;
    for (const auto& r : replies) early += r.empty() ? 0 : 1;
    std::printf("60 x POST %s, 16 MB announced, all but 100 bytes sent, no token (%.1f s):\n", path, seconds);
    std::printf("  resident %ld MB -> %ld MB held (peak %ld MB) -> %ld MB after they close; %d of 60 answered "
                "before their body%s%s\n",
                before, held, peak, after, early, early ? ": " : "", early ? firstLine(replies[0]).c_str() : "");
}

// The same request sent by that many clients at once, each reading its reply: resident
// memory before, the peak while they ran, and the replies.
struct AtOnce {
    long before = 0;
    long peak = 0;
    double seconds = 0;
    std::vector<std::string> replies;
};

AtOnce sendAtOnce(int count, const std::string& request) {
    settle();
    AtOnce out;
    out.before = rssMB();
    resetPeak();
    out.replies.assign(static_cast<std::size_t>(count), {});
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([&, i] {
            const int fd = connectTo();
            sendAll(fd, request.data(), request.size());
            out.replies[static_cast<std::size_t>(i)] = readReply(fd);
            ::close(fd);
        });
    }
    for (auto& t : clients) t.join();
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.peak = peakMB();
    settle();
    return out;
}

void authenticated(const std::string& token, std::size_t size, bool values) {
    std::string body = values ? "{\"a\":[0" : "{\"a\":\"";
    const std::string tail = values ? "]}" : "\"}";
    while (body.size() + 2 + tail.size() <= size) body += values ? ",0" : "xx";
    body.append(size - tail.size() - body.size(), values ? ' ' : 'x');
    body += tail;
    const std::string request = "POST /getModelosOficina HTTP/1.1\r\nHost: x\r\nToken: " + token +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const AtOnce run = sendAtOnce(6, request);
    std::printf("6 x POST /getModelosOficina at once with a token, %zu-byte body %s (%.2f s):\n", body.size(),
                values ? "{\"a\":[0,0,...]}" : "{\"a\":\"xx...\"}", run.seconds);
    std::printf("  resident %ld MB -> peak %ld MB (+%ld MB) -> %ld MB after; reply: %s %s\n", run.before, run.peak,
                run.peak - run.before, rssMB(), firstLine(run.replies[0]).c_str(), bodyOf(run.replies[0]).c_str());
}

void budget(const std::string& admin) {
    const std::string head = "POST /admin/getSQL HTTP/1.1\r\nHost: x\r\nToken: " + admin +
                             "\r\nContent-Length: " + std::to_string(k16MB) + "\r\n\r\n";
    settle();
    const long before = rssMB();
    resetPeak();
    std::vector<std::string> replies;
    std::vector<int> fds = holdBodies(10, head, &replies);
    settle();
    const long held = rssMB();
    const long peak = peakMB();
    int refused = 0;
    for (const auto& r : replies) refused += r.find(" 503 ") != std::string::npos ? 1 : 0;
    closeAll(fds);
    settle();
    std::printf("10 x POST /admin/getSQL with the administrator token, 16 MB announced, all but 100 bytes sent:\n");
    std::printf("  resident %ld MB -> %ld MB held (peak %ld MB) -> %ld MB after they close; %d refused from "
                "their header (503)\n",
                before, held, peak, rssMB(), refused);
}

// Eight "/v2" relays of a 16 MB body at once, sent whole (a Content-Length) or in chunks.
void relayed(const std::string& token, const char* what, char letter, bool chunked) {
    const std::string body(k16MB, letter);
    std::string bytes = "POST /v2?function=Geral/Corpo&method=POST HTTP/1.1\r\nHost: x\r\nToken: " + token +
                        "\r\nContent-Type: application/json; charset=windows-1252\r\n" +
                        (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                 : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                        "\r\n";
    if (chunked) {
        // Chunks of an odd size, as a client's buffers make them.
        constexpr std::size_t kChunk = 60000;
        char size[32];
        for (std::size_t at = 0; at < body.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, body.size() - at);
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            bytes += size;
            bytes.append(body, at, n);
            bytes += "\r\n";
        }
        bytes += "0\r\n\r\n";
    } else {
        bytes += body;
    }
    const AtOnce run = sendAtOnce(8, bytes);
    int ok = 0, refused = 0;
    std::string other;
    for (const auto& r : run.replies) {
        ok += r.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
        refused += r.rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
        if (r.rfind("HTTP/1.1 200", 0) != 0 && r.rfind("HTTP/1.1 503", 0) != 0) other = firstLine(r) + " " + bodyOf(r);
    }
    std::printf("8 x POST /v2 at once with a token, 16 MB %s, the API answering in 2 s (%.1f s):\n", what, run.seconds);
    std::printf("  resident %ld MB -> peak %ld MB (+%ld MB) -> %ld MB after; %d x 200, %d x 503%s%s\n", run.before,
                run.peak, run.peak - run.before, rssMB(), ok, refused, other.empty() ? "" : "; other: ", other.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT PID TOKEN ADMIN_TOKEN [JSON_LIMIT]\n", argv[0]);
        return 2;
    }
    g_port = std::atoi(argv[1]);
    g_pid = std::atoi(argv[2]);
    const std::string token = argv[3];
    const std::string admin = argv[4];
    const std::size_t jsonLimit = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1024 * 1024;
    unauthenticated("/getCliente");
    unauthenticated("/getModelosOficina");
    authenticated(token, jsonLimit, true);
    authenticated(token, jsonLimit, false);
    authenticated(token, k16MB, true);
    budget(admin);
    relayed(token, "of Windows-1252 accents (\\xE9)", '\xE9', false);
    relayed(token, "of Windows-1252 accents in chunks of 60,000 bytes", '\xE9', true);
    relayed(token, "of ASCII", 'a', false);
    return 0;
}
