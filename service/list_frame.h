#pragma once
// The frame of the lists whose length is the database's: the rows are taken from the driver
// a batch at a time and each is written to the reply as it comes, so that a list of any
// length costs a batch of rows and a piece of text.
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "data_module.h"
#include "reply_output.h"

namespace korvane {

// What a list fails with decides its reply: "resposta": "erro" (the lists' own error reply),
// or the action's error reply when the failure leaves the operation.
enum class ErroDaLista { NaResposta, DaAcao };

// Runs the statement that sql() gives on the module's connection (none: no row) and writes
// one object per row by linha (one that returns false leaves its row out) into the list.
template <class Comando, class Linha>
void EscreveLinhas(TdmVeltraKorvane& dm, ListaNaSaida& lista, Comando sql, Linha linha) {
    const std::optional<std::string> comando = sql();
    if (!comando) return;
    dm.conVeltraKorvane().queryBatches(*comando, kLinhasPorLote, [&](platform::db::ResultSet& rs) {
        for (; !rs.eof(); rs.next()) {
            Value v = Value::object();
            if constexpr (std::is_same_v<decltype(linha(v, rs)), bool>) {
                if (!linha(v, rs)) continue;
            } else {
                linha(v, rs);
            }
            lista.Linha(v);
        }
    });
}

// The list of the rows under pLista, or "resposta": pVazio without a row. A failure after
// part of the reply has left breaks the reply off.
template <class Comando, class Linha>
std::string ListaDaConsulta(TdmVeltraKorvane& dm, Comando sql, Linha linha, const char* pLista, const char* pVazio,
                            ErroDaLista pErro = ErroDaLista::NaResposta) {
    return NaSaida(dm, [&](SaidaDeResposta& saida) {
        try {
            ListaNaSaida lista(saida, pLista, pVazio);
            EscreveLinhas(dm, lista, sql, linha);
            lista.Fecha();
        } catch (const std::exception& e) {
            if (pErro == ErroDaLista::DaAcao) throw;
            EscreveErroOuInterrompe(saida, e);
        }
    });
}

// A row's columns as texts under pMembros, in order.
inline auto ColunasComoTexto(std::initializer_list<const char*> pMembros) {
    return [membros = std::vector<const char*>(pMembros)](Value& v, const platform::db::ResultSet& rs) {
        for (std::size_t i = 0; i < membros.size(); ++i) v.add(membros[i], rs.asString(i));
    };
}

}  // namespace korvane
