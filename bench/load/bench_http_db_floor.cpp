// The floor of an action that sends statements: the least any HTTP host can do for it on this
// machine. Every request runs the action's statements on the thread's own open connection and
// gets a fixed reply of the given size; kept-alive connections, one shared epoll set, each
// connection armed for one event at a time. No parsing beyond finding where a request ends.
//
//   bench_http_db_floor PORT CONNECTION_STRING STATEMENT|@FILE [REPLY_BYTES=200] [THREADS=25]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../db/statement_file.h"
#include "db/connection_factory.h"
#include "text/encoding.h"

namespace {

struct Pending {
    std::mutex lock;
    std::unordered_map<int, std::string> input;

    std::string& of(int fd) {
        std::lock_guard guard(lock);
        return input[fd];  // references into an unordered_map stay valid across inserts
    }
    void forget(int fd) {
        std::lock_guard guard(lock);
        input.erase(fd);
    }
};

// Bytes of the first whole request in `in`, or 0 while it is incomplete.
std::size_t requestLength(const std::string& in) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    const std::string head = platform::text::upperAscii(in.substr(0, end));
    std::size_t body = 0;
    if (const std::size_t at = head.find("\r\nCONTENT-LENGTH:"); at != std::string::npos)
        body = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    return in.size() >= end + 4 + body ? end + 4 + body : 0;
}

void serve(int ep, int listener, const platform::db::ConnectionSettings& settings,
           const bench::Statements& statements, const std::string& reply, Pending& pending) {
    const std::unique_ptr<platform::db::Connection> db = platform::db::odbcFactory().open(settings);
    char buffer[16384];
    while (true) {
        epoll_event event{};
        if (::epoll_wait(ep, &event, 1, -1) != 1) continue;
        const int fd = event.data.fd;
        if (fd == listener) {
            for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                int on = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                epoll_event cev{};
                cev.events = EPOLLIN | EPOLLONESHOT;
                cev.data.fd = c;
                ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
            }
            continue;
        }
        std::string& in = pending.of(fd);
        bool open = true;
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) != 0;) {
            if (got < 0) break;
            in.append(buffer, static_cast<std::size_t>(got));
        }
        if (::recv(fd, buffer, 1, MSG_PEEK) == 0) open = false;
        std::string out;
        for (std::size_t length; (length = requestLength(in)) > 0;) {
            in.erase(0, length);
            statements.RunOn(*db);
            out += reply;
        }
        if (!out.empty()) ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (!open) {
            pending.forget(fd);
            ::close(fd);
            continue;
        }
        epoll_event again{};
        again.events = EPOLLIN | EPOLLONESHOT;
        again.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &again);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: bench_http_db_floor PORT CONNECTION_STRING STATEMENT|@FILE [REPLY_BYTES=200] [THREADS=25]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    platform::db::ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = argv[2];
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
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = listener;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    Pending pending;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            try {
                serve(ep, listener, settings, statements, reply, pending);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_http_db_floor: %s\n", e.what());
                std::exit(1);
            }
        });
    for (auto& t : pool) t.join();
}
