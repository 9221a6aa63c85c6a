#include "database_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/db_error.h"
#include "db/result_set.h"
#include "settings/notices.h"
#include "test_support.h"

using namespace korvane;
using platform::db::FieldType;
using platform::db::ResultSet;

namespace {

// GER_REVENDA's answer: the company's branches, and how many of them are the settings' one
// (NULL when the company has none).
ResultSet Contagem(const std::string& daEmpresa, std::optional<std::string> destaRevenda) {
    return ResultSet({{"C", FieldType::LargeInt}, {"S", FieldType::LargeInt}}, {{daEmpresa, destaRevenda}});
}
ResultSet Nenhuma() { return Contagem("0", std::nullopt); }
ResultSet SemEla() { return Contagem("2", std::string("0")); }
ResultSet Achada() { return Contagem("2", std::string("1")); }

// What the probe tells of the settings' pair, @ standing for the settings file.
const std::string kDms = " não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): ";
const std::string kPreencha = "; preencha Empresa e Revenda com os códigos da revenda\n";
const std::string kTudoBem = "veltrakorvane: Configuração @ lida sem problemas de novo\n";
std::string SemEmpresa(const std::string& e, const std::string& r) {
    return "veltrakorvane: Configuração @: Empresa=" + e + " e Revenda=" + r + kDms + "a empresa " + e +
           " não está em GER_REVENDA" + kPreencha;
}
std::string SemRevenda(const std::string& e, const std::string& r) {
    return "veltrakorvane: Configuração @: Empresa=" + e + " e Revenda=" + r + kDms + "a empresa " + e +
           " não tem a revenda " + r + " em GER_REVENDA" + kPreencha;
}
std::string ComArroba(std::string dito, const std::string& arquivo) {
    for (std::size_t at; (at = dito.find(arquivo)) != std::string::npos;) dito.replace(at, arquivo.size(), "@");
    return dito;
}

// GER_REVENDA as the DMS answers it over time, to a probe's thread: each look-up takes the next
// answer, the last one staying; the looks are counted.
class RevendasDoDms {
public:
    explicit RevendasDoDms(std::vector<ResultSet> respostas) : respostas_(std::move(respostas)) {}
    std::optional<ResultSet> Responde(const std::string& sql) {
        if (sql.find("GER_REVENDA") == std::string::npos) return std::nullopt;
        std::lock_guard lock(mutex_);
        const ResultSet resposta = respostas_[std::min(olhadas_, respostas_.size() - 1)];
        ++olhadas_;
        olhou_.notify_all();
        return resposta;
    }
    // Whether the probe comes to have looked that many times within 10 s.
    bool Olhou(std::size_t vezes) {
        std::unique_lock lock(mutex_);
        return olhou_.wait_for(lock, std::chrono::seconds(10), [&] { return olhadas_ >= vezes; });
    }
    std::size_t Olhadas() {
        std::lock_guard lock(mutex_);
        return olhadas_;
    }

private:
    std::mutex mutex_;
    std::condition_variable olhou_;
    std::vector<ResultSet> respostas_;
    std::size_t olhadas_ = 0;
};

class SondaDoBancoTest : public ::testing::Test {
protected:
    // The probe with this GER_REVENDA answer; what it told on the standard error.
    std::string Sonda(const testkit::ConfigFolder& pasta, ResultSet resposta) {
        factory_.shared().addResult(std::move(resposta));
        ::testing::internal::CaptureStderr();
        EXPECT_NE(SondaBanco(pasta.dir()), Sondagem::Inacessivel);
        return ::testing::internal::GetCapturedStderr();
    }
    static std::string Ini(const std::string& empresaRevenda) {
        return "[Config]\n" + empresaRevenda + "LinkPag=http://127.0.0.1:9/api\n[Database]\nConexao=DSN=dms\n";
    }

    testkit::RecordingFactory factory_;
    testkit::FactoryScope escopo_{factory_};
};

}  // namespace

TEST_F(SondaDoBancoTest, ACompanyOrBranchTheDmsLacksIsToldWithTheCodesAndTheFile) {
    struct Caso {
        std::string empresaRevenda;
        ResultSet resposta;
        std::string falta;  // empty: nothing told
    };
    const std::vector<Caso> casos = {
        {"", Contagem("0", std::nullopt), "Empresa=0 e Revenda=0 não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): a empresa 0 não está em GER_REVENDA"},
        {"Empresa=9\nRevenda=9\n", Contagem("0", std::nullopt), "Empresa=9 e Revenda=9 não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): a empresa 9 não está em GER_REVENDA"},
        {"Empresa=1\nRevenda=9\n", Contagem("2", std::string("0")), "Empresa=1 e Revenda=9 não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): a empresa 1 não tem a revenda 9 em GER_REVENDA"},
        {"Empresa=1\nRevenda=2\n", Contagem("2", std::string("1")), ""},
    };
    for (const Caso& c : casos) {
        testkit::ConfigFolder pasta(Ini(c.empresaRevenda));
        factory_.shared().clear();
        const std::string avisos = Sonda(pasta, c.resposta);
        EXPECT_EQ(avisos, c.falta.empty() ? std::string() : "veltrakorvane: Configuração " + pasta.dir() +
                                                                  "VeltraKorvane.ini: " + c.falta +
                                                                  "; preencha Empresa e Revenda com os códigos da revenda\n")
            << c.empresaRevenda;
        // Numbers of the settings in the statement, nothing else.
        ASSERT_FALSE(factory_.statements().empty());
        EXPECT_EQ(factory_.statements().back().find("SELECT COUNT(*), SUM(CASE WHEN REVENDA = "), 0u)
            << factory_.statements().back();
        EXPECT_NE(factory_.statements().back().find("FROM GER_REVENDA WHERE EMPRESA = "), std::string::npos);
    }
}

TEST_F(SondaDoBancoTest, ToldOnceWhileItLastsAndAgainWhenItComesBack) {
    testkit::ConfigFolder pasta(Ini("Empresa=5\nRevenda=5\n"));
    EXPECT_NE(Sonda(pasta, Contagem("0", std::nullopt)), "");
    EXPECT_EQ(Sonda(pasta, Contagem("0", std::nullopt)), "");  // the same settings checked again
    // The branch was added: the file's mistake is over.
    EXPECT_EQ(Sonda(pasta, Contagem("1", std::string("1"))),
              "veltrakorvane: Configuração " + pasta.dir() + "VeltraKorvane.ini lida sem problemas de novo\n");
    EXPECT_NE(Sonda(pasta, Contagem("0", std::nullopt)), "");  // and removed again
}

// The settings file edited between probes: a pair the DMS lacks is a mistake of the file, told
// when found, ended by a pair the DMS has (with the file's all-clear once no other mistake of
// it is left), and told again when it comes back.
TEST_F(SondaDoBancoTest, APairTheDmsLacksEndsWhenMendedAndIsToldAgainWhenItComesBack) {
    const std::string digitacao =
        "veltrakorvane: Configuração @, linha 7: seção [Databse] desconhecida (erro de digitação?); não é lida\n";
    struct Passo {
        std::string empresaRevenda, resto;  // resto: lines after [Database]
        std::function<ResultSet()> resposta;
        std::string dito;
    };
    struct Caso {
        const char* nome;
        std::vector<Passo> passos;
    };
    const Caso casos[] = {
        {"a company mended and back",
         {{"Empresa=9\nRevenda=1\n", "", Nenhuma, SemEmpresa("9", "1")},
          {"Empresa=1\nRevenda=1\n", "", Achada, kTudoBem},
          {"Empresa=9\nRevenda=1\n", "", Nenhuma, SemEmpresa("9", "1")}}},
        {"a branch mended and back",
         {{"Empresa=1\nRevenda=7\n", "", SemEla, SemRevenda("1", "7")},
          {"Empresa=1\nRevenda=1\n", "", Achada, kTudoBem},
          {"Empresa=1\nRevenda=7\n", "", SemEla, SemRevenda("1", "7")}}},
        {"one pair the DMS lacks for another",
         {{"Empresa=9\nRevenda=1\n", "", Nenhuma, SemEmpresa("9", "1")},
          {"Empresa=8\nRevenda=1\n", "", Nenhuma, SemEmpresa("8", "1")},
          {"Empresa=8\nRevenda=1\n", "", Nenhuma, ""},
          {"Empresa=1\nRevenda=1\n", "", Achada, kTudoBem},
          {"Empresa=1\nRevenda=1\n", "", Achada, ""}}},
        {"a misspelt section mended first",
         {{"Empresa=9\nRevenda=1\n", "[Databse]\n", Nenhuma, digitacao + SemEmpresa("9", "1")},
          {"Empresa=9\nRevenda=1\n", "", Nenhuma, ""},
          {"Empresa=1\nRevenda=1\n", "", Achada, kTudoBem}}},
        {"the pair mended first",
         {{"Empresa=9\nRevenda=1\n", "[Databse]\n", Nenhuma, digitacao + SemEmpresa("9", "1")},
          {"Empresa=1\nRevenda=1\n", "[Databse]\n", Achada, ""},
          {"Empresa=1\nRevenda=1\n", "", Achada, kTudoBem}}},
        {"a pair the DMS has from the first",
         {{"Empresa=1\nRevenda=1\n", "", Achada, ""}, {"Empresa=1\nRevenda=1\n", "", Achada, ""}}},
    };
    for (const Caso& c : casos) {
        testkit::ConfigFolder pasta("");
        const std::string arquivo = pasta.file("VeltraKorvane.ini");
        for (std::size_t i = 0; i < c.passos.size(); ++i) {
            const Passo& p = c.passos[i];
            // Written aside and moved in, as an editor saves: read again by the probe.
            std::ofstream(arquivo + ".novo") << Ini(p.empresaRevenda) << p.resto;
            std::filesystem::rename(arquivo + ".novo", arquivo);
            EXPECT_EQ(ComArroba(Sonda(pasta, p.resposta()), arquivo), p.dito) << c.nome << ", step " << i + 1;
        }
    }
}

TEST_F(SondaDoBancoTest, ADatabaseOutOfReachFailsTheProbeWithoutALookUp) {
    testkit::ConfigFolder pasta("[Config]\nEmpresa=9\n[Database]\nBanco=DB2\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SondaBanco(pasta.dir()), Sondagem::Inacessivel);
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(avisos.find("GER_REVENDA"), std::string::npos) << avisos;
    EXPECT_TRUE(factory_.statements().empty());
}

// The probe's round here; in service it is 30 s.
constexpr auto kRodada = std::chrono::milliseconds(20);

// While something found stands, the probe looks again each round though the file stays as it
// is: a company or branch added to GER_REVENDA ends the alarm (the file's all-clear), and the
// looks stop with it; a pair still lacking is told once however often it is looked up.
TEST_F(SondaDoBancoTest, APairTheDmsLacksIsLookedUpAgainEachRoundUntilTheDmsHasIt) {
    struct Caso {
        const char* nome;
        std::string empresaRevenda;
        std::vector<ResultSet> respostas;  // GER_REVENDA at each look, the last one staying
        std::size_t olhadas;               // the looks until the last answer
        bool segue;                        // whether the looks go on after them
        std::string dito;
    };
    const Caso casos[] = {
        {"a company added", "Empresa=9\nRevenda=1\n", {Nenhuma(), Nenhuma(), Achada()}, 3, false,
         SemEmpresa("9", "1") + kTudoBem},
        {"a branch added", "Empresa=1\nRevenda=7\n", {SemEla(), Achada()}, 2, false, SemRevenda("1", "7") + kTudoBem},
        {"a branch still lacking", "Empresa=1\nRevenda=7\n", {SemEla()}, 3, true, SemRevenda("1", "7")},
        {"a pair the DMS has from the first", "Empresa=1\nRevenda=1\n", {Achada()}, 1, false, ""},
    };
    for (const Caso& c : casos) {
        testkit::ConfigFolder pasta(Ini(c.empresaRevenda));
        RevendasDoDms dms(c.respostas);
        factory_.shared().setResponder([&dms](const std::string& sql) { return dms.Responde(sql); });
        ::testing::internal::CaptureStderr();
        {
            SondaDoBanco sonda(pasta.dir(), kRodada);
            EXPECT_TRUE(dms.Olhou(c.olhadas)) << c.nome << ": " << dms.Olhadas() << " looks";
            if (c.segue) {
                EXPECT_TRUE(dms.Olhou(c.olhadas + 2)) << c.nome;
            } else {
                std::this_thread::sleep_for(20 * kRodada);
                EXPECT_EQ(dms.Olhadas(), c.olhadas) << c.nome;
            }
        }
        EXPECT_EQ(ComArroba(::testing::internal::GetCapturedStderr(), pasta.file("VeltraKorvane.ini")), c.dito)
            << c.nome;
        factory_.shared().setResponder(nullptr);
    }
}

// Asked (SIGHUP), the probe looks at once, not at its next round: a branch just added to the
// DMS ends the alarm, and a pair in order is looked up again too.
TEST_F(SondaDoBancoTest, AskedItLooksAtOnce) {
    testkit::ConfigFolder pasta(Ini("Empresa=1\nRevenda=7\n"));
    RevendasDoDms dms({SemEla(), Achada()});
    factory_.shared().setResponder([&dms](const std::string& sql) { return dms.Responde(sql); });
    ::testing::internal::CaptureStderr();
    {
        SondaDoBanco sonda(pasta.dir());  // the service's round, far beyond the wait
        EXPECT_TRUE(dms.Olhou(1));
        sonda.VerificaJa();
        EXPECT_TRUE(dms.Olhou(2)) << dms.Olhadas() << " looks";
        sonda.VerificaJa();
        EXPECT_TRUE(dms.Olhou(3)) << dms.Olhadas() << " looks";
    }
    EXPECT_EQ(ComArroba(::testing::internal::GetCapturedStderr(), pasta.file("VeltraKorvane.ini")),
              SemRevenda("1", "7") + kTudoBem);
    factory_.shared().setResponder(nullptr);
}

namespace {

// A DMS server that goes down and comes back: while down, each connection asked of it is
// refused as the driver refuses one; the refusals are counted.
class ServidorQueCai final : public platform::db::ConnectionFactory {
public:
    explicit ServidorQueCai(platform::db::ConnectionFactory& dms) : dms_(dms) {}
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        {
            std::lock_guard lock(mutex_);
            if (fora_) {
                ++recusadas_;
                recusou_.notify_all();
                throw platform::db::DbError("servidor fora do ar", "08001");
            }
        }
        return dms_.open(s);
    }
    void Cai(bool fora) {
        std::lock_guard lock(mutex_);
        fora_ = fora;
    }
    std::size_t Recusadas() {
        std::lock_guard lock(mutex_);
        return recusadas_;
    }
    // Whether that many connections come to have been refused within 10 s.
    bool Recusou(std::size_t vezes) {
        std::unique_lock lock(mutex_);
        return recusou_.wait_for(lock, std::chrono::seconds(10), [&] { return recusadas_ >= vezes; });
    }

private:
    platform::db::ConnectionFactory& dms_;
    std::mutex mutex_;
    std::condition_variable recusou_;
    bool fora_ = false;
    std::size_t recusadas_ = 0;
};

}  // namespace

// A database out of reach stands until a connection opens again, whoever found it: on a
// service no request reaches, the probe tries it each round while it stands, tells it back
// once the server is up, and stops trying with the alarm. A request finding it leaves the
// probe's own last look in order.
TEST_F(SondaDoBancoTest, ADatabaseOutOfReachIsTriedEachRoundUntilItIsBackWhoeverFoundIt) {
    struct Caso {
        const char* nome;
        const char* dsn;
        bool achadaPorRequisicao;
    };
    const Caso casos[] = {
        {"found by a request", "dms-requisicao", true},
        {"found by the probe", "dms-sonda", false},
    };
    for (const Caso& c : casos) {
        testkit::ConfigFolder pasta("[Config]\nEmpresa=1\nRevenda=1\nLinkPag=http://127.0.0.1:9/api\n[Database]\nConexao=DSN=" +
                                    std::string(c.dsn) + "\n");
        const std::string banco = std::string("ORACLE DSN=") + c.dsn + ", usuário KTR";
        RevendasDoDms dms({Achada()});
        factory_.shared().setResponder([&dms](const std::string& sql) { return dms.Responde(sql); });
        ServidorQueCai servidor(factory_);
        testkit::FactoryScope escopo(servidor);
        ::testing::internal::CaptureStderr();
        {
            servidor.Cai(!c.achadaPorRequisicao);
            SondaDoBanco sonda(pasta.dir(), kRodada);
            if (c.achadaPorRequisicao) {
                EXPECT_TRUE(dms.Olhou(1)) << c.nome;  // in order at the probe's look
                servidor.Cai(true);
                TdmVeltraKorvane dm;
                dm.InicializaBanco(pasta.dir());
                EXPECT_THROW(dm.conVeltraKorvane(), platform::db::DbError) << c.nome;
            }
            const std::size_t antes = servidor.Recusadas();
            EXPECT_TRUE(servidor.Recusou(antes + 2)) << c.nome << ": the probe tried " << servidor.Recusadas() - antes
                                                     << " times while it was down";
            EXPECT_TRUE(BancoTidoPorInacessivel(banco)) << c.nome;
            const std::size_t olhadas = dms.Olhadas();
            servidor.Cai(false);
            EXPECT_TRUE(dms.Olhou(olhadas + 1)) << c.nome << ": no look since the server came back";
            EXPECT_FALSE(BancoTidoPorInacessivel(banco)) << c.nome;
            std::this_thread::sleep_for(20 * kRodada);
            EXPECT_EQ(dms.Olhadas(), olhadas + 1) << c.nome << ": the looks went on after the all-clear";
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "veltrakorvane: Banco de dados inacessível (" + banco + "): servidor fora do ar\n"
                  "veltrakorvane: Banco de dados acessível de novo (" + banco + ")\n")
            << c.nome;
        factory_.shared().setResponder(nullptr);
    }
}
