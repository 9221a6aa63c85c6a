#pragma once
// Helpers of the booking tests: the tables a booking writes, and query rows as one text.
#include <string>

#include "db/connection.h"

namespace korvane::scheduling::testkit {

inline const char* const kTabelasDoAgendamento[] = {
    "CAC_CONTATO",         "OFI_ATENDIMENTO",         "OFI_SOLICITACAO",
    "OFI_PECA_SOLICITADA", "OFI_SERVICO_SOLICITADO", "OFI_PROGRAMACAO_OFICINA",
    "CAC_PROVIDENCIA"};

// Removes what the tests' bookings wrote (the fixtures' own contacts are below 1000).
inline void LimpaAgendamentos(platform::db::Connection& c) {
    for (const char* t : kTabelasDoAgendamento) c.execute(std::string("DELETE FROM ") + t + " WHERE CONTATO >= 1000");
}

// Rows the tests' bookings wrote, over every table of a booking.
inline long long LinhasDeAgendamentos(platform::db::Connection& c) {
    long long n = 0;
    for (const char* t : kTabelasDoAgendamento)
        n += c.query(std::string("SELECT COUNT(*) FROM ") + t + " WHERE CONTATO >= 1000").asInteger(0);
    return n;
}

// The rows of a query, columns joined by '|', rows by ';', NULL for a null.
inline std::string Linhas(platform::db::Connection& c, const std::string& sql) {
    auto rs = c.query(sql);
    std::string r;
    for (; !rs.eof(); rs.next()) {
        if (!r.empty()) r += ";";
        for (std::size_t i = 0; i < rs.columnCount(); ++i) {
            if (i) r += "|";
            r += rs.isNull(i) ? "NULL" : rs.asString(i);
        }
    }
    return r;
}

}  // namespace korvane::scheduling::testkit
