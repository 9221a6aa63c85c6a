#pragma once
#include <cstddef>
#include <string>

#include "json/value.h"

namespace platform::json {

// The one compact form of every reply: no blanks between tokens, members in insertion
// order; in strings \b \t \n \f \r short escapes, '"' '/' '\' preceded by a backslash,
// every other character below 32 or above 127 as \uXXXX (upper-case hex, UTF-16 units);
// floats with '.'; non-finite numbers as null.
std::string write(const Value& value);
void writeTo(std::string& out, const Value& value);
// The first `keep` bytes of the compact form and the size of all of it, without holding more
// than those bytes: how big a reply would be, and what of it fits in a log line.
struct Excerpt {
    std::string text;
    std::size_t size = 0;
};
Excerpt writeExcerpt(const Value& value, std::size_t keep);
// The size in bytes of write(value), escapes included, without building it.
std::size_t writtenSize(const Value& value);
// A JSON string literal of UTF-8 text, quotes included, escaped as above.
std::string quote(std::string_view text);

}  // namespace platform::json
