#pragma once
// What a log line carries of a request value or an outside text: its first few KB and a note
// of how much was left out, so that no one party can push the record of real work out of
// the kept log files with one large field or reply.
#include <cstddef>
#include <string>
#include <string_view>

#include "json/value.h"

namespace korvane {

// Bytes of one value that a log line keeps.
inline constexpr std::size_t kTrechoMaximoLog = 4096;

// The text itself when it fits; otherwise its first kTrechoMaximoLog bytes, never half a
// UTF-8 character, followed by " … (mais N bytes omitidos)".
std::string TrechoParaLog(std::string_view pTexto);
// The same of the value's compact JSON, without writing more of it than is kept.
std::string TrechoParaLog(const platform::json::Value& pValor);

}  // namespace korvane
