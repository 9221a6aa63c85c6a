#pragma once
// Request texts to dates and times, SQL date literals for the two database dialects, the
// compact time stamp of the access tokens and the DMS password transform.
//
// Every number field of the date readers falls back to a default when it is no number or
// lies past the end of the text (year 1980, month 1, day 1, hour, minute and second 0);
// the date or time is then composed with validation, so an impossible one (month 13,
// 31 April, hour 24) throws platform::time::ConvertError.
#include <optional>
#include <string>
#include <string_view>

#include "time/datetime.h"

namespace korvane {

using platform::time::DateTime;

// "dd/mm/yyyy": day from characters 1-2, month 4-5, year 7-10; no length check.
DateTime TextoDDMMAAAAParaData(std::string_view pTexto);
// "yyyymmdd": year 1-4, month 5-6, day 7-8; no length check.
DateTime TextoAAAAMMDDParaData(std::string_view pTexto);
// "yyyy-mm-dd..." : year 1-4, month 6-7, day 9-10; fewer than 10 characters give 1980-01-01.
DateTime TextoISOParaData(std::string_view pTexto);
// As TextoISOParaData, at pHora:00:00 (hours above 23 count as 23); a short text gives
// 1980-01-01 00:00 whatever the hour.
DateTime TextoISOParaDataHora(std::string_view pTexto, int pHora);
// Date and time to the second after dropping every '-', ':', '/', 'T', 'Z' and blank: 14 or
// more characters left read as yyyymmddhhnnss (the rest ignored), exactly 8 as yyyymmdd,
// anything else gives 1980-01-01 00:00:00.
DateTime TextoISOParaDateTime(std::string_view pTexto);
// 1980-01-01 00:00:00, the date the readers give a text they cannot read.
DateTime DataPadrao();
// As TextoISOParaDateTime, but nothing for a text it gives 1980-01-01 00:00:00 because it
// cannot read it (neither 8 nor 14 or more characters left).
std::optional<DateTime> TextoISOParaDateTimeLido(std::string_view pTexto);

// Year unpadded, then month, day, hour, minute, second as two digits and milliseconds as
// three: 17 characters for the years 1000 to 9999.
std::string DataHoraParaTextoCompacto(DateTime pDataHora);

// SQL literal for dialect 1 (Oracle, TO_DATE) or any other number (SQL Server, CAST AS
// DATETIME, day first); the time is written only when the value has one.
std::string DataSQLPorBanco(int pBanco, DateTime pDataHora);
// Standard SQL literal: CAST('yyyy-mm-dd' AS DATE) or CAST('yyyy-mm-dd hh:nn:ss' AS TIMESTAMP).
std::string DataSQLPadrao(DateTime pDataHora);
// Chooses the form by database kind or driver name (compared upper-cased): any piece of
// "DEVARTORACLE" gives Oracle, "INTERBASE" the standard form, "MSSQL" or any piece of
// "DEVARTSQLSERVER" SQL Server, anything else (also an empty name) the standard form.
std::string DataSQLPorDriver(std::string_view pDriver, DateTime pDataHora);

// "hh:mm" or "hh:mm:ss" to a time of day (seconds checked, then dropped); a text without
// ':' is minutes. A number too large for any field throws as an impossible time does.
DateTime ConverteHoraTexto(std::string_view pTexto);

// Fixed by the DMS's own password storage and must match it: each character gains this
// besides the rounded square root of the number of characters after it.
inline constexpr int kTransformaSenhaAdendo = 1;

// Turns a password as the DMS stores it (GER_USUARIO.SENHA) into the one its REST API accepts.
std::string TransformaSenha(std::string_view pSenha);

}  // namespace korvane
