#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

struct RawRequest;

// One HTTP request as the service sees it. Texts are UTF-8.
struct Request {
    std::string method;                    // "GET", "POST", ...
    std::string path;                      // decoded, without the query string
    std::vector<std::string> queryFields;  // decoded "name=value" entries in URL order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                      // decoded from UTF-8 or Windows-1252 (see decodeBody)
    std::string clientAddress;             // the peer's IP address as text; "" when unknown

    // First header of that name, compared without regard to case; "" when absent.
    std::string header(std::string_view name) const;
    // Value after the first '=' of the first query field with that name (case-insensitive).
    std::string queryValue(std::string_view name) const;
};

// Splits a raw query string at '&' and percent-decodes each entry ('+' is a blank);
// empty entries are dropped.
std::vector<std::string> splitQuery(std::string_view rawQuery);
std::string percentDecode(std::string_view text, bool plusIsBlank);

// Decodes a request body: UTF-8 when the Content-Type names that charset, or names none and
// the bytes are valid UTF-8; else Windows-1252.
// Bytes that are already their text (ASCII, or valid UTF-8 declared so) are the text: moved
// in, they are handed back without a copy.
std::string decodeBody(std::string bytes, std::string_view contentType);
// The bytes of the new text that decodeBody makes of a body; 0 when it hands the bytes back.
std::size_t decodedBodyCost(std::string_view bytes, std::string_view contentType);

// The request as read off the network, decoded; its header fields and body are taken from raw.
// An absolute-form target loses scheme and host, a fragment is dropped.
Request takeRequest(RawRequest& raw, std::string clientAddress);

}  // namespace platform::http
