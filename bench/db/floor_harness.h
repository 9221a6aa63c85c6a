#pragma once
// The database floor of a load run: one request's statements in a loop on N threads for a
// fixed time, then requests per second and latency percentiles. Straight through the ODBC API
// (plain_odbc.h): the floor holds none of the project's code.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plain_odbc.h"

namespace bench {

using Request = std::function<void(PlainOdbc&)>;

// With reconnect each iteration opens its own connection, as a request without a pool does.
inline int RunFloor(const std::string& connectionString, long threads, double seconds, bool reconnect,
                    const Request& request, const std::string& title) {
    using Clock = std::chrono::steady_clock;
    struct Worker {
        std::vector<double> latenciesUs;
        std::string error;
    };
    // Connections take a few ms each: timing starts once all could have been opened.
    const auto start = Clock::now() + std::chrono::milliseconds(200 + 10 * threads);
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<bool> stop{false};
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (auto& worker : workers) {
        pool.emplace_back([&, &out = worker] {
            try {
                std::unique_ptr<PlainOdbc> connection;
                if (!reconnect) connection = std::make_unique<PlainOdbc>(connectionString);
                std::this_thread::sleep_until(start);
                out.latenciesUs.reserve(1 << 16);
                while (!stop.load(std::memory_order_relaxed)) {
                    const auto t0 = Clock::now();
                    if (t0 >= deadline) break;
                    if (reconnect) {
                        PlainOdbc fresh(connectionString);
                        request(fresh);
                    } else {
                        request(*connection);
                    }
                    out.latenciesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
            } catch (const std::exception& e) {
                out.error = e.what();
                stop = true;
            }
        });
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
    auto percentile = [&all](double p) {
        if (all.empty()) return 0.0;
        const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(all.size() - 1) + 0.5);
        return all[std::min(index, all.size() - 1)];
    };
    std::printf("%s%s\n", title.c_str(), reconnect ? ", new connection each time" : "");
    std::printf("threads: %ld  seconds: %.1f  requests: %zu\n", threads, elapsed, all.size());
    std::printf("requests/s: %.0f\n", elapsed > 0 ? static_cast<double>(all.size()) / elapsed : 0.0);
    std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n", percentile(50), percentile(90),
                percentile(99), all.empty() ? 0.0 : all.back());
    return 0;
}

}  // namespace bench
