#pragma once
#include <stdexcept>
#include <string>

namespace platform::db {

// Any failure of the database layer; what() is the driver's message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, std::string sqlState = {})
        : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
    const std::string& sqlState() const { return sqlState_; }

private:
    std::string sqlState_;
};

}  // namespace platform::db
