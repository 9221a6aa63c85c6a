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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/body_budget.h"
#include "http/request_reader.h"
#include "http/wait_places.h"
#include "http/worker_turns.h"
#include "sys/blocking_call.h"
#include "sys/process_memory.h"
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

// Sends everything within timeout as a whole (a client reading a byte now and then is cut off
// all the same); false when the peer is gone or too slow.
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

// The workers watch every connection themselves (one epoll set, each connection armed for one
// event at a time) and run a request on the thread that read it whole: no hand-off between
// threads on the way in. A worker reads only what has arrived and goes back to waiting, so
// slow, silent and idle clients never hold one. Whoever holds a connection's event is its only
// user until it arms it again; only that holder closes and frees it. The watching thread
// accepts, enforces deadlines (by shutting the socket down, which hands the connection to a
// worker through its next event), and, while every worker is busy and none has ended a request
// for a while, reads on in their place and queues whole requests, refusing them with
// kOverloadText once the queue is full.
struct Server::Impl {
    struct Conn {
        std::mutex mutex;          // guards busy, expired, phase and deadline
        int fd = -1;
        std::string peer;          // the client's address, as text
        std::string in;
        RequestReader reader;
        std::string out;           // reply bytes the socket did not take yet
        bool busy = true;          // held by a thread (not armed)
        bool expired = false;      // past its deadline: the holder of its next event ends it
        bool closeAfterOut = false;
        bool lingering = false;    // after the reply, what the client still sends is dropped
        bool peerClosed = false;
        BodyBudget::Share charged;  // of the body budget: what this connection holds
        RequestReader::State phase = RequestReader::State::Empty;
        Clock::time_point deadline;
        Conn(int f, std::size_t maxHead, std::size_t maxBody) : fd(f), reader(maxHead, maxBody) {
            reader.pauseAfterHead(true);
        }
    };
    struct Job {
        Conn* conn;
        RawRequest request;
        bool newText = false;  // its body's text is made anew, not its bytes handed on
    };
    struct Served {
        std::string rest;  // reply bytes the socket did not take
        bool keepAlive;
        bool broken;       // the client is gone or the reply was broken off
        bool largeBody;    // its request held a large body
    };
    // What the holder of a connection does with it next.
    enum class Next { ArmIn, ArmOut, Close, Queued };

    ServerOptions options;
    Handler handler;
    int listenFd = -1;
    int epollFd = -1;    // the connections, watched by the workers
    int watchFd = -1;    // the listener and wakeFd, watched by the watching thread
    int wakeFd = -1;
    int jobsFd = -1;     // edge-triggered in epollFd: a request was queued
    int exitFd = -1;     // level-triggered in epollFd: the workers leave
    int spareFd = -1;    // given up to accept-and-close when descriptors run out
    std::thread watcher;
    // Every worker and spare, and those that stepped aside: started by spawn, joined at stop.
    std::mutex threadsMutex;  // taken last
    std::list<std::thread> threads;
    std::vector<std::thread> finished;  // stepped aside and done: joined by the next spawn

    std::mutex connsMutex;  // never taken while holding a connection's mutex
    std::unordered_map<Conn*, std::unique_ptr<Conn>> conns;

    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> queue;
    std::atomic<int> queued{0};
    std::atomic<int> active{0};   // requests being run or queued
    std::atomic<int> serving{0};  // workers running a request, spares left out
    std::unique_ptr<BodyBudget> budget;  // what the bodies of all connections hold
    std::condition_variable spareWork;   // with mutex
    int spareCount = 0;                  // under mutex; those that stepped aside left out
    static inline thread_local bool spare = false;
    // Requests waiting on the database, workers' and spares' alike: as many as workers. Those
    // waiting on partners have places of their own, fewer, so that the database's requests
    // keep workers while partners are slow; a request holds one place at a time, of what it
    // waits on now.
    std::unique_ptr<WaitPlaces> databasePlaces;
    std::unique_ptr<WaitPlaces> outsidePlaces;
    static inline thread_local std::optional<sys::Wait> holding;  // the current request's place
    // The thread runs its request no longer as a worker or spare: it stepped aside to wait for
    // a partner's turn, and a new worker (or spare) took its part.
    static inline thread_local bool aside = false;
    std::atomic<int> asideCount{0};
    std::atomic<bool> exiting{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> started{false};
    std::uint16_t boundPort = 0;

    char listenTag = 0, wakeTag = 0, jobsTag = 0, exitTag = 0;

    static void signal(int fd) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }

    // ---- the holder of a connection ----

    // Takes the connection on its event: it is armed no more, so nobody else touches it.
    void handle(Conn* c, std::uint32_t events, bool serveHere) {
        bool expired;
        {
            std::lock_guard lock(c->mutex);
            c->busy = true;
            expired = c->expired;
        }
        Next next;
        if (expired) {
            next = onExpired(c);
        } else if (!c->out.empty()) {
            // Armed for room to send: the client's half-close alone only says it sends no more.
            if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
                next = onWritable(c, serveHere);
            } else {
                c->peerClosed = true;
                next = Next::ArmOut;
            }
        } else {
            next = onReadable(c, serveHere);
        }
        release(c, next);
    }

    void release(Conn* c, Next next) {
        switch (next) {
            case Next::Queued: return;  // the worker that runs it holds it
            case Next::Close: return closeConn(c);
            case Next::ArmIn:
            case Next::ArmOut: {
                std::lock_guard lock(c->mutex);
                c->busy = false;
                epoll_event ev{};
                // A half-closed client stays half-closed: asking for it again would wake at once.
                const std::uint32_t halfClose = c->peerClosed ? 0u : static_cast<std::uint32_t>(EPOLLRDHUP);
                ev.events = (next == Next::ArmOut ? EPOLLOUT : EPOLLIN) | halfClose | EPOLLONESHOT;
                ev.data.ptr = c;
                if (::epoll_ctl(epollFd, EPOLL_CTL_MOD, c->fd, &ev) == 0) return;
                c->busy = true;
            }
                return closeConn(c);
        }
    }

    void closeConn(Conn* c) {
        const bool largeBody = discharge(c) >= kLargeBody;
        ::close(c->fd);  // also leaves the epoll set
        {
            std::lock_guard lock(connsMutex);
            conns.erase(c);
        }
        // A large body given up half-read has no request whose end would hand its memory back.
        if (largeBody) sys::releaseFreeMemory();
    }

    Next onReadable(Conn* c, bool serveHere) {
        char buffer[65536];
        while (true) {
            const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!c->closeAfterOut) c->in.append(buffer, static_cast<std::size_t>(n));
                // What is read goes to the request reader before more is: a body must never
                // gather here whole (the reader keeps it, drops it or refuses it), and the
                // connection is armed again for the rest.
                if (static_cast<std::size_t>(n) < sizeof buffer || !c->closeAfterOut) break;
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
        if (c->closeAfterOut && c->out.empty()) return c->lingering && !c->peerClosed ? Next::ArmIn : Next::Close;
        if (!c->out.empty()) return onWritable(c, serveHere);
        return advance(c, serveHere);
    }

    Next onWritable(Conn* c, bool serveHere) {
        const ssize_t sent = sendNow(c->fd, c->out);
        if (sent < 0) return Next::Close;
        c->out.erase(0, static_cast<std::size_t>(sent));
        if (!c->out.empty()) return Next::ArmOut;
        if (c->closeAfterOut) return linger(c);
        if (c->reader.state() == RequestReader::State::Empty) setDeadline(c, options.idleTimeout);
        return advance(c, serveHere);
    }

    void reportRefused(const Conn* c, int status) {
        if (!options.onRefused) return;
        try {
            options.onRefused(c->peer, status);
        } catch (...) {
            // The refusal goes out all the same.
        }
    }

    // A header or body that did not arrive in time gets 408; anything else is closed.
    Next onExpired(Conn* c) {
        if (!c->out.empty() || c->closeAfterOut || c->phase == RequestReader::State::Empty) return Next::Close;
        reportRefused(c, 408);
        const std::string length = "0";
        return replyAndClose(c, replyHead(1, 408, false, "text/html", &length));
    }

    void setDeadline(Conn* c, std::chrono::milliseconds after) {
        const auto when = Clock::now() + after;
        std::lock_guard lock(c->mutex);
        c->deadline = when;
    }

    void setPhase(Conn* c, RequestReader::State phase) {
        std::lock_guard lock(c->mutex);
        c->phase = phase;
    }

    // Sends a reply of the host itself and closes the connection after it. With linger (a
    // body may be on its way), the connection is only half-closed once the reply has left and
    // what still comes is dropped until the client closes or the body's deadline passes: closed
    // at once, the unread bytes would reset the connection and could take the reply with them.
    Next replyAndClose(Conn* c, const std::string& bytes, bool linger = false) {
        c->closeAfterOut = true;
        c->lingering = linger;
        c->out = bytes;
        // Nothing more of this request is read: what it held goes now, a large body's memory
        // back to the system.
        const bool largeBody = c->reader.bodyMemory() >= kLargeBody;
        (void)c->reader.take();
        std::string().swap(c->in);
        discharge(c);
        if (largeBody) sys::releaseFreeMemory();
        setDeadline(c, options.ioTimeout);
        return onWritable(c, false);  // closes once all has left
    }

    Next linger(Conn* c) {
        if (!c->lingering || c->peerClosed) return Next::Close;
        ::shutdown(c->fd, SHUT_WR);
        setDeadline(c, options.bodyTimeout);
        return Next::ArmIn;
    }

    // A refusal of the reader: 400 for framing that cannot be trusted, else its status and text.
    Next refuseFraming(Conn* c) {
        const int status = c->reader.errorStatus();
        reportRefused(c, status);
        if (status == 400) return replyAndClose(c, kBadRequest);
        const std::string body = c->reader.errorText();
        const std::string length = std::to_string(body.size());
        return replyAndClose(c, replyHead(1, status, false, "text/html", &length) + body, true);
    }

    // ---- the body budget ----

    static constexpr std::size_t kLargeBody = 1024 * 1024;
    static constexpr std::size_t kKeptBuffer = 16 * 1024;

    Next refuseOverBudget(Conn* c) {
        reportRefused(c, 503);
        return replyAndClose(c, overloadReply(), true);
    }

    bool charge(Conn* c, std::size_t bytes) { return budget->charge(c->charged, bytes); }
    void uncharge(Conn* c, std::size_t bytes) { budget->uncharge(c->charged, bytes); }
    std::size_t discharge(Conn* c) { return budget->discharge(c->charged); }

    // A body is charged as its bytes arrive, with the room made for more: a length announced
    // and not sent holds nothing.
    bool chargeReceived(Conn* c) {
        return budget->chargeUpTo(c->charged, c->reader.bodyMemory());
    }

    // A whole body, before it goes to a worker: its text, when decoding makes a new one, is
    // charged too, since the bytes and the text are both held while it is made (a body of
    // accented Windows-1252 letters doubles as UTF-8). Nothing when the bytes are the text.
    bool chargeText(Conn* c, bool& newText) {
        const RawRequest& whole = c->reader.head();
        const std::size_t text = decodedBodyCost(whole.body, whole.header("Content-Type"));
        newText = text > 0;
        return charge(c, text);
    }

    // The header of a request with a body is read: the head check decides what becomes of
    // the body; a refusal is the next step, none goes on to the body.
    std::optional<Next> onHead(Conn* c) {
        RequestReader& reader = c->reader;
        if (options.headCheck) {
            RawRequest head = reader.head();  // a copy: the reader keeps the request
            const int minorVersion = head.minorVersion;
            const bool noBody = head.method == "HEAD";
            const Request request = takeRequest(head, c->peer);
            Response response;
            HeadVerdict verdict;
            const auto fail = [&](const std::string& message) {
                response = Response{};
                response.status = 500;
                response.content = errorPage(message, request.path);
                verdict.body = HeadVerdict::Body::Answer;
            };
            try {
                verdict = options.headCheck(request, response);
            } catch (const std::exception& e) {
                fail(e.what());
            } catch (...) {
                fail("Unknown exception");
            }
            switch (verdict.body) {
                case HeadVerdict::Body::Answer: {
                    const std::string content = text::utf8ToCp1252(response.content);
                    const std::string length = std::to_string(content.size());
                    return replyAndClose(c,
                                         replyHead(minorVersion, response.status, false, response.contentType, &length) +
                                             (noBody ? std::string() : content),
                                         true);
                }
                case HeadVerdict::Body::Drop:
                    reader.dropBody();
                    return std::nullopt;  // costs nothing of the budget
                case HeadVerdict::Body::Read:
                    if (verdict.maxBodyBytes > 0 && reader.limitBody(verdict.maxBodyBytes) == RequestReader::State::Failed)
                        return refuseFraming(c);
                    break;
            }
        }
        // Nothing is reserved ahead of the bytes, so nothing is charged for them yet.
        budget->announce(c->charged, reader.declaredLength());
        return std::nullopt;
    }

    // Reads on from the buffered bytes; each whole request is run here (or queued by the
    // watching thread), pipelined ones one after the other.
    Next advance(Conn* c, bool serveHere) {
        while (true) {
            if (stopping.load()) return Next::Close;
            const auto before = c->reader.state();
            const auto state = c->reader.feed(c->in);
            switch (state) {
                case RequestReader::State::Failed:
                    return refuseFraming(c);
                case RequestReader::State::Done: {
                    if (!chargeReceived(c)) return refuseOverBudget(c);
                    bool newText = false;
                    if (!chargeText(c, newText)) return refuseOverBudget(c);
                    setPhase(c, RequestReader::State::Empty);
                    Job job{c, c->reader.take(), newText};
                    if (!serveHere) return enqueue(std::move(job));
                    const Next next = afterServe(c, runHere(job));
                    if (next != Next::ArmIn) return next;
                    continue;  // a pipelined request may wait in the buffer
                }
                case RequestReader::State::Head:
                    if (before != state) setDeadline(c, options.headTimeout);
                    break;
                case RequestReader::State::Body:
                    if (before != state) {
                        setDeadline(c, options.bodyTimeout);
                        if (const auto refused = onHead(c)) return *refused;
                        // The client waits for this before it sends the body.
                        if (c->reader.expectContinue()) {
                            setPhase(c, state);
                            c->out = "HTTP/1.1 100 Continue\r\n\r\n";
                            return onWritable(c, serveHere);
                        }
                        continue;  // on to the body bytes already here
                    }
                    if (!chargeReceived(c)) return refuseOverBudget(c);
                    break;
                case RequestReader::State::Empty:
                    if (before != state) setDeadline(c, options.idleTimeout);
                    break;
            }
            setPhase(c, state);
            // A connection that waits keeps no large buffer.
            if (c->in.empty() && c->in.capacity() > kKeptBuffer) std::string().swap(c->in);
            return c->peerClosed ? Next::Close : Next::ArmIn;
        }
    }

    // After a request ran: the rest of its reply, or ready for the next request.
    Next afterServe(Conn* c, Served served) {
        // The request and its body are gone; what a large one took goes back to the system,
        // or the allocator keeps it after the requests end.
        if (served.largeBody) sys::releaseFreeMemory();
        if (served.broken) return Next::Close;
        if (!served.keepAlive) c->closeAfterOut = true;
        c->out = std::move(served.rest);
        if (!c->out.empty()) {
            setDeadline(c, options.ioTimeout);
            return Next::ArmOut;
        }
        if (c->closeAfterOut) return Next::Close;
        setDeadline(c, options.idleTimeout);
        return Next::ArmIn;
    }

    Served runHere(Job& job) {
        active.fetch_add(1, std::memory_order_relaxed);
        return runRequest(job);
    }

    Served runRequest(Job& job) {
        if (!spare && !aside) serving.fetch_add(1, std::memory_order_relaxed);
        if (self) self->since.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        Served served = serve(job);
        if (self) self->since.store(0, std::memory_order_relaxed);
        leavePlace();
        if (!spare && !aside) serving.fetch_sub(1);
        ended.fetch_add(1, std::memory_order_relaxed);
        requestEnded();
        return served;
    }

    // A request about to wait on another process first takes a place among those that wait
    // on the same, giving up the one it held: it waits on one thing at a time, so it never
    // holds one place while it waits for another. On the database it waits its turn for as
    // long as the places move; when none has moved for stuckAfter (a database that answers
    // nobody), it is refused before its statement: it would only add to the wait. On a
    // partner it waits its turn up to its own deadline (false once that passed), and on a
    // thread of its own, so that the partner's slowness keeps no worker from the others.
    bool takePlace(sys::Wait kind, sys::Deadline until) {
        if (holding == kind) return true;
        leavePlace();
        if (kind == sys::Wait::Database) {
            if (databasePlaces->take() != WaitPlaces::Answer::Taken) throw std::runtime_error(kOverloadText);
        } else if (!outsidePlaces->tryTake()) {
            stepAside();
            switch (outsidePlaces->take(until)) {
                case WaitPlaces::Answer::Taken: break;
                case WaitPlaces::Answer::Late: return false;
                default: throw std::runtime_error(kOverloadText);
            }
        }
        holding = kind;
        return true;
    }

    void leavePlace() {
        if (!holding) return;
        (*holding == sys::Wait::Database ? databasePlaces : outsidePlaces)->leave();
        holding.reset();
    }

    // A worker's or spare's request about to wait for a partner's turn gives its part to a new
    // thread and waits on this one, which ends with the request. Up to queueLimit wait so (as
    // many as may wait for a worker); one more is refused. While stopping, nothing new starts:
    // it waits where it is.
    void stepAside() {
        if (aside || stopping.load()) return;
        if (asideCount.fetch_add(1) >= options.queueLimit) {
            asideCount.fetch_sub(1);
            throw std::runtime_error(kOverloadText);
        }
        if (spare) {
            std::lock_guard lock(mutex);
            --spareCount;
        } else {
            try {
                startWorker();
            } catch (const std::system_error&) {
                asideCount.fetch_sub(1);  // no thread to be had: it waits where it is
                return;
            }
            serving.fetch_sub(1);
        }
        aside = true;
    }

    // Starts a thread the server joins at stop; threads that stepped aside and ended are
    // joined here, so that they do not pile up.
    void spawn(std::function<void()> body) {
        std::vector<std::thread> done;
        {
            std::lock_guard lock(threadsMutex);
            done.swap(finished);
        }
        for (auto& t : done) t.join();
        std::lock_guard lock(threadsMutex);
        threads.emplace_back(std::move(body));
    }

    // The last the calling thread does with the server: it ends right after.
    void retire() {
        asideCount.fetch_sub(1);
        std::lock_guard lock(threadsMutex);
        const auto me = std::find_if(threads.begin(), threads.end(),
                                     [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
        if (me == threads.end()) return;  // stop took it already, and joins it
        finished.push_back(std::move(*me));
        threads.erase(me);
    }

    void requestEnded() {
        if (active.fetch_sub(1) == 1 && stopping.load()) {
            std::lock_guard lock(mutex);
            idle.notify_all();
        }
    }

    // ---- the queue, filled only while every worker is busy and none ends a request ----

    Next enqueue(Job job) {
        Conn* c = job.conn;
        {
            std::lock_guard lock(mutex);
            if (static_cast<int>(queue.size()) < options.queueLimit) {
                active.fetch_add(1);
                queue.push_back(std::move(job));
                queued.store(static_cast<int>(queue.size()), std::memory_order_relaxed);
                signal(jobsFd);
                spareWork.notify_one();
                return Next::Queued;
            }
        }
        return replyAndClose(c, overloadReply());
    }

    bool takeJob(Job& job) {
        std::lock_guard lock(mutex);
        return takeJobLocked(job);
    }

    bool takeJobLocked(Job& job) {
        if (queue.empty()) return false;
        job = std::move(queue.front());
        queue.pop_front();
        queued.store(static_cast<int>(queue.size()), std::memory_order_relaxed);
        return true;
    }

    void runJob(Job& job) {
        Conn* c = job.conn;
        Served served = runRequest(job);
        Next next = afterServe(c, std::move(served));
        if (next == Next::ArmIn) next = advance(c, true);
        release(c, next);
    }

    // ---- spares ----

    bool everyWorkerBusy() const { return serving.load() >= options.workers; }

    // Every worker busy is no cause for reading in their place while they keep ending
    // requests: the next one free takes what waits. Only when none has ended one for a while
    // (all waiting on a slow database, say) do whole requests go to the queue.
    static constexpr auto kHeldAfter = std::chrono::milliseconds(10);
    std::atomic<std::uint64_t> ended{0};  // requests run to their end
    std::uint64_t endedSeen = 0;          // by the watching thread
    Clock::time_point lastProgress{};     // by the watching thread

    bool workersHeld(Clock::time_point now) {
        const std::uint64_t count = ended.load(std::memory_order_relaxed);
        if (count != endedSeen) {
            endedSeen = count;
            lastProgress = now;
            return false;
        }
        return now - lastProgress >= kHeldAfter;
    }

    // Called with mutex held, by the watching thread.
    void startSpareLocked() {
        if (spareCount >= options.spareWorkers || stopping.load()) return;
        ++spareCount;
        spawn([this] { spareLoop(); });
    }

    void spareLoop() {
        spare = true;
        sys::setBlockingHook(&Impl::spareWaits, this);
        std::unique_lock lock(mutex);
        while (true) {
            spareWork.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return exiting.load() || (!queue.empty() && everyWorkerBusy()); });
            if (exiting.load()) return;
            Job job;
            if (!everyWorkerBusy() || !takeJobLocked(job)) continue;
            lock.unlock();
            runJob(job);
            if (aside) return retire();
            lock.lock();
        }
    }

    static bool spareWaits(void* context, sys::Wait kind, sys::Deadline until) {
        return static_cast<Impl*>(context)->takePlace(kind, until);
    }

    // ---- workers ----

    std::unique_ptr<WorkerTurns> turns;
    using Worker = WorkerTurns::Worker;
    static inline thread_local Worker* self = nullptr;

    // A worker about to wait on another process: its turn to another, then a place to wait.
    static bool workerWaits(void* context, sys::Wait kind, sys::Deadline until) {
        Worker& w = *static_cast<Worker*>(context);
        Impl& server = *static_cast<Impl*>(w.owner);
        server.turns->handOver(w);
        return server.takePlace(kind, until);
    }

    void startWorker() {
        Worker* w = &turns->enlist(this);
        try {
            spawn([this, w] { workerLoop(*w); });
        } catch (...) {
            turns->dismiss(*w);
            throw;
        }
    }

    // A worker that stepped aside ends with its request: another has taken its part.
    void retireWorker(Worker& w) {
        sys::setBlockingHook(nullptr, nullptr);
        self = nullptr;
        turns->dismiss(w);
        retire();
    }

    void workerLoop(Worker& w) {
        self = &w;
        sys::setBlockingHook(&Impl::workerWaits, &w);
        while (true) {
            if (aside) return retireWorker(w);
            if (!w.watching.load(std::memory_order_relaxed) && !turns->take(w)) return;
            if (queued.load(std::memory_order_relaxed) > 0) {
                Job job;
                if (takeJob(job)) {
                    runJob(job);
                    continue;
                }
            }
            if (exiting.load()) return;
            epoll_event ev{};
            turns->startListening();
            // The time-out only bounds how long a request queued in a race waits unseen.
            const int n = ::epoll_wait(epollFd, &ev, 1, 50);
            turns->stopListening();
            if (n != 1) continue;
            if (ev.data.ptr == &jobsTag || ev.data.ptr == &exitTag) continue;
            handle(static_cast<Conn*>(ev.data.ptr), ev.events, true);
        }
    }

    // ---- watching thread ----

    void run() {
        std::vector<epoll_event> events(64);
        auto nextSweep = Clock::now();
        bool accepting = true;
        while (!quit.load()) {
            const int n = ::epoll_wait(watchFd, events.data(), static_cast<int>(events.size()), 10);
            for (int i = 0; i < n; ++i) {
                void* tag = events[static_cast<std::size_t>(i)].data.ptr;
                if (tag == &listenTag) {
                    acceptAll();
                } else {
                    std::uint64_t count;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
                }
            }
            if (stopping.load() && accepting) {
                ::epoll_ctl(watchFd, EPOLL_CTL_DEL, listenFd, nullptr);
                ::close(listenFd);
                listenFd = -1;
                accepting = false;
                expireAll(Clock::time_point::max());
            }
            const auto now = Clock::now();
            turns->tick(now);
            if (everyWorkerBusy() && !stopping.load() && workersHeld(now)) {
                readInPlaceOfWorkers();
                std::lock_guard lock(mutex);
                if (!queue.empty() && everyWorkerBusy()) startSpareLocked();
            }
            if (now >= nextSweep) {
                expireAll(now);
                nextSweep = now + std::chrono::milliseconds(100);
            }
        }
    }

    // Every worker runs a request: read what has arrived, so that whole requests wait in the
    // queue (or are refused) rather than unread.
    void readInPlaceOfWorkers() {
        epoll_event events[64];
        const int n = ::epoll_wait(epollFd, events, 64, 0);
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &jobsTag || tag == &exitTag) {
                if (tag == &jobsTag) signal(jobsFd);  // not for this thread: pass it on
                continue;
            }
            handle(static_cast<Conn*>(tag), events[i].events, false);
        }
    }

    // Ends the armed connections past their deadline (all of them with time_point::max, at
    // stop, except those with a reply on its way): the socket is shut down, which wakes the
    // connection's event, and the worker that takes it answers 408 or closes.
    void expireAll(Clock::time_point now) {
        const bool stopAll = now == Clock::time_point::max();
        std::lock_guard lock(connsMutex);
        for (auto& [raw, c] : conns) {
            std::lock_guard connLock(c->mutex);
            if (c->busy || c->expired) continue;
            if (stopAll ? !c->out.empty() : now < c->deadline) continue;
            c->expired = true;
            const bool late = c->phase == RequestReader::State::Head || c->phase == RequestReader::State::Body;
            ::shutdown(c->fd, late && c->out.empty() && !stopAll ? SHUT_RD : SHUT_RDWR);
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
            Conn* c = conn.get();
            c->peer = addressText(from);
            c->deadline = Clock::now() + options.idleTimeout;
            {
                std::lock_guard lock(connsMutex);
                conns.emplace(c, std::move(conn));
            }
            // Armed last: from here a worker may hold it.
            bool armed;
            {
                std::lock_guard lock(c->mutex);
                epoll_event ev{};
                ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
                ev.data.ptr = c;
                armed = ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) == 0;
                c->busy = !armed;
            }
            if (!armed) closeConn(c);
        }
    }

    class Stream;
    Served serve(Job& job);
};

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
        if (committed_ && buffer_.size() >= 64 * 1024) {
            sendChunk();
            // Stops the handler: nobody reads what it would write next.
            if (failed_) throw std::runtime_error("the client is gone");
        }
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
        sendChunk();
        if (request_.minorVersion >= 1 && request_.method != "HEAD") send("0\r\n\r\n");
        return !failed_;
    }

private:
    void commit() {
        committed_ = true;
        // An HTTP/1.0 client learns the end of the reply from the closing of the connection.
        send(replyHead(request_.minorVersion, response_.status, request_.minorVersion >= 1 && request_.keepAlive,
                       response_.contentType, nullptr));
    }

    void sendChunk() {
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

Server::Impl::Served Server::Impl::serve(Job& job) {
    RawRequest& raw = job.request;
    const std::size_t received = raw.body.empty() ? 0 : raw.body.capacity();
    Request request = takeRequest(raw, job.conn->peer);
    // The received bytes went once their text was made: from here the body costs its text.
    if (job.newText) uncharge(job.conn, received);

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
    // The body is done with: it goes now, and its share with it, before the rest of the reply
    // leaves, so that a client which has its reply finds the budget without it.
    std::string().swap(request.body);
    const bool largeBody = discharge(job.conn) >= kLargeBody;
    const bool keepAlive = raw.keepAlive && !stopping.load();
    if (broken || stream.failed()) return {{}, false, true, largeBody};
    if (stream.committed()) {
        const bool ok = stream.finish();
        return {{}, raw.minorVersion >= 1 && keepAlive, !ok, largeBody};
    }
    const std::string bytes = stream.whole(keepAlive);
    const ssize_t sent = sendNow(job.conn->fd, bytes);
    if (sent < 0) return {{}, false, true, largeBody};
    return {bytes.substr(static_cast<std::size_t>(sent)), keepAlive, false, largeBody};
}

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

Server::~Server() {
    stop();
    Impl& s = *impl_;
    {
        // Started by a request abandoned at stop, past the wait: it goes with the process.
        std::lock_guard lock(s.threadsMutex);
        for (auto& t : s.threads) t.detach();
        for (auto& t : s.finished) t.detach();
    }
    for (int fd : {s.listenFd, s.epollFd, s.watchFd, s.wakeFd, s.jobsFd, s.exitFd, s.spareFd})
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
        throw std::system_error(error, std::generic_category(), "cannot listen on " + where);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    s.boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    s.listenFd = fd;
    s.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    s.watchFd = ::epoll_create1(EPOLL_CLOEXEC);
    s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.jobsFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.exitFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto watch = [](int set, int what, std::uint32_t events, void* tag) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = tag;
        return ::epoll_ctl(set, EPOLL_CTL_ADD, what, &ev) == 0;
    };
    if (s.epollFd < 0 || s.watchFd < 0 || s.wakeFd < 0 || s.jobsFd < 0 || s.exitFd < 0 ||
        !watch(s.watchFd, s.listenFd, EPOLLIN, &s.listenTag) || !watch(s.watchFd, s.wakeFd, EPOLLIN, &s.wakeTag) ||
        // One worker per queued request; every worker at exit.
        !watch(s.epollFd, s.jobsFd, EPOLLIN | EPOLLET, &s.jobsTag) || !watch(s.epollFd, s.exitFd, EPOLLIN, &s.exitTag))
        throw std::runtime_error("cannot set up the connection watch");
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    s.databasePlaces = std::make_unique<WaitPlaces>(s.options.workers, s.options.stuckAfter);
    s.outsidePlaces = std::make_unique<WaitPlaces>(std::max(s.options.outsidePlaces, 1), WaitPlaces::kNeverStuck);
    s.budget = std::make_unique<BodyBudget>(s.options.bodyBudget, s.options.smallBodyReserve, s.options.smallBody);
    s.turns = std::make_unique<WorkerTurns>(
        std::min(s.options.workers, s.options.watchers > 0 ? s.options.watchers : std::max(cores, 2)));
    for (int i = 0; i < s.options.workers; ++i) s.startWorker();
    s.watcher = std::thread([&s] { s.run(); });
    s.started = true;
}

bool Server::stop() {
    Impl& s = *impl_;
    if (!s.started.exchange(false)) return true;
    s.stopping = true;
    Impl::signal(s.wakeFd);
    // A request waiting for a place is refused now.
    s.databasePlaces->stop();
    s.outsidePlaces->stop();
    bool drained;
    {
        std::unique_lock lock(s.mutex);
        drained = s.idle.wait_for(lock, s.options.stopWait, [&] { return s.active.load() == 0 && s.queue.empty(); });
        s.exiting = true;
        if (!drained) s.queue.clear();
    }
    Impl::signal(s.exitFd);
    s.turns->stop();
    {
        std::lock_guard lock(s.mutex);
        s.spareWork.notify_all();
    }
    // Nothing starts a thread once stopping: the ones there are now are all.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.threadsMutex);
        for (auto& t : s.threads) threads.push_back(std::move(t));
        for (auto& t : s.finished) threads.push_back(std::move(t));
        s.threads.clear();
        s.finished.clear();
    }
    for (auto& t : threads) {
        // Past the wait, a request still running is abandoned with the process.
        if (drained) t.join(); else t.detach();
    }
    s.quit = true;
    Impl::signal(s.wakeFd);
    s.watcher.join();
    std::lock_guard lock(s.connsMutex);
    for (auto it = s.conns.begin(); it != s.conns.end();) {
        Impl::Conn& c = *it->second;
        {
            std::lock_guard connLock(c.mutex);
            if (c.busy && !drained) {  // perhaps held by an abandoned worker
                ++it;
                continue;
            }
            if (!c.out.empty()) sendNow(c.fd, c.out);  // what the socket takes now, no waiting
            ::close(c.fd);
        }
        it = s.conns.erase(it);
    }
    return drained;
}

std::uint16_t Server::port() const { return impl_->boundPort; }

}  // namespace platform::http
