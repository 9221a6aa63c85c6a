/*
 * Serializes a TJsonObject tree to JSON with a recursive walk that sends every piece of text
 * through one TJsonWriter sink. That sink may build a UTF-16 or UTF-8 string, write bytes to a
 * stream or a socket, or only count. Every Append result is checked, and any negative value ends
 * the walk at once and is passed back up. Objects are marked while being written, so a value
 * reached again inside itself becomes null. The public entry points pick a sink, call SerializeTo,
 * and turn a failure into an empty result or a size of 0.
 */
#include "json_writer.h"

#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>

#include "json_text.h"

namespace jsonobject {

// Counts characters up to the terminating zero, so the text must be null-terminated.
std::int64_t TJsonWriter::Append(const char16_t* buf) {
    return Append(buf, std::char_traits<char16_t>::length(buf));
}

// Drops trailing LF, CR and space characters, such as the line break that Indent writes.
void TJsonWriterString::TrimRight() {
    while (!FBuf.empty() && (FBuf.back() == 10 || FBuf.back() == 13 || FBuf.back() == 32)) FBuf.pop_back();
}

// Returns the number of UTF-16 units given, not the number of UTF-8 bytes added.
std::int64_t TJsonWriterUtf8::Append(const char16_t* buf, std::size_t Size) {
    AppendUtf16AsUtf8(FBuf, std::u16string_view(buf, Size));
    return static_cast<std::int64_t>(Size);
}

// Copies through a 1024-byte buffer, keeping only the low byte of each character. A stream failure
// returns -1; otherwise the result is Size.
std::int64_t TJsonAnsiWriterStream::Append(const char16_t* buf, std::size_t Size) {
    char local[1024];
    std::size_t done = 0;
    while (done < Size) {
        std::size_t n = std::min(Size - done, sizeof local);
        for (std::size_t i = 0; i < n; ++i) local[i] = static_cast<char>(buf[done + i] & 0xFF);
        if (!FStream.write(local, static_cast<std::streamsize>(n))) return -1;
        done += n;
    }
    return static_cast<std::int64_t>(Size);
}

// Each chunk holds 512 characters, low byte first. The result counts bytes, so 10 characters
// return 20.
std::int64_t TJsonUnicodeWriterStream::Append(const char16_t* buf, std::size_t Size) {
    char local[1024];
    std::size_t done = 0;
    while (done < Size) {
        std::size_t n = std::min(Size - done, sizeof local / 2);
        for (std::size_t i = 0; i < n; ++i) {
            local[2 * i] = static_cast<char>(buf[done + i] & 0xFF);
            local[2 * i + 1] = static_cast<char>(buf[done + i] >> 8);
        }
        if (!FStream.write(local, static_cast<std::streamsize>(2 * n))) return -1;
        done += n;
    }
    return static_cast<std::int64_t>(2 * Size);
}

// send may take only part of a chunk, so the inner loop resends the rest. EINTR is retried, and a
// zero or failing send gives -1. FSize grows only after the whole buffer has gone out.
std::int64_t TJsonWriterSock::Append(const char16_t* buf, std::size_t Size) {
    char local[1024];
    std::size_t done = 0;
    while (done < Size) {
        std::size_t n = std::min(Size - done, sizeof local);
        for (std::size_t i = 0; i < n; ++i) local[i] = static_cast<char>(buf[done + i] & 0xFF);
        std::size_t sent = 0;
        while (sent < n) {
            ssize_t r = ::send(FSocket, local + sent, n - sent, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -1;
            sent += static_cast<std::size_t>(r);
        }
        done += n;
    }
    FSize += static_cast<std::int64_t>(Size);
    return static_cast<std::int64_t>(Size);
}

namespace {

constexpr char16_t kHex[] = u"0123456789abcdef";

// Printable ASCII other than quote, backslash and slash; these characters pass through unchanged.
bool IsPlainEscaped(char16_t c) {
    return c >= 32 && c < 128 && c != u'"' && c != u'\\' && c != u'/';
}

}  // namespace

std::int64_t WriteEscapedText(TJsonWriter& w, std::u16string_view s) {
    std::int64_t r = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        std::size_t start = i;
        while (i < n && IsPlainEscaped(s[i])) ++i;
        if (i > start) {
            r = w.Append(s.data() + start, i - start);
            if (r < 0) return r;
        }
        if (i >= n) break;
        char16_t c = s[i++];
        char16_t esc[6] = {u'\\', 0, 0, 0, 0, 0};
        std::size_t len = 2;
        switch (c) {
            case 8: esc[1] = u'b'; break;
            case 9: esc[1] = u't'; break;
            case 10: esc[1] = u'n'; break;
            case 12: esc[1] = u'f'; break;
            case 13: esc[1] = u'r'; break;
            case u'"': esc[1] = u'"'; break;
            case u'\\': esc[1] = u'\\'; break;
            case u'/': esc[1] = u'/'; break;
            default:
                esc[1] = u'u';
                esc[2] = kHex[(c >> 12) & 15];
                esc[3] = kHex[(c >> 8) & 15];
                esc[4] = kHex[(c >> 4) & 15];
                esc[5] = kHex[c & 15];
                len = 6;
        }
        r = w.Append(esc, len);
        if (r < 0) return r;
    }
    return r;
}

// Escapes only NUL, quote and backslash, so control characters and non-ASCII text pass through as
// they are.
std::int64_t WriteRawText(TJsonWriter& w, std::u16string_view s) {
    std::int64_t r = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        std::size_t start = i;
        while (i < n && s[i] != 0 && s[i] != u'"' && s[i] != u'\\') ++i;
        if (i > start) {
            r = w.Append(s.data() + start, i - start);
            if (r < 0) return r;
        }
        if (i >= n) break;
        char16_t c = s[i++];
        if (c == 0) r = w.Append(u"\\u0000", 6);
        else if (c == u'"') r = w.Append(u"\\\"", 2);
        else r = w.Append(u"\\\\", 2);
        if (r < 0) return r;
    }
    return r;
}

namespace {

// Widens each byte of the number text to one UTF-16 unit, through a 64-unit buffer.
std::int64_t AppendAscii(TJsonWriter& w, const std::string& s) {
    char16_t buf[64];
    std::size_t n = std::min(s.size(), sizeof buf / sizeof buf[0]);
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(s[i]);
    return w.Append(buf, n);
}

// Writes CRLF and then two spaces per level. The level wraps into 0..255 and only 1..128 indent,
// so level 3 gives six spaces and level -1 (which wraps to 255) gives none.
std::int64_t Indent(TJsonWriter& w, int level) {
    static const std::u16string kSpaces(256, u' ');
    int count = ((level % 256) + 256) % 256;
    std::int64_t r = w.Append(u"\r\n", 2);
    if (r < 0) return r;
    if (count >= 1 && count <= 128) r = w.Append(kSpaces.data(), static_cast<std::size_t>(2 * count));
    return r;
}

// Stores an Append result in r and returns it from the enclosing function when it is negative.
#define JSON_TRY(expr)          \
    do {                        \
        r = (expr);             \
        if (r < 0) return r;    \
    } while (0)

// The processing flag marks the objects on the current path, and the Unmark destructor clears it
// on every return. A value met again inside itself, or past kMaxWalkDepth levels, is therefore
// written as null.
std::int64_t Serialize(TJsonObject* o, TJsonWriter& w, bool indent, bool escape, int level, int depth) {
    if (o->GetProcessing() || depth > kMaxWalkDepth) return w.Append(u"null", 4);
    std::int64_t r = 0;
    o->SetProcessing(true);
    struct Unmark {
        TJsonObject* o;
        ~Unmark() { o->SetProcessing(false); }
    } unmark{o};
    switch (o->DataType()) {
        case stNull: return w.Append(u"null", 4);
        case stBoolean: return o->RawBool() ? w.Append(u"true", 4) : w.Append(u"false", 5);
        case stDouble: return AppendAscii(w, DoubleToText(o->RawDouble()));
        case stCurrency: return AppendAscii(w, CurrencyToText(Currency::FromRaw(o->RawInt())));
        case stInt: {
            char16_t buf[24];
            std::int64_t v = o->RawInt();
            // Negating in unsigned arithmetic lets INT64_MIN, whose magnitude fits only in uint64,
            // print as -9223372036854775808. The 24 units hold its 19 digits plus the sign.
            std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            std::size_t p = sizeof buf / sizeof buf[0];
            do {
                buf[--p] = static_cast<char16_t>(u'0' + u % 10);
                u /= 10;
            } while (u);
            if (v < 0) buf[--p] = u'-';
            return w.Append(buf + p, sizeof buf / sizeof buf[0] - p);
        }
        case stString: {
            JSON_TRY(w.Append(u"\"", 1));
            const std::u16string& s = o->RawString();
            if (!s.empty()) JSON_TRY(escape ? WriteEscapedText(w, s) : WriteRawText(w, s));
            return w.Append(u"\"", 1);
        }
        case stObject: {
            TJsonTableString* t = o->AsObject();
            if (t->IsEmpty()) return w.Append(u"{}", 2);
            JSON_TRY(w.Append(u"{", 1));
            if (indent) ++level;
            bool first = true;
            for (const auto& [k, v] : t->Entries()) {
                // Method members, and members already on the current path, are left out together
                // with their names, so no name is written without a value.
                if (v && (v->IsType(stMethod) || v->GetProcessing())) continue;
                if (!first) JSON_TRY(w.Append(u",", 1));
                first = false;
                if (indent) JSON_TRY(Indent(w, level));
                JSON_TRY(w.Append(u"\"", 1));
                if (!k.name.empty()) JSON_TRY(escape ? WriteEscapedText(w, k.name) : WriteRawText(w, k.name));
                JSON_TRY(indent ? w.Append(u"\": ", 3) : w.Append(u"\":", 2));
                if (v) JSON_TRY(Serialize(v.get(), w, indent, escape, level, depth + 1));
                else JSON_TRY(w.Append(u"null", 4));
            }
            // The closing brace goes on its own line, at the outer level.
            if (indent) {
                --level;
                JSON_TRY(Indent(w, level));
            }
            return w.Append(u"}", 1);
        }
        case stArray: {
            TJsonArray* a = o->AsArray();
            if (a->Length() == 0) return w.Append(u"[]", 2);
            JSON_TRY(w.Append(u"[", 1));
            if (indent) {
                ++level;
                JSON_TRY(Indent(w, level));
            }
            bool first = true;
            for (std::size_t i = 0; i < a->Length(); ++i) {
                IJsonObject v = a->GetO(static_cast<std::int64_t>(i));
                // Skipped items leave no placeholder, so later items move to lower positions in
                // the output.
                if (v && (v->IsType(stMethod) || v->GetProcessing())) continue;
                if (!first) JSON_TRY(w.Append(u",", 1));
                first = false;
                if (v) JSON_TRY(Serialize(v.get(), w, indent, escape, level, depth + 1));
                else JSON_TRY(w.Append(u"null", 4));
            }
            return w.Append(u"]", 1);
        }
        case stMethod:
            return 0;
    }
    return r;
}

#undef JSON_TRY

}  // namespace

std::int64_t TJsonObject::SerializeTo(TJsonWriter& writer, bool indent, bool escape, int level) {
    return Serialize(this, writer, indent, escape, level, 0);
}

// A failed serialization yields an empty string. On success the buffer is moved out instead of
// copied.
std::u16string TJsonObject::AsJSon(bool indent, bool escape) {
    TJsonWriterString w;
    if (SerializeTo(w, indent, escape, 0) < 0) return std::u16string();
    return std::move(w.Data());
}

std::string TJsonObject::AsJSonUtf8(bool indent, bool escape) {
    TJsonWriterUtf8 w;
    if (SerializeTo(w, indent, escape, 0) < 0) return std::string();
    return w.GetString();
}

// Escaped output is all ASCII, so one byte per character is enough. Unescaped output keeps full
// UTF-16 as little-endian byte pairs.
std::int64_t TJsonObject::SaveTo(std::ostream& stream, bool indent, bool escape) {
    std::int64_t r;
    if (escape) {
        TJsonAnsiWriterStream w(stream);
        r = SerializeTo(w, indent, escape, 0);
    } else {
        TJsonUnicodeWriterStream w(stream);
        r = SerializeTo(w, indent, escape, 0);
    }
    if (r >= 0) stream.flush();
    if (r < 0 || !stream) {
        // A failed write leaves an empty stream, not a half-written value.
        stream.clear();
        if (auto* text = dynamic_cast<std::stringbuf*>(stream.rdbuf())) text->str(std::string());
        stream.seekp(0);
        return 0;
    }
    // The stream's size, which counts what it held before.
    const auto here = stream.tellp();
    // When the stream cannot report a position, the size is estimated from CalcSize at one or two
    // bytes per character.
    if (here < 0) return (escape ? 1 : 2) * CalcSize(indent, escape);
    stream.seekp(0, std::ios::end);
    const auto end = stream.tellp();
    stream.seekp(here);
    return static_cast<std::int64_t>(end >= 0 ? end : here);
}

// Opens with truncation, so an existing file is replaced. Returns 0 when the file cannot be
// opened.
std::int64_t TJsonObject::SaveTo(const std::string& fileName, bool indent, bool escape) {
    std::int64_t size;
    {
        std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
        if (!f) return 0;
        size = SaveTo(f, indent, escape);
        f.close();
        // close flushes buffered bytes and can fail doing so; that also counts as a failure.
        if (!f) size = 0;
    }
    if (size == 0) {
        // Leave no half-written file behind.
        std::error_code ec;
        std::filesystem::resize_file(fileName, 0, ec);
    }
    return size;
}

// Returns the number of characters sent, one byte each, or 0 on any send failure.
std::int64_t TJsonObject::SaveToSocket(int socket, bool indent, bool escape) {
    TJsonWriterSock w(socket);
    if (SerializeTo(w, indent, escape, 0) < 0) return 0;
    return w.Size();
}

// Counts UTF-16 units, so the result matches the character count of AsJSon, not the UTF-8 byte
// length.
std::int64_t TJsonObject::CalcSize(bool indent, bool escape) {
    TJsonWriterFake w;
    if (SerializeTo(w, indent, escape, 0) < 0) return 0;
    return w.size();
}

}  // namespace jsonobject
