#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "db/connection.h"

namespace platform::db {

struct ConnectionSettings {
    std::string kind;        // "ORACLE" or "SQLSERVER" (upper-cased by the caller)
    std::string connect;     // the settings' connect text, or a full ODBC connection string
    std::string user;
    std::string password;
    std::string odbcDriver;  // ODBC driver name used when connect is not a connection string
    // Time limit of each statement; the settings may change it between requests.
    std::chrono::milliseconds statementTimeout{60'000};
    // A statement every session of these settings runs before its first use (the owner runs it
    // on the sessions it opens; a pool, on those it opens in the owner's place); empty: none.
    std::string sessionSetup;
};

// Builds the ODBC connection string: a connect text that holds "DRIVER=" or "DSN=" is used
// as it is (UID/PWD added only when it holds none of UID, PWD, USER, PASSWORD); otherwise
// Oracle gives DRIVER={driver};DBQ=connect and SQL Server DRIVER={driver};SERVER=host;
// DATABASE=db (connect split at its first ':'; with the FreeTDS driver also
// ClientCharset=UTF-8). Empty user or password are not added; values holding ';', braces or
// '=' are braced. Throws DbError for a kind other than ORACLE or SQLSERVER when the string
// has to be built.
std::string buildConnectionString(const ConnectionSettings& settings);

// The user name the connection string gives the driver (UID, else USER): the settings' user,
// or the one a whole connection string carries itself; empty when it names none (a data
// source's own user, or the driver's default, then applies).
std::string connectionUser(const ConnectionSettings& settings);

// The connection string with the bounds a driver keeps only through its own keywords: the
// MariaDB driver ignores the login and query time-outs, so against a server that stopped
// answering it would wait forever in a connection attempt or a read. It gets CONN_TIMEOUT (5 s)
// and READ_TIMEOUT/WRITE_TIMEOUT a little above the statement limit (the watchdog cancels a
// live statement first). Keys already in the string stay as they are; other drivers' strings
// are returned unchanged.
std::string withDriverTimeouts(const std::string& connectionString, std::chrono::milliseconds statementLimit);

// Every connection is obtained here and given back by destroying it, so that reuse of
// open connections can later be added in one place.
class ConnectionFactory {
public:
    virtual ~ConnectionFactory() = default;
    // Throws DbError when the connection cannot be opened.
    virtual std::unique_ptr<Connection> open(const ConnectionSettings& settings) = 0;
};

// The real factory over unixODBC.
ConnectionFactory& odbcFactory();

// The factory the service uses; tests may replace it. Never null.
ConnectionFactory& currentFactory();
void setCurrentFactory(ConnectionFactory* factory);  // nullptr restores odbcFactory()

}  // namespace platform::db
