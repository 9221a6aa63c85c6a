#include "httpc/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "httpc/url_redaction.h"
#include "sys/blocking_call.h"
#include "text/encoding.h"

namespace platform::httpc {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) throw Error(Error::Kind::Other, "out of memory building the header list");
        list = next;
    }
};

struct Mime {
    curl_mime* mime = nullptr;
    ~Mime() { curl_mime_free(mime); }
};

struct Url {
    CURLU* h = curl_url();
    ~Url() { curl_url_cleanup(h); }
    std::string part(CURLUPart what) const {
        char* out = nullptr;
        if (curl_url_get(h, what, &out, CURLU_DEFAULT_PORT) != CURLUE_OK || !out) return {};
        std::string s = out;
        curl_free(out);
        return s;
    }
};

// Scheme, host and port of a URL, lower-cased, the port given even when the URL leaves it out.
struct Place {
    std::string scheme, host, port;
    bool operator==(const Place&) const = default;
};

// Empty when the URL does not parse.
Place PlaceOf(const std::string& url) {
    Url u;
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    return {text::lowerAscii(u.part(CURLUPART_SCHEME)), text::lowerAscii(u.part(CURLUPART_HOST)), u.part(CURLUPART_PORT)};
}

// scheme://host:port: all that an error text tells of a URL.
std::string Origin(const std::string& url) {
    const Place p = PlaceOf(url);
    return p.host.empty() ? std::string("an unreadable address") : p.scheme + "://" + p.host + ":" + p.port;
}

Error::Kind KindOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Error::Kind::Connect;
        case CURLE_OPERATION_TIMEDOUT: return Error::Kind::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS: return Error::Kind::Tls;
        case CURLE_TOO_MANY_REDIRECTS: return Error::Kind::Redirects;
        default: return Error::Kind::Other;
    }
}

struct Collector {
    Response* response;
    std::size_t limit;  // 0: none
    bool tooLarge = false;
    std::size_t headerBytes = 0;
    int status = 0;         // of the last status line
    bool notFinal = false;  // a header block ended with a status that no answer ends with
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    Collector& c = *static_cast<Collector*>(user);
    const std::size_t n = size * count;
    if (c.limit != 0 && n > c.limit - std::min(c.limit, c.response->body.size())) {
        c.tooLarge = true;
        return 0;  // the transfer stops here; nothing more is read
    }
    c.response->body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    Collector& c = *static_cast<Collector*>(user);
    Response& r = *c.response;
    std::string_view line(data, size * count);
    // Endless header lines are refused like an endless body.
    c.headerBytes += line.size();
    if (c.limit != 0 && c.headerBytes > c.limit) {
        c.tooLarge = true;
        return 0;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (an interim 1xx reply came first): start over.
        r.headers.clear();
        r.reason.clear();
        std::size_t code = line.find(' ');
        std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (reason != std::string_view::npos) r.reason = std::string(line.substr(reason + 1));
        c.status = code == std::string_view::npos ? 0 : static_cast<int>(text::toIntDef(line.substr(code + 1, 3), 0));
    } else if (line.empty()) {
        // The library waits past interim replies for the answer, but takes what follows a 101
        // (an upgrade nobody asked for) as a body read to the connection's end: the call stops
        // here rather than wait for that.
        if (c.status == 101 || !(c.status >= 100 && c.status <= 599)) {
            c.notFinal = true;
            return 0;
        }
    } else {
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            r.headers.emplace_back(text::trim(line.substr(0, colon)), text::trim(line.substr(colon + 1)));
    }
    return size * count;
}

int CurrentStatus(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

bool HasHeader(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return text::equalsNoCase(h.first, name); });
}

bool CarriesCredentials(const Request& rq) {
    return rq.credentials || HasHeader(rq.headers, "Authorization") || HasHeader(rq.headers, "Proxy-Authorization") ||
           HasHeader(rq.headers, "Cookie");
}

}  // namespace

std::string Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::equalsNoCase(k, name)) return v;
    return {};
}

std::string Response::charset() const {
    std::string type = text::lowerAscii(header("Content-Type"));
    std::size_t at = type.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = type.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = text::trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

std::string RedirectRefusal(const std::string& from, const std::string& to, bool credentials) {
    const Place a = PlaceOf(from);
    const Place b = PlaceOf(to);
    if (a.host.empty() || b.host.empty()) return "its address cannot be read";
    if (a == b) return {};
    const bool upgrade =
        a.scheme == "http" && b.scheme == "https" && a.host == b.host && (b.port == a.port || b.port == "443");
    if (!upgrade) return "it leads to another origin";
    return credentials ? "the request carries credentials" : "";
}

namespace {

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }


// What every call of a client sets before its first transfer.
void SetUp(CURL* h, const Options& o) {
    // The cookie engine on, cookies in memory only.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, o.verifyTls ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, o.verifyTls ? 2L : 0L);
    if (!o.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.caFile.c_str());
    if (!o.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, o.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
}

// The handle's cookies as Netscape cookie-file lines, which the library also reads back.
std::vector<std::string> CookieLines(CURL* h) {
    std::vector<std::string> out;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
    for (curl_slist* it = list; it; it = it->next) out.emplace_back(it->data);
    curl_slist_free_all(list);
    return out;
}

}  // namespace

// Name look-ups live in the library's share; open connections and TLS sessions stay in the
// handle that made them, and idle handles wait here for the next call.
struct ConnectionShare::State {
    std::mutex byData[CURL_LOCK_DATA_LAST];
    CURLSH* share = nullptr;
    std::mutex idleMutex;
    std::vector<CURL*> idle;

    State() {
        GlobalInit();
        share = curl_share_init();
        if (!share) throw Error(Error::Kind::Other, "the connection share could not be created");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        curl_share_setopt(share, CURLSHOPT_USERDATA, byData);
        // Name look-ups only. A TLS session shared between threads is one OpenSSL object that
        // one thread copies while another frees it (ThreadSanitizer sees it in most runs of
        // many short connections); each handle resumes its own sessions, and the handles
        // outlive their calls.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    ~State() {
        // Handles go before the share they hold.
        for (CURL* h : idle) curl_easy_cleanup(h);
        curl_share_cleanup(share);
    }

    // The handle given back last, whose connections are the likeliest still open.
    CURL* take() {
        {
            std::lock_guard lock(idleMutex);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        CURL* h = curl_easy_init();
        if (h) curl_easy_setopt(h, CURLOPT_SHARE, share);
        return h;
    }

    // Its connections stay open; its cookies and options do not pass to the next call.
    void giveBack(CURL* h) {
        // Drops the cookies and the list of cookie files, which a reset would leave behind
        // unfreed.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(h);
        std::lock_guard lock(idleMutex);
        idle.push_back(h);
    }
};

ConnectionShare::ConnectionShare() : state_(std::make_unique<State>()) {}

ConnectionShare::~ConnectionShare() = default;

struct Client::Impl {
    std::unique_ptr<ConnectionShare::State> own;  // when the options name no share
    ConnectionShare::State* pool = nullptr;
    std::vector<std::string> cookies;  // between calls, as CookieLines gives them

    // A handle of the pool for one call, which takes the client's cookies for the call and
    // hands them back with the handle. A call waiting its turn holds no connection.
    struct Lease {
        Impl& impl;
        CURL* h;
        explicit Lease(Impl& i) : impl(i), h(i.pool->take()) {
            if (!h) throw Error(Error::Kind::Other, "the HTTP client could not be created");
            for (const std::string& line : impl.cookies) curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
        }
        ~Lease() {
            try {
                impl.cookies = CookieLines(h);
            } catch (const std::bad_alloc&) {
                impl.cookies.clear();
            }
            impl.pool->giveBack(h);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
    };
};

Client::Client(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    if (!options_.share) impl_->own = std::make_unique<ConnectionShare::State>();
    impl_->pool = options_.share ? options_.share->state_.get() : impl_->own.get();
}

Client::~Client() = default;

Response Client::send(const Request& original) {
    using Clock = std::chrono::steady_clock;
    const std::string deadlineText = "the time allowed for the calls together ran out";
    // Before any state is set up: the host may refuse the call here, or keep it waiting for
    // its turn among the outside calls, up to the deadline.
    if (!sys::aboutToBlock(sys::Wait::Outside, options_.deadline))
        throw Error(Error::Kind::Timeout, deadlineText + " before the call to " + Origin(original.url));
    // The call ends by its own time-out or by the shared deadline, whichever comes first.
    Clock::time_point end = Clock::time_point::max();
    if (options_.totalTimeout.count() > 0) end = Clock::now() + options_.totalTimeout;
    const bool deadlineBinds = options_.deadline && *options_.deadline <= end;
    if (deadlineBinds) end = *options_.deadline;
    Impl::Lease lease(*impl_);
    CURL* h = lease.h;
    SetUp(h, options_);
    const std::size_t limit = options_.maxResponseBytes;
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    // Everything but the body, which is sent from the caller's request: never copied.
    Request rq{original.method, original.url, original.headers, {}, original.sendBody, original.form,
               original.credentials};
    std::string_view body = original.borrowedBody ? *original.borrowedBody : original.body;
    const bool credentials = CarriesCredentials(rq);
    Response response;
    for (int redirects = 0;; ++redirects) {
        response = Response{};
        response.url = rq.url;
        response.redirects = redirects;
        Collector collector{&response, limit};
        char errorText[CURL_ERROR_SIZE] = {};

        // What the last hop left is undone here; the client's constant options were set above.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, rq.url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);
        long left = 0;
        if (end != Clock::time_point::max()) {
            left = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0)
                throw Error(Error::Kind::Timeout, deadlineBinds ? deadlineText + " before the call to " + Origin(rq.url)
                                                                : "time-out of the call reached while following redirects");
        }
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &collector);

        const bool withBody = !body.empty() || rq.sendBody;
        SList headers;
        for (const auto& [name, value] : rq.headers) headers.add(value.empty() ? name + ";" : name + ": " + value);
        // No body type the caller did not ask for, and no wait for a 100 reply.
        if (withBody && rq.form.empty() && !HasHeader(rq.headers, "Content-Type")) headers.add("Content-Type:");
        headers.add("Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

        Mime mime;
        if (!rq.form.empty()) {
            mime.mime = curl_mime_init(h);
            for (const FormField& f : rq.form) {
                curl_mimepart* part = curl_mime_addpart(mime.mime);
                curl_mime_name(part, f.name.c_str());
                curl_mime_data(part, f.value.data(), f.value.size());
                if (!f.contentType.empty()) curl_mime_type(part, f.contentType.c_str());
                if (!f.transferEncoding.empty()) curl_mime_encoder(part, f.transferEncoding.c_str());
            }
            curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.mime);
            if (rq.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
        } else if (rq.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (withBody) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
            if (rq.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            if (rq.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
        }

        CURLcode code = curl_easy_perform(h);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        if (collector.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            response.body = std::string();  // gives the memory back now
            throw Error(Error::Kind::TooLarge, "reply from " + Origin(rq.url) + " longer than " + std::to_string(limit) +
                                                   " bytes; the rest was not read");
        }
        const int status = collector.notFinal ? collector.status : CurrentStatus(h);
        if (collector.notFinal || (code == CURLE_OK && !IsFinalStatus(status))) {
            response.body = std::string();
            refuse(Error(Error::Kind::NotFinalStatus, "reply from " + Origin(rq.url) + " refused: status " +
                                                          std::to_string(status) + " is not a final status"));
        }
        if (code != CURLE_OK) {
            std::string message = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
            // The connect time-out also times out; only the deadline's own end is named so (the
            // library's clock may run a few ms apart from ours).
            if (code == CURLE_OPERATION_TIMEDOUT && options_.deadline &&
                Clock::now() + std::chrono::milliseconds(10) >= *options_.deadline)
                message = deadlineText + " (" + message + ")";
            // The library's text may name a proxy or a URL with its credentials.
            throw Error(KindOf(code), RedactUrlsIn(message));
        }
        response.status = status;

        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (!options_.followRedirects || !redirect || !location) return response;
        if (redirects >= options_.maxRedirects)
            throw Error(Error::Kind::Redirects, "more than " + std::to_string(options_.maxRedirects) + " redirects");
        std::string next = location;
        // What the server at one address answers must not be fetched from another on its word
        // (an internal address, the service itself), nor a body or credentials sent there.
        if (const std::string refusal = RedirectRefusal(rq.url, next, credentials); !refusal.empty())
            refuse(Error(Error::Kind::UnsafeRedirect,
                         "redirect from " + Origin(rq.url) + " to " + Origin(next) + " refused: " + refusal));
        // 303 always, and 301/302 after a POST, continue as a GET without body.
        if ((status == 303 && rq.method != "HEAD") || ((status == 301 || status == 302) && rq.method == "POST")) {
            rq.method = "GET";
            body = {};
            rq.sendBody = false;
            rq.form.clear();
            rq.headers.erase(std::remove_if(rq.headers.begin(), rq.headers.end(),
                                            [](const auto& h) { return text::equalsNoCase(h.first, "Content-Type"); }),
                             rq.headers.end());
        }
        rq.url = std::move(next);
    }
}

void Client::refuse(const Error& error) const {
    if (options_.onRefusal) options_.onRefusal(error);
    throw error;
}

Response Client::get(const std::string& url, Headers headers) {
    return send(Request{"GET", url, std::move(headers), {}, false, {}});
}

Response Client::post(const std::string& url, std::string body, Headers headers) {
    return send(Request{"POST", url, std::move(headers), std::move(body), true, {}});
}

Response Client::put(const std::string& url, std::string body, Headers headers) {
    return send(Request{"PUT", url, std::move(headers), std::move(body), true, {}});
}

Response Client::del(const std::string& url, Headers headers) {
    return send(Request{"DELETE", url, std::move(headers), {}, false, {}});
}

std::vector<std::string> Client::cookies() const {
    std::vector<std::string> out;
    for (const std::string& entry : impl_->cookies) {
        // Netscape cookie-file line: domain, subdomains, path, secure, expiry, name, value.
        std::string_view line = entry;
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() >= 7) out.push_back(std::string(fields[5]) + "=" + std::string(fields[6]));
    }
    return out;
}

void Client::clearCookies() { impl_->cookies.clear(); }

}  // namespace platform::httpc
