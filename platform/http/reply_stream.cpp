#include "http/reply_stream.h"

#include <Poco/Net/HTTPResponse.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "sys/blocking_call.h"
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

std::size_t unsentInSocket(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

void SocketReplyStream::throwIfFailed() const {
    if (cut_) throw ReplyCutByHost(*cut_);
    if (failed_) throw std::runtime_error(failure_);
}

void SocketReplyStream::write(std::string_view utf8) {
    throwIfFailed();
    carry_.append(utf8);
    const std::size_t whole = wholeUtf8(carry_);
    buffer_ += text::utf8ToCp1252(std::string_view(carry_).substr(0, whole));
    carry_.erase(0, whole);
    if (!committed_ && buffer_.size() > streamThreshold_) {
        grewLong_ = true;
        // A long reply may have to wait on disk for its reader: with no room left there for
        // its client (or anyone), it is refused while it can still be.
        if (spool_.room() < streamThreshold_) throw std::runtime_error(kOverloadText);
        commit();
    }
    if (committed_ && buffer_.size() >= 64 * 1024) {
        sendChunk();
        // Stops the handler: nobody reads what it would write next.
        throwIfFailed();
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

void SocketReplyStream::fail(std::string why) {
    failed_ = true;
    failure_ = std::move(why);
    spool_.clear();
}

void SocketReplyStream::breakOff(ReplyCut why) {
    cut_ = why;
    fail(ReplyCutByHost(why).what());
}

// What the socket takes now leaves; the rest waits in the spool, behind what waits there.
void SocketReplyStream::send(std::string_view bytes) {
    if (failed_ || sendAhead(bytes) || spool_.append(bytes)) return;
    waitToKeep(bytes);
}

// What the socket takes now: of what the spool keeps first, else of bytes themselves (the part
// sent is taken off them). True when nothing is left to do with bytes: all sent, or the client
// is gone (failed).
bool SocketReplyStream::sendAhead(std::string_view& bytes) {
    const bool direct = spool_.empty();
    const ssize_t sent = direct ? sendNow(fd_, bytes) : spool_.sendTo(fd_);
    if (sent < 0) {
        fail("the client is gone");
        return true;
    }
    if (direct) bytes.remove_prefix(static_cast<std::size_t>(sent));
    return bytes.empty();
}

// Neither memory nor the disk has room for these bytes: the writer waits for its reader to
// take what waits before them, on nothing else (whatever place it held among the requests at
// the database goes, and its thread steps aside from the workers), and for as long as the
// reader keeps taking. Only so many writers wait so, per client and in all: each holds what
// its request read, and a thread.
void SocketReplyStream::waitToKeep(std::string_view bytes) {
    const ReplyWaits::Ticket ticket = waits_.enter(client_);
    if (!ticket) return breakOff(ReplyCut::NoRoom);
    sys::aboutToBlock(sys::Wait::Client);
    ReaderProgress progress;
    progress.reset(spool_.size() + bytes.size(), fd_);
    auto lastMoved = Clock::now();
    while (true) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) return fail("the client is gone");
        if (sendAhead(bytes) || spool_.append(bytes)) return;
        const auto now = Clock::now();
        if (progress.moved(spool_.size() + bytes.size(), fd_)) {
            lastMoved = now;
        } else if (now - lastMoved >= ioTimeout_) {
            return breakOff(ReplyCut::Silent);
        }
    }
}
}  // namespace platform::http
