// Runs one request's statements in a loop on N threads, each with its own connection, for a
// fixed time, straight through the ODBC API: what the database alone allows, to compare the
// service's HTTP benchmark with.
//
//   bench_odbc_floor CONNECTION_STRING STATEMENT|@FILE [THREADS=4] [SECONDS=10]
//
// @FILE holds the statements of one request, one a line, escaped as the mariadb client's batch
// output writes them (\n, \r, \t, \\, \0). A statement that starts with SELECT (or WITH) is
// fetched whole; others are executed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "floor_harness.h"
#include "statement_file.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: bench_odbc_floor CONNECTION_STRING STATEMENT [THREADS=4] [SECONDS=10]\n");
        return 2;
    }
    const std::string connection = argv[1];
    const bench::Statements statements = bench::Statements::From(argv[2]);
    if (statements.texts.empty()) {
        std::fprintf(stderr, "no statements in %s\n", argv[2] + 1);
        return 2;
    }
    const long threads = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 4;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 10.0;
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600) {
        std::fprintf(stderr, "threads must be 1..256 and seconds 0..600\n");
        return 2;
    }
    return bench::RunFloor(connection, threads, seconds, false, [&](bench::PlainOdbc& c) { statements.RunOn(c); },
                           statements.texts.size() == 1
                               ? "statement: " + statements.texts[0]
                               : std::to_string(statements.texts.size()) + " statements of one request");
}
