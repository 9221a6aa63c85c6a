/*
 * Converts between TGUID values and their hexadecimal text. GuidToText writes the fixed 8-4-4-4-12
 * upper-case form. ParseGuidText reads that form back, along with looser variants, and fills the
 * result only when the whole text matches.
 */
#include "json_guid.h"

namespace jsonobject {

std::u16string GuidToText(const TGUID& g) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string s;
    s.reserve(36);
    auto put = [&](std::uint64_t v, int digits) {
        // Emits the given number of nibbles, most significant first, so D2 = 0x1A comes out as the
        // four digits "001A".
        for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 15]);
    };
    put(g.D1, 8);
    s.push_back(u'-');
    put(g.D2, 4);
    s.push_back(u'-');
    put(g.D3, 4);
    s.push_back(u'-');
    put(g.D4[0], 2);
    put(g.D4[1], 2);
    s.push_back(u'-');
    for (int i = 2; i < 8; ++i) put(g.D4[i], 2);
    return s;
}

namespace {
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}
bool IsBlank(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }
}  // namespace

bool ParseGuidText(std::u16string_view text, TGUID& g) {
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n && IsBlank(text[p])) ++p;
    // An opening brace makes the closing brace required after the last group.
    const bool brace = p < n && text[p] == u'{';
    if (brace) ++p;
    auto hex = [&](int digits, std::uint64_t& v) -> bool {
        v = 0;
        for (int i = 0; i < digits; ++i) {
            if (p >= n) return false;
            int d = HexDigit(text[p++]);
            if (d < 0) return false;
            v = (v << 4) | static_cast<unsigned>(d);
        }
        return true;
    };
    std::uint64_t v;
    TGUID r;
    if (!hex(8, v)) return false;
    r.D1 = static_cast<std::uint32_t>(v);
    // The character after the first eight digits decides the style. A dash there makes every later
    // dash required; otherwise none may appear. So 32 plain digits parse, but a mix of dashed and
    // undashed groups fails.
    const bool dashes = p < n && text[p] == u'-';
    auto dash = [&]() -> bool {
        if (!dashes) return true;
        if (p >= n || text[p] != u'-') return false;
        ++p;
        return true;
    };
    if (!dash() || !hex(4, v)) return false;
    r.D2 = static_cast<std::uint16_t>(v);
    if (!dash() || !hex(4, v)) return false;
    r.D3 = static_cast<std::uint16_t>(v);
    if (!dash()) return false;
    for (int i = 0; i < 2; ++i) {
        if (!hex(2, v)) return false;
        r.D4[i] = static_cast<std::uint8_t>(v);
    }
    if (!dash()) return false;
    for (int i = 2; i < 8; ++i) {
        if (!hex(2, v)) return false;
        r.D4[i] = static_cast<std::uint8_t>(v);
    }
    if (brace) {
        if (p >= n || text[p] != u'}') return false;
        ++p;
    }
    while (p < n && IsBlank(text[p])) ++p;
    // Anything left after the trailing blanks rejects the text. g is written only here, so a
    // failed parse leaves it unchanged.
    if (p != n) return false;
    g = r;
    return true;
}

}  // namespace jsonobject
