#include "http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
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
#include "http/client_shares.h"
#include "http/reply_stream.h"
#include "http/reply_waits.h"
#include "http/request_reader.h"
#include "http/spool_folder.h"
#include "http/workers.h"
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
        std::mutex mutex;          // guards busy, expired, phase, deadline and keptAlive
        int fd = -1;
        std::string peer;          // the client's address, as text
        std::string in;
        RequestReader reader;
        std::string out;           // bytes of a short reply the socket did not take yet
        // The rest of a long reply, kept for its client while the request that wrote it goes.
        std::unique_ptr<ReplySpool> spool;
        ReaderProgress progress;   // of the reply's reader, since its last look
        std::string replyPath;     // the path of the request whose reply leaves
        bool stalled = false;      // its reader took nothing for ioTimeout
        bool reset = false;        // broken off where a close would look like the reply's end
        bool busy = true;          // held by a thread (not armed)
        bool expired = false;      // past its deadline: the holder of its next event ends it
        bool closeAfterOut = false;
        bool lingering = false;    // after the reply, what the client still sends is dropped
        bool peerClosed = false;   // its end of stream is read: nothing more comes
        // Its half-close was seen while a reply left: what it sent before is still to be read,
        // but the half-close is not asked for again (it would wake at once).
        bool halfCloseSeen = false;
        BodyBudget::Share charged;    // of the body budget: what this connection holds
        BodyBudget::Share headShare;  // of the head budget
        // The client its requests are counted for: the peer, or while a request of a trusted
        // proxy runs, the client the request names (passed).
        ClientShares::Client* client = nullptr;
        ClientShares::Client* peerClient = nullptr;
        bool relay = false;   // the peer is a trusted proxy
        bool passed = false;  // counted for the client its request names
        RequestReader::State phase = RequestReader::State::Empty;
        Clock::time_point deadline;
        // Its last reply said Keep-Alive and no request has begun on it since: at stop it has the
        // grace of a connection that waits for a request, though that reply may still be leaving.
        bool keptAlive = false;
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
        // Its request held a large body or wrote a long reply: what the body, or the rows the
        // database's driver held for the reply, took is to go back to the system.
        bool largeBody;
        bool reset = false;  // broken off after part of an unframed reply left
    };
    // What the holder of a connection does with it next.
    enum class Next { ArmIn, ArmOut, Close, Queued };

    ServerOptions options;
    Handler handler;
    int listenFd = -1;
    int epollFd = -1;    // the connections, watched by the workers
    int watchFd = -1;    // the listener and wakeFd, watched by the watching thread
    int wakeFd = -1;
    int spareFd = -1;    // given up to accept-and-close when descriptors run out
    std::thread watcher;
    std::unique_ptr<Workers> crew;  // the workers and spares, the queue, the waiting places

    std::mutex connsMutex;  // never taken while holding a connection's mutex
    std::unordered_map<Conn*, std::unique_ptr<Conn>> conns;

    std::unique_ptr<BodyBudget> budget;  // what the bodies of all connections hold
    std::unique_ptr<BodyBudget> heads;   // what their heads hold
    std::unique_ptr<BodyBudget> disk;    // what their replies' spools keep on disk
    std::unique_ptr<SpoolFolder> folder;  // where the spools' files are
    std::unique_ptr<ReplyWaits> waits;    // writers waiting for their readers
    std::unique_ptr<ClientShares> clients;
    std::atomic<bool> stopping{false};
    // The stop gave up on requests still running: nobody watches the connections any more.
    std::atomic<bool> gaveUp{false};
    // Until the stop took what the listener held and the kept-alive connections' grace ended.
    std::atomic<bool> listening{true};
    Clock::time_point graceEnd;  // of the watching thread
    std::atomic<bool> quit{false};
    std::atomic<bool> started{false};
    std::uint16_t boundPort = 0;

    char listenTag = 0, wakeTag = 0;

    // The last holder goes: the server, or the last request its stop gave up on, as it ends.
    // Nothing reads or writes these any more.
    ~Impl() {
        crew.reset();
        for (auto& [raw, c] : conns) ::close(c->fd);
        conns.clear();  // their spools before the budgets and clients they are counted for
        for (int fd : {listenFd, epollFd, watchFd, wakeFd, spareFd})
            if (fd >= 0) ::close(fd);
    }

    // A reply, short or long, still on its way to the client.
    static bool hasOutput(const Conn* c) { return !c->out.empty() || !c->spool->empty(); }
    static std::size_t outputLeft(const Conn* c) { return c->out.size() + c->spool->size(); }
    // A reply cut short ends in a reset, which no client takes for the reply's end; a whole
    // one in a close after its last byte.
    static void resetOnClose(int fd, bool reset = true) {
        const struct linger now{reset ? 1 : 0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }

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
        } else if (hasOutput(c)) {
            // Armed for room to send: the client's half-close alone only says it sends no more.
            // What it sent before is read once the reply has left, and answered in order.
            if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
                next = onWritable(c, serveHere);
            } else {
                c->halfCloseSeen = true;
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
                if (gaveUp.load()) {
                    // Nobody takes its events any more: a reply still to leave is cut.
                    c->reset = c->reset || hasOutput(c);
                    return closeConn(c);
                }
                std::lock_guard lock(c->mutex);
                c->busy = false;
                epoll_event ev{};
                // A half-closed client stays half-closed: asking for it again would wake at once.
                const std::uint32_t halfClose =
                    c->peerClosed || c->halfCloseSeen ? 0u : static_cast<std::uint32_t>(EPOLLRDHUP);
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
        c->spool->clear();
        c->spool->assign(nullptr);
        clients->close(c->peerClient);
        {
            // A stop that gave up may be setting its reset meanwhile, and then has the last word
            // here; otherwise the socket has its default close unless it is to be reset.
            std::lock_guard lock(c->mutex);
            if (c->reset || gaveUp.load()) resetOnClose(c->fd, c->reset);
            ::close(c->fd);  // also leaves the epoll set
            c->fd = -1;
        }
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
        if (c->closeAfterOut && !hasOutput(c)) return c->lingering && !c->peerClosed ? Next::ArmIn : Next::Close;
        if (hasOutput(c)) return onWritable(c, serveHere);
        return advance(c, serveHere);
    }

    Next onWritable(Conn* c, bool serveHere) {
        if (!c->out.empty()) {
            const ssize_t sent = sendNow(c->fd, c->out);
            if (sent < 0) return Next::Close;
            c->out.erase(0, static_cast<std::size_t>(sent));
            if (!c->out.empty()) return Next::ArmOut;
        }
        if (!c->spool->empty()) {
            if (c->spool->sendTo(c->fd) < 0) return Next::Close;
            if (!c->spool->empty()) return Next::ArmOut;
        }
        c->replyPath.clear();
        if (c->closeAfterOut) return linger(c);
        if (c->reader.state() == RequestReader::State::Empty) setDeadline(c, options.idleTimeout);
        return advance(c, serveHere);
    }

    void reportRefused(const Conn* c, int status) { reportRefused(c->peer, status); }
    void reportRefused(const std::string& peer, int status) {
        if (!options.onRefused) return;
        try {
            options.onRefused(peer, status);
        } catch (...) {
            // The refusal goes out all the same.
        }
    }

    void reportCut(const std::string& peer, const std::string& path, ReplyCut why) {
        if (!options.onReplyCut || path.empty()) return;
        try {
            options.onReplyCut(peer, path, why);
        } catch (...) {
            // The reply is broken off all the same.
        }
    }

    // A header or body that did not arrive in time gets 408; anything else is closed.
    Next onExpired(Conn* c) {
        if (c->stalled) {
            c->reset = true;
            reportCut(c->peer, c->replyPath, ReplyCut::Silent);
        }
        if (hasOutput(c) || c->closeAfterOut || c->phase == RequestReader::State::Empty) return Next::Close;
        reportRefused(c, 408);
        const std::string length = "0";
        return replyAndClose(c, replyHead(1, 408, false, "text/html", &length));
    }

    void setDeadline(Conn* c, std::chrono::milliseconds after) {
        const auto when = Clock::now() + after;
        std::lock_guard lock(c->mutex);
        c->deadline = when;
    }

    // Whether the connection holds a request begun or arrived and not yet taken up: at stop it
    // is answered, not cut off, since a client may have sent it before it could see the stop
    // (a proxy never sends a POST on to another instance once it was sent). Called by the
    // holder, or under the connection's mutex while nobody holds it.
    static bool holdsARequest(const Conn* c) {
        if (c->closeAfterOut) return false;
        if (c->phase != RequestReader::State::Empty || !c->in.empty()) return true;
        int waiting = 0;
        return ::ioctl(c->fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }

    // At stop: a kept-alive connection that waits for its next request, or will once the reply
    // that told its client to keep it has left.
    bool keptAliveIdle() {
        std::lock_guard lock(connsMutex);
        for (auto& [raw, c] : conns) {
            std::lock_guard connLock(c->mutex);
            if (c->expired) continue;
            if (c->busy ? c->keptAlive : !c->closeAfterOut && (!hasOutput(c.get()) ? !holdsARequest(c.get()) : c->keptAlive))
                return true;
        }
        return false;
    }

    // At stop: the listener not yet closed (the connections it still had not taken), or a
    // connection not yet ended that runs a request, has one to run or a reply to send.
    bool requestsPending() {
        if (listening.load()) return true;
        std::lock_guard lock(connsMutex);
        for (auto& [raw, c] : conns) {
            std::lock_guard connLock(c->mutex);
            if (c->expired) continue;
            if (c->busy || hasOutput(c.get()) || holdsARequest(c.get())) return true;
        }
        return false;
    }

    // taken: the request is whole and taken up. A request begun or taken ends what the last
    // reply said about the connection.
    void setPhase(Conn* c, RequestReader::State phase, bool taken = false) {
        std::lock_guard lock(c->mutex);
        c->phase = phase;
        if (taken || phase != RequestReader::State::Empty) c->keptAlive = false;
    }

    // Whether a reply whose client would keep the connection says Keep-Alive: not once the stop
    // has begun. Decided under the connection's lock, so that the watching thread, which ends
    // the stop's grace when no connection waits for a request, either sees the connection kept
    // or was seen by this decision.
    bool keepsAlive(Conn* c) {
        std::lock_guard lock(c->mutex);
        c->keptAlive = !stopping.load();
        return c->keptAlive;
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
        if (c->peerClosed) return Next::Close;
        // Bytes the client sent that are never read would reset the connection at its close,
        // and the reset can take the reply's last bytes with it.
        int unread = 0;
        if (!c->lingering && ::ioctl(c->fd, FIONREAD, &unread) == 0 && unread > 0) c->lingering = true;
        if (!c->lingering) return Next::Close;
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

    // The request is over (run, refused, or its connection gone): what it held goes back, and
    // a proxy's connection is the proxy's again. Returns what its body held.
    std::size_t discharge(Conn* c) {
        const std::size_t freed = budget->discharge(c->charged);
        heads->discharge(c->headShare);
        if (c->passed) {
            budget->assign(c->charged, &c->peerClient->budget);
            heads->assign(c->headShare, &c->peerClient->heads);
            clients->leave(c->client);
            c->client = c->peerClient;
            c->passed = false;
        }
        return freed;
    }

    // What a head holds: while it arrives, the buffer it gathers in; once whole (its request's
    // body still to come or the request yet to run), what was made of it.
    bool chargeHead(Conn* c, std::size_t bytes) {
        const std::size_t held = c->headShare.held();
        if (bytes < held) heads->uncharge(c->headShare, held - bytes);
        return heads->chargeUpTo(c->headShare, bytes);
    }

    static std::size_t headMemory(const RawRequest& r) {
        std::size_t bytes = sizeof r + r.method.size() + r.target.size();
        for (const auto& [name, value] : r.headers) bytes += 2 * sizeof name + name.size() + value.size();
        return bytes;
    }

    // A request of a trusted proxy is counted, from its whole head to its end, for the client
    // it names; false when that client holds its share of the connections.
    bool passToClient(Conn* c) {
        if (!c->relay || c->passed || !options.clientAddress) return true;
        Request named;
        named.headers = c->reader.head().headers;
        named.clientAddress = c->peer;
        std::string address;
        try {
            address = options.clientAddress(named);
        } catch (...) {
            return true;  // counted for the proxy, as before its head
        }
        if (address.empty() || address == c->peer) return true;  // it names none
        ClientShares::Client* to = clients->join(address);
        if (!to) return false;
        budget->assign(c->charged, &to->budget);
        heads->assign(c->headShare, &to->heads);
        c->client = to;
        c->passed = true;
        return true;
    }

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
            const auto before = c->reader.state();
            // Back to waiting for a request after the stop's grace: closed. Within it, it waits as
            // every kept-alive connection does, its last reply having said so before the stop.
            if (!listening.load() && before == RequestReader::State::Empty && c->in.empty()) return Next::Close;
            const auto state = c->reader.feed(c->in);
            switch (state) {
                case RequestReader::State::Failed:
                    return refuseFraming(c);
                case RequestReader::State::Done: {
                    if (!passToClient(c)) return refuseOverBudget(c);
                    if (!chargeReceived(c)) return refuseOverBudget(c);
                    bool newText = false;
                    if (!chargeText(c, newText)) return refuseOverBudget(c);
                    setPhase(c, RequestReader::State::Empty, true);
                    Job job{c, c->reader.take(), newText};
                    if (!serveHere) return enqueue(std::move(job));
                    const Next next = afterServe(c, runHere(job));
                    if (next != Next::ArmIn) return next;
                    continue;  // a pipelined request may wait in the buffer
                }
                case RequestReader::State::Head:
                    if (before != state) setDeadline(c, options.headTimeout);
                    if (!chargeHead(c, c->in.capacity())) return refuseOverBudget(c);
                    break;
                case RequestReader::State::Body:
                    if (before != state) {
                        setDeadline(c, options.bodyTimeout);
                        if (!passToClient(c) || !chargeHead(c, headMemory(c->reader.head()))) return refuseOverBudget(c);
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
        // The request and its body are gone; what a large one took (or a long list's rows)
        // goes back to the system, or the allocator keeps it after the requests end.
        if (served.largeBody) sys::releaseFreeMemory();
        if (served.broken) {
            c->spool->clear();
            c->reset = served.reset;
            return Next::Close;
        }
        if (!served.keepAlive) c->closeAfterOut = true;
        c->out = std::move(served.rest);
        if (hasOutput(c)) {
            // The reader has ioTimeout to take some of it, and that again each time it does.
            c->progress.reset(outputLeft(c), c->fd);
            setDeadline(c, options.ioTimeout);
            return Next::ArmOut;
        }
        c->replyPath.clear();
        if (c->closeAfterOut) return Next::Close;
        setDeadline(c, options.idleTimeout);
        return Next::ArmIn;
    }

    Served runHere(Job& job) {
        crew->admit();
        return runRequest(job);
    }

    Served runRequest(Job& job) {
        crew->begin();
        Served served = serve(job);
        crew->end();
        return served;
    }

    // ---- the queue, filled only while every worker is busy and none ends a request ----

    Next enqueue(Job job) {
        Conn* c = job.conn;
        if (crew->enqueue([this, job = std::move(job)]() mutable { runJob(job); })) return Next::Queued;
        return replyAndClose(c, overloadReply());
    }

    void runJob(Job& job) {
        Conn* c = job.conn;
        Served served = runRequest(job);
        Next next = afterServe(c, std::move(served));
        if (next == Next::ArmIn) next = advance(c, true);
        release(c, next);
    }

    // ---- watching thread ----

    void run() {
        std::vector<epoll_event> events(64);
        auto nextSweep = Clock::now();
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
            const auto now = Clock::now();
            if (stopping.load() && listenFd >= 0) {
                // Connections the system completed already are taken, their requests with them:
                // closing the listener would reset them.
                acceptAll();
                ::epoll_ctl(watchFd, EPOLL_CTL_DEL, listenFd, nullptr);
                ::close(listenFd);
                listenFd = -1;
                graceEnd = now + options.stopGrace;
            }
            if (listenFd < 0 && listening.load() && (now >= graceEnd || !keptAliveIdle())) {
                expireAll(Clock::time_point::max());
                listening = false;
            }
            crew->tick(now);
            folder->tick(now);
            if (!stopping.load() && crew->held(now)) {
                readInPlaceOfWorkers();
                crew->callSpare();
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
            if (crew->ownEvent(tag)) continue;
            handle(static_cast<Conn*>(tag), events[i].events, false);
        }
    }

    // Ends the armed connections past their deadline (all of them with time_point::max, at
    // stop, except those with a reply on its way, which keep their deadline, or a request to
    // answer, which get the stop's grace): the socket is shut down, which wakes the
    // connection's event, and the worker that takes it answers 408 or closes.
    void expireAll(Clock::time_point now) {
        const bool stopAll = now == Clock::time_point::max();
        std::lock_guard lock(connsMutex);
        for (auto& [raw, c] : conns) {
            std::lock_guard connLock(c->mutex);
            if (c->busy || c->expired) continue;
            if (stopAll && holdsARequest(c.get())) {
                // It has the grace once more to arrive whole, not the rest of its deadline.
                c->deadline = std::min(c->deadline, Clock::now() + options.stopGrace);
                continue;
            }
            if (stopAll ? hasOutput(c.get()) : now < c->deadline) continue;
            if (!stopAll && hasOutput(c.get())) {
                // A reader that took anything since the last look has the time once more.
                if (c->progress.moved(outputLeft(c.get()), c->fd)) {
                    c->deadline = now + options.ioTimeout;
                    continue;
                }
                c->stalled = true;
            } else if (!stopAll && c->phase == RequestReader::State::Empty && unsentInSocket(c->fd) > 0 &&
                       c->progress.moved(0, c->fd)) {
                // Idle only once its client has taken the last reply: a close while a slow reader
                // still has megabytes of it to take from the socket leaves some clients hanging.
                c->deadline = now + options.idleTimeout;
                continue;
            }
            c->expired = true;
            const bool late = c->phase == RequestReader::State::Head || c->phase == RequestReader::State::Body;
            ::shutdown(c->fd, late && !hasOutput(c.get()) && !stopAll ? SHUT_RD : SHUT_RDWR);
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
            std::string peer = addressText(from);
            bool relay = false;
            if (options.forwardsClients) {
                try {
                    relay = options.forwardsClients(peer);
                } catch (...) {
                    // counted as a client of its own
                }
            }
            ClientShares::Client* client = clients->open(peer, !relay);
            if (!client) {
                // Past all connections, or past this client's share: what the socket takes now.
                reportRefused(peer, 503);
                sendNow(fd, overloadReply());
                ::close(fd);
                continue;
            }
            auto conn = std::make_unique<Conn>(fd, options.maxHeadBytes, options.maxBodyBytes);
            Conn* c = conn.get();
            c->peer = std::move(peer);
            c->relay = relay;
            c->client = c->peerClient = client;
            c->spool = std::make_unique<ReplySpool>(*disk, *folder,
                                                    ReplySpool::Limits{options.spoolMemory, options.spoolReplyBytes});
            c->spool->assign(&client->spool);
            budget->assign(c->charged, &client->budget);
            heads->assign(c->headShare, &client->heads);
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

    Served serve(Job& job);
};

Server::Impl::Served Server::Impl::serve(Job& job) {
    RawRequest& raw = job.request;
    const std::size_t received = raw.body.empty() ? 0 : raw.body.capacity();
    Request request = takeRequest(raw, job.conn->peer);
    // The received bytes went once their text was made: from here the body costs its text.
    if (job.newText) uncharge(job.conn, received);

    Response response;
    job.conn->replyPath = request.path;
    SocketReplyStream stream(job.conn->fd, raw, response, *job.conn->spool, *waits, job.conn->peerClient,
                             options.streamThreshold, options.ioTimeout, [this, c = job.conn] { return keepsAlive(c); });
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
    const bool largeBody = discharge(job.conn) >= kLargeBody || stream.grewLong();
    if (broken || stream.failed()) {
        // Broken off for its reader: told, and reset as a reply cut for want of a reader is.
        const auto cut = stream.cut();
        if (cut) reportCut(job.conn->peer, request.path, *cut);
        // An HTTP/1.0 reply ends where the connection does: a close would pass a cut one as whole.
        return {{}, false, true, largeBody, stream.committed() && (raw.minorVersion == 0 || cut)};
    }
    if (stream.committed()) {
        const bool ok = stream.finish();
        return {{}, stream.keepsAlive(), !ok, largeBody};  // what its head said
    }
    const bool keepAlive = raw.keepAlive && keepsAlive(job.conn);
    const std::string bytes = stream.whole(keepAlive);
    const ssize_t sent = sendNow(job.conn->fd, bytes);
    if (sent < 0) return {{}, false, true, largeBody};
    return {bytes.substr(static_cast<std::size_t>(sent)), keepAlive, false, largeBody};
}

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

Server::~Server() { stop(); }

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
    s.spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto watch = [](int set, int what, std::uint32_t events, void* tag) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = tag;
        return ::epoll_ctl(set, EPOLL_CTL_ADD, what, &ev) == 0;
    };
    if (s.epollFd < 0 || s.watchFd < 0 || s.wakeFd < 0 || !watch(s.watchFd, s.listenFd, EPOLLIN, &s.listenTag) ||
        !watch(s.watchFd, s.wakeFd, EPOLLIN, &s.wakeTag))
        throw std::runtime_error("cannot set up the connection watch");
    const ServerOptions& o = s.options;
    s.budget = std::make_unique<BodyBudget>(o.bodyBudget, o.smallBodyReserve, o.smallBody, o.clientBudget, o.clientReserve);
    s.heads = std::make_unique<BodyBudget>(o.headBudget, 0, 0, o.clientHeads);
    s.disk = std::make_unique<BodyBudget>(o.spoolBytes, 0, 0, o.spoolClientBytes);
    s.folder = std::make_unique<SpoolFolder>(o.spoolFolder, o.onSpoolFolder);
    s.folder->look();  // a folder that cannot be used is told now, not at the first long reply
    s.waits = std::make_unique<ReplyWaits>(o.spoolWaiters, o.clientSpoolWaiters);
    s.clients = std::make_unique<ClientShares>(o.maxConnections, o.clientConnections);
    s.crew = std::make_unique<Workers>(
        Workers::Options{o.workers, o.watchers, o.spareWorkers, o.queueLimit, o.stuckAfter, o.outsidePlaces, kOverloadText,
                         o.onDatabaseStuck},
        s.epollFd, [&s](void* tag, std::uint32_t events) { s.handle(static_cast<Impl::Conn*>(tag), events, true); },
        impl_);
    s.crew->start();
    s.watcher = std::thread([&s] { s.run(); });
    s.started = true;
}

bool Server::stop() {
    Impl& s = *impl_;
    if (!s.started.exchange(false)) return true;
    s.stopping = true;
    Impl::signal(s.wakeFd);
    const bool drained = s.crew->stop(s.options.stopWait, [&s] { return s.requestsPending(); });
    s.quit = true;
    Impl::signal(s.wakeFd);
    s.watcher.join();
    // The grace is over however the stop went: a connection handed back from now on closes.
    s.listening = false;
    if (!drained) s.gaveUp = true;
    std::lock_guard lock(s.connsMutex);
    for (auto it = s.conns.begin(); it != s.conns.end();) {
        Impl::Conn& c = *it->second;
        {
            std::lock_guard connLock(c.mutex);
            // Perhaps held by an abandoned request, which ends it (or the last of the server, or
            // the process, does). Its reply is under way: should the process end first, the
            // client sees it cut, whatever its version; its holder closes it plainly if it ends
            // it whole.
            if (c.busy && !drained) {
                if (c.fd >= 0) Impl::resetOnClose(c.fd);
                ++it;
                continue;
            }
            // What the socket takes now, no waiting.
            if (!c.out.empty()) {
                const ssize_t sent = sendNow(c.fd, c.out);
                c.out.erase(0, sent < 0 ? 0 : static_cast<std::size_t>(sent));
            }
            if (c.out.empty()) c.spool->sendTo(c.fd);
            const bool cut = Impl::hasOutput(&c);
            if (cut) Impl::resetOnClose(c.fd);
            if (!drained) {
                // A worker left to go on its own may have just taken its event, and marks it busy
                // only once it has the lock: the holder of its next event, or the last of the
                // server, closes and frees it. A client whose reply is whole is told now; one whose
                // reply is cut learns it from the reset of that close (a half-close would end it
                // as if whole).
                c.expired = c.closeAfterOut = true;
                c.reset = c.reset || cut;
                ::shutdown(c.fd, cut ? SHUT_RD : SHUT_RDWR);
                ++it;
                continue;
            }
            ::close(c.fd);
        }
        it = s.conns.erase(it);
    }
    return drained;
}

std::uint16_t Server::port() const { return impl_->boundPort; }

}  // namespace platform::http
