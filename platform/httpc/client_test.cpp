// The client against a loopback server started by each test (plain and TLS).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <unistd.h>

#include "httpc/client.h"
#include "httpc/testing/loopback_server.h"
#include "httpc/testing/self_signed.h"

using namespace platform::httpc;
using platform::httpc::testing::LoopbackServer;
using platform::httpc::testing::Received;
using platform::httpc::testing::Reply;

namespace {

// Answers with the method, the body and the query it saw, so a test sees both ends.
void Echo(const Received& in, Reply& out) {
    // Builds each answer as the method, the request URI with its query, then the body in brackets,
    // so an empty body shows as "[]". For example, a PATCH of "p" to /x?a=1 reads "PATCH /x?a=1
    // [p]". The fixed Content-Type gives every echoed response a charset.
    out.headers = {{"Content-Type", "text/plain; charset=UTF-8"}};
    out.body = in.method + " " + in.uri + " [" + in.body + "]";
}

// Keeps the header names in the order they arrived, repeats included, so a test can compare the
// sending order against the caller's.
std::vector<std::string> Names(const Headers& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.first);
    return out;
}

// Holds a server's answers until the test opens it or the wait runs out; opened before the
// server stops, so no handler keeps its test waiting.
class Gate {
public:
    // The predicate makes wait return at once if open() already ran, so an early open is not lost.
    // It also keeps spurious wakeups from ending the wait; the wait ends only when the gate is
    // open or `most` has passed.
    void wait(std::chrono::milliseconds most) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, most, [&] { return open_; });
    }
    // The flag is set under the lock, so a waiter cannot miss it between checking the predicate
    // and going to sleep. The notify comes after the lock is released, so woken waiters need not
    // block on it again.
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    // Only ever goes from false to true; a Gate cannot be closed again.
    bool open_ = false;
};

// Every verb goes through send() to the same URL. The echo shows the query reaching the server
// unchanged and each body arriving exactly as given, with or without one.
TEST(HttpClient, SendsAnyVerbWithOrWithoutBody) {
    LoopbackServer server(Echo);
    Client client;
    struct Case {
        std::string method;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"GET", "", "GET /x?a=1 []"},
        {"POST", "{\"a\":1}", "POST /x?a=1 [{\"a\":1}]"},
        {"PUT", "corpo", "PUT /x?a=1 [corpo]"},
        {"DELETE", "", "DELETE /x?a=1 []"},
        {"PATCH", "p", "PATCH /x?a=1 [p]"},
        {"OPTIONS", "", "OPTIONS /x?a=1 []"},
    };
    for (const Case& c : cases) {
        Request rq;
        rq.method = c.method;
        rq.url = server.baseUrl() + "/x?a=1";
        rq.body = c.body;
        Response r = client.send(rq);
        EXPECT_EQ(r.status, 200) << c.method;
        // The case's method is attached only to the status check; the expected body already names
        // the method.
        EXPECT_EQ(r.body, c.expected);
    }
    // A PUT with an empty body must still declare its length. The last request received is this
    // PUT, and the test expects it to carry Content-Length 0.
    EXPECT_EQ(client.put(server.baseUrl() + "/p", "").body, "PUT /p []");
    // received() lists the requests in the order the server got them, so back() is the most recent
    // one.
    auto seen = server.received();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().header("Content-Length"), "0");
}

TEST(HttpClient, HeadersGoInTheCallersOrderAndNoBodyTypeIsInvented) {
    LoopbackServer server(Echo);
    Client client;
    // The headers include an empty value and names of mixed case. The test expects them to arrive
    // in exactly this order, with the caller's Content-Type kept.
    client.post(server.baseUrl() + "/h", "x",
                {{"X-Zeta", "1"}, {"Content-Type", "application/json"}, {"Authorization", "bearer abc"},
                 {"CodUser", "0"}, {"X-Empty", ""}});
    client.post(server.baseUrl() + "/h", "y");
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 2u);
    // The client adds headers of its own (Accept is checked below), and they may land anywhere.
    // Filtering down to the caller's five names compares only their relative order.
    std::vector<std::string> ours;
    for (const std::string& n : Names(seen[0].headers))
        if (n == "X-Zeta" || n == "Content-Type" || n == "Authorization" || n == "CodUser" || n == "X-Empty")
            ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{"X-Zeta", "Content-Type", "Authorization", "CodUser", "X-Empty"}));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Accept"), "*/*");
    // header() returns "" for a header that is absent, so this checks that no Expect header was
    // sent with the body.
    EXPECT_EQ(seen[0].header("Expect"), "");
    // With no Content-Type from the caller, the client must not supply one; the body still arrives
    // as sent.
    EXPECT_EQ(seen[1].header("Content-Type"), "");
    EXPECT_EQ(seen[1].body, "y");
}

TEST(HttpClient, MultipartFieldsKeepOrderAndPartHeaders) {
    LoopbackServer server(Echo);
    Client client;
    Request rq;
    rq.method = "POST";
    rq.url = server.baseUrl() + "/token";
    // Each field holds a name, a value, a part content type and a part transfer encoding, in that
    // order, as the expected parts below show. Empty strings produce no header line in the part.
    rq.form = {{"username", "ana", "", ""},
               {"password", "s\xC3\xA9nha", "application/json; charset=utf-8", "8bit"},
               {"grant_type", "client_credentials", "", ""}};
    ASSERT_EQ(client.send(rq).status, 200);
    Received in = server.received().at(0);
    const std::string type = in.header("Content-Type");
    // rfind at position 0 is a starts-with test: the request must be multipart/form-data with a
    // boundary parameter.
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    // In the body each delimiter is "--" followed by the boundary value. Everything after the
    // first '=' in the Content-Type is taken as that value.
    const std::string boundary = "--" + type.substr(type.find('=') + 1);
    // Parts in order, each with its own headers.
    std::vector<std::string> parts;
    // Each part lies between two delimiters. The start skips the delimiter and its CRLF (+2), and
    // the length stops before the CRLF that precedes the next delimiter (−4 overall). For example,
    // with a 10-byte delimiter at 0 and the next at 40, the part is bytes 12 to 37.
    for (std::size_t at = in.body.find(boundary); at != std::string::npos;) {
        std::size_t next = in.body.find(boundary, at + boundary.size());
        // The closing delimiter has no delimiter after it, so the loop ends there. It has already
        // served as the end of the last part.
        if (next == std::string::npos) break;
        parts.push_back(in.body.substr(at + boundary.size() + 2, next - at - boundary.size() - 4));
        at = next;
    }
    // Exactly three parts, in the order the fields were given.
    ASSERT_EQ(parts.size(), 3u) << in.body;
    EXPECT_EQ(parts[0], "Content-Disposition: form-data; name=\"username\"\r\n\r\nana");
    EXPECT_EQ(parts[1],
              "Content-Disposition: form-data; name=\"password\"\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\ns\xC3\xA9nha");
    EXPECT_EQ(parts[2], "Content-Disposition: form-data; name=\"grant_type\"\r\n\r\nclient_credentials");
}

TEST(HttpClient, StatusLineReasonHeadersAndBodyOfEveryStatus) {
    struct Case {
        int status;
        std::string reason;
        std::string expectedReason;
    };
    // With an empty reason, the response is expected to carry the standard phrase for the status
    // (for example, 400 gives "Bad Request"). A given reason comes back unchanged.
    const Case cases[] = {{200, "", "OK"}, {201, "Criado", "Criado"}, {400, "", "Bad Request"},
                          {404, "Nao Achei", "Nao Achei"}, {500, "", "Internal Server Error"}};
    for (const Case& c : cases) {
        // Each case starts its own server. The handler captures the case by reference, which is
        // valid because the server lives only within this iteration.
        LoopbackServer server([&](const Received&, Reply& out) {
            out.status = c.status;
            out.reason = c.reason;
            out.headers = {{"X-Um", "1"}, {"Content-Type", "application/json; charset=\"ISO-8859-1\""}};
            out.body = "{\"s\":" + std::to_string(c.status) + "}";
        });
        Client client;
        Response r = client.get(server.baseUrl() + "/");
        // Statuses of 400 and above come back as a Response with status and body, not as an Error.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reason, c.expectedReason);
        EXPECT_EQ(r.body, "{\"s\":" + std::to_string(c.status) + "}");
        // Header lookup ignores case: "x-um" finds the header sent as "X-Um".
        EXPECT_EQ(r.header("x-um"), "1");
        // The charset is lower-cased and its quotes removed: "ISO-8859-1" in quotes becomes
        // iso-8859-1.
        EXPECT_EQ(r.charset(), "iso-8859-1");
    }
}

TEST(HttpClient, CharsetOfContentType) {
    // The cases cover no charset (giving ""), no space after ';', a parameter after the charset
    // that is ignored, and a quoted value.
    const std::pair<std::string, std::string> cases[] = {
        {"text/html", ""},
        {"text/html; charset=UTF-8", "utf-8"},
        {"application/json;charset=windows-1252; q=1", "windows-1252"},
        {"text/plain; charset=\"utf-8\"", "utf-8"},
    };
    for (const auto& [type, charset] : cases) {
        Response r;
        // The header name is lower-case here, so charset() must also find the Content-Type
        // whatever the case of its name.
        r.headers = {{"content-type", type}};
        EXPECT_EQ(r.charset(), charset) << type;
    }
}

// /a -> /b -> /c answers; /loop redirects to itself; /see-other answers a POST with 303;
// /temp keeps the verb with 307.
void Redirector(const Received& in, Reply& out) {
    // Sets only the status and Location; the redirect's own body stays empty.
    auto go = [&](int status, const std::string& to) {
        out.status = status;
        out.headers = {{"Location", to}};
    };
    // The query is dropped before matching, so "/c?x=1" reaches the echo under the path "/c".
    const std::string path = in.uri.substr(0, in.uri.find('?'));
    // /a answers 301 to /b, and /b answers 302 to /c?x=1, which echoes: two hops.
    if (path == "/a") go(301, "/b");
    else if (path == "/b") go(302, "/c?x=1");
    else if (path == "/loop") go(302, "/loop");
    else if (path == "/see-other") go(303, "/c");
    else if (path == "/temp") go(307, "/c");
    else if (path == "/moved") go(302, "/c");
    else Echo(in, out);
}

TEST(HttpClient, FollowsRedirectsAsBrowsersDo) {
    LoopbackServer server(Redirector);
    Client client;
    Response r = client.get(server.baseUrl() + "/a");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "GET /c?x=1 []");
    // redirects counts the hops followed, and url is the final address, with the query from the
    // Location kept.
    EXPECT_EQ(r.redirects, 2);
    EXPECT_EQ(r.url, server.baseUrl() + "/c?x=1");

    // A POST redirected by 303 or 302 is expected to become a GET and lose its body, giving "GET
    // /c []". A PUT keeps its verb and body under 307, and also under 302.
    EXPECT_EQ(client.post(server.baseUrl() + "/see-other", "b").body, "GET /c []");
    EXPECT_EQ(client.post(server.baseUrl() + "/moved", "b").body, "GET /c []");
    EXPECT_EQ(client.put(server.baseUrl() + "/temp", "keep").body, "PUT /c [keep]");
    EXPECT_EQ(client.put(server.baseUrl() + "/moved", "keep").body, "PUT /c [keep]");

    // /loop points at itself, so following would never end. The client must give up with an Error
    // of kind Redirects.
    try {
        client.get(server.baseUrl() + "/loop");
        ADD_FAILURE() << "a redirect loop must fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Redirects);
    }

    // With following switched off, the first redirect comes back as the response, Location
    // included.
    Options noFollow;
    noFollow.followRedirects = false;
    Client plain(noFollow);
    Response first = plain.get(server.baseUrl() + "/a");
    EXPECT_EQ(first.status, 301);
    EXPECT_EQ(first.header("Location"), "/b");
}

// A long body passed on is sent from where its owner keeps it: the same bytes as a body of
// the request's own, kept through a redirect that keeps the body and dropped by one that
// does not, and nothing of the request's own body is sent beside it.
TEST(HttpClient, BorrowedBodyIsSentAsTheRequestsOwn) {
    LoopbackServer server(Redirector);
    Client client;
    const std::string lent = "emprestado \xC3\xA9";
    const std::string empty;
    // borrowedBody points at a string the test owns. That string must stay alive until send()
    // returns.
    const struct {
        const char* method;
        const char* path;
        const std::string* body;
        std::string expected;
    } cases[] = {
        {"POST", "/c", &lent, "POST /c [" + lent + "]"},
        {"PUT", "/temp", &lent, "PUT /c [" + lent + "]"},
        {"POST", "/see-other", &lent, "GET /c []"},
        {"POST", "/c", &empty, "POST /c []"},
    };
    for (const auto& c : cases) {
        Request rq;
        rq.method = c.method;
        rq.url = server.baseUrl() + c.path;
        // The request's own body is set, but the expected echoes contain only the borrowed bytes,
        // so it must never be sent when a borrowed body is given.
        rq.body = "own body, not sent";
        rq.borrowedBody = c.body;
        rq.sendBody = true;
        EXPECT_EQ(client.send(rq).body, c.expected) << c.method << " " << c.path;
    }
    // The last case lends an empty string. The expected Content-Length of 0 shows that an empty
    // borrowed body still takes the place of the request's own non-empty body.
    EXPECT_EQ(server.received().back().header("Content-Length"), "0");
}

// Where a redirect may lead, by the addresses alone.
TEST(HttpClient, RedirectPolicyByOrigin) {
    // An empty refusal means the redirect is allowed; otherwise it is the exact reason expected
    // from RedirectRefusal.
    struct Case {
        const char* from;
        const char* to;
        bool credentials;
        const char* refusal;
    };
    const char* other = "it leads to another origin";
    const Case cases[] = {
        {"http://h:8080/a", "http://h:8080/b?x=1", false, ""},
        {"http://H/a", "http://h:80/b", true, ""},
        {"https://h/a", "https://h:443/b", true, ""},
        {"http://u:p@h/a", "http://h/b", true, ""},
        {"http://h:8080/a", "http://h:8081/a", false, other},
        {"http://h/a", "http://g/a", false, other},
        {"http://127.0.0.1/a", "http://localhost/a", false, other},
        {"http://127.0.0.1/a", "http://169.254.169.254/latest/meta-data", false, other},
        {"https://h/a", "http://h/a", false, other},
        {"https://h/a", "https://h:8443/a", false, other},
        {"http://h/a", "ftp://h/a", false, other},
        // http to https of the same host: at the same port or at 443, and without credentials.
        {"http://h/a", "https://h/a", false, ""},
        {"http://h:8080/a", "https://h:8080/a", false, ""},
        {"http://h:8080/a", "https://h:443/a", false, ""},
        {"http://h:8080/a", "https://h:8443/a", false, other},
        {"http://h/a", "https://g/a", false, other},
        {"http://h/a", "https://h/a", true, "the request carries credentials"},
        {"http://h/a", "http://[::1/a", false, "its address cannot be read"},
    };
    // RedirectRefusal returns "" when the redirect may be followed, and otherwise the reason it
    // gives.
    for (const Case& c : cases)
        EXPECT_EQ(RedirectRefusal(c.from, c.to, c.credentials), c.refusal)
            << c.from << " -> " << c.to << (c.credentials ? " with credentials" : "");
}

// A redirect to another origin fails the call, with credentials or without, whatever the
// verb; the other server hears nothing. Within the origin every request follows it.
TEST(HttpClient, RedirectsStayWithinTheirOrigin) {
    LoopbackServer otherPort(Echo);
    LoopbackServer otherHost(Echo, {}, 0, 16, "127.0.0.2");
    const std::string otherHostUrl = "http://127.0.0.2:" + std::to_string(otherHost.port());
    // The path picks the redirect target, and the query carries the status to answer with. For
    // example, "/other-port?307" answers 307 with a Location on otherPort.
    LoopbackServer origin([&](const Received& in, Reply& out) {
        const std::string path = in.uri.substr(0, in.uri.find('?'));
        const std::string status = in.uri.substr(in.uri.find('?') + 1);
        std::string to;
        if (path == "/same") to = "/end";
        else if (path == "/other-port") to = otherPort.baseUrl() + "/internal/metadata";
        else if (path == "/other-host") to = otherHostUrl + "/internal/metadata";
        else if (path == "/itself-by-name") to = "http://localhost:" + std::to_string(otherPort.port()) + "/x";
        else if (path == "/https-elsewhere") to = "https://127.0.0.1:" + std::to_string(otherPort.port()) + "/x";
        // Any path without a target, /end included, gets the echo.
        if (to.empty()) return Echo(in, out);
        out.status = std::stoi(status);
        out.headers = {{"Location", to}};
    });
    const std::string home = origin.baseUrl();
    struct Caller {
        const char* name;
        std::string method;
        Headers headers;
        bool credentials;
        std::vector<FormField> form;
    };
    // The callers vary what could count as credentials: an Authorization header, a cookie, a
    // lower-case proxy header, the credentials flag, and a password form field. The same-origin
    // and cross-origin results are expected to be the same for all of them.
    const Caller callers[] = {
        {"plain GET", "GET", {}, false, {}},
        {"plain POST", "POST", {{"Content-Type", "application/json"}}, false, {}},
        {"bearer token", "POST", {{"Authorization", "bearer t"}}, false, {}},
        {"cookie header", "GET", {{"Cookie", "sessao=1"}}, false, {}},
        {"proxy credentials", "POST", {{"proxy-authorization", "Basic eA=="}}, false, {}},
        {"login body", "POST", {{"Content-Type", "application/json"}}, true, {}},
        {"password form", "POST", {}, true, {{"password", "segredo", "", ""}}},
    };
    struct Away {
        const char* path;
        std::string to;
    };
    // `to` is the target's origin (scheme, host and port) as it must appear in the refusal
    // message, with no path.
    const Away aways[] = {
        {"/other-port", otherPort.baseUrl()},
        {"/other-host", otherHostUrl},
        {"/itself-by-name", "http://localhost:" + std::to_string(otherPort.port())},
        {"/https-elsewhere", "https://127.0.0.1:" + std::to_string(otherPort.port())},
    };
    Client client;
    for (const Caller& r : callers) {
        // Only non-GET callers send a body.
        const std::string body = r.method == "GET" ? "" : "{\"login\":'a'}";
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(status));
            // Within the origin, every status is followed to /end, for every caller.
            Request rq{r.method, home + "/same?" + std::to_string(status), r.headers, body, false, r.form, r.credentials};
            Response at = client.send(rq);
            EXPECT_EQ(at.status, 200);
            EXPECT_EQ(at.url, home + "/end");
            // Each cross-origin target must throw UnsafeRedirect for every status and caller. The
            // message names both origins.
            for (const Away& a : aways) {
                rq.url = home + a.path + "?" + std::to_string(status);
                try {
                    Response r2 = client.send(rq);
                    ADD_FAILURE() << a.path << ": followed, answered " << r2.body;
                } catch (const Error& e) {
                    EXPECT_EQ(e.kind(), Error::Kind::UnsafeRedirect) << a.path;
                    EXPECT_EQ(std::string(e.what()), "redirect from " + home + " to " + a.to +
                                                         " refused: it leads to another origin")
                        << a.path;
                }
            }
        }
    }
    // Neither other server received anything, so each refusal comes before any connection to the
    // target.
    EXPECT_TRUE(otherPort.received().empty());
    EXPECT_TRUE(otherHost.received().empty());

    // Not following at all still hands the redirect itself back.
    Options noFollow;
    noFollow.followRedirects = false;
    Client plain(noFollow);
    // Without following, the cross-origin 302 itself is returned, and still nothing reaches
    // otherPort.
    Response first = plain.get(home + "/other-port?302");
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.header("Location"), otherPort.baseUrl() + "/internal/metadata");
    EXPECT_TRUE(otherPort.received().empty());
}

// Answers every request with the given bytes as they are and keeps the connection open
// until it stops: status lines that the loopback server does not write.
class RawServer {
public:
    // Port 0 lets the system pick a free port. The thread starts in the body, after every member,
    // stop_ included, is initialized.
    explicit RawServer(std::string reply) : reply_(std::move(reply)), socket_(Poco::Net::SocketAddress("127.0.0.1", 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    // serve() checks stop_ at least every 50 ms, so the join returns shortly after. The accepted
    // connections close when serve() returns and `open` is destroyed.
    ~RawServer() {
        stop_ = true;
        thread_.join();
    }
    // Built from the port the socket actually bound.
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(socket_.address().port()); }

private:
    // Reads each new connection only up to the end of its header block, sends the fixed reply
    // once, and keeps the socket in `open`. Keeping it means the connection never closes while the
    // server runs, so the client cannot treat the end of the connection as the end of the reply.
    void serve() {
        std::vector<Poco::Net::StreamSocket> open;
        while (!stop_) {
            // Polling for 50 ms, rather than blocking in accept, lets the loop notice stop_.
            if (!socket_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket peer = socket_.acceptConnection();
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int n = peer.receiveBytes(buffer, sizeof buffer);
                // If the peer closes or a receive fails, the reply is still sent with whatever
                // head was read.
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            peer.sendBytes(reply_.data(), static_cast<int>(reply_.size()));
            open.push_back(peer);
        }
    }
    std::string reply_;
    Poco::Net::ServerSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Only a final status ends a call: a 101 nobody asked for, or a number that is no HTTP status,
// fails it with its own reason (the connection stays open, so waiting for its end would fail
// as a time-out instead); the interim replies before an answer are passed over.
TEST(HttpClient, OnlyAFinalStatusEndsACall) {
    struct Case {
        const char* name;
        std::string reply;
        int status;  // 0: refused
        std::string refused;
    };
    // An unrequested 101 is refused, and so are 600 and 999. Interim 100, 102 and 103 replies are
    // skipped, and the final reply after them is used. 599 is accepted, so the final range is
    // taken to end at 599.
    const Case cases[] = {
        {"101 with a body", "HTTP/1.1 101 Switching Protocols\r\nContent-Length: 6\r\n\r\nsecret", 0, "101"},
        {"101 alone", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", 0, "101"},
        {"status 600", "HTTP/1.1 600 Nova\r\nContent-Length: 2\r\n\r\nok", 0, "600"},
        {"status 999", "HTTP/1.1 999 X\r\nContent-Length: 2\r\n\r\nok", 0, "999"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, ""},
        {"102 then 201", "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 201, ""},
        {"103 then 404",
         "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 404 Not Found\r\nX-F: 1\r\nContent-Length: 2\r\n\r\nok",
         404, ""},
        {"599", "HTTP/1.1 599 Ultimo\r\nContent-Length: 2\r\n\r\nok", 599, ""},
    };
    Options options;
    // The generous total time-out means a refusal here comes from the status check. A time-out
    // would give another error kind.
    options.totalTimeout = std::chrono::seconds(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.reply);
        Client client(options);
        try {
            Response r = client.get(server.baseUrl() + "/v2?x=1");
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, "ok");
            // The Link header of the 103 must not be carried into the final response.
            EXPECT_EQ(r.header("Link"), "");
        } catch (const Error& e) {
            // Only cases marked as refused (status 0) may end up here.
            EXPECT_EQ(c.status, 0) << e.what();
            EXPECT_EQ(e.kind(), Error::Kind::NotFinalStatus) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      "reply from " + server.baseUrl() + " refused: status " + c.refused + " is not a final status");
        }
    }
}

// A reply longer than the limit fails as soon as that shows, and the client reads no more of
// it: the server's endless or huge body stops at about the limit plus what the sockets hold.
TEST(HttpClient, RepliesBeyondTheLimitAreRefusedUnread) {
    // 1 << 20 is 1048576, the number the expected message names.
    constexpr std::size_t kLimit = 1 << 20;
    constexpr std::uint64_t kOffered = 4ull << 30;  // what the server would send if read
    // Counts the bytes the stream callback has handed out. It is atomic because the handler runs
    // on the server's thread while the test reads it.
    std::atomic<std::uint64_t> produced{0};
    struct Case {
        const char* path;
        bool accepted;
        std::size_t expected;
    };
    LoopbackServer server([&](const Received& in, Reply& out) {
        const std::string path = in.uri;
        if (path == "/exact" || path == "/one-more") {
            // /exact is exactly the limit and must be accepted; /one-more is one byte over and
            // must be refused. The limit is inclusive.
            out.body.assign(kLimit + (path == "/one-more" ? 1 : 0), 'x');
            return;
        }
        if (path == "/headers") {  // 120 KB of header lines, no body
            // Each line is about 40 bytes (name up to 7, ": ", 30 value bytes, CRLF), so 3000
            // lines come to roughly 120 KB.
            for (int i = 0; i < 3000; ++i) out.headers.emplace_back("X-H" + std::to_string(i), std::string(30, 'h'));
            return;
        }
        // /endless: chunked without end; /announced: a length far beyond the limit.
        if (path == "/announced") out.length = kOffered;
        // Each call yields 64 KiB. fetch_add returns the total before the piece, so the stream
        // goes on until about kOffered bytes have been produced.
        out.stream = [&produced, kOffered](std::string& piece) {
            piece.assign(64 * 1024, 'y');
            return produced.fetch_add(piece.size()) < kOffered;
        };
    });
    Options options;
    options.maxResponseBytes = kLimit;
    options.totalTimeout = std::chrono::seconds(60);
    Client client(options);
    const Case cases[] = {
        {"/exact", true, kLimit}, {"/one-more", false, 0}, {"/endless", false, 0}, {"/announced", false, 0},
    };
    for (const Case& c : cases) {
        // Reset per case, so the bound below measures only this case's reading.
        produced = 0;
        try {
            Response r = client.get(server.baseUrl() + c.path);
            EXPECT_TRUE(c.accepted) << c.path;
            EXPECT_EQ(r.body.size(), c.expected) << c.path;
        } catch (const Error& e) {
            EXPECT_FALSE(c.accepted) << c.path << ": " << e.what();
            EXPECT_EQ(e.kind(), Error::Kind::TooLarge) << c.path << ": " << e.what();
            EXPECT_EQ(std::string(e.what()),
                      "reply from " + server.baseUrl() + " longer than 1048576 bytes; the rest was not read");
        }
        // Far below the 4 GiB on offer: 64 MiB leaves room for the limit plus what socket buffers
        // hold. Reading to the end would exceed it.
        EXPECT_LT(produced.load(), 64ull << 20) << c.path;
        // The client is whole afterwards.
        EXPECT_EQ(client.get(server.baseUrl() + "/exact").body.size(), kLimit) << c.path;
    }

    // Header lines count too.
    options.maxResponseBytes = 64 * 1024;
    Client small(options);
    try {
        small.get(server.baseUrl() + "/headers");
        ADD_FAILURE() << "120 KB of headers were taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::TooLarge) << e.what();
    }
}

// One deadline for several calls: a call ends by it even within its own time-out, and a call
// that starts after it fails without being sent.
TEST(HttpClient, CallsOfOneDeadlineEndByIt) {
    Gate gate;
    LoopbackServer server([&](const Received& in, Reply& out) {
        // The gate stays shut until the end of the test. So /quick answers after its 100 ms wait,
        // and /slow would hold for 30 s.
        gate.wait(std::chrono::milliseconds(in.uri == "/slow" ? 30000 : 100));
        out.body = "ok";
    });
    Options options;
    options.totalTimeout = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    // The shared deadline is 800 ms after start, far inside the 30 s total time-out, so the
    // deadline is what ends /slow.
    options.deadline = start + std::chrono::milliseconds(800);
    Client client(options);
    // About 100 ms, finishing before the deadline.
    EXPECT_EQ(client.get(server.baseUrl() + "/quick").body, "ok");
    try {
        client.get(server.baseUrl() + "/slow");
        ADD_FAILURE() << "the deadline passed during the call";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Timeout);
        // Only the start of the message is fixed; what follows the parenthesis is not checked.
        EXPECT_EQ(std::string(e.what()).rfind("the time allowed for the calls together ran out (", 0), 0u) << e.what();
    }
    const auto ended = std::chrono::steady_clock::now() - start;
    // Ending at no less than 750 ms shows the call ran until close to the deadline rather than
    // failing early.
    EXPECT_GE(ended, std::chrono::milliseconds(750));
    EXPECT_LT(ended, std::chrono::seconds(4));
    // Remembered so the next check can show the late call never reached the server.
    const std::size_t sent = server.received().size();
    try {
        client.get(server.baseUrl() + "/quick");
        ADD_FAILURE() << "the deadline has passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Timeout);
        EXPECT_EQ(std::string(e.what()), "the time allowed for the calls together ran out before the call to " +
                                             server.baseUrl());
    }
    // The call after the deadline failed before anything was sent.
    EXPECT_EQ(server.received().size(), sent);
    // Releases the handler still waiting for /slow, so the server can stop without the 30 s wait.
    gate.open();
}

TEST(HttpClient, OneCookieStorePerClient) {
    LoopbackServer server([](const Received& in, Reply& out) {
        // Only /login sets a cookie; every path answers with the Cookie header it received.
        if (in.uri == "/login") out.headers = {{"Set-Cookie", "sessao=abc123; Path=/"}};
        out.body = in.header("Cookie");
    });
    Client a;
    Client b;
    a.get(server.baseUrl() + "/login");
    EXPECT_EQ(a.get(server.baseUrl() + "/next").body, "sessao=abc123");
    // Client b shares the server but not a's cookie store.
    EXPECT_EQ(b.get(server.baseUrl() + "/next").body, "");
    // cookies() lists each stored cookie as name=value.
    EXPECT_EQ(a.cookies(), std::vector<std::string>{"sessao=abc123"});
    a.clearCookies();
    EXPECT_EQ(a.get(server.baseUrl() + "/next").body, "");
}

TEST(HttpClient, ReusesItsConnectionBetweenCalls) {
    LoopbackServer server(Echo);
    {
        Client client;
        // Five calls from one client use a single connection.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(client.post(server.baseUrl() + "/r", "x").status, 200);
    }
    EXPECT_EQ(server.connections(), 1);
    Client other;
    other.get(server.baseUrl() + "/r");
    // A new client without a share opens its own connection, so the count rises to 2.
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, ClientsOfOneShareReuseEachOthersConnections) {
    LoopbackServer server([](const Received& in, Reply& out) {
        if (in.uri == "/login") out.headers = {{"Set-Cookie", "c=1; Path=/"}};
        out.body = in.header("Cookie");
    });
    Options options;
    // Clients built from these options draw connections from the same ConnectionShare.
    options.share = std::make_shared<ConnectionShare>();
    {
        Client first(options);
        first.get(server.baseUrl() + "/login");
        EXPECT_EQ(first.get(server.baseUrl() + "/x").body, "c=1");
    }
    // 4 threads create 20 short-lived clients each. Connections return to the share, so no more
    // than 4 are expected, one per concurrent caller at most.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Client next(options);
                // A pooled connection carries no cookies: the first client's session stays with
                // it.
                EXPECT_EQ(next.get(server.baseUrl() + "/x").body, "");  // cookies stay with their client
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(server.connections(), 4);
    // A later client of the share still keeps cookies of its own.
    Client last(options);
    last.get(server.baseUrl() + "/login");
    EXPECT_EQ(last.get(server.baseUrl() + "/x").body, "c=1");
}

TEST(HttpClient, RefusedConnectionIsAConnectError) {
    std::uint16_t port;
    {
        LoopbackServer gone(Echo);
        // The port belonged to a server that has now stopped. The test takes it that nothing
        // listens there afterwards.
        port = gone.port();
    }
    Client client;
    try {
        client.get("http://127.0.0.1:" + std::to_string(port) + "/");
        ADD_FAILURE() << "no server listens there";
    } catch (const Error& e) {
        // A refused connection must report kind Connect, not Timeout.
        EXPECT_EQ(e.kind(), Error::Kind::Connect) << e.what();
    }
}

TEST(HttpClient, HungServerAnswersWithATimeoutWithinTheTotalTimeOut) {
    Gate gate;
    LoopbackServer server([&](const Received&, Reply& out) {
        gate.wait(std::chrono::seconds(30));
        out.body = "late";
    });
    Options options;
    // The call gets 300 ms, while the handler would hold it for up to 30 s.
    options.totalTimeout = std::chrono::milliseconds(300);
    Client client(options);
    auto start = std::chrono::steady_clock::now();
    try {
        client.get(server.baseUrl() + "/slow");
        ADD_FAILURE() << "the server never answers in time";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Timeout) << e.what();
    }
    // Well under the 30 s the server would hold the call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Releases the waiting handler so the server's shutdown is not held up.
    gate.open();
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps test processes running at the same time from
        // sharing files.
        dir_ = std::filesystem::temp_directory_path() / ("korvane-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // writeTo returns the paths of the written certificate and key; other_ keeps only the
        // second certificate's path.
        auto [crt, key] = platform::httpc::testing::makeSelfSigned().writeTo(dir_.string(), "server");
        cert_ = crt;
        key_ = key;
        other_ = platform::httpc::testing::makeSelfSigned().writeTo(dir_.string(), "other").first;
        // The server serves TLS with the first certificate and its key.
        server_ = std::make_unique<LoopbackServer>(Echo, platform::httpc::testing::TlsFiles{crt, key});
    }
    void TearDown() override {
        // The server goes first because it was given paths inside the directory removed next.
        server_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::string cert_, key_, other_;
    std::unique_ptr<LoopbackServer> server_;
};

TEST_F(TlsTest, SelfSignedCertificateIsAcceptedOnlyWhenConfigured) {
    struct Case {
        const char* name;
        bool verify;
        std::string caFile;
        bool accepted;
    };
    // The system store and an unrelated certificate must both reject the self-signed server.
    // Naming its own certificate as CA, or switching verification off, lets the call through.
    const Case cases[] = {
        {"verification on, system store", true, "", false},
        {"verification on, another certificate as CA", true, other_, false},
        {"verification on, its own certificate as CA", true, cert_, true},
        {"verification switched off", false, "", true},
    };
    for (const Case& c : cases) {
        Options options;
        options.verifyTls = c.verify;
        options.caFile = c.caFile;
        Client client(options);
        try {
            Response r = client.post(server_->baseUrl() + "/s", "tls");
            EXPECT_TRUE(c.accepted) << c.name;
            EXPECT_EQ(r.body, "POST /s [tls]") << c.name;
        } catch (const Error& e) {
            EXPECT_FALSE(c.accepted) << c.name << ": " << e.what();
            // A refused certificate is reported as kind Tls.
            EXPECT_EQ(e.kind(), Error::Kind::Tls) << c.name << ": " << e.what();
        }
    }
}

TEST_F(TlsTest, VerificationIsOnByDefault) {
    EXPECT_TRUE(Options{}.verifyTls);
    Client client;
    // With default options the self-signed server must be refused.
    EXPECT_THROW(client.get(server_->baseUrl() + "/"), Error);
}

TEST_F(TlsTest, TlsConnectionIsReused) {
    Options options;
    options.caFile = cert_;
    Client client(options);
    // The three calls are expected to go over one TLS connection.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.get(server_->baseUrl() + "/k").status, 200);
    EXPECT_EQ(server_->connections(), 1);
}

// Clients of one share living at once on two threads and calling in turn: a connection is
// held by a call, not by a live client, so one serves them all; each keeps its own cookies.
TEST_F(TlsTest, LiveClientsOfOneShareCallingInTurnUseOneConnection) {
    LoopbackServer server(
        [](const Received& in, Reply& out) {
            // "/login" is 6 characters, so "/login01" sets the cookie c=01.
            if (in.uri.rfind("/login", 0) == 0) out.headers = {{"Set-Cookie", "c=" + in.uri.substr(6) + "; Path=/"}};
            out.body = in.header("Cookie");
        },
        platform::httpc::testing::TlsFiles{cert_, key_});
    Options options;
    options.caFile = cert_;
    options.share = std::make_shared<ConnectionShare>();
    // 2 threads × 2 clients × 3 rounds make 12 calls, taken alternately by the two threads.
    constexpr int kPerThread = 2, kRounds = 3;
    std::mutex m;
    std::condition_variable cv;
    // Side 0 acts on even turns and side 1 on odd ones. Each call runs while holding m, so no two
    // calls ever overlap, yet all four clients stay alive throughout.
    int turn = 0;
    auto caller = [&](int side) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kPerThread; ++i) clients.push_back(std::make_unique<Client>(options));
        for (int round = 0; round < kRounds; ++round)
            for (int i = 0; i < kPerThread; ++i) {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return turn % 2 == side; });
                const std::string mine = std::to_string(side) + std::to_string(i);
                // Round 0 logs each client in under its own name; later rounds check that each
                // still sends only its own cookie.
                if (round == 0)
                    clients[i]->get(server.baseUrl() + "/login" + mine);
                else
                    EXPECT_EQ(clients[i]->get(server.baseUrl() + "/x").body, "c=" + mine);
                ++turn;
                cv.notify_all();
            }
    };
    std::thread first(caller, 0), second(caller, 1);
    first.join();
    second.join();
    // One connection for all 12 calls shows a connection goes back to the share after each call,
    // not when its client dies.
    EXPECT_EQ(server.connections(), 1);
}

// Run under ThreadSanitizer as well: many threads calling at once through clients of one share
// must touch no connection and no TLS session another thread is using, whether the server
// keeps its connections open or closes each one (every call then connects anew).
TEST_F(TlsTest, ClientsOfOneShareCallFromManyThreadsAtOnce) {
    // 8 threads × 6 clients × 3 calls make 144 calls per case.
    constexpr int kThreads = 8, kClients = 6, kCalls = 3;
    struct Case {
        const char* name;
        bool close;
    };
    for (const Case c : {Case{"connections kept", false}, Case{"each connection closed", true}}) {
        LoopbackServer server(
            [&](const Received& in, Reply& out) {
                Echo(in, out);
                // With "Connection: close", every call has to connect anew.
                if (c.close) out.headers.emplace_back("Connection", "close");
            },
            platform::httpc::testing::TlsFiles{cert_, key_});
        Options options;
        options.caFile = cert_;
        options.share = std::make_shared<ConnectionShare>();
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int n = 0; n < kClients; ++n) {
                    Client client(options);
                    for (int k = 0; k < kCalls; ++k) {
                        const std::string path =
                            "/t" + std::to_string(t) + "/" + std::to_string(n) + "/" + std::to_string(k);
                        try {
                            // Only an echo of this thread's own path counts, so a reply delivered
                            // to the wrong caller would lower the total.
                            if (client.get(server.baseUrl() + path).body == "GET " + path + " []") ++answered;
                        } catch (const Error& e) {
                            ADD_FAILURE() << c.name << ", " << path << ": " << e.what();
                        }
                    }
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(answered, kThreads * kClients * kCalls) << c.name;
        if (c.close)
            EXPECT_EQ(server.connections(), kThreads * kClients * kCalls) << c.name;
        else
            EXPECT_LE(server.connections(), kThreads) << c.name;
    }
}

}  // namespace
