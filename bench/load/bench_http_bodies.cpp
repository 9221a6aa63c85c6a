// Memory that clients can make the service hold with request bodies: its resident memory
// (from /proc) before, while and after
//   1. 60 connections without a token each send "POST /getCliente" announcing 16 MB and all
//      but 100 bytes of it, and stop (the same with "POST /getModelosOficina", which needs a
//      token: answered from the header);
//   2. six connections with a token send at once the largest JSON body an action takes, full
//      of values ({"a":[0,0,...]}) and as one long text ({"a":"xx..."});
//   3. ten connections with a token announce 16 MB bodies to "/v2" and send all but 100 bytes,
//      until the body budget refuses one; the same with the administrator token to
//      "/admin/getSQL";
//   4. eight connections with the administrator token each send "/admin/getSQL" a whole body
//      at once, a statement padded with blanks to 16 MB, and to the JSON limit;
//   5. eight connections with a token each relay a 16 MB body at once through "/v2" to a DMS
//      API that answers in 2 s (bodies.sh starts the stand-in so): Windows-1252 accents
//      (each one two bytes of UTF-8 on the way out), the same in chunks, and plain ASCII;
//   6. small POSTs ("/getConsultores" with {"empresaRevenda":"1.1"}) from 8 kept-alive clients
//      for SMALL_SECONDS, alone and beside eight connections with a token that announce 16 MB
//      bodies to "/v2" and send none of it, or 15 MB of it, and stall: replies per second, and
//      how many were refused with 503;
//   7. one client address (127.0.0.5) with a token takes what it can: eight connections
//      announce 16 MB to "/v2" and send all but 1 KB, 280 announce 64 KB to
//      "/getHorariosOficina" and send 65,000 bytes, and more take the last bytes (4,096, 512,
//      64, 8, 1 of one more announced) until one is refused; then the small POSTs of 6, from
//      127.0.0.1, beside it: replies per second, how many were refused, and how many of the
//      flood's connections the service holds.
//
//   bench_http_bodies PORT PID TOKEN ADMIN_TOKEN [JSON_LIMIT=1048576] [SMALL_SECONDS=5]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
            // A body refused once its bytes passed the budget has its reply by now.
            if (replies && (*replies)[static_cast<std::size_t>(i)].empty())
                (*replies)[static_cast<std::size_t>(i)] = readReply(fd);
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

void budget(const char* what, const std::string& target, const std::string& token) {
    const std::string head = "POST " + target + " HTTP/1.1\r\nHost: x\r\nToken: " + token +
                             "\r\nContent-Length: " + std::to_string(k16MB) + "\r\n\r\n";
    settle();
    const long before = rssMB();
    resetPeak();
    std::vector<std::string> replies;
    std::vector<int> fds = holdBodies(10, head, &replies);
    settle();
    const long held = rssMB();
    const long peak = peakMB();
    int refused = 0, tooLarge = 0;
    for (const auto& r : replies) {
        refused += r.find(" 503 ") != std::string::npos ? 1 : 0;
        tooLarge += r.find(" 413 ") != std::string::npos ? 1 : 0;
    }
    closeAll(fds);
    settle();
    std::printf("10 x POST %s with %s, 16 MB announced, all but 100 bytes sent:\n", target.c_str(), what);
    std::printf("  resident %ld MB -> %ld MB held (peak %ld MB) -> %ld MB after they close; %d x 503, %d x 413\n",
                before, held, peak, rssMB(), refused, tooLarge);
}

// Eight administrator statements at once, each a body of that size: the statement padded
// with blanks inside its text.
void adminAtOnce(const std::string& admin, std::size_t size) {
    std::string body = "{\"sql\":\"select 1 X from dual";
    const std::string tail = "\",\"registros\":10}";
    body.append(size - body.size() - tail.size(), ' ');
    body += tail;
    const std::string request = "POST /admin/getSQL HTTP/1.1\r\nHost: x\r\nToken: " + admin +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const AtOnce run = sendAtOnce(8, request);
    std::printf("8 x POST /admin/getSQL at once with the administrator token, %zu-byte body (%.2f s):\n", body.size(),
                run.seconds);
    std::printf("  resident %ld MB -> peak %ld MB (+%ld MB) -> %ld MB after; reply: %s %s\n", run.before, run.peak,
                run.peak - run.before, rssMB(), firstLine(run.replies[0]).c_str(), bodyOf(run.replies[0]).c_str());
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

// A reply whole off a kept-alive connection: its status (0 when none came) and whether the
// server closes the connection after it.
int readWhole(int fd, std::string& buffer, bool& closes) {
    char chunk[65536];
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string head = buffer.substr(0, end + 4);
    const auto field = head.find("Content-Length: ");
    const std::size_t length = field == std::string::npos ? 0 : std::stoul(head.substr(field + 16));
    while (buffer.size() < end + 4 + length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    buffer.erase(0, end + 4 + length);
    closes = field == std::string::npos || head.find("Connection: Close") != std::string::npos ||
             head.find("Connection: close") != std::string::npos;
    return std::atoi(head.c_str() + 9);
}

struct SmallRun {
    long replies = 0;
    long overloaded = 0;
    long other = 0;  // replies of another status than 200 and 503
    int otherStatus = 0;
    long unanswered = 0;  // requests whose connection closed without a reply
};

// Small POSTs from that many kept-alive clients for the time given, each reply read whole.
SmallRun smallPosts(const std::string& token, int clients, double seconds) {
    const std::string body = "{\"empresaRevenda\":\"1.1\"}";
    const std::string request = "POST /getConsultores HTTP/1.1\r\nHost: x\r\nToken: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<SmallRun> runs(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            SmallRun& run = runs[static_cast<std::size_t>(i)];
            int fd = -1;
            std::string buffer;
            while (Clock::now() < until) {
                if (fd < 0) {
                    fd = connectTo();
                    buffer.clear();
                }
                bool closes = false;
                const int status = sendAll(fd, request.data(), request.size()) ? readWhole(fd, buffer, closes) : 0;
                if (status == 0) ++run.unanswered;
                else ++run.replies;
                if (status == 503) ++run.overloaded;
                else if (status != 200 && status != 0) { ++run.other; run.otherStatus = status; }
                if (closes || status == 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0) ::close(fd);
        });
    for (auto& t : threads) t.join();
    SmallRun total;
    for (const auto& r : runs) {
        total.replies += r.replies;
        total.overloaded += r.overloaded;
        total.other += r.other;
        total.unanswered += r.unanswered;
        if (r.otherStatus) total.otherStatus = r.otherStatus;
    }
    return total;
}

// Small POSTs alone, then beside eight partners holding 16 MB announced to "/v2", first with
// none of it sent, then with 15 MB sent, each stalled for the rest of the run.
void smallBesideLongBodies(const std::string& token, double seconds) {
    const std::string head = "POST /v2?function=x&method=POST HTTP/1.1\r\nHost: x\r\nToken: " + token +
                             "\r\nContent-Length: " + std::to_string(k16MB) + "\r\n\r\n";
    static const std::string most(15 * 1024 * 1024, 'a');
    constexpr int kClients = 8;
    const auto report = [&](const char* beside, const SmallRun& run, long peak, int refusedLong) {
        std::printf("  %-40s %7.0f replies/s, %ld replies, %ld x 503, %ld other%s%s, %ld unanswered; peak %ld MB",
                    beside, run.replies / seconds, run.replies, run.overloaded, run.other,
                    run.other ? ", last " : "", run.other ? std::to_string(run.otherStatus).c_str() : "",
                    run.unanswered, peak);
        if (refusedLong >= 0) std::printf("; long bodies refused: %d of 8", refusedLong);
        std::printf("\n");
    };
    std::printf("%d kept-alive clients POST /getConsultores {\"empresaRevenda\":\"1.1\"} for %.0f s:\n", kClients,
                seconds);
    settle();
    resetPeak();
    report("alone", smallPosts(token, kClients, seconds), peakMB(), -1);
    for (const bool send15 : {false, true}) {
        settle();
        resetPeak();
        std::vector<int> fds;
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i) fds.push_back(connectTo());
        for (int fd : fds)
            senders.emplace_back([&, fd] {
                sendAll(fd, head.data(), head.size());
                if (send15) sendAll(fd, most.data(), most.size());
            });
        for (auto& t : senders) t.join();
        settle();
        const SmallRun run = smallPosts(token, kClients, seconds);
        const long peak = peakMB();
        int refused = 0;
        for (int fd : fds) {
            timeval none{0, 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
            refused += readReply(fd).find(" 503 ") != std::string::npos ? 1 : 0;
        }
        closeAll(fds);
        report(send15 ? "beside 8 x 16 MB announced, 15 MB sent" : "beside 8 x 16 MB announced, none sent", run, peak,
               refused);
    }
}

// One address holding all it can, and the others' small POSTs beside it.
void oneClientAndTheOthers(const std::string& token, double seconds) {
    const auto head = [&](const char* target, std::size_t length) {
        return std::string("POST ") + target + " HTTP/1.1\r\nHost: x\r\nToken: " + token +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    std::vector<int> fds;
    // True when the service took it all and has not answered.
    const auto hold = [&](const std::string& bytes) {
        const int fd = connectLoopback(g_port, "127.0.0.5");
        if (fd < 0) return false;
        fds.push_back(fd);
        if (!sendAll(fd, bytes.data(), bytes.size())) return false;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) == 0;
    };
    settle();
    resetPeak();
    int held = 0, tried = 0;
    const std::string longBody = head("/v2?function=x&method=POST", k16MB) + std::string(k16MB - 1024, 'a');
    const std::string smallBody = head("/getHorariosOficina", 65536) + std::string(65000, 'a');
    for (int i = 0; i < 8; ++i, ++tried) held += hold(longBody);
    for (int i = 0; i < 280; ++i, ++tried) held += hold(smallBody);
    for (const std::size_t last : {4096u, 512u, 64u, 8u, 1u})
        for (int i = 0; i < 64; ++i) {
            ++tried;
            if (!hold(head("/getHorariosOficina", last + 1) + std::string(last, 'a'))) break;
            ++held;
        }
    settle();
    const SmallRun run = smallPosts(token, 6, seconds);
    std::printf("one address holding what it can (%d of %d connections held), 6 clients of another POST "
                "/getConsultores for %.0f s: %.0f replies/s, %ld replies, %ld x 503, %ld other, %ld unanswered; "
                "peak %ld MB\n",
                held, tried, seconds, run.replies / seconds, run.replies, run.overloaded, run.other, run.unanswered,
                peakMB());
    closeAll(fds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT PID TOKEN ADMIN_TOKEN [JSON_LIMIT] [SMALL_SECONDS]\n", argv[0]);
        return 2;
    }
    g_port = std::atoi(argv[1]);
    g_pid = std::atoi(argv[2]);
    const std::string token = argv[3];
    const std::string admin = argv[4];
    const std::size_t jsonLimit = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1024 * 1024;
    const double smallSeconds = argc > 6 ? std::atof(argv[6]) : 5;
    unauthenticated("/getCliente");
    unauthenticated("/getModelosOficina");
    authenticated(token, jsonLimit, true);
    authenticated(token, jsonLimit, false);
    authenticated(token, k16MB, true);
    budget("a token", "/v2?function=x&method=POST", token);
    budget("the administrator token", "/admin/getSQL", admin);
    adminAtOnce(admin, k16MB);
    adminAtOnce(admin, jsonLimit);
    relayed(token, "of Windows-1252 accents (\\xE9)", '\xE9', false);
    relayed(token, "of Windows-1252 accents in chunks of 60,000 bytes", '\xE9', true);
    relayed(token, "of ASCII", 'a', false);
    smallBesideLongBodies(token, smallSeconds);
    oneClientAndTheOthers(token, smallSeconds);
    return 0;
}
