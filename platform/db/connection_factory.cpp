/*
 * Builds and reads ODBC connection strings and holds the process-wide connection factory.
 * connectionPairs splits a string into upper-cased keys and unbraced values, reading braces the
 * way ODBC does. buildConnectionString either uses a full connection string from the settings,
 * adding UID and PWD when it names no credentials, or assembles one from the driver, the kind and
 * the connect text. withDriverTimeouts adds MariaDB time-out keys, and connectionUser reads back
 * the user the final string gives the driver. The factory pointer is atomic so it can be swapped
 * while other threads read it.
 */
#include "db/connection_factory.h"

#include <atomic>
#include <vector>

#include "text/encoding.h"

namespace platform::db {

namespace {

struct Pair {
    std::string key;    // upper-cased
    std::string value;  // braces taken off, "}}" read as "}"
};

// Pairs of a connection string, read as ODBC does: split at ';', a value in braces may hold
// ';' ("}}" is a literal brace).
std::vector<Pair> connectionPairs(std::string_view text) {
    std::vector<Pair> pairs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        const std::size_t semi = text.find(';', pos);
        // A segment with no '=' before the next ';' is skipped, so "x;A=1" yields only A. When no
        // '=' remains, parsing stops.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            if (semi == std::string_view::npos) break;
            pos = semi + 1;
            continue;
        }
        // The key is trimmed and upper-cased, so "uid " matches lookups for "UID".
        Pair pair{text::upperAscii(text::trim(text.substr(pos, eq - pos))), {}};
        std::size_t v = eq + 1;
        while (v < text.size() && text[v] == ' ') ++v;
        std::size_t end;
        // Leading spaces are skipped first, so " {" still opens a braced value. Inside, "}}" adds
        // one brace and a single '}' closes the value: "{a}}b}" gives "a}b". Text after the
        // closing brace up to the next ';' is dropped. An unclosed brace runs to the end of the
        // text.
        if (v < text.size() && text[v] == '{') {
            ++v;
            while (v < text.size()) {
                if (text[v] == '}') {
                    if (v + 1 < text.size() && text[v + 1] == '}') {
                        pair.value += '}';
                        v += 2;
                        continue;
                    }
                    ++v;
                    break;
                }
                pair.value += text[v++];
            }
            end = text.find(';', v);
        } else {
            // An unbraced value runs to the next ';', or to the end, and is trimmed.
            end = text.find(';', v);
            pair.value = text::trim(text.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
        }
        pairs.push_back(std::move(pair));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return pairs;
}

std::vector<std::string> connectionKeys(std::string_view text) {
    std::vector<std::string> keys;
    for (Pair& pair : connectionPairs(text)) keys.push_back(std::move(pair.key));
    return keys;
}

bool hasKey(const std::vector<std::string>& keys, std::string_view key) {
    for (const std::string& k : keys) {
        if (k == key) return true;
    }
    return false;
}

// A value with a separator, a brace or blanks at its ends goes in braces, so that a
// password can never add or change a key of the string.
std::string value(std::string_view v) {
    const bool plain = v.find_first_of(";{}=") == std::string_view::npos &&
                       (v.empty() || (v.front() != ' ' && v.back() != ' '));
    // Examples: "p;DRIVER=evil" becomes "{p;DRIVER=evil}", and "a}b" becomes "{a}}b}". An empty
    // value stays empty.
    if (plain) return std::string(v);
    return std::string("{").append(text::replaceAll(v, "}", "}}")).append("}");
}

// Always braced, for driver names with spaces: "Oracle 19 ODBC driver" becomes "{Oracle 19 ODBC
// driver}".
std::string braced(std::string_view v) { return std::string("{").append(text::replaceAll(v, "}", "}}")).append("}"); }

void appendCredentials(std::string& out, const ConnectionSettings& settings) {
    if (!settings.user.empty()) out += ";UID=" + value(settings.user);
    if (!settings.password.empty()) out += ";PWD=" + value(settings.password);
}

// Ready for one more ";KEY=value".
std::string withoutTrailingSeparators(std::string s) {
    while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
    return s;
}

// Null means no replacement is installed, and currentFactory then uses odbcFactory.
std::atomic<ConnectionFactory*> g_factory{nullptr};

}  // namespace

std::string buildConnectionString(const ConnectionSettings& settings) {
    const std::string& connect = settings.connect;
    // Whether the text is a full string is judged by a case-insensitive substring match. Whether
    // it already names credentials is judged by parsed keys, so "OPT={UID=1}" does not count. When
    // any of the four keys is present, the text is returned unchanged and the settings' user and
    // password are not used.
    if (text::containsNoCase(connect, "DRIVER=") || text::containsNoCase(connect, "DSN=")) {
        const std::vector<std::string> keys = connectionKeys(connect);
        for (const char* key : {"UID", "PWD", "USER", "PASSWORD"}) {
            if (hasKey(keys, key)) return connect;
        }
        std::string out = withoutTrailingSeparators(connect);
        appendCredentials(out, settings);
        return out;
    }
    std::string out = std::string("DRIVER=").append(braced(settings.odbcDriver));
    if (settings.kind == "SQLSERVER") {
        // Only the first colon splits: "srv01:1433:DMS" gives server "srv01" and database
        // "1433:DMS". Without a colon, the server is empty and the whole text is the database.
        const std::size_t colon = connect.find(':');
        const std::string server = colon == std::string::npos ? "" : connect.substr(0, colon);
        const std::string database = colon == std::string::npos ? connect : connect.substr(colon + 1);
        out += ";SERVER=" + value(server) + ";DATABASE=" + value(database);
        // FreeTDS converts to its own default character set otherwise, mangling accents.
        if (text::containsNoCase(settings.odbcDriver, "FreeTDS")) out += ";ClientCharset=UTF-8";
    } else if (settings.kind == "ORACLE") {
        out += ";DBQ=" + value(connect);
    } else {
        // The kind is compared exactly, so any spelling other than these two upper-case names
        // throws.
        throw DbError("Unknown database kind '" + settings.kind + "': expected ORACLE or SQLSERVER");
    }
    appendCredentials(out, settings);
    return out;
}

std::string withDriverTimeouts(const std::string& connectionString, std::chrono::milliseconds statementLimit) {
    const std::vector<std::string> keys = connectionKeys(connectionString);
    // Only strings with a DRIVER key that mention MariaDB anywhere are changed. A DSN alone is
    // left as it is. Each key is added only when the string lacks it.
    if (!hasKey(keys, "DRIVER") || !text::containsNoCase(connectionString, "MariaDB")) return connectionString;
    std::string out = withoutTrailingSeparators(connectionString);
    auto add = [&](const char* key, long long seconds) {
        if (!hasKey(keys, key)) out += std::string(";") + key + "=" + std::to_string(seconds);
    };
    add("CONN_TIMEOUT", 5);
    if (statementLimit.count() > 0) {
        // Rounds up to whole seconds and adds 5: 60000 ms gives 65, and 1500 ms gives 2 + 5 = 7.
        const long long seconds = (statementLimit.count() + 999) / 1000 + 5;
        add("READ_TIMEOUT", seconds);
        add("WRITE_TIMEOUT", seconds);
    }
    return out;
}

std::string connectionUser(const ConnectionSettings& settings) {
    std::string connectionString;
    try {
        connectionString = buildConnectionString(settings);
    } catch (const DbError&) {
        // For an unknown kind, the settings' user is returned.
        return settings.user;  // no connection is made at all
    }
    const std::vector<Pair> pairs = connectionPairs(connectionString);
    // UID is looked up before USER, in the final string, with its braces already removed.
    for (const char* key : {"UID", "USER"}) {
        for (const Pair& pair : pairs) {
            if (pair.key == key) return pair.value;
        }
    }
    return {};
}

ConnectionFactory& currentFactory() {
    ConnectionFactory* factory = g_factory.load();
    return factory ? *factory : odbcFactory();
}

void setCurrentFactory(ConnectionFactory* factory) { g_factory.store(factory); }

}  // namespace platform::db
