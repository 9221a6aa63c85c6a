// Runs one statement in a loop on N threads, each with its own connection, for a fixed time,
// and prints requests per second and latency percentiles: what the database alone allows,
// to compare the service's HTTP benchmark with.
//
//   bench_odbc_floor CONNECTION_STRING STATEMENT [THREADS=4] [SECONDS=10]
//
// A statement that starts with SELECT (or WITH) is fetched whole; others are executed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/connection_factory.h"
#include "text/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::db::ConnectionSettings;
using platform::db::DbError;

struct Worker {
    std::vector<double> latenciesUs;
    std::string error;
};

bool isQuery(const std::string& sql) {
    const std::string head = platform::text::upperAscii(platform::text::trim(sql).substr(0, 6));
    return head.rfind("SELECT", 0) == 0 || head.rfind("WITH", 0) == 0;
}

void run(const ConnectionSettings& settings, const std::string& sql, Clock::time_point start,
         Clock::time_point deadline, std::atomic<bool>& stop, Worker& out) {
    try {
        auto connection = platform::db::odbcFactory().open(settings);
        const bool query = isQuery(sql);
        std::this_thread::sleep_until(start);  // all threads connected before timing starts
        out.latenciesUs.reserve(1 << 16);
        while (!stop.load(std::memory_order_relaxed)) {
            const auto t0 = Clock::now();
            if (t0 >= deadline) break;
            if (query) {
                connection->query(sql);
            } else {
                connection->execute(sql);
            }
            out.latenciesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    } catch (const DbError& e) {
        out.error = e.what();
        stop = true;
    }
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

int usage() {
    std::fprintf(stderr, "usage: bench_odbc_floor CONNECTION_STRING STATEMENT [THREADS=4] [SECONDS=10]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return usage();
    ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = argv[1];
    const std::string sql = argv[2];
    const long threads = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 4;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 10.0;
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600) {
        std::fprintf(stderr, "threads must be 1..256 and seconds 0..600\n");
        return usage();
    }

    // Connections take a few ms each: timing starts once all could have been opened.
    const auto start = Clock::now() + std::chrono::milliseconds(200 + 10 * threads);
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<bool> stop{false};
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (auto& worker : workers) {
        pool.emplace_back(run, std::cref(settings), std::cref(sql), start, deadline, std::ref(stop), std::ref(worker));
    }
    for (auto& thread : pool) thread.join();
    const double elapsed = std::chrono::duration<double>(std::min(Clock::now(), deadline) - start).count();

    std::vector<double> all;
    for (const auto& worker : workers) {
        if (!worker.error.empty()) {
            std::fprintf(stderr, "error: %s\n", worker.error.c_str());
            return 1;
        }
        all.insert(all.end(), worker.latenciesUs.begin(), worker.latenciesUs.end());
    }
    std::sort(all.begin(), all.end());
    std::printf("statement: %s\n", sql.c_str());
    std::printf("threads: %ld  seconds: %.1f  requests: %zu\n", threads, elapsed, all.size());
    std::printf("requests/s: %.0f\n", elapsed > 0 ? static_cast<double>(all.size()) / elapsed : 0.0);
    std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n", percentile(all, 50),
                percentile(all, 90), percentile(all, 99), all.empty() ? 0.0 : all.back());
    return 0;
}
