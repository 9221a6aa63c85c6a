// The library binding against the stand-in portal library built in the tree.
#include "integration/portal_library.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvane
