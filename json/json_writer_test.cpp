/*
 * Tests the JSON writer by building objects with TJsonObject and checking the exact text, byte
 * counts or failure codes the writer produces. Covers escaped against raw strings, number
 * formatting, indented layout, and output to strings, streams, files and sockets. J parses UTF-16
 * text into an object. U8 converts writer output to UTF-8 so it can be compared with narrow
 * literals. Two stream buffers that accept only part of a write show how SaveTo and SerializeTo
 * report short or failed writes.
 */
#include "json_writer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "json_parser.h"
#include "json_text.h"

using namespace jsonobject;

namespace {

IJsonObject J(std::u16string_view text) { return ParseString(text, false, true); }
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

TEST(JsonWriter, EscapedAndRawStrings) {
    IJsonObject o = TJsonObject::Create(stObject);
    o->AsObject()->PutS(u"t", u"\u00e9\t/\"\\\u20ac\x01");
    EXPECT_EQ(U8(o->AsJSon(false, true)), R"({"t":"\u00e9\t\/\"\\\u20ac\u0001"})");
    EXPECT_EQ(o->AsJSon(false, false), u"{\"t\":\"\u00e9\t/\\\"\\\\\u20ac\x01\"}");
    IJsonObject z = TJsonObject::Create(std::u16string(u"a\0b", 3));
    EXPECT_EQ(U8(z->AsJSon(false, false)), R"("a\u0000b")");
    EXPECT_EQ(U8(z->AsJSon(false, true)), R"("a\u0000b")");
    // Names are written like string bodies.
    IJsonObject n = TJsonObject::Create(stObject);
    n->AsObject()->PutI(u"a/\u00e9", 1);
    EXPECT_EQ(U8(n->AsJSon()), R"({"a\/\u00e9":1})");
}

// The cases show at most 15 significant digits: 1.0/3 gives 0.333333333333333 and 0.1+0.2 gives
// 0.3. 1234567890123456 needs 16 digits and comes out in exponent form with an upper-case E. Fixed
// notation holds down to 0.00001, but 0.0000099 becomes 9.9E-6. NaN and both infinities are
// written as null.
TEST(JsonWriter, NumberTexts) {
    struct C { double d; const char* text; };
    const C cases[] = {
        {2.5, "2.5"}, {3, "3"}, {-0.125, "-0.125"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"},
        {0.00001, "0.00001"}, {0.000012345, "0.000012345"}, {0.0000099, "9.9E-6"},
        {-0.00001, "-0.00001"}, {0.0001, "0.0001"}, {100, "100"}, {999999999999999.0, "999999999999999"}, {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
        {std::nan(""), "null"}, {HUGE_VAL, "null"}, {-HUGE_VAL, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(TJsonObject::Create(c.d)->AsJSon()), c.text) << c.d;
    // 125000 prints as 12.5 and -5 as -0.0005, so the raw value is read with four decimal places.
    // INT64_MIN checks that the most negative raw value still prints.
    EXPECT_EQ(U8(TJsonObject::CreateCurrency(Currency::FromRaw(125000))->AsJSon()), "12.5");
    EXPECT_EQ(U8(TJsonObject::CreateCurrency(Currency::FromRaw(-5))->AsJSon()), "-0.0005");
    EXPECT_EQ(U8(TJsonObject::CreateCurrency(Currency::FromRaw(INT64_MIN))->AsJSon()), "-922337203685477.5808");
    EXPECT_EQ(U8(TJsonObject::Create(INT64_MIN)->AsJSon()), "-9223372036854775808");
}

// Indented output ends lines with CRLF and adds two spaces per level. The inner array starts its
// elements on a new line but keeps them on one line. PutM with nullptr leaves the object printing
// {} compact and {\r\n} indented, while a truly empty object prints {} even indented. Writing
// index 2 of an empty array fills indexes 0 and 1 with null.
TEST(JsonWriter, IndentedLayout) {
    IJsonObject o = TJsonObject::Create(stObject);
    o->AsObject()->PutI(u"a", 1);
    o->PutO(u"b", J(u"[1,2]"));
    // table order here is b, a (descending hash); build the expected text from it
    EXPECT_EQ(U8(o->AsJSon(true, true)), "{\r\n  \"b\": [\r\n    1,2],\r\n  \"a\": 1\r\n}");
    IJsonObject m = TJsonObject::Create(stObject);
    m->AsObject()->PutM(u"f", nullptr);
    EXPECT_EQ(U8(m->AsJSon(false)), "{}");
    EXPECT_EQ(U8(m->AsJSon(true)), "{\r\n}");
    EXPECT_EQ(U8(TJsonObject::Create(stObject)->AsJSon(true)), "{}");
    EXPECT_EQ(U8(TJsonObject::Create(stArray)->AsJSon(true)), "[]");
    IJsonObject holes = TJsonObject::Create(stArray);
    holes->AsArray()->PutI(2, 1);
    EXPECT_EQ(U8(holes->AsJSon()), "[null,null,1]");
}

// The fourth argument of SerializeTo is the starting level, so the member sits at c.level. The
// test expects 2 spaces at level 1 and 256 at level 128. It expects none at levels 129 and 256,
// and 2 again at level 257.
TEST(JsonWriter, IndentationWrapsAt256Levels) {
    struct C { int level; std::size_t spaces; };
    for (C c : {C{1, 2}, C{128, 256}, C{129, 0}, C{256, 0}, C{257, 2}}) {
        TJsonWriterString w;
        IJsonObject o = TJsonObject::Create(stObject);
        o->AsObject()->PutI(u"a", 1);
        o->SerializeTo(w, true, true, c.level - 1);
        const std::u16string& s = w.GetString();
        // Skipping the first CRLF puts start at the member line, so the distance to the first
        // quote is the indentation width.
        std::size_t start = s.find(u"\r\n") + 2;
        EXPECT_EQ(s.find(u'"') - start, c.spaces) << c.level;
    }
}

// SaveTo returns bytes written: 14 ASCII bytes escaped, or 18 raw for the 9 UTF-16 units. CalcSize
// gives 14 and 9, so it counts characters rather than bytes. AsJSonUtf8 writes é as the two bytes
// C3 A9.
TEST(JsonWriter, StreamsFilesAndCounts) {
    IJsonObject o = J(u"{a:'\u00e9'}");
    std::stringstream esc, raw;
    EXPECT_EQ(o->SaveTo(esc, false, true), 14);
    EXPECT_EQ(esc.str(), R"({"a":"\u00e9"})");
    EXPECT_EQ(o->SaveTo(raw, false, false), 18);  // two bytes per character
    EXPECT_EQ(raw.str().size(), 18u);
    EXPECT_EQ(o->CalcSize(false, true), 14);
    EXPECT_EQ(o->CalcSize(false, false), 9);
    EXPECT_EQ(o->AsJSonUtf8(false, false), "{\"a\":\"\xC3\xA9\"}");
}

TEST(JsonWriter, FilesWrittenReadBack) {
    // The process id in the directory name keeps concurrent runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("jsonobject_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    IJsonObject o = J(u"{a:'\u00e9\u20ac', b:[1,2.5,true,null], c:{d:'x'}}");
    // Every mix of escaping and indentation must parse back to the same compact text. The same
    // file is overwritten on each pass.
    for (bool escape : {true, false})
        for (bool indent : {true, false}) {
            std::string f = (dir / "v.json").string();
            ASSERT_GT(o->SaveTo(f, indent, escape), 0);
            IJsonObject back = ParseFile(f, true, false);
            ASSERT_TRUE(back) << escape << indent;
            EXPECT_EQ(back->AsJSon(), o->AsJSon());
        }
    // Bare scalars must also survive a save to file and a parse back.
    for (const char16_t* scalar : {u"3", u"-1.5", u"'x'", u"true"}) {
        std::string f = (dir / "s.json").string();
        IJsonObject v = J(scalar);
        ASSERT_GT(v->SaveTo(f), 0);
        IJsonObject back = ParseFile(f, true, false);
        ASSERT_TRUE(back) << U8(scalar);
        EXPECT_EQ(back->AsJSon(), v->AsJSon());
    }
    // A path whose directory does not exist makes SaveTo return 0.
    EXPECT_EQ(o->SaveTo((dir / "no" / "such" / "dir.json").string()), 0);
    std::filesystem::remove_all(dir);
}

// A stream buffer that accepts only a few bytes.
class ShortBuf : public std::streambuf {
public:
    // room_ bytes are accepted in total. After that, overflow fails and xsputn reports fewer bytes
    // than it was given.
    explicit ShortBuf(std::size_t room) : room_(room) {}
protected:
    int_type overflow(int_type c) override {
        if (room_ == 0) return traits_type::eof();
        --room_;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        std::streamsize k = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        room_ -= static_cast<std::size_t>(k);
        return k;
    }
private:
    std::size_t room_;
};

// An in-memory stream that refuses to grow beyond a limit.
class FullStringBuf : public std::stringbuf {
public:
    explicit FullStringBuf(std::size_t limit) : limit_(limit) {}
protected:
    // overflow refuses once the contents reach limit_. xsputn stores only what still fits, so a
    // write past the limit comes back short.
    int_type overflow(int_type c) override { return str().size() >= limit_ ? traits_type::eof() : std::stringbuf::overflow(c); }
    std::streamsize xsputn(const char* p, std::streamsize n) override {
        std::streamsize room = static_cast<std::streamsize>(limit_) - static_cast<std::streamsize>(view().size());
        return std::stringbuf::xsputn(p, std::max<std::streamsize>(0, std::min(n, room)));
    }
private:
    std::size_t limit_;
};

// On success, SaveTo returns the stream's total size: the 4 bytes already held plus the 18 of JSON
// make 22.
TEST(JsonWriter, SaveToStreamReportsItsSizeAndEmptiesItOnFailure) {
    IJsonObject o = J(u"{a:'0123456789'}");
    std::stringstream held;
    held << "0123";
    EXPECT_EQ(o->SaveTo(held, false, true), 22);  // what it held before counts
    EXPECT_EQ(held.str(), R"(0123{"a":"0123456789"})");

    // With a limit of 10, "earlier" takes 7 bytes and the 18-byte document cannot fit. SaveTo
    // returns 0, and the 7 earlier bytes go too.
    FullStringBuf full(10);
    std::ostream s(&full);
    s << "earlier";
    EXPECT_EQ(o->SaveTo(s, false, true), 0);
    EXPECT_EQ(full.str(), "");  // cut back to nothing, not left half-written
}

// A 10-byte buffer cannot take this document. SaveTo reports 0, while SerializeTo through
// TJsonAnsiWriterStream returns a negative value.
TEST(JsonWriter, ShortWritesAreReported) {
    IJsonObject o = J(u"{a:'0123456789012345678901234567890123456789'}");
    ShortBuf buf(10);
    std::ostream s(&buf);
    EXPECT_EQ(o->SaveTo(s, false, true), 0);
    ShortBuf buf2(10);
    std::ostream s2(&buf2);
    TJsonAnsiWriterStream w(s2);
    EXPECT_LT(o->SerializeTo(w, false, true, 0), 0);
}

TEST(JsonWriter, SocketWriterSendsAndNeverRaisesSigpipe) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    IJsonObject o = J(u"{a:[1,2,3]}");
    // 13 is the length of the compact text, read back byte for byte from the other end of the
    // pair.
    EXPECT_EQ(o->SaveToSocket(sv[0]), 13);
    char buf[64] = {};
    EXPECT_EQ(::read(sv[1], buf, sizeof buf), 13);
    EXPECT_EQ(std::string(buf, 13), "{\"a\":[1,2,3]}");
    ::close(sv[1]);
    // The peer is gone: the write fails and reports 0 instead of killing the process.
    EXPECT_EQ(o->SaveToSocket(sv[0]), 0);
    ::close(sv[0]);
    // An invalid descriptor also yields 0.
    EXPECT_EQ(o->SaveToSocket(-1), 0);
}

TEST(JsonWriter, StringWriterHelpers) {
    TJsonWriterString w;
    // TrimRight drops trailing spaces, CR and LF. Reset returns Position to 0.
    w.Append(u"ab \r\n");
    w.TrimRight();
    EXPECT_EQ(w.GetString(), u"ab");
    w.Reset();
    EXPECT_EQ(w.Position(), 0u);
    // The fake writer returns a running total of characters appended, 3 then 5.
    TJsonWriterFake f;
    EXPECT_EQ(f.Append(u"abc", 3), 3);
    EXPECT_EQ(f.Append(u"de", 2), 5);
}

}  // namespace
