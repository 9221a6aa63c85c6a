// Runs one statement in a loop on N threads, each with its own connection, for a fixed time:
// what the database alone allows, to compare the service's HTTP benchmark with.
//
//   bench_odbc_floor CONNECTION_STRING STATEMENT [THREADS=4] [SECONDS=10]
//
// A statement that starts with SELECT (or WITH) is fetched whole; others are executed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "floor_harness.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: bench_odbc_floor CONNECTION_STRING STATEMENT [THREADS=4] [SECONDS=10]\n");
        return 2;
    }
    platform::db::ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = argv[1];
    const std::string sql = argv[2];
    const long threads = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 4;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 10.0;
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600) {
        std::fprintf(stderr, "threads must be 1..256 and seconds 0..600\n");
        return 2;
    }
    const std::string head = platform::text::upperAscii(platform::text::trim(sql).substr(0, 6));
    const bool query = head.rfind("SELECT", 0) == 0 || head.rfind("WITH", 0) == 0;
    return bench::RunFloor(settings, threads, seconds, false,
                           [&](platform::db::Connection& c) {
                               if (query)
                                   c.query(sql);
                               else
                                   c.execute(sql);
                           },
                           "statement: " + sql);
}
