// Sends every example request of the partner reference to a running service on the demo data
// and compares the reply with the documented one, after setting aside what varies from run to
// run (the version member, tokens, members and texts the reference marks as varying).
//   replay_examples REFERENCE PORT           compare; exit status 1 on any difference
//   replay_examples REFERENCE PORT --update  write the replies received into REFERENCE
//   replay_examples REFERENCE PORT --replies FILE   compare, and write every reply received to
//                                                   FILE (JSON lines: method, path, example,
//                                                   status, body) for the schema check
// Credentials come from the environment, as the demo's env file names them: KORVANE_AUTH_USER,
// KORVANE_AUTH_PASSWORD, KORVANE_CLIENT_SECRET, KORVANE_ADMIN_TOKEN.
#include <Poco/Base64Encoder.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "api_reference.h"
#include "text/encoding.h"

namespace korvane::apiref {
namespace {

// One reply as received: the HTTP status and the body after Send has turned it from Windows-1252
// into UTF-8, so every later comparison and the replies file work on UTF-8.
struct Reply {
    int status = 0;
    std::string body;  // UTF-8
};

// An unset variable gives an empty string, so a missing credential is sent as an empty header
// value rather than stopping the run.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A line length of 0 keeps the encoding on one line, as a header value must be, and close() writes
// the final padding; "a:b" becomes "YTpi".
std::string Base64(const std::string& text) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.rdbuf()->setLineLength(0);
    encoder << text;
    encoder.close();
    return out.str();
}

Reply Send(std::uint16_t port, const std::string& method, const std::string& target, const std::optional<std::string>& body,
           const std::vector<std::pair<std::string, std::string>>& headers) {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(60, 0));
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [name, value] : headers) request.set(name, value);
    if (body) {
        request.setContentType("application/json; charset=utf-8");
        request.setContentLength(static_cast<std::streamsize>(body->size()));
    }
    std::ostream& out = session.sendRequest(request);
    if (body) out << *body;
    Poco::Net::HTTPResponse response;
    Reply reply;
    std::string raw;
    // The body has to be fully written before receiveResponse, or the service would still be
    // waiting for the bytes that Content-Length promised.
    Poco::StreamCopier::copyToString(session.receiveResponse(response), raw);
    reply.status = response.getStatus();
    // The service writes its text in Windows-1252.
    reply.body = platform::text::cp1252ToUtf8(raw);
    return reply;
}

// The example's query fields are appended in their order, '?' before the first and '&' before the
// rest. A name or value holding any of "&=+?#" is percent-encoded, so a value "a&b" arrives as one
// field, "a%26b".
std::string Target(const Operation& op, const Example& example) {
    std::string target = op.path;
    char separator = '?';
    for (const auto& [name, value] : example.query) {
        std::string encodedName, encodedValue;
        Poco::URI::encode(name, "&=+?#", encodedName);
        Poco::URI::encode(value, "&=+?#", encodedValue);
        target += separator + encodedName + "=" + encodedValue;
        separator = '&';
    }
    return target;
}

// What does not vary: the version, tokens and the marked texts become "*".
std::string SteadyText(std::string text, const Operation& op) {
    // Only the compact "DSversion":"..." form is matched, which is why Difference re-dumps the
    // documented reply on one line before masking.
    static const std::regex version(R"re("DSversion":"[^"]*")re");
    // Tokens are recognised by the lowercase 8-4-4-4-12 hex form wherever they appear in the text.
    static const std::regex token(R"re([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})re");
    text = std::regex_replace(text, version, R"("DSversion":"*")");
    text = std::regex_replace(text, token, "*");
    // The reference's own patterns for this operation are compiled on every call, and each match
    // becomes "*".
    for (const auto& pattern : op.varyingText) text = std::regex_replace(text, std::regex(pattern), "*");
    return text;
}

// Any member whose key is in names becomes "*" at any depth, inside nested objects and inside
// array items alike. The match is on the key alone, whatever the value's type.
void SetAside(nlohmann::ordered_json& value, const std::vector<std::string>& names) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (std::find(names.begin(), names.end(), key) != names.end())
                member = "*";
            else
                SetAside(member, names);
        }
    } else if (value.is_array()) {
        for (auto& item : value) SetAside(item, names);
    }
}

// The reply as the reference writes it: JSON on one line, any other text as a quoted string.
std::string AsDocumented(const std::string& body) {
    // Parsing without exceptions marks bad input as discarded instead of throwing.
    const auto json = nlohmann::ordered_json::parse(body, nullptr, false);
    // Only an object or an array is written as JSON. A body "5" parses to a number and so falls
    // through to be written quoted, as "\"5\"".
    if (!json.is_discarded() && (json.is_object() || json.is_array())) return json.dump(-1, ' ', false);
    return nlohmann::ordered_json(body).dump(-1, ' ', false);
}

// Empty when the reply is the documented one, else what differs.
std::string Difference(const Operation& op, const Example& example, const Reply& reply) {
    // A status difference is reported alone; the body is not compared.
    if (reply.status != example.status)
        return "status " + std::to_string(reply.status) + ", documented " + std::to_string(example.status);
    const std::string received = SteadyText(reply.body, op);
    // A scalar documented reply is compared as plain text, after masking on both sides.
    if (example.reply.IsScalar()) {
        const std::string documented = SteadyText(example.reply.as<std::string>(), op);
        return received == documented ? "" : "reply\n  " + received + "\ndocumented\n  " + documented;
    }
    auto actual = nlohmann::ordered_json::parse(received, nullptr, false);
    if (actual.is_discarded()) return "reply is no JSON: " + received;
    auto documented = ToJson(example.reply);
    // The documented reply is dumped on one line so the masking regexes see the same spacing as
    // the service's reply, then parsed back for comparison as JSON values.
    documented = nlohmann::ordered_json::parse(SteadyText(documented.dump(-1, ' ', false), op));
    // The varying members are set aside after the text masking and on both sides, so both hold "*"
    // at the same places.
    SetAside(actual, op.varying);
    SetAside(documented, op.varying);
    if (actual == documented) return "";
    return "reply\n  " + actual.dump() + "\ndocumented\n  " + documented.dump();
}

// Each security scheme adds one header. "token" and "tokenAdministrador" both use the name Token,
// and Poco's request.set in Send keeps the last value given for a name.
std::vector<std::pair<std::string, std::string>> Credentials(const Operation& op, const std::string& token) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& scheme : op.security) {
        if (scheme == "token") headers.emplace_back("Token", token);
        if (scheme == "tokenAdministrador") headers.emplace_back("Token", Env("KORVANE_ADMIN_TOKEN"));
        if (scheme == "credenciais")
            headers.emplace_back("Authorization",
                                 "Basic " + Base64(Env("KORVANE_AUTH_USER") + ":" + Env("KORVANE_AUTH_PASSWORD")));
        if (scheme == "secret") headers.emplace_back("Secret", Env("KORVANE_CLIENT_SECRET"));
    }
    return headers;
}

// The token is taken from the /auth reply with a regex that expects the spacing `"token" : "..."`.
// If it is not found this throws, which Run lets through to main, giving exit status 2.
std::string NewToken(std::uint16_t port) {
    const Reply reply = Send(port, "POST", "/auth", std::nullopt,
                             {{"Authorization", "Basic " + Base64(Env("KORVANE_AUTH_USER") + ":" + Env("KORVANE_AUTH_PASSWORD"))},
                              {"Secret", Env("KORVANE_CLIENT_SECRET")}});
    static const std::regex token(R"re("token" : "([^"]+)")re");
    std::smatch match;
    if (!std::regex_search(reply.body, match, token)) throw std::runtime_error("/auth gave no token: " + reply.body);
    return match[1];
}

// One token, obtained before any example is sent, serves every example. In update mode the file's
// lines are kept so that only reply lines are rewritten.
int Run(const std::string& file, std::uint16_t port, bool update, const std::string& repliesFile) {
    const Reference reference = LoadReference(file);
    const std::string token = NewToken(port);
    std::vector<std::string> lines;
    if (update) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::ofstream replies;
    if (!repliesFile.empty()) {
        replies.open(repliesFile);
        if (!replies) throw std::runtime_error("cannot write " + repliesFile);
    }
    int passed = 0, failed = 0;
    for (const auto& op : reference.operations)
        for (const auto& example : op.examples) {
            // An example marked withoutCredentials is sent with no headers at all.
            const auto headers = example.withoutCredentials ? decltype(Credentials(op, token)){} : Credentials(op, token);
            const Reply reply = Send(port, op.method, Target(op, example), example.body, headers);
            // Every reply is written before it is compared, passing or not; bytes that are not
            // valid UTF-8 are replaced so the dump cannot throw.
            if (replies.is_open())
                replies << nlohmann::ordered_json{{"method", op.method}, {"path", op.path}, {"example", example.name},
                                                  {"status", reply.status}, {"body", reply.body}}
                               .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                        << "\n";
            const std::string difference = Difference(op, example, reply);
            if (difference.empty()) {
                ++passed;
                continue;
            }
            // An update needs a matching status and a known reply line. An updated example counts
            // as neither passed nor failed.
            if (update && reply.status == example.status && example.replyLine >= 0) {
                std::string& line = lines[static_cast<std::size_t>(example.replyLine)];
                // The reply node's column keeps everything before it on the line, such as the
                // indentation and the key, and the new reply text replaces the rest.
                line = line.substr(0, static_cast<std::size_t>(example.reply.Mark().column)) + AsDocumented(reply.body);
                std::cout << "updated " << op.method << " " << op.path << " " << example.name << "\n";
                continue;
            }
            ++failed;
            std::cout << "FAIL " << op.method << " " << Target(op, example) << " (" << example.name << "): " << difference << "\n";
        }
    // In update mode the whole file is rewritten, even when no line changed, with every line
    // ending in "\n".
    if (update) {
        std::ofstream out(file);
        for (const auto& line : lines) out << line << "\n";
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace korvane::apiref

int main(int argc, char** argv) {
    const std::string option = argc > 3 ? argv[3] : "";
    // "--replies" without FILE is a usage error. Any other third argument gives a plain compare.
    if (argc < 3 || (option == "--replies" && argc < 5)) {
        std::cerr << "usage: replay_examples REFERENCE PORT [--update | --replies FILE]\n";
        return 2;
    }
    try {
        // A port that is not a number makes stoi throw, which is caught here. Exit status 2 means
        // usage or run errors, and 1 means differences were found.
        return korvane::apiref::Run(argv[1], static_cast<std::uint16_t>(std::stoi(argv[2])), option == "--update",
                                    option == "--replies" ? argv[4] : "");
    } catch (const std::exception& e) {
        std::cerr << "replay_examples: " << e.what() << "\n";
        return 2;
    }
}
