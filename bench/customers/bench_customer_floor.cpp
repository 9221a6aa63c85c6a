// Runs the statements of one "/getCliente" request (branch URL, person by CPF, customer row)
// in a loop on N threads for a fixed time and prints requests per second and latency
// percentiles: what the database allows for that action. With "reconnect" each iteration
// also opens its own connection, as a request of the service does.
//
//   bench_customer_floor CONNECTION_STRING [THREADS=4] [SECONDS=10] [CPF=12345678909] [reconnect]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/connection_factory.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::db::ConnectionSettings;

struct Worker {
    std::vector<double> latenciesUs;
    std::string error;
};

// The customer number comes from the person row, as the service takes it.
void oneRequest(platform::db::Connection& c, const std::string& cpf) {
    c.query("SELECT URL_VELTRA_DMS FROM GER_REVENDA");
    platform::db::ResultSet person =
        c.query("SELECT FPF.CLIENTE, FPF.CPF, FPF.DTA_NASCIMENTO FROM FAT_PESSOA_FISICA FPF WHERE FPF.CPF = " + cpf);
    if (person.eof()) throw platform::db::DbError("no customer with CPF " + cpf);
    c.query("SELECT CLIENTE, '" + person.asString(1) +
            "' DOCUMENTO, NOME, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, ENDERECO_COBRANCA, TIPOVIA_ENTREGA, "
            "LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA, TIPOVIA_COBRANCA, "
            "LOGRADOURO_COBRANCA, COMPLEMENTO_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, CEP_COBRANCA, E_MAIL_CASA, "
            "'' NASCIMENTO FROM FAT_CLIENTE WHERE CLIENTE = " + person.asString(0));
}

void run(const ConnectionSettings& settings, const std::string& cpf, bool reconnect, Clock::time_point start,
         Clock::time_point deadline, std::atomic<bool>& stop, Worker& out) {
    try {
        std::unique_ptr<platform::db::Connection> connection;
        if (!reconnect) connection = platform::db::odbcFactory().open(settings);
        std::this_thread::sleep_until(start);
        out.latenciesUs.reserve(1 << 16);
        while (!stop.load(std::memory_order_relaxed)) {
            const auto t0 = Clock::now();
            if (t0 >= deadline) break;
            if (reconnect) {
                auto own = platform::db::odbcFactory().open(settings);
                oneRequest(*own, cpf);
            } else {
                oneRequest(*connection, cpf);
            }
            out.latenciesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    } catch (const std::exception& e) {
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
    std::fprintf(stderr, "usage: bench_customer_floor CONNECTION_STRING [THREADS=4] [SECONDS=10] [CPF] [reconnect]\n");
    return 2;
}

bool digitsOnly(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 6) return usage();
    ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = argv[1];
    const long threads = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 4;
    const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 10.0;
    const std::string cpf = argc > 4 ? argv[4] : "12345678909";
    const bool reconnect = argc > 5 && std::string(argv[5]) == "reconnect";
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600 || !digitsOnly(cpf)) return usage();

    const auto start = Clock::now() + std::chrono::milliseconds(200 + 10 * threads);
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<bool> stop{false};
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (auto& worker : workers)
        pool.emplace_back(run, std::cref(settings), std::cref(cpf), reconnect, start, deadline, std::ref(stop),
                          std::ref(worker));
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
    std::printf("three statements of /getCliente%s\n", reconnect ? ", new connection each time" : "");
    std::printf("threads: %ld  seconds: %.1f  requests: %zu\n", threads, elapsed, all.size());
    std::printf("requests/s: %.0f\n", elapsed > 0 ? static_cast<double>(all.size()) / elapsed : 0.0);
    std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n", percentile(all, 50), percentile(all, 90),
                percentile(all, 99), all.empty() ? 0.0 : all.back());
    return 0;
}
