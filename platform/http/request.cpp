#include "http/request.h"

#include <utility>

#include "http/request_reader.h"
#include "text/encoding.h"

namespace platform::http {

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::equalsNoCase(key, name)) return value;
    return {};
}

std::string Request::queryValue(std::string_view name) const {
    for (const auto& field : queryFields) {
        auto eq = field.find('=');
        std::string_view key = std::string_view(field).substr(0, eq);
        if (text::equalsNoCase(key, name)) return eq == std::string::npos ? std::string() : field.substr(eq + 1);
    }
    return {};
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view in, bool plusIsBlank) {
    std::string bytes;
    bytes.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%' && i + 2 < in.size()) {
            int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(plusIsBlank && c == '+' ? ' ' : c);
    }
    // URLs carry UTF-8; anything else is taken as Windows-1252 so no byte is lost.
    return text::isValidUtf8(bytes) ? bytes : text::cp1252ToUtf8(bytes);
}

std::vector<std::string> splitQuery(std::string_view raw) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t amp = raw.find('&', start);
        std::string_view piece = raw.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!piece.empty()) fields.push_back(percentDecode(piece, true));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return fields;
}

namespace {

// ValidUtf8: undeclared, and already checked to be valid.
enum class Charset { Utf8, ValidUtf8, Windows1252 };

// The charset a body's bytes are read in. A declared UTF-8 is UTF-8; a body that declares no
// charset is UTF-8 when its bytes are valid UTF-8 (JSON's own encoding, what generated clients
// send): accented Windows-1252 text is almost never valid UTF-8, so those partners read as
// before. Any other declared charset, or invalid UTF-8, is Windows-1252.
Charset bodyCharset(std::string_view bytes, std::string_view contentType) {
    auto pos = text::findNoCase(contentType, "charset=");
    if (pos == std::string_view::npos) return text::isValidUtf8(bytes) ? Charset::ValidUtf8 : Charset::Windows1252;
    std::string charset = text::trim(contentType.substr(pos + 8));
    auto end = charset.find_first_of("; ");
    if (end != std::string::npos) charset.resize(end);
    if (!charset.empty() && (charset.front() == '"' || charset.front() == '\'')) charset = charset.substr(1);
    if (!charset.empty() && (charset.back() == '"' || charset.back() == '\'')) charset.pop_back();
    return text::equalsNoCase(charset, "utf-8") || text::equalsNoCase(charset, "utf8") ? Charset::Utf8
                                                                                          : Charset::Windows1252;
}

// The bytes of the new text the bytes make in that charset; 0 when they are their text.
std::size_t costIn(Charset charset, std::string_view bytes) {
    if (charset == Charset::ValidUtf8) return 0;
    if (charset == Charset::Utf8) return text::isValidUtf8(bytes) ? 0 : text::sanitizeUtf8Length(bytes);
    // Windows-1252 is ASCII below 0x80, and its text is longer exactly when it holds more.
    const std::size_t length = text::cp1252ToUtf8Length(bytes);
    return length == bytes.size() ? 0 : length;
}

}  // namespace

std::string decodeBody(std::string bytes, std::string_view contentType) {
    const Charset charset = bodyCharset(bytes, contentType);
    if (costIn(charset, bytes) == 0) return bytes;
    return charset == Charset::Utf8 ? text::sanitizeUtf8(bytes) : text::cp1252ToUtf8(bytes);
}

std::size_t decodedBodyCost(std::string_view bytes, std::string_view contentType) {
    return costIn(bodyCharset(bytes, contentType), bytes);
}

Request takeRequest(RawRequest& raw, std::string clientAddress) {
    Request request;
    request.method = raw.method;
    request.clientAddress = std::move(clientAddress);
    std::string_view t = raw.target;
    const auto scheme = t.find("://");
    if (scheme != std::string_view::npos && scheme < t.find('/')) {
        const auto slash = t.find('/', scheme + 3);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    const auto hash = t.find('#');
    if (hash != std::string_view::npos) t = t.substr(0, hash);
    const auto q = t.find('?');
    request.path = percentDecode(t.substr(0, q), false);
    request.queryFields = splitQuery(q == std::string_view::npos ? std::string_view() : t.substr(q + 1));
    request.headers = std::move(raw.headers);
    // The received bytes go as soon as their text is made: a long body is not held twice.
    request.body = decodeBody(std::exchange(raw.body, std::string()), request.header("Content-Type"));
    return request;
}

}  // namespace platform::http
