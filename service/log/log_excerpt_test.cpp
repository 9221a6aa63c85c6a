/*
 * Tests TrechoParaLog on texts and JSON values: a text within kTrechoMaximoLog comes back whole,
 * while a longer one is cut to at most that many bytes, moved back to the start of the UTF-8
 * character the cut falls in, and followed by a note counting the bytes left out.
 */
#include "log/log_excerpt.h"

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace korvane {
namespace {

constexpr std::size_t kN = kTrechoMaximoLog;

std::string Nota(std::size_t omitidos) {
    return " \xE2\x80\xA6 (mais " + std::to_string(omitidos) + " bytes omitidos)";
}

TEST(TrechoParaLog, KeepsTheFirstBytesOfALongTextWithANote) {
    struct Caso {
        const char* nome;
        std::string texto;
        std::string esperado;
    };
    const std::string a(kN, 'a');
    const std::string e = "\xC3\xA9";               // two bytes
    const std::string emoji = "\xF0\x9F\x98\x80";   // four bytes
    // Worked example: in "two-byte character across the cut", index kN is the second byte of the
    // character, so the cut steps back to kN-1; of the kN+2 bytes, 3 are omitted.
    const Caso casos[] = {
        {"empty", "", ""},
        {"short", "ABC1D23", "ABC1D23"},
        {"exactly the limit", a, a},
        {"one byte over", a + "b", a + Nota(1)},
        {"a megabyte", std::string(1'000'000, 'x'), std::string(kN, 'x') + Nota(1'000'000 - kN)},
        {"two-byte character across the cut", a.substr(1) + e + "z", a.substr(1) + Nota(3)},
        {"two-byte character ending at the cut", a.substr(2) + e + "z", a.substr(2) + e + Nota(1)},
        {"four-byte character across the cut, 1 byte in", a.substr(1) + emoji, a.substr(1) + Nota(4)},
        {"four-byte character across the cut, 3 bytes in", a.substr(3) + emoji + "z", a.substr(3) + Nota(5)},
        {"no UTF-8 at all", std::string(kN + 10, '\x80'), std::string(kN, '\x80') + Nota(10)},
        {"control characters count as the bytes they are", std::string(kN + 2, '\x01'),
         std::string(kN, '\x01') + Nota(2)},
    };
    for (const Caso& c : casos) EXPECT_EQ(TrechoParaLog(c.texto), c.esperado) << c.nome;
}

TEST(TrechoParaLog, KeepsTheFirstBytesOfTheWrittenJson) {
    platform::json::Value pequeno = platform::json::Value::object();
    pequeno.add("descricao", "Barulho na suspens\xC3\xA3o");
    EXPECT_EQ(TrechoParaLog(pequeno), platform::json::write(pequeno));

    // The portal's test answer that made a 25 MB line: four KB of its escapes, and the count.
    platform::json::Value pacotes = platform::json::Value::array();
    pacotes.push(platform::json::Value::string(std::string(4'190'000, '\x01')));
    const std::string trecho = TrechoParaLog(pacotes);
    std::string inicio = "[\"";
    while (inicio.size() < kN) inicio += "\\u0001";
    // Escapes of six bytes don't fill kN evenly, so the excerpt ends mid-escape; the written form
    // is ASCII, so any cut is whole.
    inicio.resize(kN);
    // The written JSON is the escapes plus the four bytes of the brackets and quotes.
    EXPECT_EQ(trecho, inicio + Nota(4'190'000 * 6 + 4 - kN));
}

}  // namespace
}  // namespace korvane
