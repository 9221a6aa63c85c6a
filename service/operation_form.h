#pragma once
// The common form of the operations: request text to a JSON object, keys read as text,
// replies serialised in the one compact form, failures as "resposta": "erro".
#include <exception>
#include <string>
#include <string_view>

#include "json/value.h"

namespace korvane {

using platform::json::Value;

// The request body reduced to 7-bit text (accented letters to their base letter, other
// characters to '?') and parsed; throws when it is not a JSON object or holds U+0000
// anywhere, which the web action turns into its 298 reply.
Value LeParametros(const std::string& pParametros);

// A key's value as text (Value::text()); the default when the key is absent. These three
// throw std::invalid_argument when the key holds an array or an object.
std::string TextoDaChave(const Value& obj, std::string_view key, const std::string& padrao = {});
bool TemChave(const Value& obj, std::string_view key);
// Text-to-integer with default: empty, non-numeric or absent gives padrao.
long long InteiroDaChave(const Value& obj, std::string_view key, long long padrao = 0);
// True when the text, upper-cased, is "TRUE".
bool FlagDaChave(const Value& obj, std::string_view key);

// Adds "resposta": "erro" and "exception": the message.
void AdicionaErro(Value& resposta, const std::exception& e);
std::string Serializa(const Value& resposta);

}  // namespace korvane
