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
    // before its statement, only when no request has begun or ended a wait on the database for
    // stuckAfter: the database is stuck, not merely slow. Waits on partners count for nothing
    // here.
    std::chrono::milliseconds stuckAfter{5000};
    // Requests in calls to partners (outgoing HTTP, the portal library) at once: fewer than the
    // workers, so that however slow a partner is, the rest of the workers serve the requests
    // that need only the database. One about to call beyond this waits its turn, up to its own
    // deadline, on a thread of its own while a new worker takes its part; up to queueLimit wait
    // so, and one more is refused with kOverloadText.
    int outsidePlaces = 8;
    std::size_t maxHeadBytes = 64 * 1024;
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    // Deadlines for a whole header (from its first byte) and a whole body (from the end of
    // the header), not per byte: a client sending a byte now and then is cut off all the same.
    std::chrono::milliseconds headTimeout{10'000};
    std::chrono::milliseconds bodyTimeout{30'000};
    // A kept-alive connection with no request begun is closed after this.
    std::chrono::milliseconds idleTimeout{15'000};
    // Each part of a reply must leave within this.
    std::chrono::milliseconds ioTimeout{60'000};
    std::chrono::seconds stopWait{120};
    // Replies larger than this leave in chunks as they are produced.
    std::size_t streamThreshold = 256 * 1024;
};

inline constexpr char kOverloadText[] =
    "Maximum number of concurrent connections exceeded.  Please try again later";

// The host's error page for an exception that escaped the handler.
std::string errorPage(const std::string& message, const std::string& path);

class Server {
public:
    Server(ServerOptions options, Handler handler);
    ~Server();  // stops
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
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
