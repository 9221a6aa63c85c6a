// Runs one request's statements in a loop on N threads, each with its own connection, for a
// fixed time: what the database alone allows, to compare the service's HTTP benchmark with.
//
//   bench_odbc_floor CONNECTION_STRING STATEMENT|@FILE [THREADS=4] [SECONDS=10]
//
// @FILE holds the statements of one request, one a line, escaped as the mariadb client's batch
// output writes them (\n, \r, \t, \\, \0). A statement that starts with SELECT (or WITH) is
// fetched whole; others are executed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "floor_harness.h"
#include "text/encoding.h"

namespace {

std::string unescape(const std::string& line) {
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

bool isQuery(const std::string& sql) {
    const std::string head = platform::text::upperAscii(platform::text::trim(sql).substr(0, 6));
    return head.rfind("SELECT", 0) == 0 || head.rfind("WITH", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: bench_odbc_floor CONNECTION_STRING STATEMENT [THREADS=4] [SECONDS=10]\n");
        return 2;
    }
    platform::db::ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = argv[1];
    std::vector<std::string> statements;
    const std::string argument = argv[2];
    if (!argument.empty() && argument[0] == '@') {
        std::ifstream in(argument.substr(1));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) statements.push_back(unescape(line));
        if (statements.empty()) {
            std::fprintf(stderr, "no statements in %s\n", argument.c_str() + 1);
            return 2;
        }
    } else {
        statements.push_back(argument);
    }
    const long threads = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 4;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 10.0;
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600) {
        std::fprintf(stderr, "threads must be 1..256 and seconds 0..600\n");
        return 2;
    }
    std::vector<bool> queries;
    for (const auto& sql : statements) queries.push_back(isQuery(sql));
    return bench::RunFloor(settings, threads, seconds, false,
                           [&](platform::db::Connection& c) {
                               for (std::size_t i = 0; i < statements.size(); ++i) {
                                   if (queries[i])
                                       c.query(statements[i]);
                                   else
                                       c.execute(statements[i]);
                               }
                           },
                           statements.size() == 1 ? "statement: " + statements[0]
                                                  : std::to_string(statements.size()) + " statements of one request");
}
