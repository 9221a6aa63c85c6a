#pragma once
// The common form of the operations: request text to a JSON object, keys read as text,
// replies serialised in the one compact form, failures as "resposta": "erro".
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "json/value.h"

namespace korvane {

using platform::json::Value;

// Values a request may hold, containers and their elements all counted. Lists of requests
// hold at most 100 elements of a few dozen members each, so no real request comes near;
// the tree of one that does would cost some 100 bytes for every 2 of its text.
inline constexpr std::size_t kMaxValoresRequisicao = 50000;

// The request body reduced to 7-bit text (accented letters to their base letter, other
// characters to '?') and parsed; throws when it is not a JSON object, holds U+0000 anywhere
// or more than kMaxValoresRequisicao values, which the web action turns into its 298 reply.
Value LeParametros(const std::string& pParametros);

// A key's value as text (Value::text()); the default when the key is absent. These three
// throw std::invalid_argument when the key holds an array or an object.
std::string TextoDaChave(const Value& obj, std::string_view key, const std::string& padrao = {});
bool TemChave(const Value& obj, std::string_view key);
// Text-to-integer with default: empty, non-numeric or absent gives padrao; a JSON number
// whose value is whole (10.0, 1e1) is that number, one with a fraction gives padrao.
long long InteiroDaChave(const Value& obj, std::string_view key, long long padrao = 0);
// True when the text, upper-cased, is "TRUE".
bool FlagDaChave(const Value& obj, std::string_view key);

// Adds "resposta": "erro" and "exception": the message.
void AdicionaErro(Value& resposta, const std::exception& e);
std::string Serializa(const Value& resposta);
// The reply of an operation that carries outside text, held to pLimite bytes (the outside-
// reply limit, TamanhoMaximoResposta) as written, escapes included: a control character or
// an accented letter is six bytes there. Past it, throws std::length_error naming both sizes,
// before any of it is written, for the operation's error reply.
std::string SerializaNoLimite(const Value& resposta, std::size_t pLimite);
// SerializaNoLimite's refusal for a reply of pTamanho bytes as written.
void ExigeNoLimite(std::size_t pTamanho, std::size_t pLimite);

}  // namespace korvane
