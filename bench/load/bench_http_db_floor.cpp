// The floor of an action that sends statements: the least any HTTP host can do for it on this
// machine. Every request runs the action's statements on the thread's own open connection,
// straight through the ODBC API (no code of the project's own), and gets a fixed reply of the
// given size; kept-alive connections, one shared epoll set, each
// connection armed for one event at a time. No parsing beyond finding where a request ends.
//
//   bench_http_db_floor PORT CONNECTION_STRING STATEMENT|@FILE [REPLY_BYTES=200] [THREADS=25]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../db/statement_file.h"

namespace {

// A client connection: its bytes not yet a whole request. Only the thread holding its event
// touches it (each connection is armed for one event at a time).
struct Peer {
    int fd;
    std::string in;
};

// Bytes of the first whole request in `in`, or 0 while it is incomplete.
std::size_t requestLength(const std::string& in) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::string head = in.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::toupper(c); });
    std::size_t body = 0;
    if (const std::size_t at = head.find("\r\nCONTENT-LENGTH:"); at != std::string::npos)
        body = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    return in.size() >= end + 4 + body ? end + 4 + body : 0;
}

void serve(int ep, int listener, const std::string& connection, const bench::Statements& statements,
           const std::string& reply) {
    const auto db = std::make_unique<bench::PlainOdbc>(connection);
    char buffer[16384];
    while (true) {
        epoll_event event{};
        if (::epoll_wait(ep, &event, 1, -1) != 1) continue;
        auto* peer = static_cast<Peer*>(event.data.ptr);
        if (!peer) {  // the listener
            for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                int on = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                epoll_event cev{};
                cev.events = EPOLLIN | EPOLLONESHOT;
                cev.data.ptr = new Peer{c, {}};
                ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
            }
            continue;
        }
        bool open = true;
        while (true) {
            const ssize_t got = ::recv(peer->fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                peer->in.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        std::string out;
        for (std::size_t length; (length = requestLength(peer->in)) > 0;) {
            peer->in.erase(0, length);
            statements.RunOn(*db);
            out += reply;
        }
        if (!out.empty()) ::send(peer->fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (!open) {
            ::close(peer->fd);
            delete peer;
            continue;
        }
        event.events = EPOLLIN | EPOLLONESHOT;
        ::epoll_ctl(ep, EPOLL_CTL_MOD, peer->fd, &event);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: bench_http_db_floor PORT CONNECTION_STRING STATEMENT|@FILE [REPLY_BYTES=200] [THREADS=25]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string connection = argv[2];
    const bench::Statements statements = bench::Statements::From(argv[3]);
    const std::size_t size = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 200;
    const int threads = argc > 5 ? std::atoi(argv[5]) : 25;
    if (statements.texts.empty() || threads < 1 || threads > 256) {
        std::fprintf(stderr, "bench_http_db_floor: no statements, or threads not in 1..256\n");
        return 2;
    }
    const std::string body(size, 'x');
    const std::string reply = "HTTP/1.1 200 OK\r\nDate: Sat, 12 Dec 2026 00:00:00 GMT\r\nConnection: Keep-Alive\r\n"
                              "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1024) != 0) {
        std::perror("bench_http_db_floor: listen");
        return 1;
    }
    const int ep = ::epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            try {
                serve(ep, listener, connection, statements, reply);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_http_db_floor: %s\n", e.what());
                std::exit(1);
            }
        });
    for (auto& t : pool) t.join();
}
