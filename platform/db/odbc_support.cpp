/*
 * Wraps ODBC handles and turns driver diagnostics into DbError exceptions for the db layer. A
 * Handle owns one SQLHANDLE and frees it on reset, on destruction or when it is move-assigned
 * over. A moved-from Handle holds null, so the handle has a single owner. diagnostics walks a
 * handle's diagnostic records, and check uses it after an ODBC call to throw with the first
 * record's SQLSTATE and native code. The remaining helpers screen statement text for several
 * statements and map SQLDescribeCol types onto FieldType.
 */
#include "db/odbc_support.h"

#include <algorithm>

#include "db/db_error.h"

namespace platform::db::odbc {

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    const SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
    if (!succeeded(rc)) {
        // Left null whatever the driver may have written into it.
        handle_ = nullptr;
        std::string message = "cannot allocate an ODBC handle";
        if (parent != SQL_NULL_HANDLE) {
            // A failed allocation leaves its records on the parent. The parent is read as a
            // connection when a statement was asked for, otherwise as an environment.
            const SQLSMALLINT parentType = type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
            std::string state;
            const std::string text = diagnostics(parentType, parent, &state);
            // The driver's text wins. The generic message is thrown only when there is no parent,
            // as for an environment, or when the parent has no records.
            if (!text.empty()) throw DbError(text, state);
        }
        throw DbError(message);
    }
}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        // Frees the handle held now before taking over the other one, so that the held handle is
        // not leaked.
        reset();
        type_ = other.type_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Handle::reset() {
    // A null handle, as after a move or an earlier reset, is skipped, so repeated calls free
    // nothing twice.
    if (handle_ != SQL_NULL_HANDLE) {
        SQLFreeHandle(type_, handle_);
        handle_ = nullptr;
    }
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* sqlState, int* nativeError) {
    std::string out;
    if (handle == SQL_NULL_HANDLE) return out;
    // Records are numbered from 1. The loop ends at the first call that does not succeed,
    // including SQL_NO_DATA once the records run out.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string message(1024, '\0');
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native,
                                     reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        // SQL_SUCCESS_WITH_INFO with a length at or above the buffer size means the text was cut.
        // The record is read again into length + 1 bytes: a 1500-character message gives 1501
        // bytes, room for the terminator.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(type, handle, record, state, &native,
                               reinterpret_cast<SQLCHAR*>(message.data()),
                               static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!succeeded(rc)) break;
        // Drops the zero padding after the reported length, but never grows the string past its
        // buffer.
        message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size()));
        // SQLSTATE and native code come from the first record only; later records add text alone.
        if (record == 1 && sqlState) *sqlState = reinterpret_cast<const char*>(state);
        if (record == 1 && nativeError) *nativeError = static_cast<int>(native);
        if (!out.empty()) out += '\n';
        out += message;
    }
    return out;
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view fallback) {
    // SQL_NO_DATA, as from a fetch past the last row, passes like a success.
    if (succeeded(rc) || rc == SQL_NO_DATA) return;
    std::string state;
    int native = 0;
    std::string message = diagnostics(type, handle, &state, &native);
    if (message.empty()) message = std::string(fallback);
    throw DbError(message, state, native);
}

bool mayHoldSeveralStatements(std::string_view sql) {
    // Only the text after the first ';' is examined. "SELECT 1;" and "SELECT 1; \n" give false,
    // while "SELECT 1; SELECT 2" gives true.
    const std::size_t semicolon = sql.find(';');
    return semicolon != std::string_view::npos &&
           sql.find_first_not_of("; \t\r\n\f\v", semicolon) != std::string_view::npos;
}

FieldType fieldTypeOf(SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                      bool isUnsigned, bool autoIncrement) {
    // Integer-like results turn into AutoInc when the column auto-increments. Every other type
    // ignores the flag.
    const auto integer = [&](FieldType type) { return autoIncrement ? FieldType::AutoInc : type; };
    switch (sqlType) {
        case SQL_CHAR: return FieldType::FixedChar;
        case SQL_VARCHAR: return FieldType::String;
        case SQL_LONGVARCHAR: return FieldType::Memo;
        case SQL_WCHAR: return FieldType::FixedWideChar;
        case SQL_WVARCHAR: return FieldType::WideString;
        case SQL_WLONGVARCHAR: return FieldType::WideMemo;
        case SQL_BIT: return FieldType::Boolean;
        // Unsigned variants map one type wider: an unsigned TINYINT becomes SmallInt rather than
        // ShortInt. BIGINT gives LargeInt either way.
        case SQL_TINYINT: return integer(isUnsigned ? FieldType::SmallInt : FieldType::ShortInt);
        case SQL_SMALLINT: return integer(isUnsigned ? FieldType::Word : FieldType::SmallInt);
        case SQL_INTEGER: return integer(isUnsigned ? FieldType::LongWord : FieldType::Integer);
        case SQL_BIGINT: return integer(FieldType::LargeInt);
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            // Exact numerics with a scale stay BCD. Whole numbers go by precision: NUMERIC(9,0)
            // gives Integer, NUMERIC(12,0) gives LargeInt, and NUMERIC(20,0) or NUMERIC(12,2) give
            // FMTBCD.
            if (decimalDigits > 0) return FieldType::FMTBCD;
            if (columnSize <= 9) return integer(FieldType::Integer);
            if (columnSize <= 18) return integer(FieldType::LargeInt);
            return FieldType::FMTBCD;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: return FieldType::Float;
        case SQL_TYPE_DATE:
        case SQL_DATE: return FieldType::Date;
        case SQL_TYPE_TIME:
        case SQL_TIME: return FieldType::Time;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP: return FieldType::DateTime;
        case SQL_BINARY: return FieldType::Bytes;
        case SQL_VARBINARY: return FieldType::VarBytes;
        case SQL_LONGVARBINARY: return FieldType::Blob;
        case SQL_GUID: return FieldType::Guid;
        // Any SQL type not listed above, intervals for instance, reports as Unknown.
        default: return FieldType::Unknown;
    }
}

}  // namespace platform::db::odbc
