/*
 * Checks three things about the settings record: its defaults under a fixed clock, the escaping
 * and joining of its messages, and that its library view carries the fields that were set and
 * routes the library's messages back into the record.
 */
#include "integration/portal_settings.h"

#include <gtest/gtest.h>

#include "time/clock.h"

namespace korvane {
namespace {

TEST(TAplicacaoTest, DefaultsAndBrand) {
    const platform::time::DateTime agora = platform::time::DateTime::encodeDateTime(2026, 3, 4, 10, 20, 30);
    platform::time::FixedClock relogio(agora);
    // The clock is swapped in only for the construction, since the three dates are read from it
    // there. It is reset right after so later tests see the real clock.
    platform::time::setCurrentClock(&relogio);
    TAplicacao aplicacao;
    platform::time::setCurrentClock(nullptr);
    EXPECT_EQ(aplicacao.Marca, "");
    EXPECT_EQ(aplicacao.Empresa, 0);
    EXPECT_EQ(aplicacao.Politica_Atual, 0);
    EXPECT_EQ(aplicacao.DataProcessamento.ms(), agora.ms());
    EXPECT_EQ(aplicacao.DataToleranciaPre.ms(), agora.ms());
    EXPECT_EQ(aplicacao.DataToleranciaLem.ms(), agora.ms());
    EXPECT_TRUE(aplicacao.DescDespLancContabil);
    EXPECT_EQ(aplicacao.RevendaIntegracaoContabil, -1);
    EXPECT_EQ(aplicacao.GetMensagens(), "");
    EXPECT_FALSE(aplicacao.IsHyundai());
    aplicacao.Marca = "HYUN";
    EXPECT_TRUE(aplicacao.IsHyundai());
    aplicacao.Marca = "hyun";
    EXPECT_FALSE(aplicacao.IsHyundai());
}

TEST(TAplicacaoTest, MessagesEscapeQuotesAndLineBreaks) {
    TAplicacao aplicacao;
    aplicacao.AddMensagem("Pre\xC3\xA7o \"site\"\r\nrevisto");
    // The quotes become backslash-quote and the CR LF becomes backslash-n, while the UTF-8 letter
    // passes unchanged.
    EXPECT_EQ(aplicacao.GetMensagens(), "Pre\xC3\xA7o \\\"site\\\"\\nrevisto");
    aplicacao.AddMensagem("segunda");
    EXPECT_EQ(aplicacao.GetMensagens(), "Pre\xC3\xA7o \\\"site\\\"\\nrevisto\\nsegunda");
}

TEST(TAplicacaoTest, LibraryViewCarriesTheSettingsAndItsMessagesComeBack) {
    TAplicacao aplicacao;
    aplicacao.Marca = "VW";
    aplicacao.Empresa = 3;
    aplicacao.Revenda = 7;
    aplicacao.BancoDados = "SQLSERVER";
    aplicacao.Politica_Atual = 12;
    SarvoAplicacao visao = aplicacao.Visao();
    EXPECT_STREQ(visao.Marca, "VW");
    EXPECT_EQ(visao.Empresa, 3);
    EXPECT_EQ(visao.Revenda, 7);
    EXPECT_STREQ(visao.BancoDados, "SQLSERVER");
    EXPECT_EQ(visao.Politica_Atual, 12);
    EXPECT_DOUBLE_EQ(visao.DataProcessamento, aplicacao.DataProcessamento.toDays());
    // Calls the callback the way the library would, with the view itself as first argument; the
    // text lands in the record's list.
    visao.AddMensagem(&visao, "do portal");
    EXPECT_EQ(aplicacao.GetMensagens(), "do portal");
}

}  // namespace
}  // namespace korvane
