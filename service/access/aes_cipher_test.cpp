/*
 * Unit tests for TAESCipher. They cover known-answer vectors for each of the three key sizes, how
 * key text is cut, zero-filled and reduced to low bytes, and the zero fill of text that is not a
 * multiple of 16 characters. They also cover the lenient reading of hex on decryption. Each test
 * builds its own cipher, so no state passes between tests. Some tests reuse one instance for both
 * directions and across a move. The UTF-8 overloads are checked against the UTF-16 ones by
 * converting through the shared text helpers.
 */
#include "access/aes_cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"

namespace korvane {
namespace {

// Characters with the codes 0, 1, ... n-1.
std::u16string Sequencia(int n, int primeiro = 0) {
    std::u16string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(primeiro + i));
    return s;
}

// Widens each byte to one UTF-16 unit, so it suits ASCII expected values such as the hex strings
// below.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// This is the plain text of the known-answer vectors. Character i has code i * 0x11, so the 16
// characters fill exactly one block and encrypt to 32 digits with no zero fill.
const std::u16string kTextoFips = [] {
    std::u16string s;
    for (int i = 0; i < 16; ++i) s.push_back(static_cast<char16_t>(i * 0x11));  // 00 11 22 ... ff
    return s;
}();

TEST(TAESCipher, Fips197ExampleVectors) {
    const struct { int bits; int keyLength; const char* cipher; } cases[] = {
        {0, 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},  // Appendix C.1, AES-128
        {1, 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},  // Appendix C.2, AES-192
        {2, 32, "8ea2b7ca516745bfeafc49904b496089"},  // Appendix C.3, AES-256
    };
    for (const auto& c : cases) {
        // Key characters are 0, 1, ... keyLength-1, so each key byte equals its index.
        TAESCipher aes(c.bits, Sequencia(c.keyLength));
        EXPECT_EQ(aes.Encrypta(kTextoFips), U16(c.cipher)) << c.bits;
        EXPECT_EQ(aes.Decrypta(U16(c.cipher)), kTextoFips) << c.bits;
        // The same through the UTF-8 overloads: code points up to U+00FF carry the bytes.
        TAESCipher utf8(c.bits, platform::text::utf16ToUtf8(Sequencia(c.keyLength)));
        EXPECT_EQ(utf8.Encrypta(platform::text::utf16ToUtf8(kTextoFips)), c.cipher);
        EXPECT_EQ(utf8.Decrypta(std::string(c.cipher)), platform::text::utf16ToUtf8(kTextoFips));
    }
}

TEST(TAESCipher, KeyTextIsCutOrZeroFilled) {
    const std::u16string texto = u"2024050607080900";
    // Characters past the key length do not count; a short key is filled with code 0.
    EXPECT_EQ(TAESCipher(0, Sequencia(16) + u"extra").Encrypta(texto), TAESCipher(0, Sequencia(16)).Encrypta(texto));
    // Compares "abc" with the same three characters followed by 29 code-0 characters. Both give
    // the same 32-byte AES-256 key, so both cipher texts must match.
    EXPECT_EQ(TAESCipher(2, u"abc").Encrypta(texto), TAESCipher(2, std::u16string(u"abc") + std::u16string(29, u'\0')).Encrypta(texto));
    // Only the low byte of a key character counts.
    EXPECT_EQ(TAESCipher(2, u"\u0141bc").Encrypta(texto), TAESCipher(2, u"Abc").Encrypta(texto));
}

TEST(TAESCipher, SeventeenCharactersRoundTrip) {
    TAESCipher aes(2, std::string("VeltraKorvaneDevelopmentKey2026!"));
    const std::string stamp = "20240506070809005";
    const std::string cipher = aes.Encrypta(stamp);
    // 17 characters start two 16-character slices, so the cipher is 2 * 32 = 64 hex digits.
    ASSERT_EQ(cipher.size(), 64u);
    EXPECT_EQ(cipher.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The first block depends only on the first 16 characters.
    EXPECT_EQ(cipher.substr(0, 32), aes.Encrypta(stamp.substr(0, 16)));
    // Decrypting both blocks gives the 17 characters plus the 15 code-0 characters that filled the
    // second block. Nothing marks the fill, so it comes back.
    EXPECT_EQ(aes.Decrypta(cipher), stamp + std::string(15, '\0'));
    // Decrypting only the first 32 digits gives just the first 16 characters.
    EXPECT_EQ(aes.Decrypta(cipher.substr(0, 32)), stamp.substr(0, 16));
    // Upper-case digits read the same.
    EXPECT_EQ(aes.Decrypta(platform::text::upperAscii(cipher)), aes.Decrypta(cipher));
}

TEST(TAESCipher, InstanceIsReusableAcrossDirections) {
    TAESCipher aes(2, std::string("VeltraKorvaneDevelopmentKey2026!"));
    for (const std::string text : {"a", "20240506070809005", "exactly sixteen!", "", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
        const std::string cipher = aes.Encrypta(text);
        // (n + 15) / 16 * 32 counts started blocks. One character gives 32 digits, 16 give 32, 36
        // give 96, and the empty text gives 0.
        EXPECT_EQ(cipher.size(), (text.size() + 15) / 16 * 32);
        const std::string plain = aes.Decrypta(cipher);
        EXPECT_EQ(plain.substr(0, text.size()), text);
        // Whatever follows the original text is zero fill.
        EXPECT_EQ(plain.substr(text.size()), std::string(plain.size() - text.size(), '\0'));
    }
    // The instance moved to keeps the key and contexts and still round-trips.
    TAESCipher moved = std::move(aes);
    EXPECT_EQ(moved.Decrypta(moved.Encrypta(std::string("x"))).substr(0, 1), "x");
}

TEST(TAESCipher, HighByteOfTextCharactersIsLost) {
    TAESCipher aes(2, std::string("VeltraKorvaneDevelopmentKey2026!"));
    // U+0141 has low byte 0x41, which is 'A', so both encrypt alike.
    EXPECT_EQ(aes.Encrypta(std::u16string(u"\u0141")), aes.Encrypta(std::u16string(u"A")));
    // Through UTF-8, the two-byte encoding of U+0141 still reads as one character with low byte
    // 0x41.
    EXPECT_EQ(aes.Encrypta(std::string("\u0141")), aes.Encrypta(std::string("A")));
    // Decrypted bytes above 127 come back as characters U+0080..U+00FF.
    const std::u16string high = Sequencia(16, 0xF0);
    const std::string cipher = aes.Encrypta(platform::text::utf16ToUtf8(high));
    EXPECT_EQ(aes.Decrypta(cipher), platform::text::utf16ToUtf8(high));
}

TEST(TAESCipher, BadDigitsReadAsZero) {
    TAESCipher aes(0, Sequencia(16));
    // This is the reference: the block that 32 '0' digits decrypt to. Each malformed input below
    // must decrypt to that same block.
    const std::u16string zeroBlock = aes.Decrypta(std::u16string(32, u'0'));
    const struct { std::u16string hex; const char* why; } cases[] = {
        {std::u16string(32, u'z'), "letters past f"},
        {std::u16string(32, u'g'), "g"},
        {std::u16string(32, u'-'), "punctuation"},
        {std::u16string(32, u' '), "blanks"},
        {std::u16string(32, u'\u0130'), "low byte 0x30 is '0'"},
        {std::u16string(31, u'0'), "short group: missing byte is 0"},
        {std::u16string(1, u'0'), "no complete pair"},
    };
    // Each case reads as 16 zero bytes. A bad digit counts as 0, and a group short of 32 digits,
    // even a single digit, is zero-filled.
    for (const auto& c : cases) EXPECT_EQ(aes.Decrypta(c.hex), zeroBlock) << c.why;
    // A character whose low byte is a digit reads as that digit.
    EXPECT_EQ(aes.Decrypta(std::u16string(32, u'\u0131')), aes.Decrypta(std::u16string(32, u'1')));
    // Groups are 32 digits; 33 digits give two blocks.
    EXPECT_EQ(aes.Decrypta(std::u16string(33, u'0')).size(), 32u);
}

TEST(TAESCipher, UnknownKeySizeGivesNoCipher) {
    // -1, 3 and 256 all fall outside 0-2, so neither direction produces output.
    for (int bits : {-1, 3, 256}) {
        TAESCipher aes(bits, std::string("key"));
        EXPECT_EQ(aes.Encrypta(std::string("text")), "") << bits;
        EXPECT_EQ(aes.Decrypta(std::string("00112233445566778899aabbccddeeff")), "") << bits;
    }
}

}  // namespace
}  // namespace korvane
