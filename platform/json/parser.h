#pragma once
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "json/value.h"

namespace platform::json {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kNoValueLimit = static_cast<std::size_t>(-1);

// Parses JSON text (UTF-8) into a value; throws ParseError with a readable message.
// Nesting deeper than 512 levels is refused, and so is text holding more than maxValues
// values (containers and their elements all count), before the tree grows past them: a value
// costs some 100 bytes against the 2 of "0,".
Value parse(std::string_view text, std::size_t maxValues = kNoValueLimit);

// The request form of the operations: the text must hold a JSON object; anything else
// throws ParseError (the web action turns it into its 298 reply).
Value parseObject(std::string_view text, std::size_t maxValues = kNoValueLimit);

// Whether the text is exactly one JSON value by the rules of parse (no NUL, at most 512
// levels), in one pass that builds nothing: what an outside text must be before it is pasted
// into a reply as it is.
bool isOneValue(std::string_view text);

}  // namespace platform::json
