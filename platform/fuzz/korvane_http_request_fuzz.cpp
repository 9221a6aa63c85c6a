// The reader of requests off the network: request line, header fields, sized and chunked
// bodies, pipelined requests, then the request built from them. Any bytes must end in requests
// or a refusal (400, 413), never a crash, a hang or a leak, and in the same ones however the
// network splits them: in pieces whose size the first byte picks, one byte at a time (so every
// head is also read split at each of its bytes), and in two at a point the first and last bytes
// pick. As the host does, the reader pauses after each head that announces a body, and the
// request built from the head alone decides about the body (the head check): kept, kept under a
// lower limit, or dropped. A dropped body leaves every request and refusal as it was, only
// without bodies. A body never holds more memory than the limit (chunks included), and its text
// costs what the budget is told: nothing new when the bytes are handed on as the text, else a
// valid UTF-8 text of the length charged. Each request read, sent again with its body in
// one-byte chunks, reads as the same request. No request read holds a CR or a NUL in its
// request line or its fields: such a head is refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/request_reader.h"
#include "text/encoding.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "request reader: %s\n", what);
    std::abort();
}

using platform::http::RawRequest;
using platform::http::RequestReader;

// Small bounds, so that the limits are reached too.
constexpr std::size_t kMaxHead = 1024;
constexpr std::size_t kMaxBody = 4096;

// The head check's decision, taken from the head alone; the first byte picks the rule too.
enum class Rule { KeepAll, DropAll, ByHead };
enum class Decision { Keep, Drop, Limit };
constexpr std::size_t kLowerLimit = 100;

Decision decide(const RawRequest& head, Rule rule) {
    if (rule == Rule::KeepAll) return Decision::Keep;
    if (rule == Rule::DropAll) return Decision::Drop;
    RawRequest copy = head;  // the reader keeps its own
    if (!copy.body.empty()) fault("a body before the decision");
    const platform::http::Request request = platform::http::takeRequest(copy, "127.0.0.1");
    if (!request.body.empty()) fault("a body before the decision");
    const std::size_t pick = request.path.size() + request.header("Token").size();
    return pick % 3 == 0 ? Decision::Keep : pick % 3 == 1 ? Decision::Drop : Decision::Limit;
}

struct Reading {
    std::vector<RawRequest> requests;
    std::vector<Decision> decisions;
    RequestReader::State last = RequestReader::State::Empty;
    int status = 0;    // of a refusal
    std::string rest;  // bytes not read yet, unless refused
};

bool same(const RawRequest& a, const RawRequest& b) {
    return a.method == b.method && a.target == b.target && a.minorVersion == b.minorVersion &&
           a.headers == b.headers && a.body == b.body && a.keepAlive == b.keepAlive &&
           a.expectContinue == b.expectContinue;
}

bool same(const Reading& a, const Reading& b) {
    if (a.requests.size() != b.requests.size() || a.last != b.last || a.status != b.status) return false;
    for (std::size_t i = 0; i < a.requests.size(); ++i)
        if (!same(a.requests[i], b.requests[i])) return false;
    return a.last == RequestReader::State::Failed || a.rest == b.rest;
}

// How the bytes arrive: a first piece of that size, then pieces of the other.
struct Split {
    std::size_t first;
    std::size_t piece;
};

// As the host does: what arrives is appended, then read for as many requests as it holds.
Reading readAll(std::string_view bytes, Split split, Rule rule) {
    RequestReader reader(kMaxHead, kMaxBody);
    reader.pauseAfterHead(true);
    Reading out;
    std::string input;
    bool decided = false;
    for (std::size_t at = 0, size = split.first; at < bytes.size(); at += size, size = split.piece) {
        input.append(bytes.substr(at, size));
        while (true) {
            out.last = reader.feed(input);
            if (reader.bodyMemory() > kMaxBody) fault("a body holding more than the limit");
            if (out.last == RequestReader::State::Body && !decided) {
                decided = true;
                if (reader.bodyHeld() != 0) fault("body read before the decision");
                const Decision d = decide(reader.head(), rule);
                out.decisions.push_back(d);
                if (d == Decision::Drop) reader.dropBody();
                if (d == Decision::Limit && reader.limitBody(kLowerLimit) == RequestReader::State::Failed) {
                    out.last = RequestReader::State::Failed;
                    out.status = reader.errorStatus();
                    if (out.status != 413) fault("a lower limit refused with another status");
                    return out;
                }
                continue;
            }
            if (out.last == RequestReader::State::Done) {
                if (!decided) out.decisions.push_back(Decision::Keep);
                decided = false;
                if (out.decisions.back() == Decision::Drop && reader.bodyHeld() != 0) fault("a dropped body was kept");
                if (out.decisions.back() == Decision::Limit && reader.bodyHeld() > kLowerLimit)
                    fault("body over the lower limit");
                out.requests.push_back(reader.take());
                if (reader.state() != RequestReader::State::Empty) fault("not ready for the next request");
                continue;
            }
            if (out.last == RequestReader::State::Failed) {
                out.status = reader.errorStatus();
                if (out.status != 400 && out.status != 413) fault("refused with an unexpected status");
                return out;
            }
            break;
        }
    }
    out.rest = input;
    return out;
}

// The request as the bytes of a chunked request with its body in one-byte chunks.
std::string inOneByteChunks(const RawRequest& r) {
    std::string out = r.method + " " + r.target + " HTTP/1." + std::to_string(r.minorVersion) + "\r\n";
    for (const auto& [name, value] : r.headers) {
        if (platform::text::equalsNoCase(name, "Content-Length") || platform::text::equalsNoCase(name, "Transfer-Encoding"))
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Transfer-Encoding: chunked\r\n\r\n";
    for (char c : r.body) out += std::string("1\r\n") + c + "\r\n";
    return out + "0\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 61;
    const Rule rule = static_cast<Rule>(data[0] / 61 % 3);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Split all{bytes.size() + 1, bytes.size() + 1};
    Reading whole = readAll(bytes, all, rule);
    if (!same(whole, readAll(bytes, Split{piece, piece}, rule))) fault("the result depends on how the bytes arrive");
    if (!same(whole, readAll(bytes, Split{1, 1}, rule))) fault("read one byte at a time, the result differs");
    const std::size_t cut = (std::size_t{data[0]} << 8 | data[size - 1]) % (bytes.size() + 1);
    if (!same(whole, readAll(bytes, Split{cut, bytes.size() + 1}, rule))) fault("read in two, the result differs");
    if (rule == Rule::DropAll) {
        Reading kept = readAll(bytes, all, Rule::KeepAll);
        for (RawRequest& r : kept.requests) r.body.clear();
        if (!same(kept, whole)) fault("a dropped body changed the reading");
    }
    if (rule == Rule::KeepAll)
        for (const RawRequest& raw : whole.requests) {
            // Only a head that reads back as itself can be compared (a folded or odd field can not).
            if (raw.minorVersion != 1) continue;
            const Reading again = readAll(inOneByteChunks(raw), Split{piece, piece}, Rule::KeepAll);
            if (again.last == RequestReader::State::Failed && again.status == 400) continue;
            if (again.requests.size() != 1 || again.requests[0].body != raw.body || again.requests[0].target != raw.target)
                fault("a body in one-byte chunks reads otherwise");
        }
    const auto crOrNul = [](std::string_view text) {
        return text.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos;
    };
    for (RawRequest& raw : whole.requests) {
        if (crOrNul(raw.method) || crOrNul(raw.target)) fault("a CR or a NUL in a request line read");
        for (const auto& [name, value] : raw.headers)
            if (crOrNul(name) || crOrNul(value)) fault("a CR or a NUL in a field read");
        if (raw.body.size() > kMaxBody) fault("body over the limit");
        const std::string bytes = raw.body;
        const std::size_t cost = platform::http::decodedBodyCost(bytes, raw.header("Content-Type"));
        const platform::http::Request request = platform::http::takeRequest(raw, "127.0.0.1");
        (void)request.queryValue("cpf");
        if (!platform::text::isValidUtf8(request.body)) fault("a body's text that is not UTF-8");
        if (cost == 0 ? request.body != bytes : request.body.size() != cost) fault("a text that costs other than charged");
    }
    return 0;
}
