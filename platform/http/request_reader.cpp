#include "http/request_reader.h"

#include <algorithm>

#include "text/encoding.h"

namespace platform::http {

namespace {

constexpr unsigned long long kMaxDigits = 18;  // below 2^63: no overflow while adding up
constexpr std::size_t kMaxChunkLine = 1024;    // a chunk's size line, extensions included

bool isToken(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A decimal number of at most 18 digits; false for anything else (sign, blank inside, empty).
bool decimal(std::string_view s, unsigned long long& out) {
    if (s.empty() || s.size() > kMaxDigits) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned long long>(c - '0');
    }
    return true;
}

// Whether a comma-separated header value holds the token (case-insensitive).
bool hasToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (text::equalsNoCase(trimBlanks(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Whether a line, its LF and the CR before it taken off, holds a CR or a NUL. A CR that ends
// no line would end one for a front that takes it for a line's end, so that it reads other
// fields, or other requests, than the service (RFC 9112 lets a recipient take a bare CR as a
// line's end); a NUL cuts a text short wherever it is read as one. Either is refused.
bool crOrNul(std::string_view line) {
    return line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos;
}

// A line without its CRLF or LF, taken from the front of input; returns the bytes it took
// (its LF included), 0 when no whole line is there yet.
std::size_t takeLine(std::string_view& input, std::string_view& line) {
    const auto lf = input.find('\n');
    if (lf == std::string_view::npos) return 0;
    line = input.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    input.remove_prefix(lf + 1);
    return lf + 1;
}

}  // namespace

std::string RawRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::equalsNoCase(key, name)) return value;
    return {};
}

RequestReader::State RequestReader::fail(int status, std::string text) {
    errorStatus_ = status;
    errorText_ = std::move(text);
    return state_ = State::Failed;
}

// What is read moves a position through the bytes, which are erased once at the end: a body
// of a million one-byte chunks must cost what its bytes cost, not a shift of the buffer each.
RequestReader::State RequestReader::feed(std::string& input) {
    std::string_view rest(input);
    const State state = feed(rest);
    input.erase(0, input.size() - rest.size());
    return state;
}

RequestReader::State RequestReader::feed(std::string_view& input) {
    if (state_ == State::Empty) {
        // Blank lines between requests are tolerated, as clients send them after a body.
        std::size_t skip = 0;
        while (skip < input.size() && (input[skip] == '\r' || input[skip] == '\n')) ++skip;
        input.remove_prefix(skip);
        if (input.empty()) return state_;
        state_ = State::Head;
        headScanned_ = 0;
        lineStart_ = 0;
    }
    if (state_ == State::Head) {
        if (!scanHead(input)) {
            if (state_ == State::Failed) return state_;
            if (input.size() > maxHead_) return fail(400, "Request header too large");
            return state_;
        }
        const std::string_view head = input.substr(0, headScanned_);
        input.remove_prefix(headScanned_);
        if (parseHead(head) == State::Failed) return state_;
        if (state_ == State::Body && pauseAfterHead_) return state_;
    }
    if (state_ == State::Body) return chunked_ ? readChunks(input) : readBody(input);
    return state_;
}

// The head's end is sought from where the last read left off, never again from its first byte:
// a head sent a byte at a time must cost what its bytes cost, not the square of them. The
// input's front is the head's first byte from the read that began it to the one that ends it.
// Each line is looked at once, as it ends: a line no head may hold is refused at once.
bool RequestReader::scanHead(std::string_view input) {
    // Only the first maxHead_ bytes can hold the end of a head within the limit.
    const std::string_view window = input.substr(0, std::min(input.size(), maxHead_));
    for (std::size_t lf = window.find('\n', headScanned_); lf != std::string_view::npos; lf = window.find('\n', lf + 1)) {
        std::string_view line = window.substr(lineStart_, lf - lineStart_);
        const bool first = lineStart_ == 0;
        lineStart_ = lf + 1;
        // Lines end in CRLF or LF alone. The request line is never blank, as the blank lines
        // before a request are skipped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (crOrNul(line)) {
            fail(400, first ? "Bad request line" : "Bad header field");
            return false;
        }
        if (line.empty()) {
            headScanned_ = lf + 1;
            return true;
        }
    }
    headScanned_ = window.size();
    return false;
}

RequestReader::State RequestReader::parseHead(std::string_view head) {
    request_ = RawRequest{};
    declared_ = 0;
    bodyRead_ = 0;
    bodyLimit_ = maxBody_;
    keepBody_ = true;
    const auto firstEnd = head.find('\n');
    std::string_view line = trimBlanks(head.substr(0, firstEnd));
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return fail(400, "Bad request line");
    request_.method = std::string(line.substr(0, sp1));
    request_.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string_view version = line.substr(sp2 + 1);
    if (request_.method.empty() || request_.target.empty()) return fail(400, "Bad request line");
    for (char c : request_.method)
        if (!isToken(c)) return fail(400, "Bad request line");
    for (char c : request_.target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return fail(400, "Bad request line");
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9')
        return fail(400, "Bad HTTP version");
    request_.minorVersion = version[7] - '0';

    std::string_view rest = head.substr(firstEnd + 1);
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        std::string_view field = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
        if (field.empty()) break;
        // A folded line or a blank before the colon would read differently in a proxy.
        const auto colon = field.find(':');
        if (field.front() == ' ' || field.front() == '\t' || colon == std::string_view::npos || colon == 0)
            return fail(400, "Bad header field");
        const std::string_view name = field.substr(0, colon);
        for (char c : name)
            if (!isToken(c)) return fail(400, "Bad header field");
        request_.headers.emplace_back(std::string(name), std::string(trimBlanks(field.substr(colon + 1))));
    }

    bool haveLength = false;
    unsigned long long length = 0;
    bool transferEncoding = false;
    for (const auto& [name, value] : request_.headers) {
        if (text::equalsNoCase(name, "Content-Length")) {
            unsigned long long n = 0;
            if (!decimal(value, n)) return fail(400, "Bad Content-Length");
            if (haveLength && n != length) return fail(400, "Conflicting Content-Length");
            haveLength = true;
            length = n;
        } else if (text::equalsNoCase(name, "Transfer-Encoding")) {
            if (transferEncoding) return fail(400, "Bad Transfer-Encoding");
            transferEncoding = true;
            // Only chunked is read; anything else leaves the body's end unknown.
            if (!text::equalsNoCase(value, "chunked")) return fail(400, "Bad Transfer-Encoding");
        }
    }
    if (transferEncoding && haveLength) return fail(400, "Both Content-Length and Transfer-Encoding");

    const std::string connection = request_.header("Connection");
    request_.keepAlive = request_.minorVersion >= 1 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    request_.expectContinue = request_.minorVersion >= 1 && text::equalsNoCase(request_.header("Expect"), "100-continue");

    chunked_ = transferEncoding;
    chunk_ = Chunk::Size;
    if (haveLength && length > maxBody_) return fail(413, "Request body too large");
    remaining_ = length;
    declared_ = length;
    // A request without Content-Length or chunks has no body.
    return state_ = (chunked_ || remaining_ > 0) ? State::Body : State::Done;
}

RequestReader::State RequestReader::limitBody(std::size_t maxBytes) {
    bodyLimit_ = std::min(bodyLimit_, maxBytes);
    if (declared_ > bodyLimit_) return fail(413, "Request body too large");
    return state_;
}

void RequestReader::keep(std::string_view bytes) {
    bodyRead_ += bytes.size();
    if (!keepBody_) return;
    std::string& body = request_.body;
    // Nothing is reserved ahead of the bytes (a length announced and not sent holds nothing):
    // the room doubles as they come, but never past the body's length, or the limit for
    // chunks, so that a body near it does not hold up to twice its size. A new string is made
    // to measure: reserve() on the old one would double past the limit all the same.
    if (body.size() + bytes.size() > body.capacity()) {
        const std::size_t most =
            chunked_ ? bodyLimit_ : static_cast<std::size_t>(std::min<unsigned long long>(bodyLimit_, declared_));
        std::string grown;
        grown.reserve(std::min(std::max(body.size() + bytes.size(), 2 * body.capacity()), most));
        grown.append(body);
        body.swap(grown);
    }
    body.append(bytes);
}

RequestReader::State RequestReader::readBody(std::string_view& input) {
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(remaining_, input.size()));
    keep(input.substr(0, n));
    input.remove_prefix(n);
    remaining_ -= n;
    if (remaining_ == 0) state_ = State::Done;
    return state_;
}

RequestReader::State RequestReader::readChunks(std::string_view& input) {
    std::string_view line;
    while (true) {
        switch (chunk_) {
            // Lines are bounded by their length, whether they arrive whole or in parts: how
            // the network splits the bytes must not decide whether a request is read.
            case Chunk::Size: {
                const std::size_t used = takeLine(input, line);
                if (used == 0) {
                    if (input.size() > kMaxChunkLine) return fail(400, "Bad chunk size");
                    return state_;
                }
                if (used - 1 > kMaxChunkLine || crOrNul(line)) return fail(400, "Bad chunk size");
                std::string_view digits = trimBlanks(line.substr(0, line.find(';')));
                if (digits.empty() || digits.size() > 15) return fail(400, "Bad chunk size");
                unsigned long long size = 0;
                for (char c : digits) {
                    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                             : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                    if (v < 0) return fail(400, "Bad chunk size");
                    size = size * 16 + static_cast<unsigned long long>(v);
                }
                if (bodyRead_ + size > bodyLimit_) return fail(413, "Request body too large");
                remaining_ = size;
                chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
                trailerBytes_ = 0;
                break;
            }
            case Chunk::Data: {
                const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(remaining_, input.size()));
                keep(input.substr(0, n));
                input.remove_prefix(n);
                remaining_ -= n;
                if (remaining_ > 0) return state_;
                chunk_ = Chunk::DataEnd;
                break;
            }
            case Chunk::DataEnd:
                if (takeLine(input, line) == 0) {
                    if (input.size() >= 2) return fail(400, "Bad chunk end");
                    return state_;
                }
                if (!line.empty()) return fail(400, "Bad chunk end");
                chunk_ = Chunk::Size;
                break;
            case Chunk::Trailer: {
                // The trailer's fields, all of them together, are held to the head's limit.
                const std::size_t used = takeLine(input, line);
                if (used == 0) {
                    if (trailerBytes_ + input.size() > maxHead_) return fail(400, "Request header too large");
                    return state_;
                }
                trailerBytes_ += used;
                if (trailerBytes_ > maxHead_) return fail(400, "Request header too large");
                if (crOrNul(line)) return fail(400, "Bad trailer field");
                if (line.empty()) return state_ = State::Done;
                break;
            }
        }
    }
}

RawRequest RequestReader::take() {
    RawRequest out = std::move(request_);
    request_ = RawRequest{};
    state_ = State::Empty;
    remaining_ = 0;
    chunked_ = false;
    return out;
}

}  // namespace platform::http
