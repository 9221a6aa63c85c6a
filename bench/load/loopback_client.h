#pragma once
// A TCP connection to the service on loopback, for the load programs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// The connected socket, or -1. From: the client's own address on loopback ("127.0.0.5"), for
// clients of another address than 127.0.0.1.
inline int connectLoopback(int port, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    const bool bound = !from || (::inet_pton(AF_INET, from, &source.sin_addr) == 1 &&
                                 ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0);
    if (fd >= 0 && bound && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Reads one reply with a Content-Length into buffer and takes it off; false when the
// connection ended first.
inline bool readReply(int fd, std::string& buffer) {
    char chunk[65536];
    while (true) {
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto at = buffer.find("Content-Length: ");
            const std::size_t length = at < end ? std::strtoul(buffer.c_str() + at + 16, nullptr, 10) : 0;
            if (buffer.size() >= end + 4 + length) {
                buffer.erase(0, end + 4 + length);
                return true;
            }
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// One request on a kept-alive connection, connecting first when there is none: true with its
// reply read; false when it could not be sent or answered (the connection is then closed).
inline bool askKeptAlive(int port, int& fd, std::string& buffer, const std::string& request) {
    if (fd < 0) {
        fd = connectLoopback(port);
        buffer.clear();
        if (fd < 0) return false;
    }
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
        readReply(fd, buffer))
        return true;
    ::close(fd);
    fd = -1;
    return false;
}
