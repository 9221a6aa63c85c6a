// The bare HTTP floor of a load run: a server that answers every request with a fixed reply
// of the given size on kept-alive connections, one epoll loop per thread. What a host on this
// machine can do with no work behind it.
//
//   bench_http_floor PORT [REPLY_BYTES=200] [THREADS=4]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

void serve(int port, const std::string& reply) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1024) != 0) {
        std::perror("bench_http_floor: listen");
        std::exit(1);
    }
    const int ep = ::epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::unordered_map<int, std::string> pending;
    std::vector<epoll_event> events(256);
    char buffer[16384];
    while (true) {
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == listener) {
                int c;
                while ((c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
                    epoll_event cev{};
                    cev.events = EPOLLIN | EPOLLET;
                    cev.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                }
                continue;
            }
            std::string& in = pending[fd];
            bool open = true;
            while (true) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    in.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                if (got == 0) open = false;
                break;
            }
            std::string out;
            for (std::size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
                in.erase(0, end + 4);
                out += reply;
            }
            if (!out.empty()) ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (!open) {
                pending.erase(fd);
                ::close(fd);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_http_floor PORT [REPLY_BYTES=200] [THREADS=4]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
    const std::string body(size, 'x');
    const std::string reply = "HTTP/1.1 200 OK\r\nDate: Sat, 12 Dec 2026 00:00:00 GMT\r\nConnection: Keep-Alive\r\n"
                              "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(serve, port, reply);
    for (auto& t : pool) t.join();
}
