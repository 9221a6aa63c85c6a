#pragma once
// XML data packets (a DATAPACKET element with METADATA/FIELDS describing the fields and
// ROWDATA/ROW holding one row per element, values as attributes) read into the system's
// in-memory table.
#include <string_view>

#include "db/result_set.h"

namespace korvane {

// Fields in packet order, typed by their fieldtype ("string" text, "i1" to "i8" whole
// numbers, "r4"/"r8"/"fixed" numbers, "boolean", "date"/"dateTime"); a value a row does not
// carry is null. Throws std::runtime_error when the text is no data packet.
platform::db::ResultSet LePacoteDeDados(std::string_view pPacote);

}  // namespace korvane
