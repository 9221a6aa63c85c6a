#include "httpc/url_redaction.h"

#include <algorithm>
#include <cctype>

namespace platform::httpc {

namespace {

constexpr std::string_view kHidden = "***";

bool SchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where a URL written inside a text stops.
bool EndsUrl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// The authority and what follows it: "user:pw@host:port/path?query#fragment".
std::string RedactedRest(std::string_view rest) {
    // The last "@" before the path ends the user information: a password mistyped with an
    // unencoded "@", "?" or "#" in it is hidden whole all the same.
    std::size_t at = rest.substr(0, rest.find('/')).rfind('@');
    if (at == std::string_view::npos) {
        // An unencoded "/" in the password leaves a port that is no number before the first
        // "/" ("user:pa/ss@host"): then the last "@" before the query ends the user information.
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos && !authority.starts_with('[') &&
            authority.find_first_not_of("0123456789", colon + 1) != std::string_view::npos)
            at = rest.substr(0, rest.find_first_of("?#")).rfind('@');
    }
    std::string out;
    if (at != std::string_view::npos) {
        out += kHidden;
        rest.remove_prefix(at);  // from the "@" on
    }
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    out += rest.substr(0, authorityEnd);
    const std::size_t pathEnd = std::min(rest.find_first_of("?#", authorityEnd), rest.size());
    out += rest.substr(authorityEnd, pathEnd - authorityEnd);
    if (pathEnd < rest.size()) {
        // Query, then fragment; a "?" inside the fragment is part of it.
        if (rest[pathEnd] == '?') {
            out += '?';
            out += kHidden;
        }
        if (rest.find('#', pathEnd) != std::string_view::npos) {
            out += '#';
            out += kHidden;
        }
    }
    return out;
}

// How many characters at the end of a URL in a text belong to the text around it: from the
// first closing bracket of the brackets and punctuation it ends with ("[... http://h/x]!").
// Only that run is looked at, never what the URL holds, so a text redacted once and again
// splits the same way.
std::size_t TextAfterUrl(std::string_view url) {
    std::size_t cut = url.size();
    for (std::size_t end = url.size(); end > 0; --end) {
        const char last = url[end - 1];
        if (last == ')' || last == ']' || last == '}') cut = end - 1;
        else if (std::string_view(".,;:!?").find(last) == std::string_view::npos) break;
    }
    return url.size() - cut;
}

}  // namespace

std::string RedactedUrl(std::string_view url) {
    // Whatever stands before the first "://" is the scheme, unless it could be part of
    // an authority, a path, a query or a fragment itself.
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || url.find_first_of("/?#@") < sep) return RedactedRest(url);
    return std::string(url.substr(0, sep + 3)) + RedactedRest(url.substr(sep + 3));
}

std::string RedactUrlsIn(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;  // text before this is in out
    for (std::size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 1)) {
        if (sep < done) continue;
        // The scheme: letters, digits, "+", "-", "." back from "://", starting with a letter.
        std::size_t start = sep;
        while (start > done && SchemeChar(text[start - 1])) --start;
        while (start < sep && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
        if (start == sep) continue;
        std::size_t end = sep + 3;
        while (end < text.size() && !EndsUrl(text[end])) ++end;
        end -= TextAfterUrl(text.substr(start, end - start));
        out += text.substr(done, start - done);
        out += RedactedUrl(text.substr(start, end - start));
        done = end;
    }
    out += text.substr(done);
    return out;
}

}  // namespace platform::httpc
