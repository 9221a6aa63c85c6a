/*
 * Checks that the streamed reply writers produce exactly the bytes of serializing the whole value
 * at once, and that long replies leave in several writes. SaidaGravada records what is written;
 * the tests read its texto and its pedacos count. Its enviaAoEscrever flag decides whether earlier
 * writes count as already sent. The error test shows the two outcomes of EscreveErroOuInterrompe:
 * the partial text is replaced while it can be, and otherwise the failure goes on.
 */
#include "reply_output.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "json/parser.h"
#include "operation_form.h"
#include "recorded_output.h"

using namespace korvane;

namespace {

using testkit::SaidaGravada;

// One row builder serves both the expected whole value and the streamed rows, so both sides hold
// identical content. The null member checks that null is written the same way by both paths.
Value Linha(int i, const std::string& nome) {
    Value v = Value::object();
    v.add("cliente", Value::integer(i));
    v.add("nome", nome);
    v.add("vazio", Value::null());
    return v;
}

}  // namespace

TEST(ListaNaSaida, WritesTheBytesOfTheWholeObjectInPieces) {
    struct Caso {
        int linhas;
        std::string nome;
        const char* lista;
        const char* vazio;
    };
    // The cases cover the empty answer, quotes, a backslash and a slash inside a value, a list
    // name that itself needs escaping, a control byte in text, and a list long enough to cross the
    // piece size many times.
    const Caso casos[] = {
        {0, "", "clientes", "nenhuma revisão prevista"},
        {1, "ANA \"A\" \\ B/C", "clientes", "nada"},
        {3, "JOSÉ\x01", "lista \"x\"", "nada"},
        {5000, "MARIA DA SILVA", "clientesaniversario", "nada"},  // many pieces
    };
    for (const auto& c : casos) {
        Value lista = Value::array();
        SaidaGravada saida;
        ListaNaSaida escrita(saida, c.lista, c.vazio);
        for (int i = 0; i < c.linhas; ++i) {
            lista.push(Linha(i, c.nome));
            escrita.Linha(Linha(i, c.nome));
        }
        escrita.Fecha();
        // The expected reply with zero rows is only {"resposta": vazio}. Otherwise the list name
        // maps to the array, matching the two shapes ListaNaSaida writes.
        Value inteira = Value::object();
        if (c.linhas == 0)
            inteira.add("resposta", c.vazio);
        else
            inteira.add(c.lista, std::move(lista));
        EXPECT_EQ(saida.texto, Serializa(inteira)) << c.linhas;
        EXPECT_EQ(escrita.Linhas(), static_cast<std::size_t>(c.linhas));
        // Pieces of some kilobytes: never the whole of a long list at once.
        if (c.linhas == 5000) EXPECT_GT(saida.pedacos, 10);
    }
}

TEST(EscreveEmPartes, WritesTheSameTextAsTheWholeValue) {
    // The texts include scalars at the top level, empty containers, and arrays inside objects
    // inside arrays. EscritaEmPartes walks containers itself instead of writing them whole, so
    // each nesting shape is worth its own case.
    const char* const textos[] = {
        R"({})", R"([])", R"("texto")", R"(12)", R"(null)",
        R"({"a":[1,2,{"b":"c\u00E3"}],"d":{},"e":"f\"g"})",
        R"([{"horarios":["08:00","08:30"]},{"horarios":[]},[1,[2]]])",
    };
    for (const char* texto : textos) {
        const Value valor = platform::json::parse(texto);
        SaidaGravada saida;
        EscreveEmPartes(saida, valor);
        EXPECT_EQ(saida.texto, Serializa(valor)) << texto;
    }
    // A long list deep inside one member leaves in pieces, not as one text.
    Value dias = Value::array();
    for (int i = 0; i < 5000; ++i) dias.push(Linha(i, "CONSULTOR"));
    Value resposta = Value::object();
    resposta.add("horariosLivres", std::move(dias));
    SaidaGravada saida;
    EscreveEmPartes(saida, resposta);
    EXPECT_EQ(saida.texto, Serializa(resposta));
    // 5000 rows far exceed one piece, so the value has to leave in more than ten writes even
    // though it sits inside a single member.
    EXPECT_GT(saida.pedacos, 10);
}

TEST(EscreveErroOuInterrompe, TheErrorReplyWhileNothingLeftElseTheFailureGoesOn) {
    // With enviado false, the earlier write has not left, so the error reply replaces it. With
    // true it has left, so the exception goes on and the partial text is kept.
    for (const bool enviado : {false, true}) {
        SaidaGravada saida;
        saida.enviaAoEscrever = enviado;
        // A partial list is already written when the failure happens.
        saida.Escreve("{\"lista\":[{\"a\":1}");
        auto falha = [&] {
            try {
                throw std::runtime_error("conexao perdida");
            } catch (const std::exception& e) {
                // EscreveErroOuInterrompe uses a bare throw, so it has to be called inside a catch
                // block for the rethrow to have an exception to raise.
                EscreveErroOuInterrompe(saida, e);
            }
        };
        if (enviado) {
            EXPECT_THROW(falha(), std::runtime_error);
            EXPECT_EQ(saida.texto, "{\"lista\":[{\"a\":1}");
        } else {
            EXPECT_NO_THROW(falha());
            // The partial list is gone, and the reply holds "resposta":"erro" and the exception's
            // message.
            EXPECT_EQ(saida.texto, "{\"resposta\":\"erro\",\"exception\":\"conexao perdida\"}");
        }
    }
}
