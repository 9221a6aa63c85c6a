// libFuzzer target: any bytes in, no crash, no hang, bounded output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql_dialect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    if (korvane::ConverteSQLParaBanco(sql, "ORACLE") != sql) __builtin_trap();
    const std::string out = korvane::ConverteSQLParaBanco(sql, "SQLSERVER");
    // Pass 3 stops rewriting past 4 * size + 4096 bytes, and one rewrite may insert its
    // derived table three times; pass 5 turns a bare "||" (2 bytes) into 25.
    if (out.size() > 256 * size + 65536) __builtin_trap();
    return 0;
}
