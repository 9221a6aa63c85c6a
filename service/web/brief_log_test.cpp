/*
 * Checks the per-address limit on brief log entries: the share per minute, how and when omitted
 * counts are told, escaping and cutting of path and address, the shared count beyond the table's
 * bound, and the lines written to the log file. The service-wide table is shared, so the fixture
 * clears it around each test and fixes the clock.
 */
#include "web/brief_log.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::time::DateTime;
using Linhas = std::vector<std::string>;

// Every test's moment is built from this fixed time.
const DateTime t0 = DateTime::encodeDateTime(2031, 5, 6, 7, 8, 9);
constexpr int kN = LimiteDeEntradasBreves::kEntradasPorMinuto;

std::string Entrada(const std::string& endereco, const std::string& caminho = "/getversao") {
    return "Requisição <" + caminho + "> de [" + endereco + "]: página de informação";
}
std::string Omitidas(const std::string& endereco, long long n) {
    return "Requisições de [" + endereco + "]: " + std::to_string(n) + " entradas breves omitidas";
}

// Registers n entries of the address at the moment and returns every line they give.
Linhas Varias(LimiteDeEntradasBreves& limite, const std::string& endereco, int n, DateTime agora) {
    Linhas todas;
    for (int k = 0; k < n; ++k) {
        for (auto& linha : limite.Registra(endereco, "/getversao", kMotivoInformacao, agora)) todas.push_back(linha);
    }
    return todas;
}

TEST(EntradasBreves, AtMostTheShareOfAnAddressPerMinuteThenTheOmittedCount) {
    LimiteDeEntradasBreves limite;
    // 25 calls: 10 written, 15 counted; the call at 59 s below makes it 16.
    const Linhas primeiras = Varias(limite, "192.0.2.1", kN + 15, t0);
    EXPECT_EQ(primeiras, Linhas(kN, Entrada("192.0.2.1")));
    // Another address has its own share.
    EXPECT_EQ(Varias(limite, "192.0.2.2", 1, t0.addSeconds(10)), Linhas{Entrada("192.0.2.2")});
    // Still within the minute: nothing.
    EXPECT_TRUE(Varias(limite, "192.0.2.1", 1, t0.addSeconds(59)).empty());
    // The next one after the minute: the count of the minute over, then the entry.
    EXPECT_EQ(Varias(limite, "192.0.2.1", 1, t0.addSeconds(60)), (Linhas{Omitidas("192.0.2.1", 16), Entrada("192.0.2.1")}));
    // The new window has one write and nothing omitted, so there is nothing left to tell.
    EXPECT_TRUE(limite.Encerra().empty());  // the new minute left nothing out
}

TEST(EntradasBreves, AnotherAddressTellsTheCountOfAMinuteOver) {
    LimiteDeEntradasBreves limite;
    // Starts at t0 with 3 omitted; the next address starts 30 s later with 1 omitted.
    Varias(limite, "192.0.2.1", kN + 3, t0);
    Varias(limite, "192.0.2.3", kN + 1, t0.addSeconds(30));
    // A minute after the first, the first's count is told by whoever comes; the second's
    // minute is not over.
    EXPECT_EQ(Varias(limite, "192.0.2.2", 1, t0.addSeconds(61)), (Linhas{Omitidas("192.0.2.1", 3), Entrada("192.0.2.2")}));
    // The first address was swept at 61 s; the third and the second remain.
    EXPECT_EQ(limite.Tamanho(), 2u);
    // At stop every count not yet told.
    EXPECT_EQ(limite.Encerra(), Linhas{Omitidas("192.0.2.3", 1)});
    EXPECT_EQ(limite.Tamanho(), 0u);
}

TEST(EntradasBreves, AClockSetBackEndsTheMinute) {
    LimiteDeEntradasBreves limite;
    Varias(limite, "192.0.2.1", kN + 2, t0);
    // Thirty minutes before the window's start counts as the minute being over.
    EXPECT_EQ(Varias(limite, "192.0.2.1", 1, t0.addMinutes(-30)), (Linhas{Omitidas("192.0.2.1", 2), Entrada("192.0.2.1")}));
}

TEST(EntradasBreves, PathAndAddressAreEscapedAndCut) {
    LimiteDeEntradasBreves limite;
    struct Caso { std::string endereco, caminho, escrito; };
    const std::string longo(300, 'a');
    const std::string cortado(LimiteDeEntradasBreves::kTextoMaximo, 'a');
    // "ã" across the cut: the whole character goes.
    const std::string acentuado = std::string(LimiteDeEntradasBreves::kTextoMaximo - 1, 'b') + "ão";
    // The second case keeps "/" plus 199 "a" for 200 bytes; the third drops the two-byte "ã"
    // whole.
    const Caso casos[] = {
        {"10.0.0.1\r\nfalso", "/x\r\n01-01-31 00:00:00.000 - falsa", 
         "Requisição </x\\r\\n01-01-31 00:00:00.000 - falsa> de [10.0.0.1\\r\\nfalso]: sem token"},
        {"10.0.0.2", "/" + longo, "Requisição </" + cortado.substr(1) + "> de [10.0.0.2]: sem token"},
        {"10.0.0.3", acentuado, "Requisição <" + acentuado.substr(0, LimiteDeEntradasBreves::kTextoMaximo - 1) +
                                    "> de [10.0.0.3]: sem token"},
        {longo, "/", "Requisição </> de [" + cortado + "]: sem token"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(limite.Registra(c.endereco, c.caminho, kMotivoSemToken, t0), Linhas{c.escrito}) << c.caminho;
}

TEST(EntradasBreves, AddressesBeyondTheBoundShareOneCount) {
    LimiteDeEntradasBreves limite;
    // Fills the table at t0 so every window is still running a second later.
    for (std::size_t k = 0; k < LimiteDeEntradasBreves::kEnderecosMaximos; ++k)
        limite.Registra("a" + std::to_string(k), "/", kMotivoInformacao, t0);
    EXPECT_EQ(limite.Tamanho(), LimiteDeEntradasBreves::kEnderecosMaximos);
    Linhas novas;
    // All 30 new addresses share one window: 10 written, 20 counted.
    for (int k = 0; k < 3 * kN; ++k)
        for (auto& linha : limite.Registra("n" + std::to_string(k), "/", kMotivoInformacao, t0.addSeconds(1)))
            novas.push_back(linha);
    EXPECT_EQ(novas.size(), static_cast<std::size_t>(kN));
    EXPECT_EQ(limite.Tamanho(), LimiteDeEntradasBreves::kEnderecosMaximos + 1);
    // Once the minute of the full table is over it empties, and addresses count on their own.
    EXPECT_EQ(Varias(limite, "n0", 1, t0.addSeconds(62)),
              (Linhas{Omitidas("demais endereços", 2 * kN), Entrada("n0", "/getversao")}));
    EXPECT_EQ(limite.Tamanho(), 1u);
}

class EntradaBreveNoArquivo : public ::testing::Test {
protected:
    // The service's table is process-wide, so it is emptied before and after each test.
    void SetUp() override {
        platform::time::setCurrentClock(&relogio_);
        EntradasBrevesDoServico().Encerra();
    }
    void TearDown() override {
        platform::time::setCurrentClock(nullptr);
        EntradasBrevesDoServico().Encerra();
    }
    std::string Log() {
        std::ifstream in(config_.file("svc.log"), std::ios::binary);
        // The file's bytes are code page 1252, converted to UTF-8 before comparing with the
        // expected text.
        return platform::text::cp1252ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    testkit::ConfigFolder config_{""};
    platform::time::FixedClock relogio_{t0};
};

TEST_F(EntradaBreveNoArquivo, WrittenOnlyWhenTheLogIsOnAndToldAtStop) {
    Configuracao c;
    c.arquivoLog = config_.file("svc.log");
    c.logAtivo = false;
    // Log off: the call returns before counting, so only the 14 calls below are counted.
    GravaEntradaBreve(c, "192.0.2.1", "/getCliente", kMotivoSemToken);
    EXPECT_FALSE(std::filesystem::exists(c.arquivoLog));
    c.logAtivo = true;
    for (int k = 0; k < kN + 4; ++k) GravaEntradaBreve(c, "192.0.2.1", "/getCliente", MotivoDoToken("x"));
    EncerraEntradasBreves(c);
    std::string esperado;
    for (int k = 0; k < kN; ++k)
        esperado += "06-05-31 07:08:09.000 - Requisição </getCliente> de [192.0.2.1]: token inválido\r\n";
    // 14 calls: 10 lines, then the count of 4 told by EncerraEntradasBreves, each line stamped
    // with the fixed clock and ending in CRLF.
    esperado += "06-05-31 07:08:09.000 - " + Omitidas("192.0.2.1", 4) + "\r\n";
    EXPECT_EQ(Log(), esperado);
}

}  // namespace
}  // namespace korvane
