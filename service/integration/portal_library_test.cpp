// The library binding against the stand-in portal library built in the tree.
#include "integration/portal_library.h"

#include <gtest/gtest.h>

#include "integration/portal_settings.h"

namespace korvane {
namespace {

SarvoConexao ConexaoDeTeste() { return SarvoConexao{"ORACLE", "", "dms", nullptr}; }

void PreencheVW(TAplicacao& pAplicacao) {
    pAplicacao.Marca = "VW";
    pAplicacao.Empresa = 1;
    pAplicacao.Revenda = 1;
}

TEST(PortalLibraryTest, QueryInTheFixedOrderGivesADataPacket) {
    BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN);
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
    BibliotecaSarvo biblioteca(KORVANE_PORTAL_STANDIN);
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

}  // namespace
}  // namespace korvane
