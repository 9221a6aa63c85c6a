#pragma once
// Text inside the service is UTF-8. These conversions sit at the edges: HTTP bodies and
// replies (Windows-1252), the JSON library (UTF-16) and the 7-bit request texts.
#include <string>
#include <string_view>

namespace platform::text {

std::string cp1252ToUtf8(std::string_view bytes);
// Bytes of cp1252ToUtf8(bytes), counted without making it.
std::size_t cp1252ToUtf8Length(std::string_view bytes);
// Characters Windows-1252 cannot hold become '?'.
std::string utf8ToCp1252(std::string_view utf8);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// The text with every invalid UTF-8 sequence replaced by U+FFFD, as a round trip through
// UTF-16 gives it, without the UTF-16 copy; and its length in bytes, counted without making it.
std::string sanitizeUtf8(std::string_view bytes);
std::size_t sanitizeUtf8Length(std::string_view bytes);

// Reduces UTF-8 text to 7-bit ASCII: accented Latin letters become their base letter
// (á→a, Ç→C, ã→a), every other character above 127 becomes '?'.
std::string foldToAscii(std::string_view utf8);

// ASCII-only case mapping and comparison (bytes above 127 unchanged).
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
// Position of needle in haystack ignoring ASCII case, or npos.
std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
bool containsNoCase(std::string_view haystack, std::string_view needle);
// Removes leading and trailing characters at or below the blank, as the platform's Trim.
std::string trim(std::string_view text);
// The same as a view into text, allocating nothing.
std::string_view trimView(std::string_view text);
// Replaces every occurrence (exact case).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Locale-independent number texts: integer with default on any non-number (leading blanks
// are read past, trailing ones make no number, as the platform's conversion); shortest
// round-trip double with '.'.
long long toIntDef(std::string_view text, long long fallback);
bool tryToInt(std::string_view text, long long& out);
bool tryToDouble(std::string_view text, double& out);
std::string formatDouble(double value);

}  // namespace platform::text
