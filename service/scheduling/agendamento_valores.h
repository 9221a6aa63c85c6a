#pragma once
// How the booking statements write their values: prices and hours with at most two decimals,
// texts quoted or the word NULL, and numbers that go unquoted checked to be numbers first.
#include <optional>
#include <string>
#include <string_view>

#include "time/datetime.h"

namespace korvane::scheduling {

// At most two decimals, rounded half away from zero on the value's decimal digits (12.346
// gives 12.35, 12.5 gives 12.5, 7 gives 7), a point as separator, no thousands separator.
std::string FormataValorSQL(double valor);

// The text quoted for a server of the kind banco (TextoSQL), or the word NULL when the text
// is exactly NULL.
std::string TextoOuNull(std::string_view texto, std::string_view banco);

// Hours as a time of day: whole hours and whole minutes (1.5 gives 01:30, 0.7 gives 00:42);
// 24 hours or more, or a negative time, throw ConvertError.
platform::time::DateTime HorasParaTempo(double horas);

// A request text that must be a 32-bit integer, as its canonical decimal text; anything
// else throws ConvertError ("'x' is not a valid integer value").
std::string InteiroDoTexto(std::string_view texto);
int InteiroDoTextoValor(std::string_view texto);

// A value read from the database that a statement writes unquoted (codes of users,
// departments, sections, policies): it must be a number, or the statement is not built and
// std::runtime_error names the column.
std::string NumeroDoBanco(std::string_view valor, std::string_view coluna);

}  // namespace korvane::scheduling

namespace korvane::scheduling {

// The moment of a booking from its "data" (year, month, day, separated by any of - / : T Z
// and blanks, or yyyymmdd; a time after the date is ignored) and "hora" ("hh:mm", seconds
// ignored), read strictly: a text that is not such a date or time, or a date or time that
// cannot exist, gives nothing.
std::optional<platform::time::DateTime> MomentoDoAgendamento(std::string_view data, std::string_view hora);

}  // namespace korvane::scheduling
