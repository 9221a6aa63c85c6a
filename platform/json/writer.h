#pragma once
#include <string>

#include "json/value.h"

namespace platform::json {

// The one compact form of every reply: no blanks between tokens, members in insertion
// order; in strings \b \t \n \f \r short escapes, '"' '/' '\' preceded by a backslash,
// every other character below 32 or above 127 as \uXXXX (upper-case hex, UTF-16 units);
// floats with '.'; non-finite numbers as null.
std::string write(const Value& value);
void writeTo(std::string& out, const Value& value);
// A JSON string literal of UTF-8 text, quotes included, escaped as above.
std::string quote(std::string_view text);

}  // namespace platform::json
