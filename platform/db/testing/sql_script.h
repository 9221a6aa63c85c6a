#pragma once
// The statement convention of the SQL files in db/: a statement ends with ';' at the end of
// a line; a stored-routine body (CREATE [OR REPLACE] FUNCTION/PROCEDURE/TRIGGER/PACKAGE)
// runs to a line holding only '/'. Whole-line '--' comments between statements are dropped.
// scripts/dms-db follows the same rules.
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace platform::db::testing {

// The statements of a script, each without its closing ';' (routine bodies keep theirs).
// Throws DbError for a routine body that has no closing '/'.
std::vector<std::string> splitSqlScript(std::string_view script);

// Reads a file; a relative path is taken from the source tree. Throws DbError when missing.
std::string readSqlFile(const std::string& path);

// Runs every statement of the file; a failure names the file and the statement's start.
void runSqlFile(Connection& connection, const std::string& path);

}  // namespace platform::db::testing
