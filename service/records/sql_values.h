#pragma once
// Request and stored texts on their way into a statement. Nothing a request sends may change
// a statement's structure: texts are quoted, values written unquoted are checked to be
// numbers first, and stored lists are rebuilt item by item.
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// pTexto as an SQL text for a server of the kind pBanco ("ORACLE", "SQLSERVER"): quotes
// doubled. Oracle-kind servers may be ones where a backslash escapes the next character
// inside a literal, so there a backslash never stands inside the quotes: it is joined in as
// CHR(92) ('a'||CHR(92)||'b' in parentheses), which reads the same on every server whatever
// its settings. SQL Server takes a backslash as a plain character, so its texts are only
// quoted. A NUL character, which drivers take as the end of the statement, is refused
// (std::invalid_argument).
// Every caller passes the kind of the connection the statement runs on: a text quoted for
// the other kind may be invalid there.
std::string TextoSQL(std::string_view pTexto, std::string_view pBanco);

// The trimmed text when it is a whole number written in digits only (leading zeros kept),
// else nothing: the caller finds nothing or refuses.
std::optional<std::string> NumeroSQL(std::string_view pTexto);

// The digits of a text, punctuation and blanks dropped ("(19) 3234-5678" gives 1932345678).
std::string ApenasDigitos(std::string_view pTexto);

// The digits of a telephone or area code written with the usual formatting (blanks,
// parentheses, hyphens, points and a leading +): "(19) 3234-5678" gives 1932345678, a text
// with no digit gives "". Nothing when the text holds anything else, which the caller
// refuses: stored as a number, "3234 OR 1=1" would otherwise become 323411.
std::optional<std::string> TelefoneSQL(std::string_view pTexto);
// A telephone field checked by TelefoneSQL as a numeric literal: its digits, or NULL when it
// has none.
std::string TelefoneOuNull(std::string_view pTexto);

// A comma-separated list as the branch settings store it (1,2 or 'V21','U21') as the items
// of an IN (...): numbers as they are, every other item quoted. Blank items are dropped; no
// item left gives "". Items are quoted for a server of the kind pBanco.
std::string ListaSQL(std::string_view pLista, std::string_view pBanco);

}  // namespace korvane
