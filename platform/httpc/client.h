#pragma once
// Outgoing HTTP and HTTPS calls. One Client keeps its connections open between calls (to
// the same host they are reused) and one cookie store; it is used by one thread at a time.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::httpc {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Open connections and TLS sessions kept for later calls of any client on any thread, and
// name look-ups shared by all. A call holds the connections it takes until it ends, so a
// connection is only ever in one thread's hands (the library does not support one connection
// cache for threads calling at once), and a client between calls holds none; cookies stay
// with each client.
class ConnectionShare {
public:
    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

private:
    friend class Client;
    struct State;
    std::unique_ptr<State> state_;
};

class Error;

struct Options {
    std::chrono::milliseconds connectTimeout{10000};
    // Whole call, redirects included; zero waits for ever (never wanted outside tests).
    std::chrono::milliseconds totalTimeout{60000};
    // When every call of the client must have ended, whatever totalTimeout leaves: several
    // calls made for one purpose share it. None: totalTimeout alone.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Longest reply body taken in; a longer one fails (Error::Kind::TooLarge) as soon as it
    // shows, and its rest is not read. Zero takes any length (never wanted outside tests).
    std::size_t maxResponseBytes = 8 * 1024 * 1024;
    bool verifyTls = true;
    std::string caFile;  // PEM file of trusted certificates; empty: the system's store
    // Redirects are followed within the origin (scheme, host and port) of the URL that
    // answered, and from http to https on the same host (at the same port or at 443); one
    // to anywhere else fails the call (Error::Kind::UnsafeRedirect).
    bool followRedirects = true;
    int maxRedirects = 10;
    std::string userAgent;  // empty: no User-Agent header
    // Told of each call that the client's own rules refused (a redirect to another origin, a
    // status that is not final) just before the Error is thrown: for the caller's log.
    std::function<void(const Error&)> onRefusal;
    // Connections kept beyond the client's life for other clients; null: the client's own.
    std::shared_ptr<ConnectionShare> share;
};

// One part of a multipart/form-data body.
struct FormField {
    std::string name;
    std::string value;
    std::string contentType;        // empty: no Content-Type part header
    std::string transferEncoding;   // empty: none; e.g. "8bit"
};

struct Request {
    std::string method = "GET";  // any verb, sent as given
    std::string url;
    Headers headers;             // sent in this order after the client's own lines
    std::string body;            // raw body; sent when non-empty or when sendBody is set
    bool sendBody = false;       // send an empty body with Content-Length: 0
    std::vector<FormField> form; // non-empty: multipart/form-data instead of body
    // The body carries credentials (a password, a secret, a login). Such a request, and one
    // with an Authorization, Proxy-Authorization or Cookie header, follows redirects only
    // within its own scheme, host and port, not even to https of the same host.
    bool credentials = false;
    // Sent in place of body, from where its owner keeps it (which must outlive the call): a
    // long body passed on is not copied.
    const std::string* borrowedBody = nullptr;
};

struct Response {
    int status = 0;
    std::string reason;   // reason phrase of the status line
    Headers headers;      // of the final response, in arrival order
    std::string body;     // bytes as received (transfer and content codings removed)
    std::string url;      // the URL that answered, after redirects
    int redirects = 0;

    // First header of that name (compared without regard to case); "" when absent.
    std::string header(std::string_view name) const;
    // The charset parameter of Content-Type, lower-cased; "" when none.
    std::string charset() const;
};

// A call that got no usable HTTP reply: the host could not be reached, TLS failed, the
// time-out or the deadline ran out, the reply was too long, the redirects went round too
// often or led to another origin, or the reply's status was not a final one. Its text names
// servers by scheme, host and port only.
class Error : public std::runtime_error {
public:
    enum class Kind { Connect, Tls, Timeout, Redirects, TooLarge, UnsafeRedirect, NotFinalStatus, Other };
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// 200 to 599: a status a reply ends with. 1xx replies are interim (the client waits past
// those that the server may send before its answer; any other fails the call), and a number
// outside 100 to 599 is no HTTP status.
constexpr bool IsFinalStatus(int status) { return status >= 200 && status <= 599; }

// Why a redirect from one URL to the next is not followed, "" when it is: besides its own
// origin (scheme, host, port), a request may go from http to https of the same host, at the
// same port or at the default 443, unless it carries credentials.
std::string RedirectRefusal(const std::string& from, const std::string& to, bool credentials);

class Client {
public:
    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request, follows redirects when the options say so, and returns the final
    // reply whatever its final status. Throws Error when no such reply came.
    Response send(const Request& request);

    Response get(const std::string& url, Headers headers = {});
    Response post(const std::string& url, std::string body, Headers headers = {});
    Response put(const std::string& url, std::string body, Headers headers = {});
    Response del(const std::string& url, Headers headers = {});

    // Cookies held for later calls, one "name=value" per cookie in the order stored.
    std::vector<std::string> cookies() const;
    void clearCookies();
    const Options& options() const { return options_; }

private:
    [[noreturn]] void refuse(const Error& error) const;
    struct Impl;
    Options options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::httpc
