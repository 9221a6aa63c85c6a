#include "http/server.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace platform::http;

namespace {

struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;
};

Reply call(std::uint16_t port, const std::string& method, const std::string& target,
           const std::string& body = {}, const std::string& contentType = {}) {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(10, 0));
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!contentType.empty()) request.setContentType(contentType);
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Reply r;
    r.status = response.getStatus();
    r.contentType = response.getContentType();
    Poco::StreamCopier::copyToString(in, r.body);
    return r;
}

// Sends raw request bytes and reads the reply until the server closes. The client keeps its
// own side open, as a client waiting for the answer does.
std::string rawCall(std::uint16_t port, const std::string& bytes) {
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    socket.setReceiveTimeout(Poco::Timespan(10, 0));
    socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    std::string reply;
    char buffer[4096];
    try {
        for (int n; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    } catch (const Poco::TimeoutException&) {
        reply += "<no end of reply>";
    }
    return reply;
}

}  // namespace

TEST(Server, PassesRequestPartsAndSendsWindows1252) {
    Request seen;
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.workers = 2;
    Server server(options, [&](const Request& rq, Response& rs) {
        seen = rq;
        rs.content = "Ação " + rq.body;
    });
    server.start();
    Reply r = call(server.port(), "POST", "/getCliente?cpf=1%202&x", "Jos\xE9", "application/json");
    server.stop();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html");
    EXPECT_EQ(r.body, "A\xE7\xE3o Jos\xE9");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/getCliente");
    EXPECT_EQ(seen.queryFields, (std::vector<std::string>{"cpf=1 2", "x"}));
    EXPECT_EQ(seen.body, "José");
}

TEST(Server, StatusFromHandlerAndErrorPageForEscapedException) {
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.workers = 1;
    Server server(options, [](const Request& rq, Response& rs) {
        if (rq.path == "/boom") throw std::runtime_error("falhou <aqui>");
        rs.status = 404;
        rs.content = "nada";
    });
    server.start();
    Reply notFound = call(server.port(), "GET", "/x");
    Reply boom = call(server.port(), "GET", "/boom");
    server.stop();
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.body, "nada");
    EXPECT_EQ(boom.status, 500);
    EXPECT_NE(boom.body.find("Internal Application Error"), std::string::npos);
    EXPECT_NE(boom.body.find("falhou &lt;aqui&gt;"), std::string::npos);
    EXPECT_NE(boom.body.find("/boom"), std::string::npos);
}

TEST(Server, FullQueueIsRefusedWithOverloadTextAndQueuedRequestsWait) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> handled{0};
    std::atomic<bool> entered{false};
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.workers = 1;
    options.queueLimit = 1;
    Server server(options, [&](const Request&, Response& rs) {
        entered = true;
        gate.wait();
        ++handled;
        rs.content = "ok";
    });
    server.start();
    auto first = std::async(std::launch::async, [&] { return call(server.port(), "GET", "/a"); });
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto second = std::async(std::launch::async, [&] { return call(server.port(), "GET", "/b"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Reply third = call(server.port(), "GET", "/c");
    release.set_value();
    Reply a = first.get();
    Reply b = second.get();
    server.stop();
    EXPECT_EQ(third.status, 503);
    EXPECT_EQ(third.body, kOverloadText);
    EXPECT_EQ(a.body, "ok");
    EXPECT_EQ(b.body, "ok");  // the queued request waited for the worker
    EXPECT_EQ(handled, 2);
}

TEST(Server, StopWaitsForRequestInFlight) {
    std::atomic<bool> entered{false};
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.workers = 1;
    Server server(options, [&](const Request&, Response& rs) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        rs.content = "terminou";
    });
    server.start();
    auto pending = std::async(std::launch::async, [&] { return call(server.port(), "GET", "/lento"); });
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(server.stop());
    EXPECT_EQ(pending.get().body, "terminou");
}

TEST(Server, BodyFramingOfTheRequest) {
    std::vector<std::string> bodies;
    std::mutex mutex;
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.workers = 1;
    options.maxBodyBytes = 100;
    Server server(options, [&](const Request& rq, Response& rs) {
        std::lock_guard lock(mutex);
        bodies.push_back(rq.body);
        rs.content = "ok";
    });
    server.start();
    struct Case { std::string request; std::string status; std::string body; };
    const Case cases[] = {
        // Neither Content-Length nor chunked: no body, answered without waiting for the client.
        {"POST /auth HTTP/1.1\r\nHost: h\r\n\r\n", "200", ""},
        {"PUT /x HTTP/1.1\r\nHost: h\r\n\r\n", "200", ""},
        {"get /x HTTP/1.1\r\nHost: h\r\n\r\n", "200", ""},
        {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", "200", "abc"},
        {"POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         "200", "abcde"},
        // Refused from the header alone, before any of the body is sent.
        {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\n", "413", ""},
    };
    for (const auto& c : cases) {
        bodies.clear();
        std::string reply = rawCall(server.port(), c.request);
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.request << "\n" << reply;
        std::lock_guard lock(mutex);
        if (c.status == "200") {
            EXPECT_EQ(bodies, std::vector<std::string>{c.body}) << c.request;
        } else {
            EXPECT_TRUE(bodies.empty()) << c.request;
        }
    }
    server.stop();
}
