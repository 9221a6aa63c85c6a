#pragma once
// Strict readers of the scheduling requests' values: text that is not what it claims to
// be never reaches a statement and never depends on the host's date settings; lists and
// day counts have bounds no real request reaches, checked before any statement.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "time/datetime.h"

namespace korvane::scheduling {

// Digits only (1 to 18 of them): the number; anything else, blanks and signs included, none.
std::optional<long long> NumeroInteiro(std::string_view pTexto);

// "dd/mm/yyyy", "dd-mm-yyyy" or "yyyy-mm-dd" naming a real day; anything else, none.
std::optional<platform::time::DateTime> DataDaRequisicao(std::string_view pTexto);

// As DataDaRequisicao, but a text it refuses throws ConvertError: one of its forms naming no
// real day with the date composition's message, any other text "'<text>' is not a valid date".
platform::time::DateTime LeDataDaRequisicao(std::string_view pTexto);

// The moment of a booking request: the day of "data" (year first, "yyyy-mm-dd", "yyyy/mm/dd" or
// "yyyymmdd"; a time of day after it only when it is midnight, as "T00:00:00" or
// "T00:00:00.000Z") at the time of "hora" (exactly "hh:mm" or "hh:mm:ss"), taken at its
// minute: a booking holds a minute, and "15:00:30" asking for 15:00 must meet a booking of
// 15:00 in every check. An impossible date or time ("24:00" too) throws ConvertError; any
// other text (a "data" with another time of day, a "hora" with a zone, a sign, a blank or
// digits of another count among them) gives nothing.
std::optional<platform::time::DateTime> MomentoDaRequisicao(std::string_view pData, std::string_view pHora);

// A booking's hour text "h:mm:ss" at its minute ("h:mm"), as the slot search names its
// intervals; any other text, impossible seconds included, as it is, for its readers to take
// or refuse.
std::string HoraNoMinuto(std::string_view pHora);

// Each element of a request list may cost statements: a list longer than this is refused.
inline constexpr std::size_t kMaxItensLista = 100;

// The sentence refusing the first of the keys whose array holds more than kMaxItensLista
// elements; empty when none does.
std::string RecusaListaLonga(const platform::json::Value& pParametros, std::initializer_list<std::string_view> pChaves);

}  // namespace korvane::scheduling
