#pragma once
// Addresses as they may be shown in a log line, an error text or a reply: a URL's user,
// password, query and fragment can hold secrets (an API key, a login), its scheme, host, port
// and path tell an administrator which server was meant.
#include <string>
#include <string_view>

namespace platform::httpc {

// The URL with its user and password replaced by "***" and its query and fragment by "***":
// "http://gm:senha@host:8080/soap?apikey=K" gives "http://***@host:8080/soap?***". Without a
// "scheme://" in front the text is read from its authority on.
std::string RedactedUrl(std::string_view url);

// The text with every "scheme://..." in it redacted as RedactedUrl does. A URL ends at a
// blank, a control character, a quote or an angle bracket; closing brackets and parentheses
// at its end, and the punctuation after them, stay outside it ("[de http://h/x?k=1]!" keeps
// its "]!").
std::string RedactUrlsIn(std::string_view text);

}  // namespace platform::httpc
