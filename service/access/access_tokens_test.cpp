/*
 * Tests token issue and checking against a fixed clock: the shape of issued tokens, their one-hour
 * life with one minute of skew, the fixed master and admin tokens, exact credential checks, and
 * tokens forged from chosen plain stamps with the service's own key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "access/base64.h"
#include "build_secrets.h"
#include "access/aes_cipher.h"
#include "data_module.h"
#include "date_routines.h"
#include "test_support.h"
#include "time/clock.h"

using namespace korvane;
using platform::time::DateTime;

namespace {

class AccessTokens : public ::testing::Test {
protected:
    // factory_ is declared before scope_, so it is already built when scope_ receives it.
    AccessTokens() : scope_(factory_) {}
    // The fixed clock must be current before Issue runs, because ValidaUsuarioSenhaSecret reads it
    // for the expiry; TearDown takes it away before clock_ is destroyed.
    void SetUp() override { platform::time::setCurrentClock(&clock_); }
    void TearDown() override { platform::time::setCurrentClock(nullptr); }

    std::string Issue() {
        return dm_.ValidaUsuarioSenhaSecret(
            EncodeBase64(std::string(secrets::kAuthUser) + ":" + secrets::kAuthPassword), secrets::kClientSecret);
    }

    testkit::RecordingFactory factory_;
    testkit::FactoryScope scope_;
    // The 123 ms matters: the stamp keeps only tens of milliseconds, and ValidadeDoCarimbo drops
    // even those, so the expiry read back is issue time plus 60 minutes in whole seconds.
    platform::time::FixedClock clock_{DateTime::encodeDateTime(2026, 5, 6, 10, 0, 0, 123)};
    TdmVeltraKorvane dm_;
};

}  // namespace

TEST_F(AccessTokens, IssuedTokenHasGuidShapeAndLastsOneHour) {
    std::string token = Issue();
    ASSERT_EQ(token.size(), 36u);
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Hyphens after 8, 4, 4 and 4 digits, with lowercase digits because the cipher writes its
        // hex in lowercase.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(token[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(token[i])) && !std::isupper(token[i])) << token;
    }
    struct Case { int minutes; bool valid; };
    // At +59 the clock is still before the expiry. At +60 it stands 123 ms past the whole-second
    // expiry, so agora < validade fails.
    for (Case c : {Case{0, true}, Case{59, true}, Case{60, false}, Case{61, false}}) {
        clock_.set(DateTime::encodeDateTime(2026, 5, 6, 10, 0, 0, 123).addMinutes(c.minutes));
        EXPECT_EQ(dm_.TokenValido(token), c.valid) << c.minutes << " minutes after issue";
    }
}

TEST_F(AccessTokens, CaseAndHyphensDoNotMatter) {
    std::string token = Issue();
    std::string upper = token;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string moved = token;
    moved.erase(std::remove(moved.begin(), moved.end(), '-'), moved.end());
    // One hyphen at position 3 instead of four: TokenValido drops hyphens wherever they stand.
    moved = moved.substr(0, 3) + "-" + moved.substr(3);
    EXPECT_TRUE(dm_.TokenValido(upper));
    EXPECT_TRUE(dm_.TokenValido(moved));
}

TEST_F(AccessTokens, FixedTokensAndForgeries) {
    EXPECT_TRUE(dm_.TokenValido(secrets::kMasterToken));
    EXPECT_FALSE(dm_.TokenAdminValido(secrets::kMasterToken));
    EXPECT_TRUE(dm_.TokenAdminValido(secrets::kAdminToken));
    EXPECT_FALSE(dm_.TokenAdminValido(Issue()));
    EXPECT_FALSE(dm_.TokenValido(""));
    // Refused at the first character, which is not a hexadecimal digit.
    EXPECT_FALSE(dm_.TokenValido(std::string(36, 'z')));
    // Thirty-two zero digits pass the shape check, so only the decrypted stamp can refuse this
    // token.
    EXPECT_FALSE(dm_.TokenValido("00000000-0000-0000-0000-000000000000"));
}

TEST_F(AccessTokens, CredentialsAreCheckedExactly) {
    const std::string user = secrets::kAuthUser, password = secrets::kAuthPassword;
    struct Case { std::string auth; std::string secret; bool ok; };
    const Case cases[] = {
        {EncodeBase64(user + ":" + password), secrets::kClientSecret, true},
        {EncodeBase64(user + ":" + password) + "\r\n", secrets::kClientSecret, true},  // decodes up to the break
        {EncodeBase64(user + ":" + password + "x"), secrets::kClientSecret, false},
        {EncodeBase64(user + ":" + password), "", false},
        {"", secrets::kClientSecret, false},
        {EncodeBase64(user + password), secrets::kClientSecret, false},
        {EncodeBase64(user + ":" + password), std::string(secrets::kClientSecret).substr(1), false},
        {"!!!!", secrets::kClientSecret, false},
    };
    for (const auto& c : cases) EXPECT_EQ(!dm_.ValidaUsuarioSenhaSecret(c.auth, c.secret).empty(), c.ok) << c.auth;
}

namespace {

// A token made with the service's key from any plain text, as a forger who knew the key's
// output for that text would hold.
std::string TokenDe(const std::string& texto) {
    // Bit size 2 selects AES-256, the same as the service's cipher.
    TAESCipher cifra(2, secrets::kAesKey);
    // A stamp of up to 16 characters fills one block, so the first 32 hex digits hold it all.
    const std::string hex = cifra.Encrypta(texto).substr(0, 32);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace

TEST_F(AccessTokens, OnlyTheStampTheServiceWritesWithinOneLifetimeIsAccepted) {
    // Issued at 10:00:00.123 on 2026-05-06; the clock may run one minute apart.
    struct Case { std::string texto; bool valido; };
    // Upper bound is issue plus 61 minutes: 11:01:00 passes by 123 ms, and 11:01:01 does not. A
    // 14-character stamp is padded with zero bytes, which decrypt to non-digits. Year 0999 fails
    // the year floor of 1000.
    const Case cases[] = {
        {"2026050611000012", true},    // the service's own expiry
        {"2026050611010000", true},    // one minute of skew
        {"2026050611010100", false},   // beyond the lifetime and the skew
        {"4014010100000000", false},   // far future
        {"2026050610000000", false},   // expired this very second
        {"20260506110000", false},     // short stamp
        {"2026050611000a12", false},   // not all digits
        {"2026133211000012", false},   // impossible date: refused, not an error
        {"2026050625000012", false},   // impossible hour
        {"0999050611000012", false},
    };
    for (const auto& c : cases) EXPECT_EQ(dm_.TokenValido(TokenDe(c.texto)), c.valido) << c.texto;

    const std::string token = Issue();
    std::string digitos = token;
    digitos.erase(std::remove(digitos.begin(), digitos.end(), '-'), digitos.end());
    TAESCipher cifra(2, secrets::kAesKey);
    // The compact text fills two blocks (64 digits), and the issued token keeps only the first
    // block.
    const std::string inteiro = cifra.Encrypta(DataHoraParaTextoCompacto(clock_.now().addMinutes(60)));
    ASSERT_EQ(inteiro.size(), 64u);
    EXPECT_TRUE(dm_.TokenValido(inteiro.substr(0, 32)));
    // Refused: 64 digits, 31 digits, 33 digits, a non-hex 'g', and a space at either end, each by
    // the length or hex check.
    for (const std::string& forma : {inteiro, digitos.substr(0, 31), digitos + "0", digitos.substr(0, 31) + "g",
                                     token + " ", std::string(" ") + token})
        EXPECT_FALSE(dm_.TokenValido(forma)) << forma;
}

TEST_F(AccessTokens, FixedTokensMatchOnlyWhole) {
    const std::string mestre = secrets::kMasterToken, admin = secrets::kAdminToken;
    for (const std::string& quase : {mestre.substr(0, 35), mestre + "0", mestre.substr(1)})
        EXPECT_FALSE(dm_.TokenValido(quase)) << quase;
    for (const std::string& quase : {admin.substr(0, 35), admin + "0", std::string(), mestre})
        EXPECT_FALSE(dm_.TokenAdminValido(quase)) << quase;
}
