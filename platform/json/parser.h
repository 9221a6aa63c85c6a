#pragma once
#include <stdexcept>
#include <string_view>

#include "json/value.h"

namespace platform::json {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses JSON text (UTF-8) into a value; throws ParseError with a readable message.
// Nesting deeper than 512 levels is refused.
Value parse(std::string_view text);

// The request form of the operations: the text must hold a JSON object; anything else
// throws ParseError (the web action turns it into its 298 reply).
Value parseObject(std::string_view text);

}  // namespace platform::json
