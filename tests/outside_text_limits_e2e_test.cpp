// The portal's long test answer end to end: escaping would make it six times longer, so the
// reply is held to the outside-reply limit as it would leave, and the log line of the
// packages carries a few KB of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "build_secrets.h"
#include "running_service.h"

using platform::db::testing::TestDatabase;

namespace {

const std::string kVersao = R"(, "DSversion":"v1.0.19.62" })";

using korvane::testkit::Ocorrencias;

// A folder for the service log, and what the log and its moved-aside files hold.
class PastaDeLog {
public:
    std::string Chaves(long long tamanhoMaximo) const {
        return "LogAtivo=1\nArquivoLog=" + pasta_.file("svc.log") + "\nTamanhoMaximoLog=" + std::to_string(tamanhoMaximo) +
               "\n";
    }
    std::string Todo() const { return korvane::testkit::LogGuardado(pasta_, "svc.log"); }
    std::uintmax_t Bytes() const {
        std::uintmax_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(pasta_.dir())) n += e.file_size();
        return n;
    }

private:
    korvane::testkit::ConfigFolder pasta_{""};
};

class OutsideTextLimitsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("OutsideTextLimitsE2E", {"db/fixtures/portal.sql"}).release();
        // The vehicle search needs an owner row.
        db_->connect()->execute(
            "INSERT INTO OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, PROPRIETARIO_ATUAL) SELECT CHASSI, 1, 'S' FROM "
            "OFI_FICHA_SEGUIMENTO");
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        // A copy of the stand-in of its own, whose communication test answers what the test
        // writes beside it.
        std::filesystem::copy_file(KORVANE_PORTAL_STANDIN, portal_.file("libveltrasarvo.so"));
        servico_ = std::make_unique<korvane::testkit::RunningService>(
            *db_, log_.Chaves(5'000'000) + "BibliotecaPortal=" + portal_.file("libveltrasarvo.so") + "\n");
    }
    void TearDown() override { servico_.reset(); }

    void PortalResponde(std::size_t quantos, const char* byteHex) {
        std::ofstream(portal_.file("veltrasarvo_resposta_teste.txt")) << quantos << " " << byteHex << "\n";
    }
    std::string TestaSarvo() {
        return servico_
            ->Call("POST", "/getRevisoes", R"({"empresaRevenda":"1.1","chassi":"9BWZZZ377VT004251","tipoBusca":"TESTASARVO"})",
                   {{"Token", korvane::secrets::kMasterToken}})
            .body;
    }

    static TestDatabase* db_;
    PastaDeLog log_;
    korvane::testkit::ConfigFolder portal_{""};
    std::unique_ptr<korvane::testkit::RunningService> servico_;
};

TestDatabase* OutsideTextLimitsE2E::db_ = nullptr;

// The reply around the answer, {"revisoes":["..."]}, is 17 bytes; each control character
// is written as six, each accented letter (a Windows-1252 byte here) as six too.
TEST_F(OutsideTextLimitsE2E, PortalAnswerIsHeldToTheLimitAsTheReplyWouldLeave) {
    struct Caso {
        std::size_t quantos;
        const char* byte;
        std::size_t escrita;  // bytes of the reply as written; 0: it fits and is sent
    };
    const Caso casos[] = {
        {4'190'000, "01", 25'140'017},
        {4'190'000, "E9", 25'140'017},
        {700'000, "01", 4'200'017},
        {4'190'000, "41", 0},
        {699'000, "01", 0},
    };
    for (const Caso& c : casos) {
        PortalResponde(c.quantos, c.byte);
        const std::uintmax_t antes = log_.Bytes();
        const std::string resposta = TestaSarvo();
        if (c.escrita == 0) {
            EXPECT_EQ(resposta.rfind(R"({"revisoes":[")", 0), 0u) << c.quantos << " " << c.byte;
            EXPECT_LE(resposta.size(), 4'194'304u + kVersao.size()) << c.quantos << " " << c.byte;
        } else {
            EXPECT_EQ(resposta, R"({"resposta":"erro","exception":"Resposta de )" + std::to_string(c.escrita) +
                                    R"( bytes maior que 4194304 bytes (Config\/TamanhoMaximoResposta).","status":"0")" +
                                    kVersao)
                << c.quantos << " " << c.byte;
        }
        // The line of the packages carries a few KB of them, and says how much it left out.
        EXPECT_LT(log_.Bytes() - antes, 64u * 1024) << c.quantos << " " << c.byte;
    }
    const std::string log = log_.Todo();
    EXPECT_EQ(Ocorrencias(log, "Final PopulaRevisoesPorSarvo 9BWZZZ377VT004251 pacotes [\""), 5u);
    EXPECT_EQ(Ocorrencias(log, " bytes omitidos)\r\n"), 5u);
}

}  // namespace
