#include "http/server.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "text/encoding.h"

namespace platform::http {

namespace {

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

class RequestAdapter final : public Poco::Net::HTTPRequestHandler {
public:
    RequestAdapter(const Handler& handler, std::size_t maxBody) : handler_(handler), maxBody_(maxBody) {}

    void handleRequest(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) override {
        Request request;
        Response response;
        request.method = in.getMethod();
        request.clientAddress = in.clientAddress().host().toString();
        std::string rawQuery;
        splitTarget(in.getURI(), request.path, rawQuery);
        request.queryFields = splitQuery(rawQuery);
        for (const auto& [name, value] : in) request.headers.emplace_back(name, value);

        // A request without Content-Length or chunked framing has no body. The stream would
        // otherwise wait for the client to close (POST or PUT with no data), holding a worker
        // until the I/O time-out.
        std::string bytes;
        const bool chunked = in.getChunkedTransferEncoding();
        if (!chunked && in.hasContentLength() && in.getContentLength64() > static_cast<Poco::Int64>(maxBody_)) {
            send(out, 413, "Request body too large");
            return;
        }
        if (chunked || in.hasContentLength()) {
            std::istream& stream = in.stream();
            char buffer[16384];
            while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
                bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
                if (bytes.size() > maxBody_) {
                    send(out, 413, "Request body too large");
                    return;
                }
            }
        }
        request.body = decodeBody(bytes, in.get("Content-Type", ""));

        try {
            handler_(request, response);
        } catch (const std::exception& e) {
            response = Response{};
            response.status = 500;
            response.content = errorPage(e.what(), request.path);
        } catch (...) {
            response = Response{};
            response.status = 500;
            response.content = errorPage("Unknown exception", request.path);
        }
        out.setContentType(response.contentType);
        send(out, response.status, response.content);
    }

private:
    static void send(Poco::Net::HTTPServerResponse& out, int status, const std::string& utf8) {
        std::string body = text::utf8ToCp1252(utf8);
        out.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        if (out.getContentType() == Poco::Net::HTTPMessage::UNKNOWN_CONTENT_TYPE) out.setContentType("text/html");
        out.setContentLength(static_cast<std::streamsize>(body.size()));
        out.send().write(body.data(), static_cast<std::streamsize>(body.size()));
    }

    const Handler& handler_;
    std::size_t maxBody_;
};

class AdapterFactory final : public Poco::Net::HTTPRequestHandlerFactory {
public:
    AdapterFactory(const Handler& handler, std::size_t maxBody) : handler_(handler), maxBody_(maxBody) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new RequestAdapter(handler_, maxBody_);
    }

private:
    const Handler& handler_;
    std::size_t maxBody_;
};

}  // namespace

std::string errorPage(const std::string& message, const std::string& path) {
    return "<html><body><h1>Internal Application Error</h1>\r\n<p>" + htmlEscape(message) +
           "</p>\r\n<p><hr width=\"100%\"><i>" + htmlEscape(path) + "</i></p></body></html>";
}

// Our own accept loop and worker pool in front of POCO's connection handling, so that a
// full queue can be answered with the overload text instead of a silent close.
struct Server::Impl {
    ServerOptions options;
    Handler handler;
    Poco::Net::ServerSocket listener;
    Poco::Net::HTTPServerParams::Ptr params;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory;
    std::thread acceptor;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<Poco::Net::StreamSocket> queue;
    int active = 0;
    bool stopping = false;  // no more accepts
    bool exiting = false;   // workers leave once the queue is empty
    std::atomic<bool> started{false};
    std::uint16_t boundPort = 0;

    void acceptLoop() {
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
            }
            try {
                if (!listener.poll(Poco::Timespan(0, 200'000), Poco::Net::Socket::SELECT_READ)) continue;
                Poco::Net::StreamSocket socket = listener.acceptConnection();
                std::unique_lock lock(mutex);
                if (static_cast<int>(queue.size()) >= options.queueLimit) {
                    lock.unlock();
                    refuse(socket);
                    continue;
                }
                queue.push_back(std::move(socket));
                work.notify_one();
            } catch (const Poco::Exception&) {
                // A failed accept (peer gone, descriptor limit) must not stop the server.
            }
        }
    }

    static void refuse(Poco::Net::StreamSocket& socket) {
        try {
            std::string body = kOverloadText;
            std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            socket.setSendTimeout(Poco::Timespan(1, 0));
            socket.sendBytes(reply.data(), static_cast<int>(reply.size()));
            socket.shutdownSend();
            socket.close();
        } catch (const Poco::Exception&) {
        }
    }

    void workerLoop() {
        while (true) {
            Poco::Net::StreamSocket socket;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return exiting || !queue.empty(); });
                if (queue.empty()) return;
                socket = std::move(queue.front());
                queue.pop_front();
                ++active;
            }
            try {
                socket.setReceiveTimeout(Poco::Timespan(options.ioTimeout.count(), 0));
                socket.setSendTimeout(Poco::Timespan(options.ioTimeout.count(), 0));
                Poco::Net::HTTPServerConnection connection(socket, params, factory);
                connection.run();
            } catch (...) {
                // The connection is lost; the worker goes on with the next one.
            }
            {
                std::lock_guard lock(mutex);
                --active;
                if (active == 0 && queue.empty()) idle.notify_all();
            }
        }
    }
};

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

Server::~Server() { stop(); }

void Server::start() {
    Impl& s = *impl_;
    try {
        Poco::Net::SocketAddress address(s.options.bindAddress, s.options.port);
        s.listener.bind(address, true);
        s.listener.listen(256);
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("cannot listen on " + s.options.bindAddress + ":" +
                                 std::to_string(s.options.port) + ": " + e.displayText());
    }
    s.boundPort = s.listener.address().port();
    s.params = new Poco::Net::HTTPServerParams;
    s.params->setKeepAlive(false);  // one request per connection: a worker never idles on a client
    s.params->setTimeout(Poco::Timespan(s.options.ioTimeout.count(), 0));
    s.params->setServerName("VeltraKorvane");
    s.factory = new AdapterFactory(s.handler, s.options.maxBodyBytes);
    for (int i = 0; i < s.options.workers; ++i) s.workers.emplace_back([&s] { s.workerLoop(); });
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
    s.started = true;
}

bool Server::stop() {
    Impl& s = *impl_;
    if (!s.started.exchange(false)) return true;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    if (s.acceptor.joinable()) s.acceptor.join();
    try { s.listener.close(); } catch (...) {}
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
    return drained;
}

std::uint16_t Server::port() const { return impl_->boundPort; }

}  // namespace platform::http
