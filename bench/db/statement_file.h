#pragma once
// One request's statements as the load run captures them from the database's general log:
// one a line, escaped as the mariadb client's batch output writes them (\n, \r, \t, \\, \0).
#include <fstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "text/encoding.h"

namespace bench {

inline std::string UnescapeLogLine(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char c = line[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == '0' ? '\0' : c;
    }
    return out;
}

// The statements of one request, each marked as fetched whole (SELECT, WITH) or executed.
struct Statements {
    std::vector<std::string> texts;
    std::vector<bool> queries;

    // STATEMENT, or @FILE for a captured request; empty when the file holds none.
    static Statements From(const std::string& argument) {
        Statements s;
        if (!argument.empty() && argument[0] == '@') {
            std::ifstream in(argument.substr(1));
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) s.texts.push_back(UnescapeLogLine(line));
        } else {
            s.texts.push_back(argument);
        }
        for (const auto& sql : s.texts) {
            const std::string head = platform::text::upperAscii(platform::text::trim(sql).substr(0, 6));
            s.queries.push_back(head.rfind("SELECT", 0) == 0 || head.rfind("WITH", 0) == 0);
        }
        return s;
    }

    void RunOn(platform::db::Connection& c) const {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (queries[i])
                c.query(texts[i]);
            else
                c.execute(texts[i]);
        }
    }
};

}  // namespace bench
