/*
 * Holds a query result in memory as rows of optional text cells under a cursor, and converts a
 * cell to the requested type on read. Every accessor goes through raw, which checks the column
 * index and picks the row. A null cell reads as the type's empty value: "", 0, 0.0 or a default
 * DateTime. Conversions follow the column's FieldType: dates become regional text or are parsed
 * from ISO, booleans become True/False and decimals are rounded to integers.
 */
#include "db/result_set.h"

#include <cmath>
#include <limits>

#include "text/encoding.h"

namespace platform::db {

namespace {

// Shared null cell for any column of an empty result, so that raw can return a reference.
const Cell kNullCell;

bool isDateType(FieldType type) {
    return type == FieldType::Date || type == FieldType::Time || type == FieldType::DateTime ||
           type == FieldType::TimeStamp;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

ResultSet::ResultSet(std::vector<Column> columns, std::vector<Row> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {
    // Every row must match the column count. Checking once here keeps later reads by column index
    // inside each row.
    for (const Row& row : rows_) {
        if (row.size() != columns_.size()) {
            throw DbError("result row has " + std::to_string(row.size()) + " values for " +
                          std::to_string(columns_.size()) + " columns");
        }
    }
}

int ResultSet::findColumn(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // The match ignores case, and the first match wins when names repeat.
        if (text::equalsNoCase(columns_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

std::size_t ResultSet::columnIndex(std::string_view name) const {
    const int index = findColumn(name);
    if (index < 0) throw DbError("Field " + quoted(name) + " not found");
    return static_cast<std::size_t>(index);
}

// Past the last row the cursor still reads the last row, and an empty result reads as null:
// the platform's datasets behave so after the loop that ran to Eof.
const Cell& ResultSet::raw(std::size_t col) const {
    if (col >= columns_.size()) {
        throw DbError("Field index " + std::to_string(col) + " out of range (" +
                      std::to_string(columns_.size()) + " fields)");
    }
    if (rows_.empty()) return kNullCell;
    // A cursor at or past the end is held on the last row: with 3 rows and pos_ at 3, row 2 is
    // read.
    const std::size_t row = pos_ < rows_.size() ? pos_ : rows_.size() - 1;
    return rows_[row][col];
}

bool ResultSet::isNull(std::size_t col) const { return !raw(col).has_value(); }

std::string ResultSet::asString(std::size_t col) const {
    const Cell& cell = raw(col);
    if (!cell) return {};
    const FieldType type = columns_[col].type;
    // Time is not listed here, so a Time column comes back as its raw text.
    if (type == FieldType::Date || type == FieldType::DateTime || type == FieldType::TimeStamp) {
        return time::toRegionalText(asDateTime(col));
    }
    if (type == FieldType::Boolean) {
        const std::string& v = *cell;
        // BIT columns may come as the raw byte rather than a digit.
        const bool isFalse = v.empty() || v == "0" || v == std::string(1, '\0') ||
                             text::equalsNoCase(v, "false");
        return isFalse ? "False" : "True";
    }
    return *cell;
}

std::int64_t ResultSet::asInteger(std::size_t col) const {
    const Cell& cell = raw(col);
    if (!cell) return 0;
    const FieldType type = columns_[col].type;
    if (isDateType(type)) {
        throw DbError("Cannot access field " + quoted(columns_[col].name) + " as type Integer");
    }
    // Reuses asString's reading, so "0", a zero byte, "false" or "" give 0 and anything else gives
    // 1.
    if (type == FieldType::Boolean) return asString(col) == "True" ? 1 : 0;
    long long value = 0;
    // Whole-number text is taken as it is; only when that fails is the text read as a real.
    if (text::tryToInt(*cell, value)) return value;
    double real = 0;
    // Decimal columns come as "12.50"; the platform rounds them (half to even).
    if (text::tryToDouble(*cell, real) && std::isfinite(real) &&
        std::fabs(real) < 9.2e18) {
        return static_cast<std::int64_t>(std::nearbyint(real));
    }
    throw DbError(quoted(*cell) + " is not a valid integer value for field " +
                  quoted(columns_[col].name));
}

double ResultSet::asFloat(std::size_t col) const {
    const Cell& cell = raw(col);
    if (!cell) return 0.0;
    // Date columns come back as their day count.
    if (isDateType(columns_[col].type)) return asDateTime(col).toDays();
    double value = 0;
    if (text::tryToDouble(*cell, value)) return value;
    throw DbError(quoted(*cell) + " is not a valid floating point value for field " +
                  quoted(columns_[col].name));
}

time::DateTime ResultSet::asDateTime(std::size_t col) const {
    const Cell& cell = raw(col);
    if (!cell) return time::DateTime();
    const FieldType type = columns_[col].type;
    if (!isDateType(type)) {
        double days = 0;
        // Only non-text columns may hold a day count such as 45000.5. Digits in a text column go
        // straight to the ISO parser.
        const bool numeric = type != FieldType::String && type != FieldType::FixedChar &&
                             type != FieldType::WideString && type != FieldType::FixedWideChar &&
                             type != FieldType::Memo && type != FieldType::WideMemo;
        if (numeric && text::tryToDouble(*cell, days)) {
            // A day count that fromDays rejects falls through to the ISO parse instead of failing
            // here.
            try {
                return time::DateTime::fromDays(days);
            } catch (const time::ConvertError&) {
            }
        }
    }
    // Date columns, and anything the day-count path did not take, are parsed as ISO text. A
    // failure becomes a DbError that names the field.
    try {
        return time::parseIso(*cell);
    } catch (const time::ConvertError&) {
        throw DbError(quoted(*cell) + " is not a valid date and time for field " +
                      quoted(columns_[col].name));
    }
}

}  // namespace platform::db
