#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/request.h"
#include "http/response.h"

namespace platform::http {

// Called on a worker thread, only with a request whose header and body have arrived whole;
// one request runs wholly on one worker. An exception that escapes becomes the host's error
// page (status 500), or breaks the connection off when part of the reply has left.
using Handler = std::function<void(const Request&, Response&)>;

// What the host does with the body of a request whose header it has read.
struct HeadVerdict {
    enum class Body {
        Read,    // read it whole (within maxBodyBytes) and run the request
        Drop,    // read it and throw it away; the request runs with an empty body
        Answer,  // the reply is ready: send it now, read no body, close the connection after it
    } body = Body::Read;
    // With Read: a lower limit than ServerOptions::maxBodyBytes for this body (413 past it);
    // 0 for none.
    std::size_t maxBodyBytes = 0;
};

// Called once the header of a request that announces a body is read, before any of its body,
// on the thread that read it: it must be quick and wait on no other process. With Answer,
// the reply is what it left in the response. The request has no body yet. An exception that
// escapes becomes the host's error page, sent at once.
using HeadCheck = std::function<HeadVerdict(const Request&, Response&)>;

struct ServerOptions {
    std::string bindAddress = "0.0.0.0";
    std::uint16_t port = 8085;
    int workers = 25;
    // Workers watching for requests at a time (0: one per core); the others rest until one
    // waits on another process or runs long.
    int watchers = 0;
    // Whole requests waiting for a worker; beyond this they are refused with kOverloadText.
    int queueLimit = 1024;
    // Extra workers, started while every worker runs a request and requests wait: they answer
    // what needs no other process (so that a stuck database holding every worker stops no
    // other request).
    int spareWorkers = 8;
    // No more requests wait on the database at once than there are workers; one about to wait
    // beyond that waits its turn, first come first served. It is refused with kOverloadText,
    // before its statement, only when no request has begun or ended a wait on the database, nor
    // been answered by it, for stuckAfter: the database is stuck, not merely slow. Waits on
    // partners and on clients count for nothing here (a request that waits for its client to
    // take its reply holds no place). onDatabaseStuck hears the first such refusal (true) and
    // its end (false), on the thread of the request concerned: it must be quick.
    std::chrono::milliseconds stuckAfter{5000};
    std::function<void(bool stuck)> onDatabaseStuck;
    // Requests in calls to partners (outgoing HTTP, the portal library) at once: fewer than the
    // workers, so that however slow a partner is, the rest of the workers serve the requests
    // that need only the database. One about to call beyond this waits its turn, up to its own
    // deadline, on a thread of its own while a new worker takes its part; up to queueLimit wait
    // so, and one more is refused with kOverloadText.
    int outsidePlaces = 8;
    std::size_t maxHeadBytes = 64 * 1024;
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    // Memory of the bodies being read or run, all connections together, counted from a
    // body's header until its request has run (before the rest of its reply leaves): the
    // bytes received with the room kept for more (never for bytes announced and not yet here:
    // the room grows as they come, to the body's length, or to its limit for chunks), and from
    // the body's end the text decoded from them when it is not the bytes themselves (both
    // while it is made, then the text alone). A request whose body would pass it is refused
    // with kOverloadText (503) once its bytes or its text do, checked after each read.
    std::size_t bodyBudget = 144 * 1024 * 1024;
    // Of bodyBudget, the part that only small bodies may take: bodies announced longer than
    // smallBody, or grown past it with their text, hold together at most bodyBudget less this,
    // so that bodies that stall half-way never keep small requests out.
    std::size_t smallBodyReserve = 16 * 1024 * 1024;
    std::size_t smallBody = 64 * 1024;
    // Memory of the heads, all connections together: a head that did not arrive in one read,
    // the buffer it gathers in; a whole head whose body is still to come, or whose request has
    // yet to run, what was made of it. A request whose head would pass it is refused with
    // kOverloadText.
    std::size_t headBudget = 32 * 1024 * 1024;
    // Connections open at once, all clients together; past it a new one gets kOverloadText
    // and is closed. Each holds besides its head and body a buffer of at most 16 KiB.
    int maxConnections = 4096;

    // The shares of one client address, so that no one address takes what the others need:
    // its connections open at once (past it, as past maxConnections), what its requests hold
    // of bodyBudget and of headBudget, and what it may hold in all and still take from
    // smallBodyReserve (the reserve goes to clients that hold little). A request past them
    // gets kOverloadText.
    int clientConnections = 256;
    std::size_t clientBudget = 72 * 1024 * 1024;
    std::size_t clientReserve = 1024 * 1024;
    std::size_t clientHeads = 2 * 1024 * 1024;
    // The client of a connection is its peer, unless forwardsClients says the peer passes on
    // others' requests (a trusted proxy): its connections are not capped as one client's, and
    // each of its requests counts, from its whole head to its end, for the address
    // clientAddress reads from the head (given the header fields and the peer's address); for
    // the peer before that, or when it names none. forwardsClients is asked at each accept, on
    // the watching thread, and clientAddress on the thread that read the head: both must be
    // quick and wait on no other process.
    std::function<bool(const std::string& peer)> forwardsClients;
    std::function<std::string(const Request& head)> clientAddress;
    // Decides about a body from the request's header; none: every body is read.
    HeadCheck headCheck;
    // Deadlines for a whole header (from its first byte) and a whole body (from the end of
    // the header), not per byte: a client sending a byte now and then is cut off all the same.
    std::chrono::milliseconds headTimeout{10'000};
    std::chrono::milliseconds bodyTimeout{30'000};
    // A kept-alive connection with no request begun is closed after this.
    std::chrono::milliseconds idleTimeout{15'000};
    // A reply is broken off once its client has taken none of it for this long.
    std::chrono::milliseconds ioTimeout{60'000};
    std::chrono::milliseconds stopWait{120'000};
    // At stop, kept-alive connections that wait for a request, or whose reply said to keep them
    // before the stop and is still leaving, are kept up to this long (less when none is left),
    // and a request that comes on one is answered with its connection closed after it: a client
    // (a proxy) that sends on a connection in the moment it is closed gets no reply, and a proxy
    // sends no POST on to another server. A request begun by then has this long once more to
    // arrive whole.
    std::chrono::milliseconds stopGrace{500};
    // Replies larger than this leave in chunks as they are produced.
    std::size_t streamThreshold = 256 * 1024;
    // Where the rest of a long reply waits for a client slower than its request (so that the
    // request ends at its own pace, and gives back its worker, its database place and sessions):
    // up to spoolMemory of it in memory, the rest in an unlinked file of spoolFolder. What such
    // files hold on disk is held, per reply, per client address (the connection's peer) and in
    // all, to the three budgets. A reply that finds no room left for its address or in all, or
    // the folder unusable (missing, not writable, full), before it begins to leave is refused
    // with kOverloadText. One already leaving that finds no room waits for its reader, off the
    // workers, if fewer than clientSpoolWaiters of its address's and spoolWaiters in all wait
    // so; else it is broken off (onReplyCut, ReplyCut::NoRoom).
    std::size_t spoolMemory = 256 * 1024;
    std::string spoolFolder = "/var/tmp";
    std::size_t spoolReplyBytes = 512ull * 1024 * 1024;
    std::size_t spoolClientBytes = 2ull * 1024 * 1024 * 1024;
    std::size_t spoolBytes = 8ull * 1024 * 1024 * 1024;
    int spoolWaiters = 4;
    int clientSpoolWaiters = 2;
    // Hears spoolFolder found unusable (false, with the reason: at start, by a reply, or by the
    // look made every second while it stands so) and usable again (true), each change once.
    // Called on the thread that found it, under the folder's lock: it must be quick.
    std::function<void(bool usable, const std::string& folder, const std::string& why)> onSpoolFolder;
    // Told of every request the host refuses itself before a handler could run (framing it
    // cannot trust, too long, a header or body that did not arrive in time): the peer's
    // address and the status sent. Called on the thread that refuses it, so it must be quick;
    // an exception it throws is dropped.
    std::function<void(const std::string& peer, int status)> onRefused;
    // Told of every reply the host breaks off for its reader: its client took none of it for
    // ioTimeout, or its rest had no room to wait in (above); the peer's address, the request's
    // path and why. As onRefused.
    std::function<void(const std::string& peer, const std::string& path, ReplyCut why)> onReplyCut;
};

// The host's error page for an exception that escaped the handler.
std::string errorPage(const std::string& message, const std::string& path);

class Server {
public:
    Server(ServerOptions options, Handler handler);
    // Stops; a request the stop gave up on keeps what it uses, which goes when it ends.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts accepting; throws std::runtime_error when the port cannot be bound.
    void start();
    // Stops accepting, waits up to stopWait for queued and running requests, then returns
    // whether they all finished (false: some were abandoned and still run).
    bool stop();
    std::uint16_t port() const;  // the bound port (useful with port 0)

private:
    struct Impl;
    // Shared with the threads that run requests, each holding it while it runs.
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http
