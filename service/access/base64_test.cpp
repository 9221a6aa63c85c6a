/*
 * Tests the Base64 helpers: standard encodings, the lenient decoder's stopping rules and padding
 * arithmetic, round trips at every length up to 299 bytes, and UTF-8 repair in the string decoder.
 */
#include "access/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Views decoded bytes as a std::string, so expected values may hold code-0 bytes.
std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, EncodeStandard) {
    const struct { std::string in; const char* out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
}

TEST(Base64, DecodeBytes) {
    const struct { const char* in; std::string out; const char* why; } cases[] = {
        {"", "", "empty"},
        {"Zg==", "f", "two pad characters"},
        {"Zm8=", "fo", "one pad character"},
        {"Zm9vYmFy", "foobar", "no padding needed"},
        {"AP/+", std::string("\0\xFF\xFE", 3), "all alphabet characters"},
        {"dXNlcjpwYXNz\n", "user:pass", "trailing line break"},
        {"dXNlcjpwYXNz\r\n", "user:pass", "trailing CR LF"},
        {"Zm9v\nYmFy", std::string("foo\0\0\0", 6), "stops at the break, unwritten bytes stay 0"},
        {"Zm9v YmFy", std::string("foo\0\0\0", 6), "stops at a blank"},
        {"Zm-9", std::string("f\0\0", 3), "URL alphabet is outside"},
        {"Zm9", "fo", "unpadded: decoded in full, not cut"},
        {"Zm9vYg", "foob", "unpadded beyond the computed length"},
        {"Zg", "f", "unpadded short"},
        {"Z", "", "six bits make no byte"},
        {"=", "", "negative computed length"},
        {"==", "", "negative computed length"},
        {"Zg==Zm9v", std::string("f\0\0\0\0\0", 6), "stops at the first '='"},
    };
    // In the line-break case, 9 characters size the output at 2 * 3 = 6 bytes. Decoding stops at
    // the break after 3 bytes, so 3 zeros remain.
    for (const auto& c : cases) EXPECT_EQ(Bytes(DecodeBase64Bytes(c.in)), c.out) << c.why;
}

TEST(Base64, RoundTripsEveryLength) {
    std::string data;
    // Lengths 0 to 299 hit each remainder mod 3 many times. Since 37 is odd, i * 37 + 11 takes all
    // 256 byte values within the first 256 steps.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(Bytes(DecodeBase64Bytes(EncodeBase64(data))), data) << i;
        data.push_back(static_cast<char>(i * 37 + 11));
    }
}

TEST(Base64, DecodeStringReadsUtf8) {
    EXPECT_EQ(DecodeBase64String(EncodeBase64("usu\u00E1rio:senha")), "usu\u00E1rio:senha");
    // 0xE1 followed by 'z' is not valid UTF-8, so that byte becomes U+FFFD.
    EXPECT_EQ(DecodeBase64String(EncodeBase64("a\xE1z")), "a\uFFFDz");
    EXPECT_EQ(DecodeBase64String(""), "");
}

}  // namespace
}  // namespace korvane
