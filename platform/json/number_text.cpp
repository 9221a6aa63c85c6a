/*
 * Turns integers and doubles into locale-independent text with std::to_chars, and checks texts
 * against the JSON number grammar: an optional minus, a single 0 or digits without a leading zero,
 * then an optional fraction and an optional exponent, each needing at least one digit.
 */
#include "json/number_text.h"

#include <charconv>
#include <cmath>

namespace platform::json {

std::string integerText(std::int64_t n) {
    // The longest int64 text, -9223372036854775808, is 20 characters, so 24 bytes always suffice.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

std::string floatText(double d) {
    if (!std::isfinite(d)) return "null";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

bool isJsonNumber(std::string_view t) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-') ++i;
    if (!digit(i)) return false;
    // A leading 0 takes one digit only, so "01" stops at index 1 and fails the final i == n check.
    if (t[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == n;
}

}  // namespace platform::json
