#pragma once
// Text helpers at the library's edges: UTF-8/UTF-16 conversion and the number texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_object.h"

namespace jsonobject {

// Invalid UTF-8 sequences become U+FFFD; unpaired surrogates are written as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
void AppendUtf16AsUtf8(std::string& out, std::u16string_view s);

// General float text: 15 significant digits, no trailing zeros, fixed from 1e-5 up to
// 15 integer digits, otherwise mantissa, 'E' and the signed exponent digits (1E20, 1.5E-7).
// Non-finite values give "null".
std::string DoubleToText(double d);
// Up to four decimals, no trailing zeros.
std::string CurrencyToText(Currency c);

// Whole text as a 64-bit integer: leading blanks, a sign, decimal digits or hexadecimal
// after '$' or "0x". Decimal overflow saturates; anything else gives nullopt.
std::optional<std::int64_t> TextToInt64(std::u16string_view s);
// Whole text (blanks around allowed) as a number with '.' as decimal point.
std::optional<double> TextToDouble(std::u16string_view s);

// Half to even; NaN gives 0; out of range saturates.
std::int64_t RoundToInt64(double d);

}  // namespace jsonobject
