#pragma once
// A small HTTP or HTTPS server on 127.0.0.1 and a free port, for tests and the stand-ins of
// outside systems. It keeps what every request carried, header order included.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "httpc/client.h"

namespace platform::httpc::testing {

struct Received {
    std::string method;
    std::string uri;      // path and query as sent
    Headers headers;      // in the order sent
    std::string body;     // raw bytes
    std::string header(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string reason;   // empty: the usual phrase of the status
    Headers headers;
    std::string body;
    // Set: the body is sent as this produces it, one piece per call, until it returns false
    // or the peer stops reading (body is then ignored). The reply is chunked unless length
    // is given, which is announced as Content-Length whatever is sent.
    std::function<bool(std::string& piece)> stream;
    std::optional<std::uint64_t> length;
};

using Handler = std::function<void(const Received&, Reply&)>;

struct TlsFiles {
    std::string certificateFile;
    std::string privateKeyFile;
};

class LoopbackServer {
public:
    // Plain HTTP without tls files. port 0 takes a free port.
    explicit LoopbackServer(Handler handler, const TlsFiles& tls = {}, std::uint16_t port = 0, int threads = 16,
                            const std::string& address = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" or "https://localhost:<port>".
    std::string baseUrl() const;
    // Requests received so far, in arrival order (recording can be switched off for loads).
    std::vector<Received> received() const;
    void clearReceived();
    void setRecording(bool on) { recording_ = on; }
    // TCP connections accepted so far.
    int connections() const;
    void stop();

private:
    struct Impl;
    friend struct Impl;
    void record(const Received& r);
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::atomic<bool> recording_{true};
    bool tls_ = false;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::httpc::testing
