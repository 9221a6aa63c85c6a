/*
 * Tests ResultSet through a two-row sample and one-cell tables: the cursor, column lookup without
 * regard to case, how NULL reads, the text shown for dates and booleans, and the DbError messages.
 * Each test builds its own ResultSet, so no cursor position carries over between tests.
 */
#include "db/result_set.h"

#include <gtest/gtest.h>

namespace platform::db {
namespace {

using time::DateTime;

// Row 0 fills every column. Row 1 leaves Nome and VALOR NULL and puts DTA at midnight, which the
// NULL and date-only tests rely on.
ResultSet sample() {
    return ResultSet({{"CLIENTE", FieldType::Integer},
                      {"Nome", FieldType::String},
                      {"VALOR", FieldType::FMTBCD},
                      {"DTA", FieldType::DateTime},
                      {"ATIVO", FieldType::Boolean}},
                     {{"1", "Ana", "12.50", "2024-05-06 07:08:09", "1"},
                      {"2", std::nullopt, std::nullopt, "2024-05-06 00:00:00", "0"}});
}

TEST(ResultSet, CursorWalksEveryRowOnce) {
    ResultSet rs = sample();
    std::vector<std::int64_t> seen;
    // Each pass reads before it advances, so the loop sees row 0 and then row 1, and stops once
    // position reaches rowCount.
    for (; !rs.eof(); rs.next()) seen.push_back(rs.asInteger(0));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    rs.next();  // stays at the end
    EXPECT_TRUE(rs.eof());
    rs.first();
    EXPECT_EQ(rs.position(), 0u);
    EXPECT_EQ(rs.asString("nome"), "Ana");
}

TEST(ResultSet, EmptyResultIsAtEofAndReadsNull) {
    ResultSet rs({{"X", FieldType::Integer}}, {});
    EXPECT_TRUE(rs.eof());
    EXPECT_TRUE(rs.empty());
    // With no row to read, every column reads as NULL and gives the zero values without throwing.
    EXPECT_TRUE(rs.isNull(0));
    EXPECT_EQ(rs.asInteger("x"), 0);
    EXPECT_EQ(rs.asString(0), "");
}

TEST(ResultSet, AfterTheLastRowReadsTheLastRow) {
    ResultSet rs = sample();
    rs.next();
    rs.next();
    ASSERT_TRUE(rs.eof());
    // Position 2 is past the end, yet reads still give row 1's values (CLIENTE 2), while an empty
    // result reads as NULL.
    EXPECT_EQ(rs.asInteger("CLIENTE"), 2);
}

TEST(ResultSet, NamesAreFoundWithoutRegardToCase) {
    ResultSet rs = sample();
    EXPECT_EQ(rs.findColumn("cliente"), 0);
    EXPECT_EQ(rs.findColumn("NOME"), 1);
    EXPECT_EQ(rs.findColumn("nOmE"), 1);
    EXPECT_EQ(rs.findColumn("MISSING"), -1);
    // Lookups ignore case, but columnName keeps the spelling the server reported.
    EXPECT_EQ(rs.columnName(1), "Nome");
    try {
        rs.columnIndex("MISSING");
        FAIL() << "no error for a missing field";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "Field 'MISSING' not found");
    }
}

TEST(ResultSet, NullReadsAsEmptyZeroAndDayZero) {
    ResultSet rs = sample();
    rs.next();
    EXPECT_TRUE(rs.isNull("NOME"));
    EXPECT_FALSE(rs.isNull("CLIENTE"));
    EXPECT_EQ(rs.asString("NOME"), "");
    // VALOR is NULL in row 1, so both numeric reads give zero; asDateTime on the NULL Nome gives a
    // default DateTime even though Nome is a String column.
    EXPECT_EQ(rs.asInteger("VALOR"), 0);
    EXPECT_EQ(rs.asFloat("VALOR"), 0.0);
    EXPECT_EQ(rs.asDateTime("NOME"), DateTime());
    EXPECT_FALSE(rs.raw(1).has_value());
}

TEST(ResultSet, ConversionsOfTheCurrentRow) {
    ResultSet rs = sample();
    EXPECT_EQ(rs.asString("VALOR"), "12.50");  // numbers as the driver sent them
    EXPECT_DOUBLE_EQ(rs.asFloat("VALOR"), 12.5);
    EXPECT_EQ(rs.asInteger("VALOR"), 12);  // half to even
    EXPECT_EQ(rs.asDateTime("DTA"), DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9));
    EXPECT_EQ(rs.asString("DTA"), "06/05/2024 07:08:09");
    EXPECT_EQ(rs.asString("ATIVO"), "True");
    // A date read as a float gives its day count, the same number that DateTime::toDays returns.
    EXPECT_DOUBLE_EQ(rs.asFloat("DTA"), DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9).toDays());
    rs.next();
    EXPECT_EQ(rs.asString("DTA"), "06/05/2024");  // midnight: the date alone
    EXPECT_EQ(rs.asString("ATIVO"), "False");
}

TEST(ResultSet, DatesAndBooleansRenderAsThePlatformShowsThem) {
    const struct {
        FieldType type;
        const char* cell;
        const char* text;
    } cases[] = {
        {FieldType::Date, "2024-02-29", "29/02/2024"},
        {FieldType::DateTime, "1999-12-31 23:59:59", "31/12/1999 23:59:59"},
        {FieldType::TimeStamp, "2024-05-06 07:08:09.123", "06/05/2024 07:08:09"},
        {FieldType::Time, "07:08:09", "07:08:09"},  // driver text
        {FieldType::String, "2024-05-06 07:08:09", "2024-05-06 07:08:09"},
        {FieldType::Boolean, "1", "True"},
        {FieldType::Boolean, "0", "False"},
        {FieldType::Boolean, "\x01", "True"},
    };
    // Each case is a one-cell table read at row 0. The cases show that a TimeStamp loses its .123
    // fraction, a String is never reformatted even when it looks like a date, and the byte 0x01
    // reads as True, like "1".
    for (const auto& c : cases) {
        ResultSet rs({{"C", c.type}}, {{c.cell}});
        EXPECT_EQ(rs.asString(0), c.text) << c.cell;
    }
    // This table is built apart from the cases because a NUL inside a C string would end it and
    // leave an empty cell; std::string(1, '\0') holds the byte itself.
    ResultSet zeroByte({{"C", FieldType::Boolean}}, {{std::string(1, '\0')}});
    EXPECT_EQ(zeroByte.asString(0), "False");
}

TEST(ResultSet, BadValuesRaiseErrorsNamingTheField) {
    // T holds text that is neither a number nor a date. D is a Date column whose text names a day
    // that does not exist, and it is also read as the wrong type.
    ResultSet rs({{"T", FieldType::String}, {"D", FieldType::Date}},
                 {{"abc", "2024-02-30"}});
    const struct {
        const char* what;
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {"integer", [&] { rs.asInteger("T"); }, "'abc' is not a valid integer value for field 'T'"},
        {"float", [&] { rs.asFloat("T"); }, "'abc' is not a valid floating point value for field 'T'"},
        {"date", [&] { rs.asDateTime("T"); }, "'abc' is not a valid date and time for field 'T'"},
        {"impossible date", [&] { rs.asDateTime("D"); },
         "'2024-02-30' is not a valid date and time for field 'D'"},
        {"date as integer", [&] { rs.asInteger("D"); }, "Cannot access field 'D' as type Integer"},
        {"index", [&] { rs.isNull(5); }, "Field index 5 out of range (2 fields)"},
    };
    // Every read must throw DbError with exactly the listed text; a read that returns records a
    // failure, and the loop goes on to the next case.
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(ResultSet, IntegersKeepTheirFullRange) {
    ResultSet rs({{"A", FieldType::LargeInt}, {"B", FieldType::LargeInt}},
                 {{"9223372036854775807", "-42"}});
    // INT64_MAX needs 63 bits, more than a double holds exactly, so the read has to stay integral
    // all the way.
    EXPECT_EQ(rs.asInteger("A"), INT64_MAX);
    EXPECT_EQ(rs.asInteger("B"), -42);
}

TEST(ResultSet, RowsMustMatchTheColumns) {
    // The constructor throws when a row holds more cells than there are columns, here 2 against 1.
    EXPECT_THROW(ResultSet({{"A", FieldType::String}}, {{"1", "2"}}), DbError);
}

}  // namespace
}  // namespace platform::db
