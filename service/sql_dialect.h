#pragma once
// The service writes its SQL once, in the Oracle dialect; for SQL Server each statement is
// rewritten by text rules alone (no parser). The statements are written with these rules in
// mind, so the rules must stay exactly as they are.
#include <string>
#include <string_view>

namespace korvane {

// pSQL rewritten for SQL Server when pBanco, upper-cased, is "SQLSERVER"; for any other kind
// pSQL comes back unchanged. Never fails: text the rules do not recognise passes through.
// Work grows with the length of the statement times the number of rewrites.
std::string ConverteSQLParaBanco(std::string_view pSQL, std::string_view pBanco);

}  // namespace korvane
