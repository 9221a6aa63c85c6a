#pragma once
// The floors' way to the database: the ODBC API called directly, none of the project's
// connection layer, so that a floor carries none of the cost it is compared with. One
// environment, connection and statement handle per object; statements executed directly (no
// prepare), every column of every row fetched as text.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

class PlainOdbc {
public:
    using Rows = std::vector<std::vector<std::string>>;

    explicit PlainOdbc(const std::string& connectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLSMALLINT outLength = 0;
        const SQLRETURN rc = SQLDriverConnect(
            dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
            static_cast<SQLSMALLINT>(std::min<std::size_t>(connectionString.size(), SHRT_MAX)), nullptr, 0,
            &outLength, SQL_DRIVER_NOPROMPT);
        if (!ok(rc)) {
            const std::string why = diagnostics(SQL_HANDLE_DBC, dbc_);
            release();
            throw std::runtime_error("cannot connect: " + why);
        }
        connected_ = true;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    }
    ~PlainOdbc() { release(); }
    PlainOdbc(const PlainOdbc&) = delete;
    PlainOdbc& operator=(const PlainOdbc&) = delete;

    // Every row, every column as text (NULL as an empty text).
    Rows Query(const std::string& sql) {
        run(sql);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt_, &columns);
        Rows rows;
        char buffer[512];
        for (SQLRETURN rc; (rc = SQLFetch(stmt_)) != SQL_NO_DATA;) {
            if (!ok(rc)) fail("fetch");
            std::vector<std::string>& row = rows.emplace_back(static_cast<std::size_t>(columns));
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
                while (true) {
                    SQLLEN indicator = 0;
                    const SQLRETURN got = SQLGetData(stmt_, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                    if (got == SQL_NO_DATA || indicator == SQL_NULL_DATA) break;
                    if (!ok(got)) fail("get data");
                    if (indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer)) {
                        row[c - 1].append(buffer, static_cast<std::size_t>(indicator));
                        break;
                    }
                    row[c - 1].append(buffer, sizeof buffer - 1);
                }
            }
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return rows;
    }

    // Rows affected.
    long Execute(const std::string& sql) {
        run(sql);
        SQLLEN count = -1;
        SQLRowCount(stmt_, &count);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return static_cast<long>(count);
    }

private:
    static bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

    static std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!handle || !ok(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
            return "no diagnostics";
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
    }

    void run(const std::string& sql) {
        const SQLRETURN rc = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                                           static_cast<SQLINTEGER>(sql.size()));
        if (!ok(rc) && rc != SQL_NO_DATA) fail("statement");
    }

    [[noreturn]] void fail(const char* what) {
        const std::string why = diagnostics(SQL_HANDLE_STMT, stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        throw std::runtime_error(std::string(what) + " failed: " + why);
    }

    void release() {
        if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (connected_) SQLDisconnect(dbc_);
        if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        stmt_ = dbc_ = env_ = nullptr;
        connected_ = false;
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
    bool connected_ = false;
};

}  // namespace bench
