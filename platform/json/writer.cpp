#include "json/writer.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace platform::json {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char32_t kReplacement = 0xFFFD;

// Where the writer puts its text: the whole of it into a string, or only its first bytes
// while counting the rest, so that the size of a reply is known without building it.
class Excerpting {
public:
    Excerpting(std::string& kept, std::size_t keep) : kept_(kept), keep_(keep) {}
    void push_back(char c) { append(&c, 1); }
    // Copies only while kept_ is short of keep_, clipping the last piece. With keep 5, appending
    // "abc" and then "defg" keeps "abcde" and counts a total of 7.
    void append(const char* data, std::size_t n) {
        if (kept_.size() < keep_) kept_.append(data, std::min(n, keep_ - kept_.size()));
        total_ += n;
    }
    Excerpting& operator+=(const char* text) {
        append(text, std::char_traits<char>::length(text));
        return *this;
    }
    Excerpting& operator+=(const std::string& text) {
        append(text.data(), text.size());
        return *this;
    }
    std::size_t total() const { return total_; }

private:
    // Refers to the caller's string, which must outlive this object.
    std::string& kept_;
    std::size_t keep_;
    std::size_t total_ = 0;
};

template <class Out>
void appendUnit(Out& out, unsigned unit) {
    const char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                         kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(esc, 6);
}

template <class Out>
void appendCodePoint(Out& out, char32_t cp) {
    // A code point above the BMP becomes a surrogate pair. For U+1F600, subtracting 0x10000 leaves
    // 0xF600, which gives 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        appendUnit(out, 0xD800 + (cp >> 10));
        appendUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
        appendUnit(out, cp);
    }
}

// Decodes one UTF-8 sequence starting at s[i] (a byte >= 0x80) and advances i. A malformed
// sequence yields U+FFFD and consumes its longest valid prefix (at least one byte), so the
// bytes after it are read afresh.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int more;
    char32_t cp;
    // lo and hi narrow only the second byte: after E0 it must be A0..BF, after ED 80..9F, after F0
    // 90..BF, and after F4 80..8F. Later bytes reset to 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;        // overlong
        else if (b0 == 0xED) hi = 0x9F;   // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;        // overlong
        else if (b0 == 0xF4) hi = 0x8F;   // above U+10FFFF
    } else {
        // C0, C1, a continuation byte, or F5 and above cannot start a sequence, so exactly one
        // byte is consumed.
        ++i;
        return kReplacement;
    }
    ++i;
    for (int k = 0; k < more; ++k) {
        // An early end or a bad continuation byte returns with i still on that byte, so it is read
        // again. C3 followed by 41 gives U+FFFD, and then 41 is written as a plain byte.
        if (i >= s.size()) return kReplacement;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi) return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

bool plain(unsigned char c) {
    // 0x7F counts as plain. The slash is excluded so that it is written as \/.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/';
}

template <class Out>
void appendQuoted(Out& out, std::string_view text) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Copies the longest run of plain bytes in one append, then handles the single byte that
        // stopped the run.
        std::size_t run = i;
        while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; break;
            case '\\': out += "\\\\"; ++i; break;
            case '/': out += "\\/"; ++i; break;
            case '\b': out += "\\b"; ++i; break;
            case '\t': out += "\\t"; ++i; break;
            case '\n': out += "\\n"; ++i; break;
            case '\f': out += "\\f"; ++i; break;
            case '\r': out += "\\r"; ++i; break;
            default:
                if (c < 0x80) {
                    appendUnit(out, c);
                    ++i;
                } else {
                    appendCodePoint(out, decodeUtf8(text, i));
                }
        }
    }
    out.push_back('"');
}

template <class Out>
void writeValue(Out& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Bool: out += value.asBool() ? "true" : "false"; break;
        case Value::Kind::Integer:
        case Value::Kind::Float: out += value.text(); break;
        case Value::Kind::String: appendQuoted(out, value.asString()); break;
        case Value::Kind::Array: {
            out.push_back('[');
            // A comma goes before every element except the first.
            for (std::size_t k = 0; k < value.size(); ++k) {
                if (k) out.push_back(',');
                writeValue(out, value.at(k));
            }
            out.push_back(']');
            break;
        }
        case Value::Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const Member& m : value.members()) {
                if (!first) out.push_back(',');
                first = false;
                appendQuoted(out, m.first);
                out.push_back(':');
                writeValue(out, m.second);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

void writeTo(std::string& out, const Value& value) { writeValue(out, value); }

std::string write(const Value& value) {
    std::string out;
    writeTo(out, value);
    return out;
}

// e.size is the full written length even when e.text holds only the first keep bytes.
Excerpt writeExcerpt(const Value& value, std::size_t keep) {
    Excerpt e;
    Excerpting out(e.text, keep);
    writeValue(out, value);
    e.size = out.total();
    return e;
}

// A keep of 0 stores nothing and counts everything, giving the length without building the text.
std::size_t writtenSize(const Value& value) { return writeExcerpt(value, 0).size; }

std::string quote(std::string_view text) {
    std::string out;
    // Reserves two extra bytes for the quotes; escapes can still make the result longer.
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

}  // namespace platform::json
