// Redaction of addresses in error texts and log lines: any bytes give a text in which no
// user information, query or fragment of an address is left, and redacting again changes
// nothing (so a text redacted at its source and again where it is shown stays the same).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "httpc/url_redaction.h"

namespace {

void Require(bool ok, const char* what, std::string_view input) {
    if (ok) return;
    std::fprintf(stderr, "%s for %zu bytes: %.*s\n", what, input.size(), static_cast<int>(input.size()), input.data());
    std::abort();
}

// Where the authority starts: after a "://" with nothing of an authority or path before it.
std::size_t AuthorityStart(std::string_view url) {
    const std::size_t sep = url.find("://");
    return sep == std::string_view::npos || url.find_first_of("/?#@") < sep ? 0 : sep + 3;
}

// After the first "?" or "#" behind the authority only the hidden marks may follow.
bool NothingShownAfterQuery(std::string_view url) {
    const std::size_t from = AuthorityStart(url);
    const std::size_t mark = url.find_first_of("?#", from);
    if (mark == std::string_view::npos) return true;
    const std::string_view tail = url.substr(mark);
    return tail == "?***" || tail == "#***" || tail == "?***#***";
}

// An "@" before the path is preceded by the hidden mark alone.
bool NoUserShown(std::string_view url) {
    const std::size_t from = AuthorityStart(url);
    const std::size_t at = url.substr(0, url.find('/', from)).find('@', from);
    return at == std::string_view::npos || url.substr(from, at - from) == "***";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string url = platform::httpc::RedactedUrl(input);
    Require(platform::httpc::RedactedUrl(url) == url, "RedactedUrl is not stable", input);
    Require(NothingShownAfterQuery(url), "a query or fragment is shown", input);
    Require(NoUserShown(url), "a user is shown", input);
    const std::string text = platform::httpc::RedactUrlsIn(input);
    Require(platform::httpc::RedactUrlsIn(text) == text, "RedactUrlsIn is not stable", input);
    Require(text.size() <= input.size() + 8 * (input.size() / 3 + 1), "the text grew beyond its URLs' marks", input);
    return 0;
}
