// A list written to the request's output: the same bytes as its text, in pieces as the rows
// come, and a failure among the rows answered as the list's error while nothing has left,
// else the failure goes on and the reply is broken off.
#include <gtest/gtest.h>

#include <stdexcept>

#include "recorded_output.h"
#include "records/statement_test_support.h"
#include "reply_output.h"

namespace korvane {
namespace {

using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;
using platform::db::Row;

using testkit::SaidaGravada;

// Rows of the revisions-due list (15 text columns); the mileage of row `ruim` is no number.
ResultSet Revisoes(int linhas, int ruim = -1) {
    std::vector<Column> colunas;
    for (int c = 0; c < 15; ++c) colunas.push_back({"C" + std::to_string(c), FieldType::String});
    std::vector<Row> rows;
    for (int i = 0; i < linhas; ++i) {
        Row r;
        for (int c = 0; c < 15; ++c) r.push_back("valor " + std::to_string(i) + "." + std::to_string(c));
        r[11] = i == ruim ? "doze mil" : std::to_string(10000 + i);
        r[12] = "12";
        r[13] = "2025-06-20 00:00:00";
        rows.push_back(std::move(r));
    }
    return ResultSet(std::move(colunas), std::move(rows));
}

class ListaNaRequisicao : public testkit::InstrucoesDoBanco {
protected:
    std::string Revisao() { return dm_.RetornaClientesRevisao(R"({"empresaRevenda":"1.1"})"); }
};

TEST_P(ListaNaRequisicao, LeavesInPiecesWithTheBytesOfItsText) {
    for (const int linhas : {0, 1, 3000}) {
        factory_.shared().addResult(Revisoes(linhas));
        const std::string texto = Revisao();
        factory_.shared().addResult(Revisoes(linhas));
        SaidaGravada saida;
        dm_.DefineSaida(&saida);
        EXPECT_EQ(Revisao(), "");
        dm_.DefineSaida(nullptr);
        EXPECT_EQ(saida.texto, texto) << linhas;
        if (linhas == 3000) EXPECT_GT(saida.pedacos, 10);
    }
}

TEST_P(ListaNaRequisicao, AFailureAmongTheRowsIsTheListsErrorUntilPartHasLeft) {
    const std::string erro =
        R"({"resposta":"erro","exception":"'doze mil' is not a valid integer value for field 'C11'"})";
    struct Caso {
        int ruim;              // the row that fails
        bool enviaAoEscrever;  // whether what is written leaves at once
        bool interrompe;
    };
    const Caso casos[] = {
        {0, false, false}, {0, true, false},        // nothing written before it
        {2000, false, false}, {2000, true, true},   // pieces written before it
    };
    for (const auto& c : casos) {
        factory_.shared().addResult(Revisoes(3000, c.ruim));
        SaidaGravada saida;
        saida.enviaAoEscrever = c.enviaAoEscrever;
        dm_.DefineSaida(&saida);
        if (c.interrompe) {
            EXPECT_THROW(Revisao(), std::exception) << c.ruim;
            EXPECT_EQ(saida.texto.rfind("{\"clientesrevisao\":[{", 0), 0u);
        } else {
            EXPECT_EQ(Revisao(), "");
            EXPECT_EQ(saida.texto, erro) << c.ruim;
        }
        dm_.DefineSaida(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialetos, ListaNaRequisicao, ::testing::Values("ORACLE"));

}  // namespace
}  // namespace korvane
