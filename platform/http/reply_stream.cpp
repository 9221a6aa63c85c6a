#include "http/reply_stream.h"

#include <Poco/Net/HTTPResponse.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "text/encoding.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// The Date header's value, formatted once a second per thread.
const std::string& httpDate() {
    thread_local std::time_t last = 0;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm tm{};
        gmtime_r(&now, &tm);
        static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                      months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
        text = buffer;
        last = now;
    }
    return text;
}

}  // namespace

std::string replyHead(int minorVersion, int status, bool keepAlive, const std::string& contentType,
                      const std::string* contentLength) {
    std::string head = minorVersion >= 1 ? "HTTP/1.1 " : "HTTP/1.0 ";
    head += std::to_string(status);
    head += ' ';
    head += Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    head += "\r\nDate: ";
    head += httpDate();
    head += keepAlive ? "\r\nConnection: Keep-Alive" : "\r\nConnection: Close";
    head += "\r\nContent-Type: ";
    head += contentType;
    if (contentLength) {
        head += "\r\nContent-Length: ";
        head += *contentLength;
    } else if (minorVersion >= 1) {
        head += "\r\nTransfer-Encoding: chunked";
    }
    head += "\r\n\r\n";
    return head;
}

std::size_t wholeUtf8(std::string_view s) {
    const std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

bool sendAll(int fd, std::string_view data, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r > 0) continue;
            if (r < 0 && errno == EINTR) continue;
        }
        return false;
    }
    return true;
}

ssize_t sendNow(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return static_cast<ssize_t>(sent);
}

void SocketReplyStream::write(std::string_view utf8) {
    if (failed_) throw std::runtime_error("the client is gone");
    carry_.append(utf8);
    const std::size_t whole = wholeUtf8(carry_);
    buffer_ += text::utf8ToCp1252(std::string_view(carry_).substr(0, whole));
    carry_.erase(0, whole);
    if (!committed_ && buffer_.size() > streamThreshold_) commit();
    if (committed_ && buffer_.size() >= 64 * 1024) {
        sendChunk();
        // Stops the handler: nobody reads what it would write next.
        if (failed_) throw std::runtime_error("the client is gone");
    }
}

bool SocketReplyStream::rewind() {
    if (committed_) return false;
    buffer_.clear();
    carry_.clear();
    return true;
}

std::string SocketReplyStream::whole(bool keepAlive) {
    buffer_ += text::utf8ToCp1252(carry_ + response_.content);
    const std::string length = std::to_string(buffer_.size());
    std::string bytes = replyHead(request_.minorVersion, response_.status, keepAlive, response_.contentType, &length);
    if (request_.method != "HEAD") bytes += buffer_;
    return bytes;
}

bool SocketReplyStream::finish() {
    buffer_ += text::utf8ToCp1252(carry_ + response_.content);
    carry_.clear();
    sendChunk();
    if (request_.minorVersion >= 1 && request_.method != "HEAD") send("0\r\n\r\n");
    return !failed_;
}

void SocketReplyStream::commit() {
    committed_ = true;
    // An HTTP/1.0 client learns the end of the reply from the closing of the connection.
    // A stop under way closes the connection after the reply: a client told to keep it would
    // send its next request into the close.
    keepsAlive_ = request_.minorVersion >= 1 && request_.keepAlive && keepAlive_();
    send(replyHead(request_.minorVersion, response_.status, keepsAlive_, response_.contentType, nullptr));
}

void SocketReplyStream::sendChunk() {
    if (buffer_.empty() || failed_) return;
    if (request_.method == "HEAD") {
        buffer_.clear();
        return;
    }
    if (request_.minorVersion >= 1) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", buffer_.size());
        buffer_.insert(0, size);
        buffer_ += "\r\n";
    }
    send(buffer_);
    buffer_.clear();
}

void SocketReplyStream::send(std::string_view bytes) {
    if (!failed_ && !sendAll(fd_, bytes, ioTimeout_)) failed_ = true;
}

}  // namespace platform::http
