/*
 * Converts text between UTF-8, Windows-1252 and UTF-16, folds accented Latin letters to ASCII,
 * does ASCII-only case work, trimming and replacing, and reads and writes numbers without the
 * process locale. Every UTF-8 reader goes through nextCodePoint, and each caller turns its
 * kInvalid result into U+FFFD, '?' or false as its contract needs. The two Length functions walk
 * the input with the same decoding and the same per-code-point sizes as their builders, so a
 * builder can reserve its exact size first. No state is shared between calls.
 */
#include "text/encoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace platform::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Above every code point, so a decoded value can never be mistaken for it; the largest value
// nextCodePoint decodes is U+10FFFF.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Code points of bytes 0x80-0x9F. The five bytes the code page leaves unassigned map to
// the C1 control with the same number, as the Windows conversion does, so they round-trip.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Base letters of U+00C0..U+017F. Ligatures, letters with no single base letter and the
// two signs of the block (× ÷) give '?'.
constexpr std::string_view kFoldLatin =
    "AAAAAA?CEEEEIIII"   // U+00C0
    "DNOOOOO?OUUUUY??"   // U+00D0
    "aaaaaa?ceeeeiiii"   // U+00E0
    "dnooooo?ouuuuy?y"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "Ii??JjKk?LlLlLlL"   // U+0130
    "lLlNnNnNn???OoOo"   // U+0140
    "Oo??RrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170

// Must keep the same thresholds as appendUtf8, or the Length functions stop predicting the built
// size; U+20AC gives 3, U+00E9 gives 2.
std::size_t utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Bytes outside 0x80-0x9F have the same number as their code point, so only the 32 table bytes
// need a lookup: 0x80 gives U+20AC, 0xE9 stays U+00E9.
char32_t cp1252CodePoint(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

// Takes a code point up to U+10FFFF; U+00E9 gives 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads one code point at pos and advances past it. An ill-formed sequence yields kInvalid
// after consuming its longest valid prefix (at least one byte), so each broken sequence
// counts once, as Unicode recommends.
char32_t nextCodePoint(std::string_view s, std::size_t& pos) {
    // Precondition: pos < s.size(); every caller loops while that holds.
    const auto b0 = static_cast<unsigned char>(s[pos++]);
    if (b0 < 0x80) return b0;
    int more = 0;
    char32_t cp = 0;
    // Only the second byte gets the narrowed range; it is reset at the first continuation byte.
    // For E0 80 the 0x80 is below 0xA0, so only E0 is consumed and 0x80 is then read as its own
    // broken sequence.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only spell overlong ASCII, and F5 and above lie beyond U+10FFFF; like a lone
    // continuation byte, they fall to the else branch and consume one byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;          // overlong
        if (b0 == 0xED) hi = 0x9F;          // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;          // overlong
        if (b0 == 0xF4) hi = 0x8F;          // above U+10FFFF
    } else {
        return kInvalid;
    }
    for (int k = 0; k < more; ++k) {
        // A sequence cut off by the end counts as one broken sequence: "\xE2\x82" gives a single
        // kInvalid.
        if (pos >= s.size()) return kInvalid;
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < lo || b > hi) return kInvalid;
        lo = 0x80; hi = 0xBF;
        // E2 82 AC builds 0x2, then 0x82, then (0x82<<6)|0x2C = 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return cp;
}

// Only the Combining Diacritical Marks block; marks outside it fold to '?'.
bool isCombiningMark(char32_t cp) { return cp >= 0x0300 && cp <= 0x036F; }

// Only a-z and A-Z move, so '@'/'`' and '['/'{', which also differ by 32, never compare equal.
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

// A long text is made in a buffer of its exact length: grown by doubling, it would hold up to
// twice that, and both buffers at once while it moves.
std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // The exact size comes from a first pass over the bytes, so building never reallocates.
    out.reserve(cp1252ToUtf8Length(bytes));
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out.push_back(c);
        else appendUtf8(out, cp1252CodePoint(b));
    }
    return out;
}

std::size_t cp1252ToUtf8Length(std::string_view bytes) {
    std::size_t length = 0;
    for (char c : bytes) length += utf8Length(cp1252CodePoint(static_cast<unsigned char>(c)));
    return length;
}

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    // The output never outgrows the input: each code point, or each broken sequence, takes at
    // least one byte and gives exactly one.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // A run of ASCII, most of any text, is its own bytes: copied at once.
        std::size_t ascii = pos;
        while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
        out.append(utf8.data() + pos, ascii - pos);
        pos = ascii;
        // nextCodePoint needs a byte left to read.
        if (pos == utf8.size()) break;
        const char32_t cp = nextCodePoint(utf8, pos);
        // U+00A0-U+00FF share their numbers with the bytes; 0x80-0x9F bytes, including the five C1
        // controls, come back only through the table search below.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // A linear search over the 32 entries: U+20AC is found at index 0 and gives 0x80. kInvalid
        // and every code point not in the table stay '?'.
        char mapped = '?';
        for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
            if (kCp1252High[i] == cp) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // A bound that is never exceeded: a 4-byte sequence yields two units, and every shorter unit
    // of input yields at most one.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = nextCodePoint(utf8, pos);
        if (cp == kInvalid) cp = kReplacement;
        // U+1F600 minus 0x10000 is 0xF600; 0xF600>>10 = 0x3D gives 0xD83D, and 0xF600&0x3FF =
        // 0x200 gives 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The index check guards the read past the end when a high surrogate ends the text.
            if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600; the low unit is consumed
                // here.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else {
                // Only the high unit is replaced; the unit after it is examined on its own in the
                // next pass.
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // One broken sequence anywhere makes the text invalid; empty text is valid.
        if (nextCodePoint(bytes, pos) == kInvalid) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    // Reserved from the Length pass because the result can grow: each broken sequence becomes 3
    // bytes, so "\xFF\xFE" turns 2 bytes into 6.
    out.reserve(sanitizeUtf8Length(bytes));
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const char32_t cp = nextCodePoint(bytes, pos);
        appendUtf8(out, cp == kInvalid ? kReplacement : cp);
    }
    return out;
}

std::size_t sanitizeUtf8Length(std::string_view bytes) {
    std::size_t length = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const char32_t cp = nextCodePoint(bytes, pos);
        length += utf8Length(cp == kInvalid ? kReplacement : cp);
    }
    return length;
}

std::string foldToAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = nextCodePoint(utf8, pos);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp >= 0xC0 && cp <= 0x17F) {
            // U+00E3 indexes 0x23, row U+00E0 column 3, giving 'a'; U+00C7 indexes 7, giving 'C'.
            out.push_back(kFoldLatin[cp - 0xC0]);
        } else if (isCombiningMark(cp)) {
            // A decomposed accent belongs to the letter before it, which is already out.
        } else {
            // Includes kInvalid, so each broken sequence also gives one '?'.
            out.push_back('?');
        }
    }
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    // The test on from comes first, so haystack.size() - from cannot wrap. An empty needle is
    // found at from whenever from <= size.
    if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string_view::npos;
    const std::size_t last = haystack.size() - needle.size();
    // Compares the needle at each start position, so the cost is haystack length times needle
    // length.
    for (std::size_t i = from; i <= last; ++i) {
        if (equalsNoCase(haystack.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    return findNoCase(haystack, needle) != std::string_view::npos;
}

std::string_view trimView(std::string_view text) {
    // Every byte at or below 0x20 counts, NUL and control characters included; bytes of a UTF-8
    // sequence are all above 0x7F and stay.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string trim(std::string_view text) { return std::string(trimView(text)); }

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would match at the same position forever.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // The search resumes in the source after the match, so inserted text is never searched
        // again: "aaa" with a→aa gives "aaaaaa".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

bool tryToInt(std::string_view text, long long& out) {
    // out is written only on success, so a caller can preset a default in it.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;  // leading blanks are allowed, trailing ones not
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // from_chars does not read a "$" or "0x" prefix, so either is stripped here and the base set
    // to 16; "0x" with nothing after it leaves no digits and fails.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const std::string_view digits = text.substr(i);
    if (digits.empty()) return false;
    // from_chars would accept a second sign; the digits alone must be digits.
    if (digits.front() == '+' || digits.front() == '-') return false;
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // More than 64 bits of digits makes from_chars fail, and any character left over fails the
    // whole text.
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    if (base == 16) {
        // Hex gives the bit pattern, so $FFFFFFFFFFFFFFFF is -1.
        long long value = static_cast<long long>(magnitude);
        // The sign is applied in unsigned arithmetic and the bits then reinterpreted: "-$10" gives
        // 0 - 16, which reads as -16.
        out = negative ? static_cast<long long>(0ULL - magnitude) : value;
        return true;
    }
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        // The negative range reaches one further than the positive: -9223372036854775808 has no
        // positive counterpart, so it is set directly instead of negated, and 9223372036854775808
        // alone fails.
        if (magnitude > kMax + 1) return false;
        out = magnitude == kMax + 1 ? std::numeric_limits<long long>::min()
                                    : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > kMax) return false;
        out = static_cast<long long>(magnitude);
    }
    return true;
}

long long toIntDef(std::string_view text, long long fallback) {
    long long value = 0;
    return tryToInt(text, value) ? value : fallback;
}

bool tryToDouble(std::string_view text, double& out) {
    std::string_view body = text;
    // from_chars does not take a leading '+', so one is dropped here; "+-1" and "++1" are still
    // refused.
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (!body.empty() && body.front() == '-') return false;
    }
    if (body.empty() || body.front() == '+') return false;
    // Only plain decimal numbers: from_chars would also take "inf" and "nan".
    for (char c : body) {
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
        if (!ok) return false;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // An out-of-range exponent such as "1e999" fails through ec; the finiteness test refuses any
    // infinity that is still returned.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

std::string formatDouble(double value) {
    // These words are not numbers that tryToDouble accepts.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    std::array<char, 32> buffer{};
    // With no format given, to_chars writes the shortest text that reads back to the same double,
    // with '.' whatever the locale.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;  // 32 characters always hold the shortest form of a double
    return std::string(buffer.data(), end);
}

}  // namespace platform::text
