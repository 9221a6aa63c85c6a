#pragma once
// One request's statements as the load run captures them from the database's general log:
// one a line, escaped as the mariadb client's batch output writes them (\n, \r, \t, \\, \0).
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "plain_odbc.h"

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
            std::string head;
            for (char c : sql) {
                if (head.empty() && std::isspace(static_cast<unsigned char>(c))) continue;
                head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (head.size() == 6) break;
            }
            s.queries.push_back(head.rfind("SELECT", 0) == 0 || head.rfind("WITH", 0) == 0);
        }
        return s;
    }

    void RunOn(PlainOdbc& c) const {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (queries[i])
                c.Query(texts[i]);
            else
                c.Execute(texts[i]);
        }
    }
};

}  // namespace bench
