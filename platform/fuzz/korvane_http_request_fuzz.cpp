// The reader of requests off the network: request line, header fields, sized and chunked
// bodies, pipelined requests, then the request built from them. Any bytes must end in requests
// or a refusal (400, 413), never a crash, a hang or a leak, and in the same ones however the
// network splits them (the first byte picks the size of the pieces).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/request_reader.h"

namespace {

using platform::http::RawRequest;
using platform::http::RequestReader;

// Small bounds, so that the limits are reached too.
constexpr std::size_t kMaxHead = 1024;
constexpr std::size_t kMaxBody = 4096;

struct Reading {
    std::vector<RawRequest> requests;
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

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "request reader: %s\n", what);
    std::abort();
}

// As the host does: what arrives is appended, then read for as many requests as it holds.
Reading readAll(std::string_view bytes, std::size_t piece) {
    RequestReader reader(kMaxHead, kMaxBody);
    Reading out;
    std::string input;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        input.append(bytes.substr(at, piece));
        while (true) {
            out.last = reader.feed(input);
            if (out.last == RequestReader::State::Done) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 61;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Reading whole = readAll(bytes, bytes.size() + 1);
    const Reading split = readAll(bytes, piece);
    if (!same(whole, split)) fault("the result depends on how the bytes arrive");
    for (RawRequest& raw : whole.requests) {
        if (raw.body.size() > kMaxBody) fault("body over the limit");
        const platform::http::Request request = platform::http::takeRequest(raw, "127.0.0.1");
        (void)request.queryValue("cpf");
    }
    return 0;
}
