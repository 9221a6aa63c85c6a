/*
 * Converts text between UTF-8 and UTF-16, and between numbers and their texts. The UTF-8 reader
 * replaces each malformed sequence with U+FFFD instead of failing, and the writer does the same
 * for unpaired surrogates. Number readers take the whole text or return nullopt, saturating where
 * a value is only too large. RoundToInt64 is the rounding step behind Currency::FromDouble.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace jsonobject {

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            // Copy the ASCII run in one go.
            std::size_t j = i;
            while (j < n && static_cast<unsigned char>(s[j]) < 0x80) ++j;
            for (std::size_t k = i; k < j; ++k) out.push_back(static_cast<char16_t>(s[k]));
            i = j;
            continue;
        }
        // The lead byte gives the payload bits, the number of continuation bytes and the smallest
        // code point that length may carry. Stray continuation bytes and bytes from F8 up become
        // U+FFFD one at a time. min rejects overlong forms: C0 80 decodes to 0, which is below
        // 0x80.
        std::uint32_t cp = 0;
        int extra = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; min = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool ok = i + static_cast<std::size_t>(extra) < n;
        int k = 1;
        for (; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // k is where the scan stopped. A bad continuation byte at offset k is not consumed and
            // is read again as a new lead. A sequence that decoded fully but is overlong, out of
            // range or a surrogate is consumed whole and gives one U+FFFD.
            i += (k > 1 ? static_cast<std::size_t>(k) : 1);
            continue;
        }
        // Above the BMP the code point is split into a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving D83D then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view s) {
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // A high surrogate followed by a low one is joined back into one code point, so D83D DE00
        // gives U+1F600. Any other surrogate unit becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendUtf16AsUtf8(out, s);
    return out;
}

std::string DoubleToText(double d) {
    if (!std::isfinite(d)) return "null";
    if (d == 0) return "0";
    // 15 significant digits; fixed notation from 1E-5 up to 15 integer digits, else E notation.
    char buf[64];
    // Precision 14 in scientific form gives 15 significant digits as d.dddddddddddddde±XX, which
    // the code below splits into digits and exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 14);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (s.front() == '-') { out.push_back('-'); s.remove_prefix(1); }
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e)) if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    // from_chars takes no '+' sign, so a '+' after the 'e' is skipped.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    // Examples: 1234.5 gives digits 12345 and exponent 3, so four whole digits and "1234.5". 100
    // gives digits 1, padded to "100". 0.00012 gives digits 12 and exponent -4, written as
    // "0.00012".
    if (exponent < -5 || exponent >= 15) {
        out.push_back(digits[0]);
        if (digits.size() > 1) out.append(".").append(digits, 1, std::string::npos);
        out.append("E").append(std::to_string(exponent));
    } else if (exponent >= 0) {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out.append(digits).append(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole).append(".").append(digits, whole, std::string::npos);
        }
    } else {
        out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    }
    return out;
}

std::string CurrencyToText(Currency c) {
    bool neg = c.raw < 0;
    // Negating through uint64_t keeps the most negative raw value from overflowing. Example: raw
    // -12500 gives whole 1 and fraction 2500, trimmed to "-1.25".
    std::uint64_t u = neg ? (0 - static_cast<std::uint64_t>(c.raw)) : static_cast<std::uint64_t>(c.raw);
    std::uint64_t whole = u / 10000;
    std::uint64_t frac = u % 10000;
    std::string out;
    if (neg) out.push_back('-');
    out += std::to_string(whole);
    if (frac) {
        char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                     char('0' + frac % 10), 0};
        int len = 4;
        while (len > 0 && f[len - 1] == '0') --len;
        out.push_back('.');
        out.append(f, static_cast<std::size_t>(len));
    }
    return out;
}

namespace {
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

std::optional<std::int64_t> TextToInt64(std::u16string_view s) {
    // Only leading blanks are skipped. A trailing blank is not a digit, so it makes the result
    // nullopt.
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) { neg = s[i] == u'-'; ++i; }
    bool hex = false;
    if (i < s.size() && s[i] == u'$') { hex = true; ++i; }
    else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) { hex = true; i += 2; }
    if (i >= s.size()) return std::nullopt;
    std::uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        unsigned d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return std::nullopt;
        unsigned base = hex ? 16 : 10;
        // Overflow is recorded rather than returned, so a later invalid character still gives
        // nullopt.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / base) overflow = true;
        else v = v * base + d;
    }
    if (hex) {
        // Hexadecimal texts give the bit pattern, as the platform reads them.
        if (overflow) return std::nullopt;
        std::int64_t r = static_cast<std::int64_t>(v);
        // A negative hex text is negated with unsigned wraparound: "-$1" gives -1, as does
        // "$FFFFFFFFFFFFFFFF".
        return neg ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(r)) : r;
    }
    constexpr std::uint64_t maxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (neg) {
        // The negative range reaches one further than the positive: "-9223372036854775808" is
        // maxPos + 1, which wraps to INT64_MIN.
        if (overflow || v > maxPos + 1) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(0 - v);
    }
    if (overflow || v > maxPos) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

std::optional<double> TextToDouble(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    if (b == e || e - b > 400) return std::nullopt;
    std::string a;
    a.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        // A unit above 127 cannot belong to a number, so the text is narrowed to ASCII for
        // from_chars.
        if (s[i] > 127) return std::nullopt;
        a.push_back(static_cast<char>(s[i]));
    }
    std::size_t start = (a[0] == '+') ? 1 : 0;
    double v = 0;
    auto r = std::from_chars(a.data() + start, a.data() + a.size(), v);
    if (r.ptr != a.data() + a.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Saturate overflow; underflow reads as zero.
        bool neg = a[start] == '-';
        // from_chars reports overflow and underflow alike and leaves v unchanged, so strtod's
        // result tells them apart: "1e999" reads as infinity and "1e-999" as zero.
        double probe = std::strtod(a.c_str() + start, nullptr);
        if (std::isinf(probe) || std::fabs(probe) > 1) v = neg ? -HUGE_VAL : HUGE_VAL;
        else v = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

std::int64_t RoundToInt64(double d) {
    if (std::isnan(d)) return 0;
    // nearbyint rounds in the current rounding mode, which is half to even by default: 2.5 gives 2
    // and 3.5 gives 4.
    double r = std::nearbyint(d);
    // As a double this literal is exactly 2^63, so the test catches every value that does not fit,
    // while -2^63 itself is representable.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

Currency Currency::FromDouble(double d) {
    // The amount is scaled by kScale before rounding, so digits beyond that scale are rounded away
    // and a value out of range saturates.
    return Currency{RoundToInt64(d * static_cast<double>(kScale))};
}

}  // namespace jsonobject
