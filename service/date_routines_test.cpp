/*
 * Tests the date routines: the fixed-position readers of day-month-year, year-month-day and ISO
 * texts, the compact stamp writer, SQL date literals by dialect and by driver name, the hour-text
 * reader and the password transform. Most tests run a table of cases through one routine and
 * compare the result with values built by D. A text a reader cannot place falls back to
 * 1980-01-01, while readable fields naming an impossible date or time throw ConvertError. The
 * compact stamp test also feeds the writer's output back to the ISO reader, so the two must keep
 * agreeing on field widths.
 */
#include "date_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using platform::time::ConvertError;

// Builds expected values through DateTime::encodeDateTime. Hour, minute, second and millisecond
// default to zero, so a date-only case needs three arguments.
DateTime D(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
    return DateTime::encodeDateTime(y, m, d, h, n, s, z);
}

// Each reader takes its fields from fixed character positions. The cases show that a missing or
// non-numeric field defaults instead of throwing: day and month become 1 and the year becomes
// 1980. They also show that text past the fields is ignored.
TEST(DateReaders, FixedPositions) {
    // 1980-01-01 is what every reader returns when it reads nothing, so it is named once here.
    const DateTime fallback = D(1980, 1, 1);
    // A function pointer lets the three readers share one table. An unpadded date shifts every
    // field and yields year 24 instead of failing, so these readers need two-digit day and month.
    const struct { DateTime (*reader)(std::string_view); const char* text; DateTime value; } cases[] = {
        {TextoDDMMAAAAParaData, "06/05/2024", D(2024, 5, 6)},
        {TextoDDMMAAAAParaData, "06-05-2024 10:00", D(2024, 5, 6)},
        {TextoDDMMAAAAParaData, "", fallback},
        {TextoDDMMAAAAParaData, "06/05", D(1980, 5, 6)},       // no length check: year defaults
        {TextoDDMMAAAAParaData, "xx/yy/zzzz", fallback},
        {TextoDDMMAAAAParaData, "6/5/2024", D(24, 1, 1)},      // day "6/", month "/2", year "24"
        {TextoAAAAMMDDParaData, "20240506", D(2024, 5, 6)},
        {TextoAAAAMMDDParaData, "2024", D(2024, 1, 1)},
        {TextoAAAAMMDDParaData, "", fallback},
        {TextoISOParaData, "2024-05-06", D(2024, 5, 6)},
        {TextoISOParaData, "2024-05-06T10:00:00", D(2024, 5, 6)},
        {TextoISOParaData, "2024-5-6", fallback},               // fewer than 10 characters
        {TextoISOParaData, "", fallback},
        {TextoISOParaData, "abcd-ef-gh", fallback},
        {TextoISOParaData, "0987-03-04", D(987, 3, 4)},
    };
    // Streaming the text into the failure message names the failing row, since one loop reports
    // every mismatch.
    for (const auto& c : cases) EXPECT_EQ(c.reader(c.text), c.value) << c.text;
}

// Fields that parse as numbers but name no real date or time throw rather than fall back: 31
// April, month 13, 30 February, month 0 and hour 24.
TEST(DateReaders, ImpossibleDatesThrow) {
    EXPECT_THROW(TextoDDMMAAAAParaData("31/04/2024"), ConvertError);
    EXPECT_THROW(TextoDDMMAAAAParaData("01/13/2024"), ConvertError);
    EXPECT_THROW(TextoAAAAMMDDParaData("20240230"), ConvertError);
    EXPECT_THROW(TextoISOParaData("2024-00-10"), ConvertError);
    EXPECT_THROW(TextoISOParaDataHora("2024-02-30", 0), ConvertError);
    EXPECT_THROW(TextoISOParaDateTime("2024-05-06T24:00:00"), ConvertError);
    // Eight characters are read as yyyymmdd, so here the month is 13.
    EXPECT_THROW(TextoISOParaDateTime("20241306"), ConvertError);
    // A lower-case t stays: the hour field becomes "t0" (0) and the minutes "70".
    EXPECT_THROW(TextoISOParaDateTime("2024-05-06t07:08:09"), ConvertError);
}

// The first 10 characters are read as yyyy-mm-dd and the given hour is added, clamped at 23.
// Anything after the date is ignored. A text shorter than 10 characters falls back to 1980-01-01
// with no hour added.
TEST(DateReaders, IsoWithHour) {
    const struct { const char* text; int hour; DateTime value; } cases[] = {
        {"2024-05-06", 0, D(2024, 5, 6)},
        {"2024-05-06", 23, D(2024, 5, 6, 23)},
        {"2024-05-06", 30, D(2024, 5, 6, 23)},   // above 23 counts as 23
        {"2024-05-06xyz", 7, D(2024, 5, 6, 7)},
        {"2024-5-6", 23, D(1980, 1, 1)},          // short text: no hour either
        {"", 12, D(1980, 1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(TextoISOParaDataHora(c.text, c.hour), c.value) << c.text << " " << c.hour;
}

// As these cases show, separators and upper-case T and Z are dropped, and the layout follows the
// count of characters left. Eight characters read as a date, and 14 or more as date and time to
// the second. Other counts, such as 0, 12 or 13, fall back.
TEST(DateReaders, IsoDateTime) {
    // lido: false where the text has no length the reader knows and falls back to 1980-01-01.
    const struct { const char* text; DateTime value; bool lido; } cases[] = {
        {"2024-05-06T07:08:09Z", D(2024, 5, 6, 7, 8, 9), true},
        {"2024/05/06 07:08:09", D(2024, 5, 6, 7, 8, 9), true},
        {"20240506070809123", D(2024, 5, 6, 7, 8, 9), true},        // milliseconds dropped
        {"2024-05-06T07:08:09.123Z", D(2024, 5, 6, 7, 8, 9), true},
        {"2024-05-06", D(2024, 5, 6), true},                           // 8 characters left
        {"20240506", D(2024, 5, 6), true},
        {"2024-05-06 07:08", D(1980, 1, 1), false},                    // 12 characters left
        {"", D(1980, 1, 1), false},
        {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", D(1980, 1, 1), true},   // forged token: every field defaults
        {"2024050607xx09", D(2024, 5, 6, 7, 0, 9), true},
        {"2024051207080", D(1980, 1, 1), false},
        {"20240506070809", D(2024, 5, 6, 7, 8, 9), true},
        {"1980-01-01 00:00:00", D(1980, 1, 1), true},
    };
    // The Lido variant must equal the plain reader wherever it reads. It answers nullopt only
    // where the plain reader fell back for lack of a known length, not where single fields
    // defaulted.
    for (const auto& c : cases) {
        EXPECT_EQ(TextoISOParaDateTime(c.text), c.value) << c.text;
        EXPECT_EQ(TextoISOParaDateTimeLido(c.text), c.lido ? std::optional<DateTime>(c.value) : std::nullopt) << c.text;
    }
    // A known length with an impossible month still throws from the Lido variant; nullopt is kept
    // for lengths it cannot place.
    EXPECT_THROW(TextoISOParaDateTimeLido("2024-13-06 07:08:09"), ConvertError);
}

// The year is written with no zero padding and every other field at fixed width (two digits, three
// for milliseconds). The stamp's length therefore follows the year: 17 characters for 2024, 16 for
// 987 and 14 for year 1.
TEST(CompactStamp, YearUnpaddedThenFixedWidths) {
    const struct { DateTime value; const char* text; } cases[] = {
        {D(2024, 5, 6, 7, 8, 9, 5), "20240506070809005"},
        {D(2024, 12, 31, 23, 59, 59, 999), "20241231235959999"},
        {D(987, 1, 2, 3, 4, 5, 60), "9870102030405060"},
        {D(1, 1, 1), "10101000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(DataHoraParaTextoCompacto(c.value), c.text);
    // The stamp reads back to the second.
    EXPECT_EQ(TextoISOParaDateTime(DataHoraParaTextoCompacto(D(2024, 5, 6, 7, 8, 9, 5))), D(2024, 5, 6, 7, 8, 9));
}

// Dialect 1 writes TO_DATE with dd/mm/yyyy, while dialects 0 and 2 write CAST AS DATETIME with
// dd-mm-yyyy. A time part is written whenever the value has any time of day. Milliseconds alone
// count as a time of day but are not printed, as the msOnly case shows.
TEST(SqlLiterals, ByDialect) {
    const DateTime date = D(2024, 5, 6);
    const DateTime withTime = D(2024, 5, 6, 0, 0, 1);
    // Has both seconds and milliseconds, so its cases show seconds written and milliseconds
    // dropped.
    const DateTime afternoon = D(2024, 5, 6, 18, 30, 5, 999);
    // A three-digit year shows that every form pads the year to four digits.
    const DateTime old = D(987, 3, 4);
    const DateTime msOnly = D(2024, 5, 6, 0, 0, 0, 500);
    const struct { std::string literal; const char* expected; } cases[] = {
        {DataSQLPorBanco(1, date), "TO_DATE('06/05/2024','dd/mm/yyyy')"},
        {DataSQLPorBanco(1, withTime), "TO_DATE('06/05/2024 00:00:01','dd/mm/yyyy HH24:MI:SS')"},
        {DataSQLPorBanco(1, afternoon), "TO_DATE('06/05/2024 18:30:05','dd/mm/yyyy HH24:MI:SS')"},
        {DataSQLPorBanco(1, old), "TO_DATE('04/03/0987','dd/mm/yyyy')"},
        {DataSQLPorBanco(2, date), "CAST('06-05-2024' AS DATETIME)"},
        {DataSQLPorBanco(0, afternoon), "CAST('06-05-2024 18:30:05' AS DATETIME)"},
        {DataSQLPorBanco(2, old), "CAST('04-03-0987' AS DATETIME)"},
        {DataSQLPorBanco(1, msOnly), "TO_DATE('06/05/2024 00:00:00','dd/mm/yyyy HH24:MI:SS')"},
        {DataSQLPadrao(date), "CAST('2024-05-06' AS DATE)"},
        {DataSQLPadrao(afternoon), "CAST('2024-05-06 18:30:05' AS TIMESTAMP)"},
        {DataSQLPadrao(old), "CAST('0987-03-04' AS DATE)"},
        {DataSQLPadrao(DateTime()), "CAST('1899-12-30' AS DATE)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.literal, c.expected);
}

// Matching ignores case and accepts a name that is part of the known Oracle or SQL Server text, so
// "RAC" and "SERVER" match. "MSSQL2" and "ORACLE " with its trailing blank do not match, and an
// empty name also gets the standard form.
TEST(SqlLiterals, ByDriverName) {
    const DateTime v = D(2024, 5, 6, 10, 0, 0);
    const std::string oracle = "TO_DATE('06/05/2024 10:00:00','dd/mm/yyyy HH24:MI:SS')";
    const std::string server = "CAST('06-05-2024 10:00:00' AS DATETIME)";
    const std::string standard = "CAST('2024-05-06 10:00:00' AS TIMESTAMP)";
    // expected refers to the three strings above, which outlive the array.
    const struct { const char* name; const std::string& expected; } cases[] = {
        {"ORACLE", oracle}, {"Oracle", oracle}, {"DevartOracle", oracle}, {"RAC", oracle},
        {"DEVART", oracle},  // a piece of the Oracle text is checked first
        {"SQLSERVER", server}, {"sqlserver", server}, {"DevartSQLServer", server}, {"MSSQL", server},
        {"SERVER", server},
        {"INTERBASE", standard}, {"Firebird", standard}, {"", standard}, {"MSSQL2", standard},
        {"ORACLE ", standard},
    };
    for (const auto& c : cases) EXPECT_EQ(DataSQLPorDriver(c.name, v), c.expected) << "'" << c.name << "'";
}

// The text is split at colons into hours and minutes, and a lone number is taken as minutes.
// Seconds are range-checked and then discarded. A missing or non-numeric field reads as 0.
TEST(ConverteHoraTexto, HoursAndMinutes) {
    const struct { const char* text; DateTime value; } cases[] = {
        {"08:30", DateTime::encodeTime(8, 30, 0)},
        {"08:30:45", DateTime::encodeTime(8, 30, 0)},   // seconds checked, then dropped
        {"08:30:59:99", DateTime::encodeTime(8, 30, 0)},  // past the seconds nothing is read
        {"08:30:xx", DateTime::encodeTime(8, 30, 0)},   // no number: 0, as for minutes
        {"23:59", DateTime::encodeTime(23, 59, 0)},
        {"9", DateTime::encodeTime(0, 9, 0)},           // minutes only
        {"", DateTime::encodeTime(0, 0, 0)},
        {":15", DateTime::encodeTime(0, 15, 0)},
        {"7:", DateTime::encodeTime(7, 0, 0)},
        {"ab:cd", DateTime::encodeTime(0, 0, 0)},
        {" 8:30", DateTime::encodeTime(8, 30, 0)},       // leading blanks are read past
        {"$A:05", DateTime::encodeTime(10, 5, 0)},       // the platform's hexadecimal
    };
    // The failing inputs include negative fields and values past 32 and 64 bits, such as
    // 4294967296 seconds, which must throw rather than wrap into range.
    for (const auto& c : cases) EXPECT_EQ(ConverteHoraTexto(c.text), c.value) << c.text;
    // Numbers too large for a field are impossible times, never the default 0.
    for (const char* bad : {"24:00", "10:75", "-1:00", "75", "10:00:99", "10:00:-1", "2562047788:00", "99999999999:05",
                            "00:99999999999999999999", "-99999999999999999999:00", "$FFFFFFFFFFFFFFFFFF:00", "10:00:4294967296"})
        EXPECT_THROW(ConverteHoraTexto(bad), ConvertError) << bad;
}

// Each character's code grows by the rounded square root of the count of characters after it, plus
// the addend. For "abc", two characters follow 'a' (root 1.41, rounded to 1, plus 1 gives 'c'),
// one follows 'b' (giving 'd') and none follow 'c' (giving 'd').
TEST(TransformaSenha, AddsRoundedRootOfTheRemainingCountAndTheAddend) {
    // The expected outputs assume an addend of 1; this assertion stops the build if it changes.
    static_assert(kTransformaSenhaAdendo == 1);
    const struct { const char* stored; const char* out; } cases[] = {
        {"", ""},
        {"a", "b"},                          // root 0, addend 1
        {"abc", "cdd"},                      // roots 1, 1, 0
        {"0000000000", "4443333221"},        // roots 3, 3, 3, 2, 2, 2, 2, 1, 1, 0
        {"~~", "\u0080\u007F"},              // codes past 127 stay whole characters
    };
    for (const auto& c : cases) EXPECT_EQ(TransformaSenha(c.stored), c.out) << c.stored;
    // An ASCII password whose shifted codes stay below 128 keeps its byte count.
    EXPECT_EQ(TransformaSenha("senha123").size(), 8u);
}

}  // namespace
}  // namespace korvane
