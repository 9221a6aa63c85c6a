/*
 * Checks that SaidaHttp, fed a reply in any pieces, writes the same text TWM::AdicionaVersao makes
 * of the whole reply. Without a version it passes the text through unchanged, and after Descarta
 * no held brace is left behind.
 */
#include "web/http_output.h"

#include <gtest/gtest.h>

#include "version.h"
#include "web/web_module.h"

using namespace korvane;

namespace {

// What a reply written in these pieces becomes.
std::string Escrita(const std::vector<std::string>& pedacos, std::string_view versao) {
    platform::http::Response rs;
    SaidaHttp saida(rs, versao);
    for (const auto& p : pedacos) saida.Escreve(p);
    // Without Encerra, the last brace and the version member would never be written.
    saida.Encerra();
    return rs.content;
}

}  // namespace

TEST(SaidaHttp, AReplyWrittenInPiecesGetsTheVersionAsTheWholeReplyWould) {
    // Braces inside strings end some pieces, so a held brace must go out when more text follows.
    // "{}" takes the opening-only path.
    const std::string objetos[] = {
        R"({"clientes":[{"a":"}"},{"b":1}]})",
        R"({"resposta":"nenhum cliente"})",
        R"({"resposta":"erro","exception":"x}"})",
        R"({})",
    };
    for (const auto& texto : objetos) {
        // Cut at every place, into two pieces and into pieces of one byte each.
        for (std::size_t corte = 0; corte <= texto.size(); ++corte)
            EXPECT_EQ(Escrita({texto.substr(0, corte), texto.substr(corte)}, VersaoSistema), TWM::AdicionaVersao(texto))
                << texto << " @" << corte;
        std::vector<std::string> bytes;
        for (char c : texto) bytes.emplace_back(1, c);
        EXPECT_EQ(Escrita(bytes, VersaoSistema), TWM::AdicionaVersao(texto)) << texto;
        // With an empty version no brace is held back, so the pieces pass through unchanged.
        EXPECT_EQ(Escrita(bytes, {}), texto);
    }
}

TEST(SaidaHttp, WhatWasDiscardedLeavesNoTrace) {
    platform::http::Response rs;
    SaidaHttp saida(rs, VersaoSistema);
    saida.Escreve(R"({"lista":[1,2]})");
    EXPECT_TRUE(saida.Usada());
    ASSERT_TRUE(saida.Descarta());
    EXPECT_FALSE(saida.Usada());
    saida.Encerra();  // nothing held back any more
    EXPECT_EQ(rs.content, "");
    saida.Escreve(R"({"resposta":"erro"})");
    saida.Encerra();
    EXPECT_EQ(rs.content, TWM::AdicionaVersao(R"({"resposta":"erro"})"));
}
