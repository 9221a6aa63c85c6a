#pragma once
// Number texts of the reply model, independent of the process locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::json {

std::string integerText(std::int64_t n);
// Shortest text that reads back as the same double, with '.'; whole values carry no
// fraction ("2"), very large or small ones an exponent ("1e+20"); non-finite gives "null".
std::string floatText(double d);
// True when the text follows the JSON number grammar exactly.
bool isJsonNumber(std::string_view text);

}  // namespace platform::json
