/*
 * Turns query results into reply values. Each remaining row becomes an object whose named members
 * take the columns in order as text. An empty list is replaced by a "resposta" message. A single
 * text is read from the first cell.
 */
#include "records/reply_rows.h"

namespace korvane {

using platform::json::Value;

Value LinhasComoTexto(platform::db::ResultSet& rs, std::initializer_list<const char*> pMembros) {
    Value lista = Value::array();
    for (; !rs.eof(); rs.next()) {
        Value v = Value::object();
        std::size_t coluna = 0;
        for (const char* membro : pMembros) v.add(membro, rs.asString(coluna++));
        lista.push(std::move(v));
    }
    return lista;
}

void AdicionaListaOuVazio(Value& resposta, Value lista, const char* pLista, const char* pVazio) {
    if (lista.size() == 0)
        resposta.add("resposta", pVazio);
    else
        resposta.add(pLista, std::move(lista));
}

std::string PrimeiroTexto(const platform::db::ResultSet& rs) { return rs.eof() ? std::string() : rs.asString(0); }

}  // namespace korvane
