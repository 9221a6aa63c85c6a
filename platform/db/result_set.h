#pragma once
// A query result fetched whole at open, with a cursor: the in-memory table of the system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.h"
#include "db/field_type.h"
#include "time/datetime.h"

namespace platform::db {

struct Column {
    std::string name;  // as the server reports it
    FieldType type = FieldType::String;
};

// A value as text in the driver's canonical form: numbers with '.', dates
// "yyyy-mm-dd hh:nn:ss[.fff]"; nullopt is SQL NULL.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

class ResultSet {
public:
    ResultSet() = default;
    ResultSet(std::vector<Column> columns, std::vector<Row> rows);

    std::size_t columnCount() const { return columns_.size(); }
    const std::vector<Column>& columns() const { return columns_; }
    const Column& column(std::size_t index) const { return columns_.at(index); }
    const std::string& columnName(std::size_t index) const { return columns_.at(index).name; }
    FieldType fieldType(std::size_t index) const { return columns_.at(index).type; }
    // Case-insensitive; -1 when absent.
    int findColumn(std::string_view name) const;
    // Case-insensitive; throws DbError naming the field when absent.
    std::size_t columnIndex(std::string_view name) const;

    std::size_t rowCount() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const std::vector<Row>& rows() const { return rows_; }
    // Hands the rows over, leaving none.
    std::vector<Row> releaseRows() {
        pos_ = 0;
        std::vector<Row> out;
        out.swap(rows_);
        return out;
    }
    const Cell& cell(std::size_t row, std::size_t col) const { return rows_.at(row).at(col); }

    // Cursor over the rows, at the first row after construction.
    bool eof() const { return pos_ >= rows_.size(); }
    void next() { if (pos_ < rows_.size()) ++pos_; }
    void first() { pos_ = 0; }
    std::size_t position() const { return pos_; }

    // Current-row access. Null reads as "" / 0 / 0.0 / 1899-12-30, as the platform's fields.
    bool isNull(std::size_t col) const;
    bool isNull(std::string_view name) const { return isNull(columnIndex(name)); }
    // Text as the platform shows it: dates in the regional form (toRegionalText),
    // numbers as the driver sent them.
    std::string asString(std::size_t col) const;
    std::string asString(std::string_view name) const { return asString(columnIndex(name)); }
    std::int64_t asInteger(std::size_t col) const;  // throws DbError on a non-number
    std::int64_t asInteger(std::string_view name) const { return asInteger(columnIndex(name)); }
    double asFloat(std::size_t col) const;  // throws DbError on a non-number
    double asFloat(std::string_view name) const { return asFloat(columnIndex(name)); }
    time::DateTime asDateTime(std::size_t col) const;  // throws DbError on a non-date
    time::DateTime asDateTime(std::string_view name) const { return asDateTime(columnIndex(name)); }
    // The raw cell of the current row (driver text).
    const Cell& raw(std::size_t col) const;

private:
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::size_t pos_ = 0;
};

}  // namespace platform::db
