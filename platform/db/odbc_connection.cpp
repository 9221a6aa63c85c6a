#include "db/odbc_connection.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "db/statement_watchdog.h"
#include "sys/blocking_call.h"
#include "text/encoding.h"

namespace platform::db {

namespace {

// A server that does not answer must not hold the request for long.
constexpr SQLULEN kLoginTimeoutSeconds = 5;

SQLCHAR* sqlText(std::string_view text) {
    // The ODBC API takes non-const pointers but does not write through them.
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
}

SQLINTEGER sqlLength(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw DbError("statement text too long");
    return static_cast<SQLINTEGER>(text.size());
}

// Reads one cell as UTF-8 text, in pieces when it is longer than the buffer.
Cell readCell(SQLHSTMT stmt, SQLUSMALLINT col) {
    char buffer[512];
    std::string value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) break;
        odbc::check(rc, SQL_HANDLE_STMT, stmt, "cannot read a column value");
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        const bool truncated =
            indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer);
        if (!truncated) {
            value.append(buffer, static_cast<std::size_t>(indicator));
            break;
        }
        value.append(buffer, sizeof buffer - 1);  // the last byte is the terminator
        if (rc == SQL_SUCCESS) break;
    }
    return value;
}

// Closes the statement's cursor however the statement ends, so that the handle serves the next.
struct CursorClose {
    SQLHSTMT stmt;
    ~CursorClose() { SQLFreeStmt(stmt, SQL_CLOSE); }
};

DbError timeLimitError(std::chrono::milliseconds limit) {
    return DbError("Statement cancelled: it ran longer than the time limit of " +
                       std::to_string((limit.count() + 999) / 1000) + " s",
                   "HYT00");
}

// Runs one driver call under the time limit; a call the watchdog had to cancel fails with
// the limit as its message, whatever the driver says about the cancel.
template <typename Call>
SQLRETURN limited(SQLHSTMT stmt, std::chrono::milliseconds limit, Call call) {
    odbc::StatementWatch watch(stmt, limit);
    const SQLRETURN rc = call();
    if (!odbc::succeeded(rc) && rc != SQL_NO_DATA && watch.fired()) throw timeLimitError(limit);
    return rc;
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connectionString, std::string kind)
    : kind_(std::move(kind)), env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {
    odbc::check(SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                SQL_HANDLE_ENV, env_.get(), "cannot set the ODBC version");
    dbc_ = odbc::Handle(SQL_HANDLE_DBC, env_.get());
    SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    SQLSMALLINT outLength = 0;
    sys::aboutToBlock(sys::Wait::Database);
    const SQLRETURN rc = SQLDriverConnect(dbc_.get(), nullptr, sqlText(connectionString),
                                          static_cast<SQLSMALLINT>(std::min<std::size_t>(connectionString.size(), SHRT_MAX)),
                                          nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    odbc::check(rc, SQL_HANDLE_DBC, dbc_.get(), "cannot open the database connection");
    connected_ = true;
    // MariaDB's driver, running directly a text it takes for several statements, keeps the
    // session's lock for the calling thread, whether the text fails or not: the next thread to
    // use the session waits in the driver for good, past any time limit, while a check on the
    // same thread passes. Prepared, the same text gives the same result and leaves the lock
    // free, unless the session allows several statements (the driver's option) and one fails.
    SQLCHAR driver[128] = {};
    SQLSMALLINT driverLength = 0;
    if (odbc::succeeded(SQLGetInfo(dbc_.get(), SQL_DRIVER_NAME, driver, sizeof driver, &driverLength)))
        prepareSeveral_ = text::containsNoCase(reinterpret_cast<const char*>(driver), "maodbc");
}

OdbcConnection::~OdbcConnection() {
    stmt_.reset();  // before the session it belongs to
    if (inTransaction_ && connected_) SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
    if (connected_) SQLDisconnect(dbc_.get());
}

void OdbcConnection::requireSession() const {
    if (!connected_) throw DbError("The database session was closed after a failed statement", "08003");
}

void OdbcConnection::dropStatement() noexcept {
    stmt_.reset();
    timeoutOnHandle_ = 0;
}

void OdbcConnection::closeSession() noexcept {
    dropStatement();
    // A transaction ends with the session; the owner's rollback finds it ended.
    SQLDisconnect(dbc_.get());
    dbc_.reset();
    connected_ = false;
}

OdbcConnection::Run OdbcConnection::run(std::string_view sql) {
    requireSession();
    if (!stmt_.get()) stmt_ = odbc::Handle(SQL_HANDLE_STMT, dbc_.get());
    const SQLHSTMT h = stmt_.get();
    // The driver's own time-out where it has one; the watchdog for the others.
    const auto seconds = static_cast<SQLULEN>(timeout_.count() > 0 ? (timeout_.count() + 999) / 1000 : 0);
    if (seconds != timeoutOnHandle_) {
        SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
        timeoutOnHandle_ = seconds;
    }
    const SQLINTEGER length = sqlLength(sql);
    const bool prepared = prepareSeveral_ && odbc::mayHoldSeveralStatements(sql);
    sys::aboutToBlock(sys::Wait::Database);
    try {
        const SQLRETURN rc = limited(h, timeout_, [&] {
            if (!prepared) return SQLExecDirect(h, sqlText(sql), length);
            const SQLRETURN prepareRc = SQLPrepare(h, sqlText(sql), length);
            return odbc::succeeded(prepareRc) ? SQLExecute(h) : prepareRc;
        });
        odbc::check(rc, SQL_HANDLE_STMT, h, "statement failed");
    } catch (...) {
        // Nothing that ran before the failure (first results of a procedure, of a text of
        // several statements) is left pending for the next statement. Where the driver may
        // still hold the session's lock for this thread, no check here could tell: the session
        // goes, from this thread, the only one that can still close it.
        if (prepared)
            closeSession();
        else
            SQLFreeStmt(h, SQL_CLOSE);
        throw;
    }
    return {h, prepared};
}

std::vector<Column> OdbcConnection::describe(SQLHSTMT h, SQLSMALLINT count) {
    std::vector<Column> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        SQLCHAR buffer[256];
        SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLRETURN rc = SQLDescribeCol(h, c, buffer, static_cast<SQLSMALLINT>(sizeof buffer), &nameLength, &dataType,
                                      &size, &digits, &nullable);
        std::string name;
        if (odbc::succeeded(rc) && nameLength >= static_cast<SQLSMALLINT>(sizeof buffer)) {
            name.assign(static_cast<std::size_t>(nameLength) + 1, '\0');
            rc = SQLDescribeCol(h, c, reinterpret_cast<SQLCHAR*>(name.data()),
                                static_cast<SQLSMALLINT>(name.size()), &nameLength, &dataType,
                                &size, &digits, &nullable);
            name.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size()));
        } else if (odbc::succeeded(rc)) {
            name.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)));
        }
        odbc::check(rc, SQL_HANDLE_STMT, h, "cannot describe a result column");
        // Each attribute is asked for only when it can change the column's type: most columns
        // are text, and every question is a call into the driver.
        const auto typeWith = [&](bool isUnsigned, bool autoIncrement) {
            return odbc::fieldTypeOf(dataType, size, digits, isUnsigned, autoIncrement);
        };
        SQLLEN isUnsigned = SQL_FALSE, autoIncrement = SQL_FALSE;
        if (typeWith(true, false) != typeWith(false, false))
            SQLColAttribute(h, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        if (typeWith(isUnsigned == SQL_TRUE, true) != typeWith(isUnsigned == SQL_TRUE, false))
            SQLColAttribute(h, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoIncrement);
        columns.push_back({std::move(name), typeWith(isUnsigned == SQL_TRUE, autoIncrement == SQL_TRUE)});
    }
    return columns;
}

// Rows past which a result's statement is not kept for the next one.
constexpr std::size_t kLongResult = 1000;

void OdbcConnection::queryBatches(std::string_view sql, std::size_t batchRows,
                                  const std::function<void(ResultSet&)>& onBatch) {
    const auto [h, prepared] = run(sql);
    // A driver that holds a whole result (MariaDB's) keeps the memory of the longest one its
    // statement ever had until the statement goes: a pooled session would keep that much for
    // good after each long list. The statement of a long result goes with it, after its cursor;
    // so does one that held a text of several statements, which the driver may not undo.
    struct FreshStatement {
        OdbcConnection& connection;
        bool prepared;
        std::size_t fetched = 0;
        ~FreshStatement() {
            if (fetched >= kLongResult || prepared) connection.dropStatement();
        }
    } fresh{*this, prepared};
    CursorClose close{h};
    SQLSMALLINT count = 0;
    odbc::check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "cannot read the result columns");
    const std::vector<Column> columns = describe(h, count);
    if (batchRows == 0) batchRows = 1;
    bool more = count > 0;
    bool first = true;
    while (more || first) {
        std::vector<Row> rows;
        // Each batch after the first is a turn at the database of its own: the host counts the
        // rows come as the database answering, and a request that waited on something else
        // meanwhile (its reader) takes its place again.
        if (!first && more) sys::aboutToBlock(sys::Wait::Database);
        {
            // Fetching counts against the limit; the caller's work between batches does not.
            odbc::StatementWatch watch(h, timeout_);
            while (more && rows.size() < batchRows) {
                const SQLRETURN rc = SQLFetch(h);
                if (rc == SQL_NO_DATA) {
                    more = false;
                    break;
                }
                if (!odbc::succeeded(rc) && watch.fired()) throw timeLimitError(timeout_);
                odbc::check(rc, SQL_HANDLE_STMT, h, "cannot fetch a row");
                Row row;
                row.reserve(columns.size());
                for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) row.push_back(readCell(h, c));
                rows.push_back(std::move(row));
                ++fresh.fetched;
            }
        }
        if (!rows.empty() || first) {
            ResultSet batch(columns, std::move(rows));
            onBatch(batch);
        }
        first = false;
    }
}

ResultSet OdbcConnection::query(std::string_view sql) {
    std::vector<Column> columns;
    std::vector<Row> rows;
    queryBatches(sql, static_cast<std::size_t>(-1), [&](ResultSet& batch) {
        if (columns.empty()) columns = batch.columns();
        std::vector<Row> taken = batch.releaseRows();
        if (rows.empty()) {
            rows = std::move(taken);
        } else {
            std::move(taken.begin(), taken.end(), std::back_inserter(rows));
        }
    });
    return ResultSet(std::move(columns), std::move(rows));
}

std::int64_t OdbcConnection::execute(std::string_view sql) {
    const auto [h, prepared] = run(sql);
    SQLLEN rows = -1;
    {
        CursorClose close{h};
        odbc::check(SQLRowCount(h, &rows), SQL_HANDLE_STMT, h, "cannot read the number of rows affected");
    }
    if (prepared) dropStatement();  // as in queryBatches
    return static_cast<std::int64_t>(rows);
}

bool OdbcConnection::alive() {
    if (!connected_) return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return !odbc::succeeded(rc) || dead != SQL_CD_TRUE;
}

void OdbcConnection::setAutocommit(bool on) {
    const SQLRETURN rc = SQLSetConnectAttr(
        dbc_.get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
        SQL_IS_UINTEGER);
    odbc::check(rc, SQL_HANDLE_DBC, dbc_.get(), "cannot change the autocommit mode");
}

void OdbcConnection::begin() {
    if (inTransaction_) throw DbError("A transaction is already active");
    requireSession();
    setAutocommit(false);
    inTransaction_ = true;
}

void OdbcConnection::endTransaction(SQLSMALLINT completion) {
    // A failed commit leaves the transaction open, so that the caller's rollback ends it.
    sys::aboutToBlock(sys::Wait::Database);
    odbc::check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), completion), SQL_HANDLE_DBC, dbc_.get(),
                completion == SQL_COMMIT ? "commit failed" : "rollback failed");
    inTransaction_ = false;
    setAutocommit(true);
}

void OdbcConnection::commit() {
    if (!inTransaction_) throw DbError("No transaction is active");
    requireSession();
    endTransaction(SQL_COMMIT);
}

void OdbcConnection::rollback() {
    if (!inTransaction_) return;
    if (!connected_) {
        inTransaction_ = false;  // rolled back by the server when its session closed
        return;
    }
    endTransaction(SQL_ROLLBACK);
}

}  // namespace platform::db
