/*
 * Checks the small shared routines by their outputs: memory use in KB before and after touching or
 * freeing memory, text cleaning and accent removal, decimal truncation, a SQL date literal for
 * each database kind, and a time gate that lets one caller through per interval. The memory tests
 * read live process figures, so they compare against margins rather than exact values.
 */
#include "utility_routines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using platform::time::DateTime;

TEST(MemoriaUsadaKB, FollowsTouchedMemory) {
    const std::int64_t before = MemoriaUsadaKB();
    EXPECT_GT(before, 0);
    // 64 MiB is 65536 KB; the check below asks for at least 80% of it, 52428 KB, to leave room for
    // what the process gives back or shares elsewhere.
    constexpr std::size_t kBytes = 64u << 20;
    auto block = std::make_unique<char[]>(kBytes);
    std::memset(block.get(), 1, kBytes);
    const std::int64_t after = MemoriaUsadaKB();
    EXPECT_GE(after - before, static_cast<std::int64_t>(kBytes / 1024) * 8 / 10);
    // Reading the block after the measurement keeps it, and its writes, in use until then.
    EXPECT_EQ(block[kBytes - 1], 1);
}

TEST(LiberaMemoriaProcesso, GivesFreedHeapBack) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer freed blocks are held back, so no drop could be seen.
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    // Many small blocks live in the heap arena, which free() alone keeps.
    std::vector<std::unique_ptr<char[]>> blocks;
    // 200000 blocks of 256 bytes are about 50000 KB; the check wants more than 20000 KB of it
    // back.
    for (int i = 0; i < 200000; ++i) {
        blocks.emplace_back(new char[256]);
        std::memset(blocks.back().get(), 1, 256);
    }
    const std::int64_t held = MemoriaUsadaKB();
    blocks.clear();
    // Also frees the vector's own array of 200000 pointers, so only the arena can still hold
    // memory.
    blocks.shrink_to_fit();
    LiberaMemoriaProcesso();
    EXPECT_LT(MemoriaUsadaKB(), held - 20000);
}

TEST(BoolParaTexto, Words) {
    EXPECT_EQ(BoolParaTexto(true), "True");
    EXPECT_EQ(BoolParaTexto(false), "False");
}

TEST(ReplicaCaractere, Counts) {
    // Each character comes out as UTF-8, n times; zero or negative n gives empty text, and a lone
    // surrogate, which has no UTF-8 form, comes out as the three bytes of U+FFFD.
    const struct { char32_t c; int n; const char* out; } cases[] = {
        {U'0', 14, "00000000000000"}, {U'0', 1, "0"}, {U'0', 0, ""}, {U'0', -3, ""},
        {U'ç', 3, "ççç"}, {U'\U0001F600', 2, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}, {U'\xD800', 1, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplicaCaractere(c.c, c.n), c.out) << c.n;
}

TEST(TruncaDecimais, CutsAfterRoundingTheNextDecimal) {
    // The value is rounded to n+1 decimals and then cut to n: 1.2396 rounds to 1.240 and gives
    // 1.24, 1.238 stays 1.238 and gives 1.23, 0.005 gives 0.00; negatives mirror positives.
    const struct { int n; double in; double out; } cases[] = {
        {2, 1.238, 1.23},  {2, 1.2396, 1.24}, {2, 2.9996, 3.0},  {2, 2.0, 2.0},     {2, 0.005, 0.0},   {2, 0.0096, 0.01},
        {2, -1.239, -1.23}, {2, -2.9996, -3.0}, {2, -0.239, -0.23}, {2, 123456.789, 123456.78},
        {0, 2.94, 2.0},    {0, 2.96, 3.0},    {0, -2.96, -3.0},  {0, -2.94, -2.0},
        {3, 1.23449, 1.234}, {1, 0.96, 0.9},   {1, 0.996, 1.0},  {2, 0.0, 0.0},     {2, 1e-9, 0.0},
        {-1, 2.96, 3.0},   // a negative count counts as 0
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TruncaDecimais(c.n, c.in), c.out) << c.n << " " << c.in;
}

TEST(TruncaDecimais, IgnoresTheLocaleAndOddValues) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the text the pointer shows.
    const std::string saved = old ? old : "C";
    // A locale with a decimal comma; if neither is installed only the checks below run.
    if (std::setlocale(LC_ALL, "pt_BR.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_DOUBLE_EQ(TruncaDecimais(2, 1.238), 1.23);
        EXPECT_DOUBLE_EQ(TruncaDecimais(0, 2.96), 3.0);
    }
    std::setlocale(LC_ALL, saved.c_str());
    // NaN, infinity, values too large to scale and absurd decimal counts come back unchanged.
    EXPECT_TRUE(std::isnan(TruncaDecimais(2, std::nan(""))));
    EXPECT_EQ(TruncaDecimais(2, HUGE_VAL), HUGE_VAL);
    EXPECT_DOUBLE_EQ(TruncaDecimais(2, 1e300), 1e300);
    EXPECT_DOUBLE_EQ(TruncaDecimais(1000, 1.5), 1.5);
}

TEST(LimpaTexto, Characters) {
    // Accents are dropped, "&" becomes "e" unless amp is set, "'" becomes a double quote, tabs and
    // characters outside the kept set become blanks, and the result is trimmed, which is why a
    // leading "Ø" vanishes while inner ones leave a blank; extras keeps the listed characters.
    const struct { const char* in; const char* extras; bool amp; const char* out; } cases[] = {
        {"Ação & Cia's", "", false, "Acao e Cia\"s"},
        {"Ação & Cia's", "", true, "Acao & Cia\"s"},
        {"PEÇA", "", false, "PECA"},
        {"ÓLEO", "", false, "OLEO"},
        {"SERVIÇO", "", false, "SERVICO"},
        {"Øleo", "", false, "leo"},
        {"\x01\x02\t\r\n", "", false, ""},
        {"a\tb", "", false, "a b"},
        {"ªº ÀÁÂÃÄ Ç ÈÉÊË ÌÍÎÏ Ñ ÒÓÔÕÖ ÙÚÛÜ", "", false, "ao AAAAA C EEEE IIII N OOOOO UUUU"},
        {"àáâãä ç èéêë ìíîï ñ òóôõö ùúûü", "", false, "aaaaa c eeee iiii n ooooo uuuu"},
        // 22 characters, then one outside the BMP: two UTF-16 units, two blanks.
        {"x^`~\x7F€ÅÆÐ×ØÝÞßåæð÷øýþÿĀ😀y", "", false, "x                        y"},
        {"\"!@#$%*()_+-=\\,.;/[]|<>:?{}", "", false, "\"!@#$%*()_+-=\\,.;/[]|<>:?{}"},
        {"a^b~cé", "^é", false, "a^b cé"},
        {"Ã§Ã£Ãº", "", false, "cau"},           // text once read with the wrong code page
        {"ÃÃ", "", false, "AA"},
        {"  x  ", "", false, "x"},
        {"", "", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LimpaTexto(c.in, c.extras, c.amp), c.out) << c.in;
}

TEST(RemoveAcentos, PortalTexts) {
    // The same outputs as LimpaTexto with no extras and "&" turned into "e".
    const struct { const char* in; const char* out; } cases[] = {
        {"Ação & Cia's", "Acao e Cia\"s"}, {"PEÇA", "PECA"}, {"ÓLEO", "OLEO"}, {"SERVIÇO", "SERVICO"},
        {"Ø", ""}, {"\x03\x04", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoveAcentos(c.in), c.out) << c.in;
}

TEST(DataHoraParaSql, LiteralPerKind) {
    const DateTime day = DateTime::encodeDate(2024, 5, 6);
    const DateTime moment = DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9);
    const struct { const char* kind; DateTime value; const char* out; } cases[] = {
        {"ORACLE", day, "TO_DATE('06/05/2024','dd/mm/yyyy')"},
        {"ORACLE", moment, "TO_DATE('06/05/2024 07:08:09','dd/mm/yyyy HH24:MI:SS')"},
        {"SQLSERVER", day, "CAST('06-05-2024' AS DATETIME)"},
        {"SQLSERVER", moment, "CAST('06-05-2024 07:08:09' AS DATETIME)"},
        {"", moment, "CAST('2024-05-06 07:08:09' AS TIMESTAMP)"},
    };
    for (const auto& c : cases) {
        // Set beforehand to show the literal is replaced, not appended to.
        std::string literal = "left over";
        DataHoraParaSql(c.kind, literal, c.value);
        EXPECT_EQ(literal, c.out) << c.kind;
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {

TEST(IntervaloDeVerificacao, OneCallerPerInterval) {
    // Due on the first call, then not until 250 has passed since the last call that was due.
    IntervaloDeVerificacao intervalo(250);
    struct Caso { std::int64_t agora; bool devida; };
    // 1250 is exactly 1000 + 250, so it is due; 1300 is within 250 of 1250.
    for (Caso c : {Caso{1000, true}, Caso{1000, false}, Caso{1249, false}, Caso{1250, true}, Caso{1300, false},
                   Caso{5000, true}})
        EXPECT_EQ(intervalo.Devida(c.agora), c.devida) << c.agora;
}

// Eight threads make 8000 calls at one moment; only one may be let through.
TEST(IntervaloDeVerificacao, ConcurrentCallersLetOneThrough) {
    IntervaloDeVerificacao intervalo(250);
    std::atomic<int> passaram{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 1000; ++k)
                if (intervalo.Devida(7000)) ++passaram;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(passaram.load(), 1);
}

}  // namespace korvane
