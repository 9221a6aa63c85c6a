/*
 * Checks the password encoding against fixed Base64 texts and their round trips, the 76-character
 * line at 48 bytes, and how the decoder handles line breaks, empty input and text after '='.
 */
#include "password_encoding.h"

#include <gtest/gtest.h>

namespace korvane::configurador {
namespace {

TEST(PasswordEncodingTest, IsTheBase64OfThePasswordWithItsSuffix) {
    struct Caso {
        std::string senha;
        std::string codificada;
    };
    // Expected texts from an independent Base64 encoder (coreutils base64).
    const Caso casos[] = {
        {"", "L1E0dDcyV3oj"},
        {"a", "YS9RNHQ3Mld6Iw=="},
        {"ab", "YWIvUTR0NzJXeiM="},
        {"Adm#S3nha 100%", "QWRtI1MzbmhhIDEwMCUvUTR0NzJXeiM="},
        {"S\xC3\xA3o", "U8Ojby9RNHQ3Mld6Iw=="},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CodificaSenhaIIS(c.senha), c.codificada) << c.senha;
        EXPECT_EQ(DecodificaSenhaIIS(c.codificada), c.senha) << c.senha;
    }
}

TEST(PasswordEncodingTest, FortyEightBytesFitOneLineOfSeventySixAndLongerOnesStayWhole) {
    // 48 bytes plus the 9-byte suffix make 57, exactly 19 groups of 3, hence 76 characters with no
    // padding.
    const std::string quarentaEOito(48, 'x');
    EXPECT_EQ(CodificaSenhaIIS(quarentaEOito).size(), 76u);
    const std::string longa(200, 'y');
    const std::string codificada = CodificaSenhaIIS(longa);
    EXPECT_EQ(codificada.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(DecodificaSenhaIIS(codificada), longa);
}

TEST(PasswordEncodingTest, ReadingSkipsLineBreaksAndRemovesTheSuffixWhereverItStands) {
    // "ab/Q4t72Wz#cd/Q4t72Wz#" broken after 8 characters.
    EXPECT_EQ(DecodificaSenhaIIS("YWIvUTR0\r\nNzJXeiNjZC9RNHQ3Mld6Iw=="), "abcd");
    EXPECT_EQ(DecodificaSenhaIIS(""), "");
    // Reading stops at the first '=', so the text after it is ignored.
    EXPECT_EQ(DecodificaSenhaIIS("YWJj=ignorado"), "abc");
}

}  // namespace
}  // namespace korvane::configurador
