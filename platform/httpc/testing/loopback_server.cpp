#include "httpc/testing/loopback_server.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <csignal>
#include <mutex>

#include "text/encoding.h"

namespace platform::httpc::testing {

std::string Received::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::equalsNoCase(k, name)) return v;
    return {};
}

namespace {

class RequestHandler final : public Poco::Net::HTTPRequestHandler {
public:
    RequestHandler(const Handler& handler, std::function<void(const Received&)> record)
        : handler_(handler), record_(std::move(record)) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        Received in;
        in.method = request.getMethod();
        in.uri = request.getURI();
        for (const auto& [k, v] : request) in.headers.emplace_back(k, v);
        // Without framing a request has no body (reading on would wait for the peer to close).
        if (request.hasContentLength() || request.getChunkedTransferEncoding())
            Poco::StreamCopier::copyToString(request.stream(), in.body);
        record_(in);
        Reply out;
        try {
            handler_(in, out);
        } catch (const std::exception& e) {
            out = Reply{};
            out.status = 500;
            out.body = e.what();
        }
        auto status = static_cast<Poco::Net::HTTPResponse::HTTPStatus>(out.status);
        response.setStatusAndReason(status, out.reason.empty() ? Poco::Net::HTTPResponse::getReasonForStatus(status)
                                                               : out.reason);
        for (const auto& [k, v] : out.headers) response.add(k, v);
        if (out.stream) {
            Stream(out, response);
            return;
        }
        response.setContentLength(static_cast<std::streamsize>(out.body.size()));
        response.sendBuffer(out.body.data(), out.body.size());
    }

    static void Stream(const Reply& out, Poco::Net::HTTPServerResponse& response) {
        if (out.length) {
            response.setContentLength64(static_cast<Poco::Int64>(*out.length));
        } else {
            response.setChunkedTransferEncoding(true);
        }
        // The peer going away ends the reply; its connection is not kept.
        response.setKeepAlive(false);
        try {
            std::ostream& to = response.send();
            std::string piece;
            while (to) {
                piece.clear();
                if (!out.stream(piece)) break;
                to.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            }
            to.flush();
        } catch (const std::exception&) {
        }
    }

private:
    const Handler& handler_;
    std::function<void(const Received&)> record_;
};

class Factory final : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Factory(Handler handler, std::function<void(const Received&)> record)
        : handler_(std::move(handler)), record_(std::move(record)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new RequestHandler(handler_, record_);
    }

private:
    Handler handler_;
    std::function<void(const Received&)> record_;
};

}  // namespace

struct LoopbackServer::Impl {
    Poco::ThreadPool pool;
    std::unique_ptr<Poco::Net::HTTPServer> server;
    Impl(int threads) : pool(2, threads) {}
};

LoopbackServer::LoopbackServer(Handler handler, const TlsFiles& tls, std::uint16_t port, int threads,
                               const std::string& address)
    : tls_(!tls.certificateFile.empty()), impl_(std::make_unique<Impl>(threads)) {
    // A client that stops reading a streamed reply must not end the process.
    static std::once_flag noPipeSignal;
    std::call_once(noPipeSignal, [] { std::signal(SIGPIPE, SIG_IGN); });
    Poco::Net::SocketAddress where(address, port);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (tls_) {
        static std::once_flag once;
        std::call_once(once, [] { Poco::Net::initializeSSL(); });
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, tls.privateKeyFile,
                                                                 tls.certificateFile, "", Poco::Net::Context::VERIFY_NONE);
        socket = std::make_unique<Poco::Net::SecureServerSocket>(where, 128, context);
    } else {
        socket = std::make_unique<Poco::Net::ServerSocket>(where, 128);
    }
    auto* params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(threads);
    params->setMaxQueued(1024);
    params->setKeepAlive(true);
    params->setMaxKeepAliveRequests(0);
    params->setKeepAliveTimeout(Poco::Timespan(30, 0));
    impl_->server = std::make_unique<Poco::Net::HTTPServer>(
        new Factory(std::move(handler), [this](const Received& r) { record(r); }), impl_->pool, *socket, params);
    impl_->server->start();
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
    if (impl_ && impl_->server) {
        impl_->server->stopAll(true);
        impl_->pool.joinAll();
        impl_->server.reset();
    }
}

std::uint16_t LoopbackServer::port() const { return impl_->server ? impl_->server->port() : 0; }

std::string LoopbackServer::baseUrl() const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port());
}

void LoopbackServer::record(const Received& r) {
    if (!recording_) return;
    std::lock_guard lock(mutex_);
    received_.push_back(r);
}

std::vector<Received> LoopbackServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackServer::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

int LoopbackServer::connections() const { return impl_->server ? impl_->server->totalConnections() : 0; }

}  // namespace platform::httpc::testing
