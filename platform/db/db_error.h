#pragma once
#include <stdexcept>
#include <string>

namespace platform::db {

// Any failure of the database layer; what() is the driver's message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, std::string sqlState = {}, int nativeError = 0)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}
    const std::string& sqlState() const { return sqlState_; }
    int nativeError() const { return nativeError_; }
    // The session is gone (server restarted, connection killed or broken): the statement
    // never reached a live session.
    bool connectionLost() const {
        // 2006 and 2013: the MariaDB and MySQL client's "server has gone away" and "lost
        // connection", which their drivers report under the general state HY000.
        return sqlState_.rfind("08", 0) == 0 || nativeError_ == 2006 || nativeError_ == 2013;
    }

private:
    std::string sqlState_;
    int nativeError_;
};

}  // namespace platform::db
