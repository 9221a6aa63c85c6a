// Writing a typical list reply and reading a typical request body; checking that an outside
// reply as large as the reply limit allows (16 MB) is one JSON value before it is pasted.
#include <string>

#include <benchmark/benchmark.h>

#include "json/parser.h"
#include "json/writer.h"

namespace {

using platform::json::Value;

// Builds an object whose only member "clientes" holds ROWS row objects. Each row has five fields,
// and the integer, the name, the mail text and the number all change with the row index k. For
// example, row 3 gets code 100003 and value 1237.56.
Value customerList(int rows) {
    Value list = Value::array();
    for (int k = 0; k < rows; ++k) {
        // The row is filled through the reference that push returns, so the add calls below write
        // into the array's element.
        Value& row = list.push(Value::object());
        row.add("codigo", Value::integer(100000 + k));
        row.add("nome", "JOS\xC3\x89 DA CONCEI\xC3\x87\xC3\x83O " + std::to_string(k));
        row.add("email", "cliente" + std::to_string(k) + "@example.com/contato");
        row.add("telefone", "(11) 99999-0000");
        row.add("valor", Value::number(1234.56 + k));
    }
    Value reply = Value::object();
    reply.add("clientes", std::move(list));
    return reply;
}

void BM_WriteListReply(benchmark::State& state) {
    // The reply is built once, outside the timed loop, so only serialization is timed. bytes adds
    // up each pass's output length for the throughput figure.
    const Value reply = customerList(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = platform::json::write(reply);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteListReply)->Arg(10)->Arg(1000);

void BM_ParseRequestBody(benchmark::State& state) {
    const std::string body =
        R"({"empresaRevenda":"1.2","cpfcnpj":"12345678901","dataInicial":"2024-03-01",)"
        R"("dataFinal":"2024-03-31","solicitacoes":[{"servico":"REVISAO 10000 KM","tempo":1.5},)"
        R"({"servico":"LAVAGEM","tempo":0.5}],"observacao":"Cliente pediu retorno por telefone"})";
    for (auto _ : state) {
        // The body mixes short strings, a nested array of objects and fractional numbers, and it
        // is parsed through the object-only entry point.
        Value v = platform::json::parseObject(body);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseRequestBody);

void BM_ParseLargeArray(benchmark::State& state) {
    // The parsed text is the written form of a 1000-row reply, built once before timing.
    const std::string text = platform::json::write(customerList(1000));
    for (auto _ : state) {
        Value v = platform::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeArray);

void BM_CheckOneValue(benchmark::State& state) {
    // Copies of the written 1000-row reply are appended, each followed by a comma, while one more
    // copy plus its comma and the closing bracket still fit in range(0) bytes. The finished text
    // therefore never exceeds that limit.
    const std::string row = platform::json::write(customerList(1000));
    std::string text = "[";
    while (text.size() + row.size() + 2 <= static_cast<std::size_t>(state.range(0))) text += row + ",";
    // The trailing comma becomes the closing bracket, which leaves the length unchanged. If not
    // even one copy fit, the lone "[" would become "]".
    text.back() = ']';
    for (auto _ : state) benchmark::DoNotOptimize(platform::json::isOneValue(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// 16 << 20 is 16,777,216 bytes.
BENCHMARK(BM_CheckOneValue)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
