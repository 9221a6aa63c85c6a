#include "http/server.h"

#include <Poco/Net/HTTPResponse.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/request_reader.h"
#include "text/encoding.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

std::string htmlEscape(const std::string& in) {
    std::string out;
    for (char c : in) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Request target to path and raw query; an absolute-form target loses scheme and host.
void splitTarget(const std::string& target, std::string& path, std::string& rawQuery) {
    std::string_view t = target;
    auto scheme = t.find("://");
    if (scheme != std::string_view::npos && scheme < t.find('/')) {
        auto slash = t.find('/', scheme + 3);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    auto hash = t.find('#');
    if (hash != std::string_view::npos) t = t.substr(0, hash);
    auto q = t.find('?');
    path = percentDecode(t.substr(0, q), false);
    rawQuery = q == std::string_view::npos ? std::string() : std::string(t.substr(q + 1));
}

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

// Status line and header fields of a reply, in the order the host has always sent them.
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

// The length of the longest prefix that ends on a whole UTF-8 character.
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

// Sends everything, waiting for the socket at most timeout for each step; false when the peer
// is gone or too slow.
bool sendAll(int fd, std::string_view data, std::chrono::milliseconds timeout) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
            if (r > 0) continue;
            if (r < 0 && errno == EINTR) continue;
        }
        return false;
    }
    return true;
}

// Sends what the socket takes now; returns the count sent, or -1 when the peer is gone.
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

// The numeric text of a peer's address ("127.0.0.1", "::1").
std::string addressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = a.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr)
                                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr);
    if (a.ss_family != AF_INET && a.ss_family != AF_INET6) return {};
    return ::inet_ntop(a.ss_family, raw, text, sizeof text) ? std::string(text) : std::string();
}

const std::string kBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n";

std::string overloadReply() {
    const std::string body = kOverloadText;
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

std::string errorPage(const std::string& message, const std::string& path) {
    return "<html><body><h1>Internal Application Error</h1>\r\n<p>" + htmlEscape(message) +
           "</p>\r\n<p><hr width=\"100%\"><i>" + htmlEscape(path) + "</i></p></body></html>";
}

// One thread watches every connection (epoll) and reads requests; a worker gets a request
// only when its header and body are whole, so slow, silent and idle clients never hold one.
// A connection is armed for one event at a time: whoever holds it (the watching thread, or the
// worker running its request) is its only user. A worker writes its reply itself and, in the
// common case, arms the connection for the next request without waking the watching thread;
// what the socket would not take at once, pipelined bytes and closing go back to that thread.
struct Server::Impl {
    struct Conn {
        std::mutex mutex;          // held by whoever changes the fields below
        int fd = -1;
        std::string peer;          // the client's address, as text
        std::string in;
        RequestReader reader;
        std::string out;           // reply bytes still to send (watching thread)
        bool busy = false;         // a worker has its request
        bool closeAfterOut = false;
        bool peerClosed = false;
        bool closing = false;      // to be closed once its lock is released
        RequestReader::State phase = RequestReader::State::Empty;
        Clock::time_point deadline;
        Conn(int f, std::size_t maxHead, std::size_t maxBody) : fd(f), reader(maxHead, maxBody) {}
    };
    struct Job {
        Conn* conn;
        RawRequest request;
    };
    struct Finished {
        Conn* conn;
        std::string rest;  // reply bytes the socket did not take
        bool keepAlive;
    };

    ServerOptions options;
    Handler handler;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    int spareFd = -1;  // given up to accept-and-close when descriptors run out
    std::thread reactor;
    std::vector<std::thread> workers;
    std::unordered_map<int, std::unique_ptr<Conn>> conns;  // watching thread only

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<Job> queue;
    std::vector<Finished> finished;
    int active = 0;
    int sleepers = 0;  // workers waiting on work
    std::atomic<int> queued{0};
    std::atomic<bool> exiting{false};  // workers leave once the queue is empty
    std::atomic<bool> stopping{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> started{false};
    std::uint16_t boundPort = 0;

    // Tags of the two descriptors that are not connections.
    char listenTag = 0, wakeTag = 0;

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // Arms the connection for its next event: more bytes, or room to send.
    void arm(Conn* c, bool forOutput) {
        epoll_event ev{};
        ev.events = (forOutput ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.ptr = c;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c->fd, &ev);
    }

    // ---- watching thread ----

    void run() {
        std::vector<epoll_event> events(256);
        auto nextSweep = Clock::now();
        bool listening = true;
        while (!quit.load()) {
            const int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < n; ++i) {
                void* tag = events[static_cast<std::size_t>(i)].data.ptr;
                const std::uint32_t ev = events[static_cast<std::size_t>(i)].events;
                if (tag == &listenTag) {
                    acceptAll();
                } else if (tag == &wakeTag) {
                    std::uint64_t count;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
                } else {
                    Conn* c = static_cast<Conn*>(tag);
                    withConn(c, [&] {
                        if ((ev & EPOLLOUT) && !c->out.empty()) onWritable(c);
                        else onReadable(c);
                    });
                }
            }
            takeFinished();
            if (stopping.load() && listening) {
                ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                ::close(listenFd);
                listenFd = -1;
                listening = false;
                closeIdle();
            }
            const auto now = Clock::now();
            if (now >= nextSweep) {
                sweep(now);
                nextSweep = now + std::chrono::milliseconds(100);
            }
        }
        takeFinished();
        for (auto it = conns.begin(); it != conns.end();) {
            Conn& c = *it->second;
            {
                std::lock_guard lock(c.mutex);
                if (c.busy) {  // abandoned with its worker past the stop wait
                    ++it;
                    continue;
                }
                if (!c.out.empty()) sendAll(c.fd, c.out, std::chrono::milliseconds(1000));
                ::close(c.fd);
            }
            it = conns.erase(it);
        }
    }

    // Runs f with the connection's lock held, then closes it when f decided so.
    template <typename F>
    void withConn(Conn* c, F f) {
        {
            std::lock_guard lock(c->mutex);
            if (c->busy) return;
            f();
        }
        if (c->closing) {
            const int fd = c->fd;
            ::close(fd);  // also leaves the epoll set
            conns.erase(fd);
        }
    }

    void acceptAll() {
        while (true) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if ((errno == EMFILE || errno == ENFILE) && spareFd >= 0) {
                    // Out of descriptors: take the waiting client off the backlog so that the
                    // listener does not keep waking this thread.
                    ::close(spareFd);
                    const int doomed = ::accept(listenFd, nullptr, nullptr);
                    if (doomed >= 0) ::close(doomed);
                    spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    continue;
                }
                return;
            }
            auto conn = std::make_unique<Conn>(fd, options.maxHeadBytes, options.maxBodyBytes);
            conn->peer = addressText(from);
            conn->deadline = Clock::now() + options.idleTimeout;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
            ev.data.ptr = conn.get();
            if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
                ::close(fd);
                continue;
            }
            conns.emplace(fd, std::move(conn));
        }
    }

    void onReadable(Conn* c) {
        char buffer[65536];
        while (true) {
            const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!c->closeAfterOut) c->in.append(buffer, static_cast<std::size_t>(n));
                if (static_cast<std::size_t>(n) < sizeof buffer) break;
                continue;
            }
            if (n == 0) {
                c->peerClosed = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            c->peerClosed = true;
            c->closeAfterOut = true;
            break;
        }
        if (c->closeAfterOut && c->out.empty()) {
            c->closing = true;
            return;
        }
        if (!c->out.empty()) return onWritable(c);
        advance(c);
    }

    void onWritable(Conn* c) {
        const ssize_t sent = sendNow(c->fd, c->out);
        if (sent < 0) {
            c->closing = true;
            return;
        }
        c->out.erase(0, static_cast<std::size_t>(sent));
        if (!c->out.empty()) return arm(c, true);
        if (c->closeAfterOut) {
            c->closing = true;
            return;
        }
        if (c->reader.state() == RequestReader::State::Empty) c->deadline = Clock::now() + options.idleTimeout;
        advance(c);
    }

    // Sends a reply of the watching thread itself and closes the connection after it.
    void replyAndClose(Conn* c, const std::string& bytes) {
        c->closeAfterOut = true;
        c->out = bytes;
        c->deadline = Clock::now() + options.ioTimeout;
        onWritable(c);
    }

    // Reads on from the buffered bytes: a whole request goes to the workers.
    void advance(Conn* c) {
        if (stopping.load()) {
            c->closing = true;
            return;
        }
        const auto before = c->reader.state();
        const auto state = c->reader.feed(c->in);
        const auto now = Clock::now();
        switch (state) {
            case RequestReader::State::Failed: {
                const int status = c->reader.errorStatus();
                if (status == 400) return replyAndClose(c, kBadRequest);
                const std::string body = c->reader.errorText();
                const std::string length = std::to_string(body.size());
                return replyAndClose(c, replyHead(1, status, false, "text/html", &length) + body);
            }
            case RequestReader::State::Done:
                return dispatch(c, c->reader.take());
            case RequestReader::State::Head:
                if (before != state) c->deadline = now + options.headTimeout;
                break;
            case RequestReader::State::Body:
                if (before != state) {
                    c->deadline = now + options.bodyTimeout;
                    // The client waits for this before it sends the body.
                    if (c->reader.expectContinue()) {
                        c->phase = state;
                        c->out = "HTTP/1.1 100 Continue\r\n\r\n";
                        return onWritable(c);
                    }
                }
                break;
            case RequestReader::State::Empty:
                if (before != state) c->deadline = now + options.idleTimeout;
                break;
        }
        c->phase = state;
        if (c->peerClosed) {
            c->closing = true;
            return;
        }
        arm(c, false);
    }

    void dispatch(Conn* c, RawRequest request) {
        c->phase = RequestReader::State::Empty;
        {
            std::unique_lock lock(mutex);
            if (static_cast<int>(queue.size()) >= options.queueLimit) {
                lock.unlock();
                return replyAndClose(c, overloadReply());
            }
            c->busy = true;
            queue.push_back({c, std::move(request)});
            queued.store(static_cast<int>(queue.size()), std::memory_order_relaxed);
            if (sleepers == 0) return;  // a worker on its way back takes it
        }
        work.notify_one();
    }

    void takeFinished() {
        std::vector<Finished> done;
        {
            std::lock_guard lock(mutex);
            done.swap(finished);
        }
        for (Finished& f : done) {
            Conn* c = f.conn;
            {
                std::lock_guard lock(c->mutex);
                c->busy = false;
            }
            withConn(c, [&] {
                if (!f.keepAlive) c->closeAfterOut = true;
                c->deadline = Clock::now() + (f.rest.empty() ? options.idleTimeout : options.ioTimeout);
                c->out = std::move(f.rest);
                if (!c->out.empty()) {
                    onWritable(c);
                } else if (c->closeAfterOut) {
                    c->closing = true;
                } else {
                    advance(c);
                }
            });
        }
    }

    // The end of a request on the worker: a kept-alive connection with nothing more to do is
    // armed for the next request right here; anything else goes to the watching thread.
    void finish(Finished f) {
        Conn* c = f.conn;
        {
            std::lock_guard lock(c->mutex);
            if (f.keepAlive && f.rest.empty() && c->in.empty() && !stopping.load()) {
                c->deadline = Clock::now() + options.idleTimeout;
                c->phase = RequestReader::State::Empty;
                c->busy = false;
                arm(c, false);
                return;
            }
        }
        std::lock_guard lock(mutex);
        const bool first = finished.empty();
        finished.push_back(std::move(f));
        if (first) wake();
    }

    void sweep(Clock::time_point now) {
        std::vector<Conn*> all;
        all.reserve(conns.size());
        for (auto& [fd, c] : conns) all.push_back(c.get());
        for (Conn* c : all) {
            withConn(c, [&] {
                if (now < c->deadline) return;
                if (!c->out.empty() || c->phase == RequestReader::State::Empty) {
                    c->closing = true;  // a reply nobody reads, or an idle connection
                    return;
                }
                // A header or body that did not arrive in time.
                c->out.clear();
                const std::string length = "0";
                replyAndClose(c, replyHead(1, 408, false, "text/html", &length));
            });
        }
    }

    void closeIdle() {
        std::vector<Conn*> all;
        for (auto& [fd, c] : conns) all.push_back(c.get());
        for (Conn* c : all)
            withConn(c, [&] {
                if (c->out.empty()) c->closing = true;
            });
    }

    // ---- workers ----

    void workerLoop() {
        bool served = false;
        while (true) {
            // Under load the next request comes within microseconds: waiting for it briefly
            // costs less than being put to sleep and woken again.
            for (int spin = 0; spin < 200 && queued.load(std::memory_order_relaxed) == 0 && !exiting; ++spin)
                std::this_thread::yield();
            Job job;
            {
                std::unique_lock lock(mutex);
                if (served) {
                    --active;
                    if (active == 0 && queue.empty()) idle.notify_all();
                }
                ++sleepers;
                work.wait(lock, [&] { return exiting || !queue.empty(); });
                --sleepers;
                if (queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
                queued.store(static_cast<int>(queue.size()), std::memory_order_relaxed);
                ++active;
            }
            finish(serve(job));
            served = true;
        }
    }

    class Stream;
    Finished serve(Job& job);
};

// The reply of one request while its handler runs: held until it outgrows the threshold, then
// sent in chunks as it is written.
class Server::Impl::Stream final : public ReplyStream {
public:
    Stream(const ServerOptions& options, int fd, const RawRequest& request, Response& response)
        : options_(options), fd_(fd), request_(request), response_(response) {}

    void write(std::string_view utf8) override {
        if (failed_) throw std::runtime_error("the client is gone");
        carry_.append(utf8);
        const std::size_t whole = wholeUtf8(carry_);
        buffer_ += text::utf8ToCp1252(std::string_view(carry_).substr(0, whole));
        carry_.erase(0, whole);
        if (!committed_ && buffer_.size() > options_.streamThreshold) commit();
        if (committed_ && buffer_.size() >= 64 * 1024) flushChunk();
    }

    bool rewind() override {
        if (committed_) return false;
        buffer_.clear();
        carry_.clear();
        return true;
    }

    bool committed() const { return committed_; }
    bool failed() const { return failed_; }

    // The bytes of a reply that never outgrew the threshold: head and body with its length.
    std::string whole(bool keepAlive) {
        buffer_ += text::utf8ToCp1252(carry_ + response_.content);
        const std::string length = std::to_string(buffer_.size());
        std::string bytes = replyHead(request_.minorVersion, response_.status, keepAlive, response_.contentType, &length);
        if (request_.method != "HEAD") bytes += buffer_;
        return bytes;
    }

    // Ends a reply that already left in part; false when the client is gone.
    bool finish() {
        buffer_ += text::utf8ToCp1252(carry_ + response_.content);
        carry_.clear();
        flushChunk();
        if (request_.minorVersion >= 1 && !failed_) send("0\r\n\r\n");
        return !failed_;
    }

private:
    void commit() {
        committed_ = true;
        // An HTTP/1.0 client learns the end of the reply from the closing of the connection.
        send(replyHead(request_.minorVersion, response_.status, request_.minorVersion >= 1 && request_.keepAlive,
                       response_.contentType, nullptr));
    }

    void flushChunk() {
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
        if (failed_) throw std::runtime_error("the client is gone");
    }

    void send(std::string_view bytes) {
        if (!failed_ && !sendAll(fd_, bytes, options_.ioTimeout)) failed_ = true;
    }

    const ServerOptions& options_;
    int fd_;
    const RawRequest& request_;
    Response& response_;
    std::string carry_;   // UTF-8 bytes of a character not yet whole
    std::string buffer_;  // Windows-1252 bytes not yet sent
    bool committed_ = false;
    bool failed_ = false;
};

Server::Impl::Finished Server::Impl::serve(Job& job) {
    RawRequest& raw = job.request;
    Request request;
    request.method = raw.method;
    request.clientAddress = job.conn->peer;
    std::string rawQuery;
    splitTarget(raw.target, request.path, rawQuery);
    request.queryFields = splitQuery(rawQuery);
    request.headers = std::move(raw.headers);
    request.body = decodeBody(raw.body, request.header("Content-Type"));
    raw.body.clear();

    Response response;
    Stream stream(options, job.conn->fd, raw, response);
    response.stream = &stream;
    bool broken = false;
    auto fail = [&](const std::string& message) {
        if (!stream.rewind()) {
            broken = true;  // part of the reply has left: only breaking off tells the client
            return;
        }
        response = Response{};
        response.stream = &stream;
        response.status = 500;
        response.content = errorPage(message, request.path);
    };
    try {
        handler(request, response);
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Unknown exception");
    }
    const bool keepAlive = raw.keepAlive && !stopping.load();
    if (broken || stream.failed()) return {job.conn, {}, false};
    if (stream.committed()) {
        const bool ok = stream.finish();
        return {job.conn, {}, ok && raw.minorVersion >= 1 && keepAlive};
    }
    const std::string bytes = stream.whole(keepAlive);
    const ssize_t sent = sendNow(job.conn->fd, bytes);
    if (sent < 0) return {job.conn, {}, false};
    return {job.conn, bytes.substr(static_cast<std::size_t>(sent)), keepAlive};
}

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

Server::~Server() {
    stop();
    Impl& s = *impl_;
    for (int fd : {s.listenFd, s.epollFd, s.wakeFd, s.spareFd})
        if (fd >= 0) ::close(fd);
}

void Server::start() {
    Impl& s = *impl_;
    const std::string where = s.options.bindAddress + ":" + std::to_string(s.options.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(s.options.port);
    if (::getaddrinfo(s.options.bindAddress.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot listen on " + where + ": unknown address");
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
              // Accepted sockets inherit it: each reply leaves in one write anyway.
              ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
              ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 1024) == 0;
    const int error = errno;
    ::freeaddrinfo(found);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(error));
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    s.boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    s.listenFd = fd;
    s.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (s.epollFd < 0 || s.wakeFd < 0) throw std::runtime_error("cannot set up the connection watch");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &s.listenTag;
    ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.listenFd, &ev);
    ev.data.ptr = &s.wakeTag;
    ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.wakeFd, &ev);
    for (int i = 0; i < s.options.workers; ++i) s.workers.emplace_back([&s] { s.workerLoop(); });
    s.reactor = std::thread([&s] { s.run(); });
    s.started = true;
}

bool Server::stop() {
    Impl& s = *impl_;
    if (!s.started.exchange(false)) return true;
    s.stopping = true;
    s.wake();
    bool drained;
    {
        std::unique_lock lock(s.mutex);
        drained = s.idle.wait_for(lock, s.options.stopWait, [&] { return s.active == 0 && s.queue.empty(); });
        s.exiting = true;
        if (!drained) s.queue.clear();
    }
    s.work.notify_all();
    for (auto& t : s.workers) {
        // Past the wait, a request still running is abandoned with the process.
        if (drained) t.join(); else t.detach();
    }
    s.workers.clear();
    s.quit = true;
    s.wake();
    s.reactor.join();
    return drained;
}

std::uint16_t Server::port() const { return impl_->boundPort; }

}  // namespace platform::http
