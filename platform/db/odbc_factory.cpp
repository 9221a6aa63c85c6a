/*
 * Provides the one shared ODBC connection factory. Its open builds the connection string from the
 * settings, adds the driver timeouts and passes the settings' kind to a new OdbcConnection.
 */
#include <memory>

#include "db/connection_factory.h"
#include "db/odbc_connection.h"

namespace platform::db {

namespace {

class OdbcFactory final : public ConnectionFactory {
public:
    std::unique_ptr<Connection> open(const ConnectionSettings& settings) override {
        return std::make_unique<OdbcConnection>(
            withDriverTimeouts(buildConnectionString(settings), settings.statementTimeout), settings.kind);
    }
};

}  // namespace

ConnectionFactory& odbcFactory() {
    // This function-local static is built on the first call, and every later call returns the same
    // instance.
    static OdbcFactory factory;
    return factory;
}

}  // namespace platform::db
