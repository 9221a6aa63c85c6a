// The library binding against the stand-in portal library built in the tree.
#include "integration/portal_library.h"

#include <gtest/gtest.h>

#include <future>

#include "http/server.h"
#include "integration/portal_hang_testing.h"
#include "integration/portal_settings.h"

namespace korvane {
namespace {

constexpr std::size_t kTamanhoMaximo = 4194304;

SarvoConexao ConexaoDeTeste() { return SarvoConexao{"ORACLE", "", "dms", nullptr}; }

void PreencheVW(TAplicacao& pAplicacao) {
    pAplicacao.Marca = "VW";
    pAplicacao.Empresa = 1;
    pAplicacao.Revenda = 1;
}

TEST(PortalLibraryTest, QueryInTheFixedOrderGivesADataPacket) {
    BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, kTamanhoMaximo);
    TAplicacao aplicacao;
    PreencheVW(aplicacao);
    SarvoConexao conexao = ConexaoDeTeste();
    biblioteca.Inicializa("1.0.0.0");
    biblioteca.AtualizaTAplicacao(aplicacao, conexao);
    std::string xml, chassi = "9BWZZZ377VT005555", texto;
    biblioteca.ConsultaChassiWebService(xml, chassi, texto, -1, -1, 0, -1, "REVISO", 0, 0);
    EXPECT_NE(xml.find("ARR0125"), std::string::npos) << xml;
    EXPECT_EQ(texto, "OK");
    std::string pacote;
    biblioteca.XMLToDataset(pacote, xml);
    EXPECT_NE(pacote.find("<ROW CATEGORIA=\"2 - Revis\xC3\xA3o plano 10.000 km/ 12 meses\" NRO_PACOTE=\"1\" ORDEM=\"1\""),
              std::string::npos)
        << pacote;
    biblioteca.Finaliza();
    biblioteca.Finaliza();
}

TEST(PortalLibraryTest, CallsOutOfOrderOrWithBadArgumentsRaiseTheLibrarysText) {
    BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, kTamanhoMaximo);
    TAplicacao aplicacao;
    PreencheVW(aplicacao);
    SarvoConexao conexao = ConexaoDeTeste();
    std::string xml, chassi = "9BWZZZ377VT005555", texto, resposta;
    biblioteca.Finaliza();
    const auto falha = [](auto chamada, const std::string& texto) {
        try {
            chamada();
            ADD_FAILURE() << "no error, expected: " << texto;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), texto);
        }
    };
    falha([&] { biblioteca.AtualizaTAplicacao(aplicacao, conexao); }, "Biblioteca VeltraSarvo não inicializada.");
    falha([&] { biblioteca.Inicializa("2.0"); }, "Versão não suportada: 2.0");
    biblioteca.Inicializa("1.0.0.0");
    falha([&] { biblioteca.ConsultaChassiWebService(xml, chassi, texto, -1, -1, 0, -1, "", 0, 0); },
          "TAplicacao não informada ao VeltraSarvo.");
    falha([&] { biblioteca.TestaComunicacao(resposta); }, "TAplicacao não informada ao VeltraSarvo.");
    aplicacao.Marca = "GM";
    falha([&] { biblioteca.AtualizaTAplicacao(aplicacao, conexao); }, "Marca não atendida pelo portal: GM");
    aplicacao.Marca = "VW";
    biblioteca.AtualizaTAplicacao(aplicacao, conexao);
    std::string vazio;
    falha([&] { biblioteca.ConsultaChassiWebService(xml, vazio, texto, -1, -1, 0, -1, "", 0, 0); },
          "Chassi não informado.");
    std::string pacote;
    const auto invalido = [&] { biblioteca.XMLToDataset(pacote, "<consultaChassi>"); };
    EXPECT_THROW(invalido(), std::runtime_error);
}

// The portal's XML and the data packet are outside replies: past the settings' limit they are
// not taken and the call fails; at the limit they are read whole.
TEST(PortalLibraryTest, TextsPastTheReplyLimitFailTheCall) {
    TAplicacao aplicacao;
    PreencheVW(aplicacao);
    SarvoConexao conexao = ConexaoDeTeste();
    const auto consulta = [&](BibliotecaSarvo& pBiblioteca, std::string& pXml) {
        pBiblioteca.Inicializa("1.0.0.0");
        pBiblioteca.AtualizaTAplicacao(aplicacao, conexao);
        std::string chassi = "9BWZZZ377VT004251", texto;
        pBiblioteca.ConsultaChassiWebService(pXml, chassi, texto, -1, -1, 0, -1, "REVISAO", 0, 0);
    };
    std::string xml, pacote;
    {
        BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, kTamanhoMaximo);
        consulta(biblioteca, xml);
        biblioteca.XMLToDataset(pacote, xml);
    }
    ASSERT_GT(pacote.size(), xml.size());
    const struct {
        const char* nome;
        std::size_t limite;
        const char* funcao;  // the one that fails; null: none
    } casos[] = {
        {"xml past the limit", xml.size() - 1, "DLL_ConsultaChassiWebService_VeltraSarvo"},
        {"packet past the limit", pacote.size() - 1, "DLL_XMLToDataset_VeltraSarvo"},
        {"packet at the limit", pacote.size(), nullptr},
    };
    for (const auto& c : casos) {
        BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, c.limite);
        std::string xmlLido, pacoteLido = "anterior";
        try {
            consulta(biblioteca, xmlLido);
            biblioteca.XMLToDataset(pacoteLido, xmlLido);
            EXPECT_EQ(c.funcao, nullptr) << c.nome << ": no error";
            EXPECT_EQ(pacoteLido, pacote) << c.nome;
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.funcao, nullptr) << c.nome << ": " << e.what();
            EXPECT_EQ(e.what(), std::string("Resposta da biblioteca VeltraSarvo (") + c.funcao + ") maior que " +
                                    std::to_string(c.limite) + " bytes (Config/TamanhoMaximoResposta).")
                << c.nome;
            EXPECT_TRUE(pacoteLido.empty() || pacoteLido == "anterior") << c.nome;
        }
        biblioteca.Finaliza();
    }
}

using testkit::PortalTravado;
using namespace std::chrono_literals;

platform::sys::Deadline Prazo(std::chrono::milliseconds pDepois) { return std::chrono::steady_clock::now() + pDepois; }

std::string SemResposta(const std::string& pFuncao) {
    return "Biblioteca VeltraSarvo sem resposta em " + pFuncao + " no tempo limite da ação (Config/TempoLimiteAcao).";
}

// A package query and the communication test in the library's order, every text of the
// caller's frame starting as "anterior".
struct Textos {
    std::string xml = "anterior", chassi = "9BWZZZ377VT005555", texto, pacote = "anterior", resposta = "anterior";
};
void ConsultaCompleta(BibliotecaSarvo& pBiblioteca, Textos& pTextos) {
    TAplicacao aplicacao;
    PreencheVW(aplicacao);
    SarvoConexao conexao = ConexaoDeTeste();
    pBiblioteca.Inicializa("1.0.0.0");
    pBiblioteca.AtualizaTAplicacao(aplicacao, conexao);
    pBiblioteca.ConsultaChassiWebService(pTextos.xml, pTextos.chassi, pTextos.texto, -1, -1, 0, -1, "REVISO", 0, 0);
    pBiblioteca.XMLToDataset(pTextos.pacote, pTextos.xml);
    pBiblioteca.TestaComunicacao(pTextos.resposta);
    pBiblioteca.Finaliza();
}

// Whichever function hangs, the call fails by the deadline with the library's silence; what it
// was to hand back never reaches the caller's texts, which are gone when the library, let go,
// writes its answer into memory of the call's own. Once back, the call is no longer counted.
TEST(PortalLibraryHangTest, AHungFunctionFailsByTheDeadlineAndLeavesTheCallersTextsAlone) {
    PortalTravado trava;
    const struct {
        const char* funcao;
        std::string Textos::*intocado;  // the text the hung call would have written
    } casos[] = {
        {"DLL_Inicializa_VeltraSarvo", &Textos::xml},
        {"DLL_AtualizaTAplicacao_VeltraSarvo", &Textos::xml},
        {"DLL_ConsultaChassiWebService_VeltraSarvo", &Textos::xml},
        {"DLL_XMLToDataset_VeltraSarvo", &Textos::pacote},
        {"DLL_TestaComunicacao_VeltraSarvo", &Textos::resposta},
        {"DLL_Finaliza_VeltraSarvo", &Textos::chassi},
    };
    for (const auto& c : casos) {
        trava.Trava({c.funcao});
        std::string intocado;
        const std::string erro = trava.ErroDe(
            [&] {
                BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, kTamanhoMaximo, Prazo(1500ms));
                Textos textos;
                try {
                    ConsultaCompleta(biblioteca, textos);
                } catch (...) {
                    intocado = textos.*c.intocado;
                    throw;
                }
            });
        EXPECT_EQ(erro, SemResposta(c.funcao)) << c.funcao;
        EXPECT_EQ(intocado, Textos().*c.intocado) << c.funcao;
        EXPECT_EQ(BibliotecaSarvo::ChamadasPresas(), 1) << c.funcao;
        trava.Solta();
        EXPECT_TRUE(PortalTravado::SemChamadasPresas()) << c.funcao;
    }
}

// After a call is left, the object's later calls fail at once without reaching the library,
// and its finish leaves the library's to the thread that waits in it.
TEST(PortalLibraryHangTest, AfterALeftCallTheObjectMakesNoOtherCall) {
    PortalTravado trava;
    trava.Trava({"DLL_Inicializa_VeltraSarvo"});
    BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, kTamanhoMaximo, Prazo(500ms));
    EXPECT_EQ(trava.ErroDe([&] { biblioteca.Inicializa("1.0.0.0"); }), SemResposta("DLL_Inicializa_VeltraSarvo"));
    trava.Trava({"*"});
    std::string resposta = "anterior";
    EXPECT_EQ(trava.ErroDe([&] { biblioteca.TestaComunicacao(resposta); }),
              "Biblioteca VeltraSarvo sem resposta desde a chamada anterior; DLL_TestaComunicacao_VeltraSarvo não foi "
              "chamada.");
    EXPECT_EQ(resposta, "anterior");
    EXPECT_EQ(trava.ErroDe([&] { biblioteca.Finaliza(); }), "");
}

// With as many calls left in the library as the host has outside places, a new call fails at
// once, however long its own deadline, rather than leave one more thread there; calls go
// through again once the library answers.
TEST(PortalLibraryHangTest, AtTheLimitOfLeftCallsNewCallsFailAtOnce) {
    PortalTravado trava;
    trava.Trava({"DLL_Inicializa_VeltraSarvo"});
    const int limite = platform::http::ServerOptions{}.outsidePlaces;
    std::vector<std::future<std::string>> presas;
    for (int i = 0; i < limite; ++i)
        presas.push_back(std::async(std::launch::async, [&] {
            return trava.ErroDe(
                [&] { BibliotecaSarvo(KORVANE_PORTAL_STANDIN, kTamanhoMaximo, Prazo(1500ms)).Inicializa("1.0.0.0"); });
        }));
    for (auto& f : presas) EXPECT_EQ(f.get(), SemResposta("DLL_Inicializa_VeltraSarvo"));
    EXPECT_EQ(BibliotecaSarvo::ChamadasPresas(), limite);
    const std::string recusa = "Biblioteca VeltraSarvo sem resposta: " + std::to_string(limite) +
                               " chamadas em andamento nela, " + std::to_string(limite) +
                               " além do prazo; DLL_Inicializa_VeltraSarvo não foi chamada.";
    EXPECT_EQ(trava.ErroDe([&] { BibliotecaSarvo(KORVANE_PORTAL_STANDIN, kTamanhoMaximo).Inicializa("1.0.0.0"); }),
              recusa);
    EXPECT_EQ(trava.ErroDe(
                  [&] { BibliotecaSarvo(KORVANE_PORTAL_STANDIN, kTamanhoMaximo, Prazo(60s)).Inicializa("1.0.0.0"); }),
              recusa);
    trava.Solta();
    ASSERT_TRUE(PortalTravado::SemChamadasPresas());
    BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN, kTamanhoMaximo, Prazo(60s));
    Textos textos;
    ConsultaCompleta(biblioteca, textos);
    EXPECT_NE(textos.resposta.find("Comunica"), std::string::npos) << textos.resposta;
}

}  // namespace
}  // namespace korvane
