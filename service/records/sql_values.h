#pragma once
// Request and stored texts on their way into a statement. Nothing a request sends may change
// a statement's structure: texts are quoted, values written unquoted are checked to be
// numbers first, and stored lists are rebuilt item by item.
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// 'text' with every quote doubled.
std::string TextoSQL(std::string_view pTexto);

// The trimmed text when it is a whole number written in digits only (leading zeros kept),
// else nothing: the caller finds nothing or refuses.
std::optional<std::string> NumeroSQL(std::string_view pTexto);

// The digits of a text, punctuation and blanks dropped ("(19) 3234-5678" gives 1932345678).
std::string ApenasDigitos(std::string_view pTexto);

// A comma-separated list as the branch settings store it (1,2 or 'V21','U21') as the items
// of an IN (...): numbers as they are, every other item quoted. Blank items are dropped; no
// item left gives "".
std::string ListaSQL(std::string_view pLista);

}  // namespace korvane
