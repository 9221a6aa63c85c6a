#pragma once
// RAII and diagnostics over the unixODBC handles; internal to the db layer.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <utility>

#include "db/field_type.h"

namespace platform::db::odbc {

class Handle {
public:
    Handle() = default;
    // Allocates a handle of the type under parent (SQL_NULL_HANDLE for an environment).
    Handle(SQLSMALLINT type, SQLHANDLE parent);
    Handle(Handle&& other) noexcept
        : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    void reset();

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = nullptr;
};

// The diagnostic records of a handle, their texts joined by line feeds; sqlState and
// nativeError get those of the first record.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* sqlState = nullptr,
                        int* nativeError = nullptr);

// Throws DbError with the handle's diagnostics when rc is an error; fallback is the message
// when the driver gave none.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view fallback);

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Whether a driver may take the text for several statements: a ';' with more than white space
// after it. Quotes, comments and blocks are not looked into: a single statement may be taken
// for several, never the other way round.
bool mayHoldSeveralStatements(std::string_view sql);

// Field type of a result column as SQLDescribeCol reports it.
FieldType fieldTypeOf(SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                      bool isUnsigned = false, bool autoIncrement = false);

}  // namespace platform::db::odbc
