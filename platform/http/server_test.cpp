#include "http/server.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include "sys/blocking_call.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

// From: the client's own address on loopback ("127.0.0.2"), for clients of other addresses.
int connectTo(std::uint16_t port, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (from && (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                 ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0))
        throw std::runtime_error("cannot bind");
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect");
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// A client whose receive window is small, so that a reply it does not read backs up at once;
// from as in connectTo.
int connectWithSmallWindow(std::uint16_t port, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // before connecting, to count
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (from && (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                 ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0))
        throw std::runtime_error("cannot bind");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("cannot connect");
    return fd;
}

// The listener closes as the stop begins.
void waitForTheListenerToClose(std::uint16_t port) {
    while (true) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        ::close(fd);
        if (refused) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void sendText(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One reply read off a connection: its head, its body (chunks joined) and whether the server
// closed the connection after it.
struct Raw {
    std::string head;
    std::string body;
    bool closed = false;
    bool complete = false;
};

class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    Raw next() {
        Raw r;
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) { r.head = buffer_; r.closed = true; return r; }
        r.head = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        if (r.head.rfind("HTTP/1.1 100", 0) == 0) return r;
        auto field = [&](const std::string& name) -> std::string {
            auto at = r.head.find("\r\n" + name + ": ");
            if (at == std::string::npos) return {};
            at += name.size() + 4;
            return r.head.substr(at, r.head.find("\r\n", at) - at);
        };
        if (!field("Content-Length").empty()) {
            const std::size_t length = std::stoul(field("Content-Length"));
            while (buffer_.size() < length)
                if (!fill()) { r.closed = true; return r; }
            r.body = buffer_.substr(0, length);
            buffer_.erase(0, length);
        } else if (field("Transfer-Encoding") == "chunked") {
            while (true) {
                std::size_t lf;
                while ((lf = buffer_.find("\r\n")) == std::string::npos)
                    if (!fill()) { r.closed = true; return r; }
                const std::size_t size = std::stoul(buffer_.substr(0, lf), nullptr, 16);
                while (buffer_.size() < lf + 2 + size + 2)
                    if (!fill()) { r.closed = true; return r; }
                r.body += buffer_.substr(lf + 2, size);
                buffer_.erase(0, lf + 2 + size + 2);
                if (size == 0) break;
            }
        } else if (r.head.find(" 400 ") == std::string::npos) {
            while (fill()) {}
            r.body = buffer_;
            buffer_.clear();
            r.closed = true;
        }
        r.complete = true;
        if (r.head.find("Connection: Close") != std::string::npos) r.closed = !fill() && buffer_.empty();
        return r;
    }
    // Whether the server closed the connection (false on time-out with it open).
    bool closedByServer() {
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }

private:
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
    std::string buffer_;
};

struct Connection {
    explicit Connection(std::uint16_t port, const char* from = nullptr) : fd(connectTo(port, from)), reader(fd) {}
    ~Connection() { ::close(fd); }
    Raw exchange(std::string_view request) {
        sendText(fd, request);
        return reader.next();
    }
    int fd;
    Reader reader;
};

// Every core kept busy while it lives, as on a loaded host, so that a thread may be put off at
// any point.
struct Load {
    std::atomic<bool> on{true};
    std::vector<std::thread> threads;
    Load() {
        for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i)
            threads.emplace_back([this] {
                while (on.load(std::memory_order_relaxed)) {}
            });
    }
    ~Load() {
        on = false;
        for (auto& t : threads) t.join();
    }
};

ServerOptions localOptions(int workers) {
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.workers = workers;
    return options;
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
    options.spareWorkers = 0;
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

namespace {

// Requests the handler holds (hold()) until release(): started together, then waited for until
// all of them are inside the handler.
struct HeldRequests {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> inside{0};
    std::vector<std::future<Reply>> replies;

    void hold() {
        ++inside;
        opened.wait();
    }
    bool start(std::uint16_t port, const std::string& path, int count) {
        for (int i = 0; i < count; ++i)
            replies.push_back(std::async(std::launch::async, [port, path] { return call(port, "GET", path); }));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (inside < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return inside == count;
    }
    void release() { gate.set_value(); }
};

// Answered within 5 s, or nothing.
std::optional<Reply> callWhileHeld(std::uint16_t port, const std::string& path) {
    auto reply = std::async(std::launch::async, [port, path] { return call(port, "GET", path); });
    if (reply.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::thread([r = std::move(reply)]() mutable { r.wait(); }).detach();
        return std::nullopt;
    }
    return reply.get();
}

}  // namespace

// Fewer workers watch for requests than there are workers: one that waits on another process
// (saying so, as the database layer does, or not) must not leave requests unwatched while other
// workers are free.
TEST(Server, RequestsThatWaitDoNotLeaveOthersUnwatched) {
    for (const bool says : {true, false}) {
        HeldRequests held;
        ServerOptions options = localOptions(4);
        options.watchers = 1;
        Server server(options, [&](const Request& rq, Response& rs) {
            if (rq.path == "/espera") {
                if (says) platform::sys::aboutToBlock(platform::sys::Wait::Database);
                held.hold();
            }
            rs.content = rq.path;
        });
        server.start();
        const char* how = says ? "saying it waits" : "without saying it";
        EXPECT_TRUE(held.start(server.port(), "/espera", 3)) << how;
        const std::optional<Reply> fast = callWhileHeld(server.port(), "/rapido");  // the three still held
        held.release();
        ASSERT_TRUE(fast) << how;
        EXPECT_EQ(fast->body, "/rapido");
        for (auto& f : held.replies) EXPECT_EQ(f.get().body, "/espera");
        server.stop();
    }
}

namespace {

// Two workers and one spare; "/banco" waits on the database (held until released).
std::unique_ptr<Server> serverWithOneSpare(HeldRequests& held, std::chrono::milliseconds stuckAfter) {
    ServerOptions options = localOptions(2);
    options.spareWorkers = 1;
    options.stuckAfter = stuckAfter;
    auto server = std::make_unique<Server>(options, [&held](const Request& rq, Response& rs) {
        if (rq.path == "/banco") {
            platform::sys::aboutToBlock(platform::sys::Wait::Database);
            held.hold();
        }
        rs.content = rq.path;
    });
    server->start();
    return server;
}

}  // namespace

// Every worker waits on a database that does not answer: a spare answers what needs no other
// process and refuses what would wait too, once no worker has ended a request in time.
TEST(Server, SparesAnswerWhileEveryWorkerWaitsOnAnotherProcess) {
    HeldRequests held;
    const auto server = serverWithOneSpare(held, std::chrono::milliseconds(50));
    ASSERT_TRUE(held.start(server->port(), "/banco", 2));
    const std::optional<Reply> plain = callWhileHeld(server->port(), "/versao");
    const std::optional<Reply> more = callWhileHeld(server->port(), "/banco");
    held.release();
    ASSERT_TRUE(plain);
    ASSERT_TRUE(more);
    EXPECT_EQ(plain->body, "/versao");
    EXPECT_EQ(more->status, 500);
    EXPECT_NE(more->body.find(kOverloadText), std::string::npos) << more->body;
    for (auto& f : held.replies) EXPECT_EQ(f.get().body, "/banco");
    EXPECT_EQ(held.inside, 2);  // the refused one never began its wait
    server->stop();
}

// Under a heavy load that keeps moving, a spare's request that must wait on the database
// takes the place of the first worker that ends its request instead of being refused.
TEST(Server, ASparesRequestWaitsForAWorkersPlaceWhileOneFrees) {
    HeldRequests held;
    const auto server = serverWithOneSpare(held, std::chrono::seconds(5));
    ASSERT_TRUE(held.start(server->port(), "/banco", 2));
    auto third = std::async(std::launch::async, [&] { return call(server->port(), "GET", "/banco"); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "refused at once";
    EXPECT_EQ(held.inside, 2);  // it has not begun its wait beside the two
    held.release();
    const Reply reply = third.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "/banco");
    for (auto& f : held.replies) EXPECT_EQ(f.get().body, "/banco");
    server->stop();
}

// A database that answers every request in 50 ms and four times as many clients as workers,
// each sending its requests one after another on a kept-alive connection: every request waits
// its turn and is answered, none is refused, and no more wait on the database at once than
// there are workers.
TEST(Server, MoreClientsThanWorkersOnAMovingDatabaseAreAllAnswered) {
    const int workers = ServerOptions{}.workers;
    std::atomic<int> waiting{0};
    std::atomic<int> most{0};
    Server server(localOptions(workers), [&](const Request& rq, Response& rs) {
        platform::sys::aboutToBlock(platform::sys::Wait::Database);
        const int now = ++waiting;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --waiting;
        rs.content = rq.path;
    });
    server.start();
    const int clients = 4 * workers;
    const int requests = 5;
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::vector<std::string> wrong;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            Connection connection(server.port());
            for (int n = 0; n < requests; ++n) {
                const std::string path = "/c" + std::to_string(i) + "/" + std::to_string(n);
                const Raw reply = connection.exchange("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
                if (reply.head.rfind("HTTP/1.1 200 ", 0) == 0 && reply.body == path) {
                    ++answered;
                    continue;
                }
                std::lock_guard lock(mutex);
                wrong.push_back(path + ": " + reply.head.substr(0, reply.head.find("\r\n")) + " " + reply.body.substr(0, 120));
                if (reply.closed) return;
            }
        });
    }
    for (auto& t : threads) t.join();
    server.stop();
    EXPECT_EQ(answered, clients * requests);
    for (std::size_t i = 0; i < wrong.size() && i < 5; ++i) ADD_FAILURE() << wrong[i];
    EXPECT_LE(most, workers);
}

// Stopping refuses a spare's request still waiting for a worker's place, rather than keeping
// the stop waiting for one.
TEST(Server, StopRefusesASparesRequestWaitingForAPlace) {
    HeldRequests held;
    const auto server = serverWithOneSpare(held, std::chrono::seconds(30));
    ASSERT_TRUE(held.start(server->port(), "/banco", 2));
    auto third = std::async(std::launch::async, [&] { return call(server->port(), "GET", "/banco"); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    auto stopped = std::async(std::launch::async, [&] { return server->stop(); });
    const bool refused = third.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.release();
    ASSERT_TRUE(refused) << "still waiting for a place after the stop began";
    const Reply reply = third.get();
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find(kOverloadText), std::string::npos) << reply.body;
    EXPECT_EQ(held.inside, 2);
}

namespace {

using platform::sys::Wait;

// "/parceiro" calls a partner that answers once open() is called; "/banco" waits on the
// database alone; "/tarde?ms=N" calls the partner with a deadline N ms away and says whether
// its turn came.
struct PartnerServer {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> calling{0};
    std::atomic<int> most{0};
    std::unique_ptr<Server> server;
    std::vector<std::future<Reply>> partners;

    PartnerServer(ServerOptions options, bool readsDatabaseFirst) {
        server = std::make_unique<Server>(options, [this, readsDatabaseFirst](const Request& rq, Response& rs) {
            if (rq.path == "/parceiro") {
                if (readsDatabaseFirst) platform::sys::aboutToBlock(Wait::Database);
                platform::sys::aboutToBlock(Wait::Outside);
                const int now = ++calling;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
                opened.wait();
                --calling;
            } else if (rq.path == "/tarde") {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(rq.queryValue("ms")));
                rs.content = platform::sys::aboutToBlock(Wait::Outside, until) ? "vez" : "prazo";
                return;
            } else {
                platform::sys::aboutToBlock(Wait::Database);
            }
            rs.content = rq.path;
        });
        server->start();
    }
    ~PartnerServer() { open(); }

    // count calls, of which `inside` reach the partner; then a while (longer than a stuck
    // database is let wait) for the others to wait their turn.
    bool callPartner(int count, int inside) {
        for (int i = 0; i < count; ++i)
            partners.push_back(std::async(std::launch::async, [port = server->port()] { return call(port, "GET", "/parceiro"); }));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calling < inside && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return calling == inside;
    }

    // count calls are answered, or 5 s pass.
    std::size_t answered(std::size_t count) {
        auto ready = [&] {
            std::size_t n = 0;
            for (auto& f : partners) n += f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            return n;
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ready() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ready();
    }

    void open() {
        try {
            gate.set_value();
        } catch (const std::future_error&) {
        }
    }
};

}  // namespace

// More requests that call a slow partner than there are workers, with or without a read of the
// database before: at most outsidePlaces call it at once, the others wait their turn aside,
// and the database's requests (no spare to help here) are answered by the workers meanwhile,
// never refused as if the database had stopped answering. Then every call is answered.
TEST(Server, RequestsWaitingOnAPartnerLeaveTheDatabaseItsWorkers) {
    for (const bool readsDatabaseFirst : {false, true}) {
        const char* how = readsDatabaseFirst ? "reading the database first" : "calling the partner alone";
        ServerOptions options = localOptions(4);
        options.spareWorkers = 0;
        options.outsidePlaces = 2;
        options.stuckAfter = std::chrono::milliseconds(100);
        PartnerServer s(options, readsDatabaseFirst);
        ASSERT_TRUE(s.callPartner(10, 2)) << how;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::future<std::optional<Reply>>> database;
            for (int i = 0; i < 4; ++i)
                database.push_back(std::async(std::launch::async, [&] { return callWhileHeld(s.server->port(), "/banco"); }));
            for (auto& f : database) {
                const std::optional<Reply> reply = f.get();
                ASSERT_TRUE(reply) << how << ": not answered while the partner was slow";
                EXPECT_EQ(reply->status, 200) << how;
                EXPECT_EQ(reply->body, "/banco") << how;
            }
        }
        EXPECT_EQ(s.calling, 2) << how;
        s.open();
        for (auto& f : s.partners) EXPECT_EQ(f.get().body, "/parceiro") << how;
        EXPECT_EQ(s.most, 2) << how;
        EXPECT_TRUE(s.server->stop()) << how;
    }
}

// A partner's turn that has not come by the caller's deadline: the wait ends there and the
// caller is told so (the outgoing HTTP layer then fails its call by its deadline).
TEST(Server, AWaitForAPartnersTurnEndsAtTheCallersDeadline) {
    ServerOptions options = localOptions(2);
    options.outsidePlaces = 1;
    PartnerServer s(options, false);
    ASSERT_TRUE(s.callPartner(1, 1));
    EXPECT_EQ(call(s.server->port(), "GET", "/tarde?ms=200").body, "prazo");
    s.open();
    EXPECT_EQ(s.partners[0].get().body, "/parceiro");
    EXPECT_EQ(call(s.server->port(), "GET", "/tarde?ms=5000").body, "vez");
}

// No more requests wait aside for a partner's turn than may wait in the queue: one more is
// refused with the overload text, the others keep their turn.
TEST(Server, RequestsWaitingForAPartnersTurnAreBoundedByTheQueueLimit) {
    ServerOptions options = localOptions(4);
    options.outsidePlaces = 1;
    options.queueLimit = 2;
    PartnerServer s(options, false);
    ASSERT_TRUE(s.callPartner(4, 1));
    s.answered(1);
    std::vector<Reply> refused;
    for (auto& f : s.partners)
        if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready) refused.push_back(f.get());
    s.open();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 500);
    EXPECT_NE(refused[0].body.find(kOverloadText), std::string::npos) << refused[0].body;
    int answered = 0;
    for (auto& f : s.partners)
        if (f.valid()) answered += f.get().body == "/parceiro";
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(s.most, 1);
}

// Stopping refuses the requests waiting for a partner's turn, and the threads they waited on
// are all ended with the server.
TEST(Server, StopRefusesRequestsWaitingForAPartnersTurn) {
    ServerOptions options = localOptions(2);
    options.outsidePlaces = 1;
    PartnerServer s(options, false);
    ASSERT_TRUE(s.callPartner(4, 1));
    auto stopped = std::async(std::launch::async, [&] { return s.server->stop(); });
    // Which of them reached the partner is not known: the others are answered, it is not.
    s.answered(s.partners.size() - 1);
    std::vector<Reply> refused;
    std::vector<std::future<Reply>*> waiting;
    for (auto& f : s.partners) {
        if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready) refused.push_back(f.get());
        else waiting.push_back(&f);
    }
    s.open();
    ASSERT_EQ(refused.size(), 3u) << "still waiting for a turn after the stop began";
    for (const Reply& r : refused) {
        EXPECT_EQ(r.status, 500);
        EXPECT_NE(r.body.find(kOverloadText), std::string::npos) << r.body;
    }
    EXPECT_EQ(waiting.front()->get().body, "/parceiro");
    EXPECT_TRUE(stopped.get());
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

// A stop that gives up on a request, then the server destroyed: what the request still uses
// (the budgets, the crew, its connection) stays until it ends, its reply reaches its client,
// and the last of it goes with the request. Before, the server freed it all under the running
// request, which then wrote into freed memory.
TEST(Server, ARequestAbandonedAtStopOutlivesTheServerWithWhatItUses) {
    // Destroyed with the handler, which the server keeps as long as anything of it.
    struct Watch {
        std::promise<void> gone;
        ~Watch() { gone.set_value(); }
    };
    auto watch = std::make_shared<Watch>();
    std::future<void> gone = watch->gone.get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    ServerOptions options = localOptions(1);
    options.stopWait = std::chrono::milliseconds(100);
    auto server = std::make_unique<Server>(options, [&entered, released, watch](const Request&, Response& rs) {
        entered = true;
        released.wait();
        rs.content = "terminou";
    });
    watch.reset();
    server->start();
    Connection client(server->port());
    sendText(client.fd, "GET /lento HTTP/1.1\r\nHost: x\r\n\r\n");
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(server->stop());
    server.reset();
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "freed under its request";
    release.set_value();
    const Raw reply = client.reader.next();
    EXPECT_EQ(reply.body, "terminou");
    EXPECT_NE(reply.head.find("Connection: Close"), std::string::npos) << reply.head;
    EXPECT_TRUE(client.reader.closedByServer());
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "kept after its request ended";
}

// Servers stopped at once (stopWait 0) while their clients keep every worker taking events, on a
// loaded host, each destroyed as soon as stopped: what the stop gives up on stays for the
// workers still on their way out, and each server goes whole once they have left, its
// descriptors with it.
// Before, the stop closed and freed connections that an idle worker had just taken the event
// of; the worker then used freed memory (ASan) or waited on a freed mutex for good, keeping
// the server and its descriptors.
TEST(Server, ServersStoppedAtOnceUnderBusyClientsAreFreedWhole) {
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const std::string longReply(200 * 1024, 'x');
    // Each client on a connection of its own made before the server's time runs, until the
    // server closes it.
    const auto keptAlive = [](int fd) {
        Reader reader(fd);
        do sendText(fd, "GET /curta HTTP/1.1\r\nHost: x\r\n\r\n");
        while (reader.next().complete);
    };
    const auto slowReader = [](int fd) {
        for (int i = 0; i < 2; ++i) sendText(fd, "GET /longa HTTP/1.1\r\nHost: x\r\n\r\n");
        char piece[4096];
        while (::recv(fd, piece, sizeof piece, 0) > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    const auto smallWindow = [](std::uint16_t port) {
        const int fd = connectWithSmallWindow(port);
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return fd;
    };
    struct Case {
        const char* name;
        int clients;
        int servers;  // the race is narrow: enough of them that it shows
        std::function<int(std::uint16_t)> connect;
        std::function<void(int)> client;
    };
    const Case cases[] = {
        {"kept-alive clients", 16, 200, [](std::uint16_t port) { return connectTo(port); }, keptAlive},
        {"slow readers", 8, 50, smallWindow, slowReader},
    };
    const Load load;
    for (const Case& c : cases) {
        const auto before = openDescriptors();
        for (int i = 0; i < c.servers; ++i) {
            struct Watch {
                std::promise<void> gone;
                ~Watch() { gone.set_value(); }
            };
            auto watch = std::make_shared<Watch>();
            std::future<void> gone = watch->gone.get_future();
            ServerOptions options = localOptions(8);
            options.watchers = 8;
            options.stopWait = std::chrono::milliseconds(0);
            auto server = std::make_unique<Server>(options, [watch, &longReply](const Request& rq, Response& rs) {
                rs.content = rq.path == "/longa" ? longReply : "ok";
            });
            watch.reset();
            server->start();
            std::vector<int> fds;
            for (int k = 0; k < c.clients; ++k) fds.push_back(c.connect(server->port()));
            std::vector<std::thread> clients;
            for (int fd : fds) clients.emplace_back(c.client, fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + i % 10));
            server.reset();
            const bool freed = gone.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            for (auto& t : clients) t.join();
            for (int fd : fds) ::close(fd);
            ASSERT_TRUE(freed) << c.name << ": server " << i << " never freed";
        }
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
}

// At stop, a request that was on its way is answered, and so is one that comes on a kept-alive
// connection while the others are given a moment: each connection closes after its reply, and
// a connection that waits for nothing is closed once that moment ends. Before, all of them were
// cut off at once, and a proxy never sends a POST on elsewhere once it has sent it.
TEST(Server, StopAnswersRequestsThatReachItAndClosesIdleConnections) {
    Server server(localOptions(2), [](const Request& rq, Response& rs) { rs.content = rq.path + ":" + rq.body; });
    server.start();
    const std::uint16_t port = server.port();
    Connection kept(port), quiet(port);
    for (Connection* c : {&kept, &quiet})
        ASSERT_EQ(c->exchange("GET /antes HTTP/1.1\r\nHost: x\r\n\r\n").body, "/antes:");
    Connection begun(port);
    sendText(begun.fd, "POST /agendar HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab");
    auto stopped = std::async(std::launch::async, [&] { return server.stop(); });
    waitForTheListenerToClose(port);
    const Raw during = kept.exchange("POST /durante HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(during.body, "/durante:ok");
    EXPECT_NE(during.head.find("Connection: Close"), std::string::npos) << during.head;
    EXPECT_TRUE(kept.reader.closedByServer());
    sendText(begun.fd, "cde");
    const Raw reply = begun.reader.next();
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(reply.body, "/agendar:abcde");
    EXPECT_NE(reply.head.find("Connection: Close"), std::string::npos) << reply.head;
    EXPECT_TRUE(quiet.reader.closedByServer());
    EXPECT_TRUE(stopped.get());
}

// A reply that said Keep-Alive before the stop began and is still leaving when it begins: its
// connection gets the grace of a kept-alive one, and the stop waits for it rather than ending
// the grace for want of connections that wait. The request the client sends on it after the
// reply is answered, its connection closed after it. Before, the connection closed as soon as
// the reply had left, and the request met the close.
TEST(Server, AReplyThatSaidKeepAliveAsTheStopBeganKeepsItsConnectionThroughTheGrace) {
    constexpr std::size_t kWhole = 4 * 1024 * 1024;
    struct Case {
        const char* name;
        const char* path;
        std::size_t length;
    };
    const Case cases[] = {
        {"a whole reply the socket takes in part", "/inteira", kWhole},
        {"a reply in chunks, its head sent before the stop", "/partes", 100 * 1024 + 3},
    };
    for (const Case& c : cases) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        ServerOptions options = localOptions(2);
        options.streamThreshold = 64 * 1024;
        options.stopGrace = std::chrono::seconds(30);  // ends early once nothing waits
        Server server(options, [&](const Request& rq, Response& rs) {
            if (rq.path == "/inteira") {
                rs.content = std::string(kWhole, 'a');  // not written: it leaves whole
            } else if (rq.path == "/partes") {
                rs.write(std::string(100 * 1024, 'b'));  // the head and a chunk leave
                released.wait();
                rs.content = "fim";
            } else {
                rs.content = rq.path + ":" + rq.body;
            }
        });
        server.start();
        const int fd = connectWithSmallWindow(server.port());
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Reader reader(fd);
        sendText(fd, std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10'000), 1) << c.name;  // its head has left
        auto stopped = std::async(std::launch::async, [&] { return server.stop(); });
        waitForTheListenerToClose(server.port());
        release.set_value();
        const Raw reply = reader.next();
        EXPECT_TRUE(reply.complete) << c.name;
        EXPECT_EQ(reply.body.size(), c.length) << c.name;
        EXPECT_NE(reply.head.find("Connection: Keep-Alive"), std::string::npos) << c.name << "\n" << reply.head;
        sendText(fd, "POST /depois HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok");
        const Raw after = reader.next();
        EXPECT_TRUE(after.complete) << c.name << ": the request met the close";
        EXPECT_EQ(after.body, "/depois:ok") << c.name;
        EXPECT_NE(after.head.find("Connection: Close"), std::string::npos) << c.name << "\n" << after.head;
        EXPECT_TRUE(reader.closedByServer()) << c.name;
        EXPECT_TRUE(stopped.get()) << c.name;
        ::close(fd);
    }
}

TEST(Server, BodyFramingOfTheRequest) {
    std::vector<std::string> bodies;
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> refused;
    ServerOptions options = localOptions(1);
    options.maxBodyBytes = 100;
    options.onRefused = [&](const std::string& peer, int status) {
        std::lock_guard lock(mutex);
        refused.emplace_back(peer, status);
    };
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
        // Framing that cannot be trusted is refused rather than guessed.
        {"POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\nabc", "400", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc", "400", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 184467440737095516160\r\n\r\n", "400", ""},
        {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", "400", ""},
    };
    for (const auto& c : cases) {
        bodies.clear();
        refused.clear();
        Connection client(server.port());
        Raw reply = client.exchange(c.request);
        EXPECT_EQ(reply.head.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.request << "\n" << reply.head;
        if (c.status != "200") {
            EXPECT_TRUE(client.reader.closedByServer()) << c.request;
        }
        std::lock_guard lock(mutex);
        if (c.status == "200") {
            EXPECT_EQ(bodies, std::vector<std::string>{c.body}) << c.request;
            EXPECT_TRUE(refused.empty()) << c.request;
        } else {
            EXPECT_TRUE(bodies.empty()) << c.request;
            // The service is told of what the host refused by itself.
            EXPECT_EQ(refused, (std::vector<std::pair<std::string, int>>{{"127.0.0.1", std::stoi(c.status)}}))
                << c.request;
        }
    }
    server.stop();
}

TEST(Server, ReplyBytesAndConnectionMode) {
    Server server(localOptions(2), [](const Request& rq, Response& rs) {
        rs.status = rq.path == "/missing" ? 404 : 200;
        rs.content = "ok";
    });
    server.start();
    const std::regex date("Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");
    struct Case {
        std::string request;
        std::string head;  // with the date blanked
        std::string body;
        bool closes;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDATE\r\nConnection: Close\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n", "ok",
         true},
        {"GET /missing HTTP/1.0\r\n\r\n",
         "HTTP/1.0 404 Not Found\r\nDATE\r\nConnection: Close\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n",
         "ok", true},
        {"GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDATE\r\nConnection: Keep-Alive\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n",
         "ok", false},
        {"HEAD / HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDATE\r\nConnection: Close\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n", "",
         true},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n", "", true},
    };
    for (const Case& c : cases) {
        Connection client(server.port());
        Raw reply = client.exchange(c.request);
        EXPECT_EQ(std::regex_replace(reply.head, date, "DATE"), c.head) << c.request;
        EXPECT_EQ(reply.body, c.body) << c.request;
        if (c.closes) {
            EXPECT_TRUE(client.reader.closedByServer()) << c.request;
        }
    }
    server.stop();
}

TEST(Server, KeptAliveAndPipelinedRequestsAreAnsweredInOrder) {
    std::atomic<int> connectionsSeen{0};
    Server server(localOptions(4), [&](const Request& rq, Response& rs) {
        // Later requests finish sooner: order must come from the connection, not the workers.
        const int n = std::stoi(rq.path.substr(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(40 - 10 * n));
        rs.content = "reply " + rq.path + " " + rq.body;
    });
    server.start();
    Connection client(server.port());
    sendText(client.fd,
             "GET /0 HTTP/1.1\r\n\r\n"
             "POST /1 HTTP/1.1\r\nContent-Length: 1\r\n\r\nb"
             "POST /2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nc\r\n0\r\n\r\n"
             "GET /3 HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::vector<std::string> bodies;
    for (int i = 0; i < 4; ++i) bodies.push_back(client.reader.next().body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"reply /0 ", "reply /1 b", "reply /2 c", "reply /3 "}));
    EXPECT_TRUE(client.reader.closedByServer());

    // The same connection serves request after request.
    Connection kept(server.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.exchange("GET /1 HTTP/1.1\r\n\r\n").body, "reply /1 ");
    server.stop();
}

TEST(Server, HeaderOrBodyThatDoesNotArriveInTimeIsCutOff) {
    std::atomic<int> handled{0};
    std::mutex mutex;
    std::vector<int> refused;
    ServerOptions options = localOptions(1);
    options.onRefused = [&](const std::string&, int status) {
        std::lock_guard lock(mutex);
        refused.push_back(status);
    };
    options.headTimeout = std::chrono::milliseconds(300);
    options.bodyTimeout = std::chrono::milliseconds(300);
    options.idleTimeout = std::chrono::milliseconds(300);
    Server server(options, [&](const Request&, Response& rs) {
        ++handled;
        rs.content = "ok";
    });
    server.start();
    struct Case {
        const char* name;
        std::string sent;
        std::string reply;  // start of the reply, "" for a close without one
    };
    const Case cases[] = {
        {"header trickling in", "GET / HTTP/1.1\r\nX: ", "HTTP/1.1 408 "},
        {"body short of its length", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.1 408 "},
        {"chunks that stop", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "HTTP/1.1 408"},
        {"silent", "", ""},
    };
    for (const Case& c : cases) {
        Connection client(server.port());
        sendText(client.fd, c.sent);
        // A byte now and then does not move the deadline of the whole header.
        if (std::string(c.name) == "header trickling in") {
            for (int i = 0; i < 5; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                sendText(client.fd, "a");
            }
        }
        Raw reply = client.reader.next();
        EXPECT_EQ(reply.head.rfind(c.reply, 0), 0u) << c.name << ": " << reply.head;
        EXPECT_TRUE(client.reader.closedByServer()) << c.name;
    }
    EXPECT_EQ(handled, 0);
    server.stop();
    // A connection that never began a request was refused nothing.
    EXPECT_EQ(refused, (std::vector<int>{408, 408, 408}));
}

TEST(Server, ExpectContinueGetsItsInterimReply) {
    Server server(localOptions(1), [](const Request& rq, Response& rs) { rs.content = rq.body; });
    server.start();
    Connection client(server.port());
    sendText(client.fd, "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(client.reader.next().head, "HTTP/1.1 100 Continue\r\n\r\n");
    sendText(client.fd, "body");
    EXPECT_EQ(client.reader.next().body, "body");
    server.stop();
}

TEST(Server, LargeRepliesLeaveInChunksWithTheSameBytes) {
    ServerOptions options = localOptions(1);
    options.streamThreshold = 1000;
    Server server(options, [](const Request& rq, Response& rs) {
        const int parts = std::stoi(rq.queryFields.at(0));
        // Characters cut across writes still arrive whole.
        for (int i = 0; i < parts; ++i) {
            rs.write("linha " + std::to_string(i) + " a\xC3");
            rs.write("\xA7\xC3\xA3o;");
        }
        if (rq.path == "/late-failure") throw std::runtime_error("falhou");
        if (rq.path == "/early-failure") {
            if (!rs.rewind()) throw std::logic_error("already sent");
            rs.content = "erro";
            return;
        }
        rs.content = "fim";
    });
    server.start();
    auto expected = [](int parts) {
        std::string out;
        for (int i = 0; i < parts; ++i) out += "linha " + std::to_string(i) + " a\xE7\xE3o;";
        return out + "fim";
    };
    Connection client(server.port());
    Raw small = client.exchange("GET /x?5 HTTP/1.1\r\n\r\n");
    EXPECT_NE(small.head.find("Content-Length: " + std::to_string(expected(5).size())), std::string::npos);
    EXPECT_EQ(small.body, expected(5));
    Raw large = client.exchange("GET /x?5000 HTTP/1.1\r\n\r\n");
    EXPECT_NE(large.head.find("Transfer-Encoding: chunked"), std::string::npos) << large.head;
    EXPECT_EQ(large.body, expected(5000));
    EXPECT_EQ(client.exchange("GET /early-failure?5 HTTP/1.1\r\n\r\n").body, "erro");
    // Past the threshold an error can only break the reply off: no end chunk arrives.
    Raw broken = client.exchange("GET /late-failure?5000 HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(broken.complete);
    EXPECT_TRUE(broken.closed);

    Connection old(server.port());
    Raw closeDelimited = old.exchange("GET /x?5000 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(closeDelimited.head.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(closeDelimited.body, expected(5000));
    server.stop();
}

// Clients that go away or stop reading while a long reply leaves: the process lives on, a HEAD
// gets no body bytes, and a reader that takes a trickle does not keep the worker.
TEST(Server, LongRepliesToClientsThatLeaveOrLag) {
    std::promise<void> reset;
    std::shared_future<void> gate = reset.get_future().share();
    ServerOptions options = localOptions(1);
    options.streamThreshold = 1000;
    options.ioTimeout = std::chrono::milliseconds(1000);
    Server server(options, [&](const Request& rq, Response& rs) {
        if (rq.path == "/gone") {
            rs.write(std::string(2000, 'a'));  // the head leaves; the rest waits for the end
            gate.wait();
            rs.content = std::string(300'000, 'b');
        } else if (rq.path == "/huge") {
            for (int i = 0; i < 200; ++i) rs.write(std::string(64 * 1024, 'c'));
        } else if (rq.path == "/head") {
            rs.write(std::string(5000, 'd'));
        }
        if (rq.path != "/gone") rs.content += rq.path;
    });
    server.start();

    {  // Gone before the last part: that part fails to leave and only this reply ends.
        const int fd = connectTo(server.port());
        sendText(fd, "GET /gone HTTP/1.1\r\n\r\n");
        char head[256];
        ASSERT_GT(::recv(fd, head, sizeof head, 0), 0);
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);  // reset
        reset.set_value();
    }
    EXPECT_EQ(call(server.port(), "GET", "/after").body, "/after");

    {  // HEAD: the head of a chunked reply and nothing else, so the next reply reads right.
        Connection client(server.port());
        sendText(client.fd, "HEAD /head HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\nConnection: close\r\n\r\n");
        std::string all;
        char b[65536];
        for (ssize_t n; (n = ::recv(client.fd, b, sizeof b, 0)) > 0;) all.append(b, static_cast<std::size_t>(n));
        const auto end = all.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(all.find("Transfer-Encoding: chunked"), std::string::npos);
        EXPECT_EQ(all.compare(end + 4, 9, "HTTP/1.1 "), 0) << all.substr(end + 4, 20);
    }

    {  // A trickle reader: each part must leave within the I/O time-out as a whole.
        const int slow = connectWithSmallWindow(server.port());
        sendText(slow, "GET /huge HTTP/1.1\r\n\r\n");
        std::atomic<bool> stopReading{false};
        std::thread trickle([&] {
            char b[4096];
            while (!stopReading) {
                if (::recv(slow, b, sizeof b, MSG_DONTWAIT) == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto other = std::async(std::launch::async, [&] { return call(server.port(), "GET", "/other"); });
        const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        stopReading = true;
        trickle.join();
        ::close(slow);
        EXPECT_TRUE(answered) << "the trickle reader kept the only worker";
        if (answered) {
            EXPECT_EQ(other.get().body, "/other");
        }
    }
    server.stop();
}

// A client that half-closes and reads nothing while its reply waits in the socket must not
// make a worker spin on its half-close.
TEST(Server, HalfClosedClientWithAReplyWaitingCostsNoCpu) {
    Server server(localOptions(2), [](const Request&, Response& rs) { rs.content = std::string(100'000, 'x'); });
    server.start();
    const int fd = connectWithSmallWindow(server.port());
    std::string requests;
    for (int i = 0; i < 100; ++i) requests += "GET / HTTP/1.1\r\n\r\n";
    sendText(fd, requests);
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    const double before = cpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = cpu() - before;
    ::close(fd);
    server.stop();
    // A spinning worker takes a whole core; waiting takes next to nothing.
    EXPECT_LT(used, 0.5) << used << " s of CPU in 1 s";
}

// The head check sees the header before any of the body and decides what becomes of it.
TEST(Server, HeadCheckDecidesAboutTheBodyBeforeItIsRead) {
    std::vector<std::string> bodies;
    std::vector<std::string> checked;
    std::mutex mutex;
    ServerOptions options = localOptions(2);
    options.headCheck = [&](const Request& rq, Response& rs) {
        std::lock_guard lock(mutex);
        checked.push_back(rq.path + "|" + rq.header("Token") + "|" + rq.body);
        HeadVerdict verdict;
        if (rq.path == "/answer") {
            verdict.body = HeadVerdict::Body::Answer;
            rs.content = "refused \xC3\xA9";  // UTF-8 here, Windows-1252 on the wire
        } else if (rq.path == "/drop") {
            verdict.body = HeadVerdict::Body::Drop;
        } else if (rq.path == "/small") {
            verdict.maxBodyBytes = 5;
        } else if (rq.path == "/throw") {
            throw std::runtime_error("check failed");
        }
        return verdict;
    };
    Server server(options, [&](const Request& rq, Response& rs) {
        std::lock_guard lock(mutex);
        bodies.push_back(rq.body);
        rs.content = "ok";
    });
    server.start();
    const std::string big = "Content-Length: 10000000\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        std::string status;
        std::string reply;   // the body of the reply
        std::vector<std::string> bodies;  // the handler saw
    };
    const Case cases[] = {
        {"answered from the header", "POST /answer HTTP/1.1\r\nToken: t\r\n" + big, "200", "refused \xE9", {}},
        {"answered, chunks", "POST /answer HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "200", "refused \xE9", {}},
        {"check that throws", "POST /throw HTTP/1.1\r\n" + big, "500", "", {}},
        {"dropped body", "POST /drop HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "200", "ok", {""}},
        {"dropped chunks", "POST /drop HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "200", "ok",
         {""}},
        {"within a lower limit", "POST /small HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", "200", "ok", {"abcde"}},
        {"over a lower limit", "POST /small HTTP/1.1\r\nContent-Length: 6\r\n\r\n", "413", "Request body too large", {}},
        {"chunks over a lower limit", "POST /small HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\n", "413",
         "Request body too large", {}},
        {"no body: not checked", "POST /answer HTTP/1.1\r\n\r\n", "200", "ok", {""}},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(mutex);
            bodies.clear();
            checked.clear();
        }
        Connection client(server.port());
        Raw reply = client.exchange(c.request);
        EXPECT_EQ(reply.head.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.name << "\n" << reply.head;
        if (c.status != "500") {
            EXPECT_EQ(reply.body, c.reply) << c.name;
        } else {
            EXPECT_NE(reply.body.find("check failed"), std::string::npos) << c.name;
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(bodies, c.bodies) << c.name;
        if (std::string(c.name) == "answered from the header") {
            EXPECT_EQ(checked, std::vector<std::string>{"/answer|t|"}) << "the check sees the header, no body";
        }
        if (c.status != "200" || std::string(c.name).rfind("answered", 0) == 0) {
            EXPECT_NE(reply.head.find("Connection: Close"), std::string::npos) << c.name;
        }
    }
    server.stop();
}

// A body still on its way when the reply left is read and dropped: the client that goes on
// sending it is not reset, and reads the reply and then the end of the connection.
TEST(Server, BodyRefusedFromItsHeaderIsDroppedUntilTheClientCloses) {
    std::atomic<int> handled{0};
    ServerOptions options = localOptions(1);
    options.headCheck = [](const Request&, Response& rs) {
        rs.content = "no";
        return HeadVerdict{HeadVerdict::Body::Answer, 0};
    };
    Server server(options, [&](const Request&, Response&) { ++handled; });
    server.start();
    Connection client(server.port());
    sendText(client.fd, "POST /x HTTP/1.1\r\nContent-Length: 4000000\r\n\r\n");
    // The reply comes before any of the body is sent.
    Raw reply = client.reader.next();
    EXPECT_EQ(reply.body, "no");
    // A connection closed at once would reset the client still sending (and a client that
    // reads only once it has sent all could lose the reply with it).
    std::string rest(4000000, 'x');
    std::string_view left = rest;
    while (!left.empty()) {
        const ssize_t n = ::send(client.fd, left.data(), std::min<std::size_t>(left.size(), 65536), MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "the body was refused: " << std::strerror(errno);
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(client.fd, SHUT_WR);
    char c;
    EXPECT_EQ(::recv(client.fd, &c, 1, 0), 0) << "an orderly end, not a reset: " << std::strerror(errno);
    EXPECT_EQ(handled, 0);
    server.stop();
}

// Bodies held at once, all connections together, have a budget; a request whose bytes would
// pass it is refused with the overload text, and what a body held is given back at its end.
TEST(Server, BodiesOverTheBudgetAreRefusedWithTheOverloadText) {
    ServerOptions options = localOptions(2);
    options.bodyBudget = 1000;
    options.headCheck = [](const Request& rq, Response&) {
        HeadVerdict verdict;
        if (rq.path == "/drop") verdict.body = HeadVerdict::Body::Drop;
        return verdict;
    };
    Server server(options, [](const Request&, Response& rs) { rs.content = "ok"; });
    server.start();
    const std::string overload = kOverloadText;

    // 800 of the 1000 bytes held by the bytes of a body that has not arrived whole.
    Connection holder(server.port());
    sendText(holder.fd, "POST /a HTTP/1.1\r\nContent-Length: 900\r\n\r\n" + std::string(800, 'h'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    struct Case {
        const char* name;
        std::string request;
        std::string status;
        std::string reply;
    };
    const Case whileHeld[] = {
        {"bytes past the budget", "POST /a HTTP/1.1\r\nContent-Length: 201\r\n\r\n" + std::string(201, 'b'), "503",
         overload},
        {"length within it", "POST /a HTTP/1.1\r\nContent-Length: 200\r\n\r\n" + std::string(200, 'b'), "200", "ok"},
        {"chunks past it", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n96\r\n" + std::string(150, 'c') +
                               "\r\n64\r\n" + std::string(100, 'c') + "\r\n0\r\n\r\n", "503", overload},
        {"dropped bodies cost nothing", "POST /drop HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'd'),
         "200", "ok"},
    };
    for (const Case& c : whileHeld) {
        Connection client(server.port());
        Raw reply = client.exchange(c.request);
        EXPECT_EQ(reply.head.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.name << "\n" << reply.head;
        EXPECT_EQ(reply.body, c.reply) << c.name;
    }
    // The held body ends and is answered: its share comes back.
    sendText(holder.fd, std::string(100, 'h'));
    EXPECT_EQ(holder.reader.next().body, "ok");
    Connection after(server.port());
    Raw reply = after.exchange("POST /a HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'));
    EXPECT_EQ(reply.body, "ok");
    // So does the share of a connection that leaves half-way through its body.
    {
        Connection leaving(server.port());
        sendText(leaving.fd, "POST /a HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reply = after.exchange("POST /a HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'));
    EXPECT_EQ(reply.body, "ok");
    server.stop();
}

// A body costs what it holds: once it has arrived, the text decoded from it as well as its
// bytes when the text is not the bytes themselves (Windows-1252 accents double as UTF-8), and
// that text alone while its request runs.
TEST(Server, TheBudgetChargesTheTextDecodedFromABody) {
    ServerOptions options = localOptions(2);
    options.bodyBudget = 1000;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Server server(options, [&](const Request& rq, Response& rs) {
        if (rq.path == "/hold") released.wait();
        rs.content = std::to_string(rq.body.size());
    });
    server.start();
    const std::string overload = kOverloadText;
    const auto post = [](const char* path, const std::string& body, const char* type = "text/plain") {
        return std::string("POST ") + path + " HTTP/1.1\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* name;
        std::string request;
        std::string status;
        std::string reply;
    };
    const std::string accents(400, '\xE9');
    const Case alone[] = {
        {"accents whose text passes the budget", post("/a", accents), "503", overload},
        {"the same in chunks", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n190\r\n" + accents +
                                   "\r\n0\r\n\r\n", "503", overload},
        {"accents whose text fits", post("/a", std::string(300, '\xE9')), "200", "600"},
        {"ASCII up to the budget", post("/a", std::string(1000, 'a')), "200", "1000"},
        {"UTF-8 declared so costs its bytes", post("/a", [] {
             std::string s;
             for (int i = 0; i < 500; ++i) s += "\xC3\xA9";
             return s;
         }(), "text/plain; charset=utf-8"), "200", "1000"},
    };
    for (const Case& c : alone) {
        Connection client(server.port());
        Raw reply = client.exchange(c.request);
        EXPECT_EQ(reply.head.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.name << "\n" << reply.head;
        EXPECT_EQ(reply.body, c.reply) << c.name;
    }

    // 300 bytes of accents run as 600 bytes of text: those 600 stay charged, not the 300.
    Connection holder(server.port());
    sendText(holder.fd, post("/hold", std::string(300, '\xE9')));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Case beside[] = {
        {"a body that passes what the text leaves", post("/a", std::string(401, 'a')), "503", overload},
        {"one that fits", post("/a", std::string(400, 'a')), "200", "400"},
    };
    for (const Case& c : beside) {
        Connection client(server.port());
        Raw reply = client.exchange(c.request);
        EXPECT_EQ(reply.head.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.name << "\n" << reply.head;
        EXPECT_EQ(reply.body, c.reply) << c.name;
    }
    release.set_value();
    EXPECT_EQ(holder.reader.next().body, "600");
    server.stop();
}

// Bodies announced long and never sent, or sent in part and stalled, hold nothing of the
// budget for the bytes they have not sent, and never what is kept for small bodies: a small
// POST of another client is answered beside them, while a long body is still refused once its
// bytes pass what long bodies may hold.
TEST(Server, BodiesThatHaveNotArrivedLeaveSmallRequestsAnswered) {
    constexpr std::size_t kLong = 1024 * 1024;
    ServerOptions options = localOptions(4);
    options.maxBodyBytes = kLong;
    options.bodyBudget = 8 * kLong;
    options.smallBodyReserve = kLong;  // long bodies: at most 7 of them whole
    Server server(options, [](const Request& rq, Response& rs) { rs.content = "ok " + std::to_string(rq.body.size()); });
    server.start();
    const std::string overload = kOverloadText;
    const auto post = [](const std::string& body) {
        return "POST /a HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string small = post("{\"empresaRevenda\":\"1.1\"}");
    const std::string smallChunks = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n";
    const auto expect = [&](const std::string& request, const std::string& status, const std::string& reply,
                            const char* when) {
        Connection client(server.port(), "127.0.0.2");
        const Raw r = client.exchange(request);
        EXPECT_EQ(r.head.rfind("HTTP/1.1 " + status, 0), 0u) << when << "\n" << r.head;
        EXPECT_EQ(r.body, reply) << when;
    };
    // A reply that came already on a connection, without waiting for one.
    const auto replied = [](Connection& c) {
        pollfd p{c.fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 ? c.reader.next().head : std::string();
    };

    std::vector<std::unique_ptr<Connection>> holders;
    for (int i = 0; i < 8; ++i) {
        holders.push_back(std::make_unique<Connection>(server.port()));
        sendText(holders.back()->fd, "POST /a HTTP/1.1\r\nContent-Length: " + std::to_string(kLong) + "\r\n\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& h : holders) EXPECT_EQ(replied(*h), "") << "a length alone is refused nothing";
    for (int i = 0; i < 5; ++i) expect(small, "200", "ok 24", "small, beside lengths never sent");
    expect(smallChunks, "200", "ok 5", "small chunks, beside lengths never sent");
    expect(post(std::string(kLong, 'x')), "200", "ok 1048576", "a long body, beside lengths never sent");

    // Each sends all but 64 KB of its body and stalls: the first seven fill what long bodies
    // may hold, the eighth is refused once its bytes pass it.
    const std::string most(kLong - 64 * 1024, 'h');
    for (int i = 0; i < 7; ++i) sendText(holders[static_cast<std::size_t>(i)]->fd, most);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sendText(holders[7]->fd, most);
    const Raw refused = holders[7]->reader.next();
    EXPECT_EQ(refused.head.rfind("HTTP/1.1 503", 0), 0u) << refused.head;
    EXPECT_EQ(refused.body, overload);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(replied(*holders[static_cast<std::size_t>(i)]), "") << i;
    for (int i = 0; i < 5; ++i) expect(small, "200", "ok 24", "small, beside stalled long bodies");
    expect(smallChunks, "200", "ok 5", "small chunks, beside stalled long bodies");
    expect(post(std::string(kLong, 'x')), "503", overload, "a long body past what long bodies may hold");

    // The stalled ones end and are answered; then a long body fits again.
    for (int i = 0; i < 7; ++i) {
        Connection& c = *holders[static_cast<std::size_t>(i)];
        sendText(c.fd, std::string(64 * 1024, 'h'));
        EXPECT_EQ(c.reader.next().body, "ok 1048576");
    }
    expect(post(std::string(kLong, 'x')), "200", "ok 1048576", "a long body after them");
    server.stop();
}

namespace {

// What a flood of connections from one address got: those answered 503 with the overload
// text, and those the server still holds without a reply.
struct Flood {
    std::vector<std::unique_ptr<Connection>> held;
    int refused = 0;
};

// Count connections from `from` each sending `bytes`, one after the other, sorted by whether
// the server refused them at once.
Flood flood(std::uint16_t port, const char* from, int count, const std::string& bytes) {
    Flood f;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<Connection>(port, from);
        sendText(c->fd, bytes);
        pollfd p{c->fd, POLLIN, 0};
        if (::poll(&p, 1, 200) == 1) {
            const Raw r = c->reader.next();
            if (r.head.rfind("HTTP/1.1 503", 0) == 0 && r.body == kOverloadText) ++f.refused;
            continue;
        }
        f.held.push_back(std::move(c));
    }
    // A refusal slower than the wait above (a loaded machine) is still counted as one: what
    // is held stays silent once no reply came for a while.
    for (bool moved = true; moved;) {
        moved = false;
        for (auto it = f.held.begin(); it != f.held.end();) {
            pollfd p{(*it)->fd, POLLIN, 0};
            if (::poll(&p, 1, it == f.held.begin() ? 1000 : 0) == 1) {
                const Raw r = (*it)->reader.next();
                if (r.head.rfind("HTTP/1.1 503", 0) == 0 && r.body == kOverloadText) ++f.refused;
                it = f.held.erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
    }
    return f;
}

const std::string kSmallPost = "POST /a HTTP/1.1\r\nContent-Length: 24\r\n\r\n{\"empresaRevenda\":\"1.1\"}";

}  // namespace

// One address that sends small bodies and stalls holds no more than its share of the body
// budget, and none of the reserve once past its part of it; another address is answered.
TEST(Server, OneAddressHoldsNoMoreThanItsShareOfTheBodyBudget) {
    ServerOptions options = localOptions(2);
    options.bodyBudget = 1024 * 1024;
    options.smallBodyReserve = 256 * 1024;
    options.clientBudget = 512 * 1024;
    options.clientReserve = 128 * 1024;
    Server server(options, [](const Request& rq, Response& rs) { rs.content = "ok " + std::to_string(rq.body.size()); });
    server.start();
    // Each announces 64 KiB and sends all but 536 bytes: the whole budget in 16.
    const std::string stalled = "POST /a HTTP/1.1\r\nContent-Length: 65536\r\n\r\n" + std::string(65000, 's');
    Flood first = flood(server.port(), "127.0.0.1", 20, stalled);
    EXPECT_EQ(first.held.size(), 8u) << "512 KiB of 64 KiB bodies";
    EXPECT_EQ(first.refused, 12);
    // A second address fills what is left above the reserve, and gets none of the reserve:
    // it holds more than its part of it by then.
    Flood second = flood(server.port(), "127.0.0.3", 20, stalled);
    EXPECT_EQ(second.held.size(), 4u) << "256 KiB up to the reserve";
    for (const char* from : {"127.0.0.2", "127.0.0.4"}) {
        Connection other(server.port(), from);
        const Raw r = other.exchange(kSmallPost);
        EXPECT_EQ(r.head.rfind("HTTP/1.1 200", 0), 0u) << from << "\n" << r.head;
        EXPECT_EQ(r.body, "ok 24");
    }
    server.stop();
}

// Heads that do not arrive whole hold their buffers against the head budget: one address
// sending them is refused past its share, while another is answered.
TEST(Server, OneAddressHoldsNoMoreThanItsShareOfTheHeadBudget) {
    ServerOptions options = localOptions(2);
    options.headBudget = 1024 * 1024;
    options.clientHeads = 128 * 1024;
    Server server(options, [](const Request&, Response& rs) { rs.content = "ok"; });
    server.start();
    std::string unfinished = "GET /a HTTP/1.1\r\nHost: x\r\n";
    while (unfinished.size() < 30000) unfinished += "A: b\r\n";
    Flood heads = flood(server.port(), "127.0.0.1", 12, unfinished);
    EXPECT_GT(heads.refused, 0);
    EXPECT_LE(heads.held.size(), 4u) << "128 KiB of 30 KB heads";
    Connection other(server.port(), "127.0.0.2");
    sendText(other.fd, unfinished);
    const Raw r = other.exchange("\r\n");
    EXPECT_EQ(r.head.rfind("HTTP/1.1 200", 0), 0u) << r.head;
    EXPECT_EQ(r.body, "ok");
    server.stop();
}

// An address holds at most its share of the connections, and all addresses together at most
// maxConnections; past either a new connection gets the overload text.
TEST(Server, ConnectionsPerAddressAndInAllAreCapped) {
    ServerOptions options = localOptions(2);
    options.maxConnections = 5;
    options.clientConnections = 2;
    Server server(options, [](const Request&, Response& rs) { rs.content = "ok"; });
    server.start();
    const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<Connection>> open;
    const auto tryOne = [&](const char* from) {
        open.push_back(std::make_unique<Connection>(server.port(), from));
        return open.back()->exchange(get).body;
    };
    const std::string overload = kOverloadText;
    EXPECT_EQ(tryOne("127.0.0.1"), "ok");
    EXPECT_EQ(tryOne("127.0.0.1"), "ok");
    EXPECT_EQ(tryOne("127.0.0.1"), overload) << "past its share";
    EXPECT_EQ(tryOne("127.0.0.2"), "ok");
    EXPECT_EQ(tryOne("127.0.0.3"), "ok");
    EXPECT_EQ(tryOne("127.0.0.3"), "ok");
    EXPECT_EQ(tryOne("127.0.0.4"), overload) << "past all connections";
    open.erase(open.begin());  // one closes: room again, once the server saw it close
    std::string after;
    for (int i = 0; i < 100 && after != "ok"; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = tryOne("127.0.0.4");
        if (after != "ok") open.pop_back();
    }
    EXPECT_EQ(after, "ok");
    server.stop();
}

// A trusted proxy's connections are not one client: they are opened past any share, and each
// request counts for the client it names, from its head to its end.
TEST(Server, AProxysRequestsCountForTheClientsTheyName) {
    ServerOptions options = localOptions(2);
    options.clientConnections = 2;
    options.forwardsClients = [](const std::string& peer) { return peer == "127.0.0.1"; };
    options.clientAddress = [](const Request& head) { return head.header("X-Forwarded-For"); };
    std::atomic<int> heads{0};
    options.headCheck = [&heads](const Request&, Response&) {
        ++heads;
        return HeadVerdict{};
    };
    Server server(options, [](const Request& rq, Response& rs) { rs.content = "ok " + rq.clientAddress; });
    server.start();
    const auto post = [](const char* client) {
        return std::string("POST /a HTTP/1.1\r\nX-Forwarded-For: ") + client + "\r\nContent-Length: 10\r\n\r\nabc";
    };
    std::vector<std::unique_ptr<Connection>> proxy;
    for (int i = 0; i < 6; ++i) proxy.push_back(std::make_unique<Connection>(server.port(), "127.0.0.1"));
    // Two bodies of one client under way through the proxy: that client's share.
    sendText(proxy[0]->fd, post("198.51.100.7"));
    sendText(proxy[1]->fd, post("198.51.100.7"));
    for (int i = 0; i < 1000 && heads < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Raw r = proxy[2]->exchange(post("198.51.100.7"));
    EXPECT_EQ(r.head.rfind("HTTP/1.1 503", 0), 0u) << r.head;
    r = proxy[3]->exchange(post("198.51.100.8") + "defghij");
    EXPECT_EQ(r.body, "ok 127.0.0.1");
    // A request that ended gives its client's place back.
    sendText(proxy[0]->fd, "defghij");
    EXPECT_EQ(proxy[0]->reader.next().body, "ok 127.0.0.1");
    r = proxy[4]->exchange(post("198.51.100.7") + "defghij");
    EXPECT_EQ(r.body, "ok 127.0.0.1");
    // Beside them, a client of its own.
    Connection direct(server.port(), "127.0.0.2");
    EXPECT_EQ(direct.exchange(kSmallPost).body, "ok 127.0.0.2");
    server.stop();
}

namespace {

// "/lista" reads the database and writes a long list (size bytes, in pieces as rows come);
// "/cliente" reads the database and answers "ok".
std::unique_ptr<Server> listServer(ServerOptions options, std::size_t size, std::atomic<int>* stuckTold = nullptr) {
    if (stuckTold)
        options.onDatabaseStuck = [stuckTold](bool stuck) {
            if (stuck) ++*stuckTold;
        };
    auto server = std::make_unique<Server>(options, [size](const Request& rq, Response& rs) {
        platform::sys::aboutToBlock(Wait::Database);
        if (rq.path != "/lista") {
            rs.content = "ok";
            return;
        }
        for (std::size_t sent = 0; sent < size; sent += 16 * 1024) {
            // A batch of rows from the database every 256 KB of text, as the lists take them.
            if (sent > 0 && sent % (256 * 1024) == 0) platform::sys::aboutToBlock(Wait::Database);
            rs.write(std::string(std::min<std::size_t>(16 * 1024, size - sent), static_cast<char>('a' + sent / 16384 % 26)));
        }
    });
    server->start();
    return server;
}

}  // namespace

// Readers of long lists that take them slowly or not at all, more of them than workers, from
// one address or from several: the others' requests to the database are all answered, none
// refused, and the database is never judged stuck. Before, each list's writer waited on its
// reader's socket holding its worker and its database place; with every place held and none
// moving, the stuck rule refused everyone else with the overload text.
TEST(Server, SlowAndSilentReadersOfLongListsLeaveOthersAnswered) {
    struct Case {
        const char* name;
        std::vector<const char*> addresses;
        bool reads;  // 4 KB each 100 ms, or nothing
    };
    const Case cases[] = {
        {"silent readers from one address", {nullptr}, false},
        {"slow readers from one address", {nullptr}, true},
        {"slow readers from six", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"}, true},
    };
    for (const Case& c : cases) {
        ServerOptions options = localOptions(4);
        options.spareWorkers = 2;
        options.stuckAfter = std::chrono::milliseconds(300);
        options.streamThreshold = 64 * 1024;
        options.spoolFolder = ::testing::TempDir();
        std::atomic<int> stuckTold{0};
        auto server = listServer(options, 4 * 1024 * 1024, &stuckTold);
        std::vector<int> readers;
        for (int i = 0; i < 12; ++i) {
            readers.push_back(connectWithSmallWindow(server->port(), c.addresses[static_cast<std::size_t>(i) % c.addresses.size()]));
            sendText(readers.back(), "GET /lista HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            char b[4096];
            while (c.reads && !done) {
                for (int fd : readers) ::recv(fd, b, sizeof b, MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int answered = 0;
        for (int i = 0; i < 20; ++i) {
            const Reply r = call(server->port(), "GET", "/cliente");
            answered += r.status == 200 && r.body == "ok";
            EXPECT_EQ(r.body.find(kOverloadText), std::string::npos) << c.name << ": refused";
        }
        done = true;
        trickle.join();
        EXPECT_EQ(answered, 20) << c.name;
        EXPECT_EQ(stuckTold.load(), 0) << c.name << ": the readers made the database look stuck";
        for (int fd : readers) ::close(fd);
        server->stop();
    }
}

// A reader that keeps taking a long reply, however slowly, gets it whole; one that takes
// nothing for the I/O time-out has it broken off, with a reset, and the host tells whose
// reply it was. Before, each part had to leave within the time-out, and the kernel lets a
// writer go on only once a good part of a large send buffer is free, which a slow reader
// takes longer than that to make: it was cut off half-way.
TEST(Server, AReaderThatKeepsTakingGetsALongReplyWhole) {
    for (const bool reads : {true, false}) {
        ServerOptions options = localOptions(2);
        options.streamThreshold = 64 * 1024;
        options.ioTimeout = std::chrono::milliseconds(300);
        options.spoolFolder = ::testing::TempDir();
        std::mutex mutex;
        std::vector<std::string> cut;
        options.onReplyCut = [&](const std::string& peer, const std::string& path, ReplyCut) {
            std::lock_guard lock(mutex);
            cut.push_back(peer + " " + path);
        };
        const std::size_t size = 3 * 1024 * 1024;
        auto server = listServer(options, size);
        const int fd = connectWithSmallWindow(server->port(), nullptr);
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sendText(fd, "GET /lista HTTP/1.0\r\n\r\n");
        if (!reads) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::size_t got = 0;
        ssize_t n;
        int error = 0;
        char b[4096];
        while ((n = ::recv(fd, b, sizeof b, 0)) > 0) {
            got += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        if (n < 0) error = errno;
        ::close(fd);
        server->stop();
        std::lock_guard lock(mutex);
        if (reads) {
            EXPECT_EQ(n, 0) << std::strerror(error);
            EXPECT_GT(got, size) << "cut off after " << got << " bytes";
            EXPECT_TRUE(cut.empty());
        } else {
            EXPECT_EQ(error, ECONNRESET) << "a cut reply ended as a whole one would";
            EXPECT_LT(got, size);
            EXPECT_EQ(cut, std::vector<std::string>{"127.0.0.1 /lista"});
        }
    }
}

// A reply broken off after part of it left: an HTTP/1.0 client, whose reply ends where the
// connection does, gets a reset, not a close it would take for the reply's end; an HTTP/1.1
// client's chunked reply ends without its last chunk. Before, HTTP/1.0 clients got a close.
TEST(Server, AReplyBrokenOffHalfWayNeverLooksWhole) {
    ServerOptions options = localOptions(2);
    options.streamThreshold = 64 * 1024;
    options.spoolFolder = ::testing::TempDir();
    Server server(options, [](const Request&, Response& rs) {
        rs.write(std::string(1024 * 1024, 'r'));
        throw std::runtime_error("a row the driver cannot convert");
    });
    server.start();
    for (const int minor : {0, 1}) {
        const int fd = connectTo(server.port());
        sendText(fd, "GET /lista HTTP/1." + std::to_string(minor) + "\r\nHost: x\r\n\r\n");
        std::string all;
        char b[65536];
        ssize_t n;
        while ((n = ::recv(fd, b, sizeof b, 0)) > 0) all.append(b, static_cast<std::size_t>(n));
        const int error = n < 0 ? errno : 0;
        ::close(fd);
        if (minor == 0) {
            EXPECT_EQ(error, ECONNRESET) << "HTTP/1.0: the cut reply ended as a whole one would";
        } else {
            EXPECT_NE(all.find("Transfer-Encoding: chunked"), std::string::npos);
            EXPECT_EQ(all.find("\r\n0\r\n\r\n"), std::string::npos) << "HTTP/1.1: a last chunk after a failure";
        }
    }
    server.stop();
}

// A kept-alive client still taking its last long reply from the socket is not idle: its
// connection stays for its next request however long it takes the reply. Before, the idle time
// ran from the moment the last byte was handed to the socket, and a slow reader found the
// connection closed behind the megabytes it had yet to take.
TEST(Server, AClientStillTakingItsReplyIsNotClosedAsIdle) {
    ServerOptions options = localOptions(2);
    options.streamThreshold = 64 * 1024;
    options.idleTimeout = std::chrono::milliseconds(300);
    options.spoolFolder = ::testing::TempDir();
    auto server = listServer(options, 3 * 1024 * 1024);
    const int fd = connectWithSmallWindow(server->port());
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sendText(fd, "GET /lista HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string all;
    char b[4096];
    while (all.find("\r\n0\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        ASSERT_GT(n, 0) << "closed after " << all.size() << " bytes";
        all.append(b, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sendText(fd, "GET /cliente HTTP/1.1\r\nHost: x\r\n\r\n");
    Reader reader(fd);
    EXPECT_EQ(reader.next().body, "ok") << "the connection was closed as idle while its reply was being taken";
    ::close(fd);
    server->stop();
}

// What the spool cannot keep, one address's readers past its budget or a folder that takes no
// file, never keeps other addresses' requests waiting or refused: a long reply that finds no
// room before it leaves is refused, and one that runs out of room while it leaves waits for
// its reader off the workers, as few at once as allowed, or is broken off. Before, each such
// writer waited for its silent reader on its worker, and with every worker so held nobody else
// was answered until the readers' time-out.
TEST(Server, WhatTheSpoolCannotKeepLeavesOtherAddressesAnswered) {
    enum class Folder { Usable, MissingAtStart, RemovedAfterStart };
    struct Case {
        const char* name;
        std::size_t clientBytes;
        Folder folder;
    };
    const Case cases[] = {
        {"one address past its disk budget", 1024 * 1024, Folder::Usable},
        {"the folder missing at start", 1ull << 30, Folder::MissingAtStart},
        {"the folder gone after start", 1ull << 30, Folder::RemovedAfterStart},
    };
    for (const Case& c : cases) {
        const std::string folder = ::testing::TempDir() + "/spool-of-the-test";
        std::filesystem::remove_all(folder);
        if (c.folder != Folder::MissingAtStart) std::filesystem::create_directory(folder);
        ServerOptions options = localOptions(2);
        options.spareWorkers = 0;
        options.streamThreshold = 64 * 1024;
        options.ioTimeout = std::chrono::minutes(10);  // silent readers never let go by themselves
        options.stopWait = std::chrono::seconds(20);
        options.spoolFolder = folder;
        options.spoolClientBytes = c.clientBytes;
        options.spoolWaiters = 2;
        options.clientSpoolWaiters = 1;
        std::mutex mutex;
        std::vector<std::string> told;
        options.onSpoolFolder = [&](bool usable, const std::string&, const std::string&) {
            std::lock_guard lock(mutex);
            told.push_back(usable ? "usable" : "unusable");
        };
        auto server = listServer(options, 4 * 1024 * 1024);
        if (c.folder == Folder::MissingAtStart) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(told, std::vector<std::string>{"unusable"}) << c.name << ": not told at start";
        }
        if (c.folder == Folder::RemovedAfterStart) std::filesystem::remove_all(folder);
        std::vector<int> readers;
        for (int i = 0; i < 8; ++i) {
            readers.push_back(connectWithSmallWindow(server->port()));
            sendText(readers.back(), "GET /lista HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < 10; ++i) {
            Connection other(server->port(), "127.0.0.2");
            const Raw r = other.exchange("GET /cliente HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(r.body, "ok") << c.name << ": another address was not answered: " << r.head;
        }
        for (int fd : readers) ::close(fd);
        EXPECT_TRUE(server->stop()) << c.name;
        std::lock_guard lock(mutex);
        if (c.folder != Folder::Usable) EXPECT_EQ(told, std::vector<std::string>{"unusable"}) << c.name;
        std::filesystem::remove_all(folder);
    }
}

// Requests a client sent before it half-closed, while a long reply waited in the spool for it,
// are answered in order after that reply, which arrives whole, and the connection then closes
// without a reset. Before, the half-close was taken for the end of the requests: the
// connection was closed with them unread and unanswered, and the reset that the unread bytes
// caused took the reply's last part with it.
TEST(Server, RequestsSentBeforeAHalfCloseAreAnsweredAfterAReplyThatWaited) {
    ServerOptions options = localOptions(2);
    options.streamThreshold = 64 * 1024;
    options.spoolFolder = ::testing::TempDir();
    const std::size_t size = 3 * 1024 * 1024;
    auto server = listServer(options, size);
    const int fd = connectWithSmallWindow(server->port());
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sendText(fd, "GET /lista HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its rest waits in the spool
    sendText(fd, "GET /cliente HTTP/1.1\r\nHost: x\r\n\r\nGET /versao HTTP/1.1\r\nHost: x\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Reader reader(fd);
    const Raw list = reader.next();
    EXPECT_TRUE(list.complete) << "the list was cut";
    EXPECT_EQ(list.body.size(), size);
    for (int i = 0; i < 2; ++i) {
        const Raw after = reader.next();
        EXPECT_TRUE(after.complete) << "request " << i + 1 << " after the list";
        EXPECT_EQ(after.body, "ok");
    }
    char c;
    errno = 0;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "not a plain close: " << std::strerror(errno);
    ::close(fd);
    server->stop();
}

// A stop that gives up and ends the process leaves every HTTP/1.0 reply it cut looking cut: a
// reset, both for a reply whose request still runs and for one whose rest waits in the spool.
// Before, the first was skipped and the second half-closed, and the process's end closed both
// plainly, a body ending mid-record that an HTTP/1.0 client takes for whole.
TEST(Server, AStopThatGivesUpEndsCutHttp10RepliesWithAReset) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ServerOptions options = localOptions(2);
        options.streamThreshold = 64 * 1024;
        options.stopWait = std::chrono::milliseconds(300);
        options.spoolFolder = ::testing::TempDir();
        Server server(options, [](const Request& rq, Response& rs) {
            if (rq.path == "/held") {
                rs.write(std::string(200 * 1024, 'h'));
                while (true) ::pause();  // a request the stop gives up on
            }
            for (int i = 0; i < 48; ++i) rs.write(std::string(64 * 1024, 'l'));
        });
        server.start();
        const std::uint16_t port = server.port();
        [[maybe_unused]] ssize_t n = ::write(toParent[1], &port, sizeof port);
        char go;
        n = ::read(toChild[0], &go, 1);
        ::_exit(server.stop() ? 0 : 1);  // as the service leaves after giving up
    }
    std::uint16_t port = 0;
    ASSERT_EQ(::read(toParent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    const int held = connectTo(port);
    sendText(held, "GET /held HTTP/1.0\r\n\r\n");
    const int waiting = connectWithSmallWindow(port);
    sendText(waiting, "GET /lista HTTP/1.0\r\n\r\n");
    timeval wait{10, 0};
    ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char b[65536];
    ASSERT_GT(::recv(held, b, sizeof b, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the list's rest waits in the spool
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the stop did not give up";
    for (const int fd : {held, waiting}) {
        ssize_t n;
        while ((n = ::recv(fd, b, sizeof b, 0)) > 0) {}
        EXPECT_TRUE(n < 0 && errno == ECONNRESET) << (fd == held ? "/held" : "/lista")
                                                  << ": a cut HTTP/1.0 reply ended as a whole one would";
        ::close(fd);
    }
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}
