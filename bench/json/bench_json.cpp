// Parse and write of the same documents through jsonobject, nlohmann JSON and RapidJSON.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

#include "json_object.h"
#include "json_parser.h"

namespace {

std::string TokenReply() {
    return R"({"access_token":"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U","expires_in":3600,"token_type":"bearer"})";
}

std::string ObjectsDoc() {
    std::string s = "[";
    for (int i = 0; i < 1000; ++i) {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      R"(%s{"id":%d,"nome":"Cliente %d","cpf":"%011d","ativo":true,"saldo":%d.%02d,"cidade":"Sao Paulo",)"
                      R"("uf":"SP","cep":"01310-100","email":"cliente%d@example.com","telefone":"+55 11 9%08d",)"
                      R"("pontos":%d,"obs":null})",
                      i ? "," : "", i, i, i * 7919, i * 13, i % 100, i, i * 31, i * 3);
        s += buf;
    }
    return s + "]";
}

std::string NumbersDoc() {
    std::mt19937 rng(7);
    std::string s = "[";
    for (int i = 0; i < 10000; ++i) {
        if (i) s += ",";
        switch (i % 4) {
            case 0: s += std::to_string(static_cast<int>(rng() % 2000000) - 1000000); break;
            case 1: s += std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100); break;
            case 2: s += std::to_string(rng() % 1000) + "." + std::to_string(rng() % 1000000) + "e" + std::to_string(rng() % 20); break;
            default:
                s += '-';
                s += std::to_string(rng() % 10) + "." + std::to_string(100000 + rng() % 900000);
                break;
        }
    }
    return s + "]";
}

std::string EscapesDoc() {
    std::string s = "[";
    for (int i = 0; i < 2000; ++i) {
        if (i) s += ",";
        s += R"("linha\t)" + std::to_string(i) + R"(\n\"citado\" C:\\dir\\arq \/ a\u00e7\u00e3o \u20ac 5 caf\u00e9\r")";
    }
    return s + "]";
}

const std::map<std::string, std::string>& Docs() {
    static const std::map<std::string, std::string> docs = {
        {"token", TokenReply()}, {"objects", ObjectsDoc()}, {"numbers", NumbersDoc()}, {"escapes", EscapesDoc()}};
    return docs;
}

void ParseOurs(benchmark::State& st, const std::string& doc) {
    for (auto _ : st) {
        jsonobject::IJsonObject v = jsonobject::ParseJsonText(std::string_view(doc));
        benchmark::DoNotOptimize(v.get());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}
void ParseNlohmann(benchmark::State& st, const std::string& doc) {
    for (auto _ : st) {
        nlohmann::json v = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(v);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}
void ParseRapid(benchmark::State& st, const std::string& doc) {
    for (auto _ : st) {
        rapidjson::Document d;
        d.Parse(doc.c_str(), doc.size());
        benchmark::DoNotOptimize(d);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * doc.size()));
}
void WriteOurs(benchmark::State& st, const std::string& doc) {
    jsonobject::IJsonObject v = jsonobject::ParseJsonText(std::string_view(doc));
    for (auto _ : st) {
        std::string s = v->AsJSonUtf8(false, true);
        benchmark::DoNotOptimize(s);
    }
}
void WriteNlohmann(benchmark::State& st, const std::string& doc) {
    nlohmann::json v = nlohmann::json::parse(doc);
    for (auto _ : st) {
        std::string s = v.dump();
        benchmark::DoNotOptimize(s);
    }
}
void WriteRapid(benchmark::State& st, const std::string& doc) {
    rapidjson::Document d;
    d.Parse(doc.c_str(), doc.size());
    for (auto _ : st) {
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        d.Accept(w);
        benchmark::DoNotOptimize(b.GetString());
    }
}

// Keeps each run's time per iteration to print ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n%-10s %-6s %14s %14s\n", "document", "op", "ours/nlohmann", "ours/rapidjson");
        for (const auto& [doc, text] : Docs())
            for (const char* op : {"parse", "write"}) {
                auto t = [&](const char* lib) {
                    auto it = times_.find(std::string(op) + "/" + doc + "/" + lib);
                    return it == times_.end() ? 0.0 : it->second;
                };
                double ours = t("jsonobject"), nl = t("nlohmann"), rj = t("rapidjson");
                if (ours > 0 && nl > 0 && rj > 0)
                    std::printf("%-10s %-6s %14.2f %14.2f\n", doc.c_str(), op, ours / nl, ours / rj);
            }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const auto& [name, doc] : Docs()) {
        const std::string* d = &doc;
        benchmark::RegisterBenchmark(("parse/" + name + "/jsonobject").c_str(), [d](benchmark::State& s) { ParseOurs(s, *d); });
        benchmark::RegisterBenchmark(("parse/" + name + "/nlohmann").c_str(), [d](benchmark::State& s) { ParseNlohmann(s, *d); });
        benchmark::RegisterBenchmark(("parse/" + name + "/rapidjson").c_str(), [d](benchmark::State& s) { ParseRapid(s, *d); });
        benchmark::RegisterBenchmark(("write/" + name + "/jsonobject").c_str(), [d](benchmark::State& s) { WriteOurs(s, *d); });
        benchmark::RegisterBenchmark(("write/" + name + "/nlohmann").c_str(), [d](benchmark::State& s) { WriteNlohmann(s, *d); });
        benchmark::RegisterBenchmark(("write/" + name + "/rapidjson").c_str(), [d](benchmark::State& s) { WriteRapid(s, *d); });
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
