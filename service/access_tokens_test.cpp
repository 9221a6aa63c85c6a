/*
 * Tests token issue and checking on TdmVeltraKorvane with a fixed clock, so expiry can be stepped
 * minute by minute. The fixture installs the clock before each test and clears it afterwards.
 * Issue builds the Basic header from the build's credentials and the client secret. The checks
 * cover the token's shape and one-hour life, case and hyphen placement, the fixed master and admin
 * tokens, and exact credential matching.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "base64.h"
#include "build_secrets.h"
#include "data_module.h"
#include "test_support.h"
#include "time/clock.h"

using namespace korvane;
using platform::time::DateTime;

namespace {

class AccessTokens : public ::testing::Test {
protected:
    // Members are built in declaration order: factory_ first, then scope_, with dm_ last. So
    // scope_ exists before the data module is built and is destroyed after it.
    AccessTokens() : scope_(factory_) {}
    void SetUp() override { platform::time::setCurrentClock(&clock_); }
    // Without this, the fixed clock would stay installed after the fixture is gone.
    void TearDown() override { platform::time::setCurrentClock(nullptr); }

    std::string Issue() {
        return dm_.ValidaUsuarioSenhaSecret(
            EncodeBase64(std::string(secrets::kAuthUser) + ":" + secrets::kAuthPassword), secrets::kClientSecret);
    }

    testkit::RecordingFactory factory_;
    testkit::FactoryScope scope_;
    platform::time::FixedClock clock_{DateTime::encodeDateTime(2026, 5, 6, 10, 0, 0, 123)};
    TdmVeltraKorvane dm_;
};

}  // namespace

TEST_F(AccessTokens, IssuedTokenHasGuidShapeAndLastsOneHour) {
    std::string token = Issue();
    ASSERT_EQ(token.size(), 36u);
    for (std::size_t i = 0; i < token.size(); ++i) {
        // An 8-4-4-4-12 layout puts hyphens at 8, 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(token[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(token[i])) && !std::isupper(token[i])) << token;
    }
    struct Case { int minutes; bool valid; };
    // The token expires 60 minutes after the fixture's instant. The check is strict, so 60 minutes
    // already fails.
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
    // Hyphens are removed and one is put back after the third digit, since their position does not
    // matter.
    moved = moved.substr(0, 3) + "-" + moved.substr(3);
    EXPECT_TRUE(dm_.TokenValido(upper));
    EXPECT_TRUE(dm_.TokenValido(moved));
}

TEST_F(AccessTokens, FixedTokensAndForgeries) {
    EXPECT_TRUE(dm_.TokenValido(secrets::kMasterToken));
    EXPECT_FALSE(dm_.TokenAdminValido(secrets::kMasterToken));
    EXPECT_TRUE(dm_.TokenAdminValido(secrets::kAdminToken));
    // An issued token is not an admin token; only the exact admin value passes.
    EXPECT_FALSE(dm_.TokenAdminValido(Issue()));
    EXPECT_FALSE(dm_.TokenValido(""));
    EXPECT_FALSE(dm_.TokenValido(std::string(36, 'z')));
    // Decryption never fails, so these are refused only because what they decrypt to is not a time
    // after now.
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
    // "!!!!" decodes to three zero bytes with no ':', so it is refused. A trailing CR LF is
    // ignored because decoding stops at it.
    for (const auto& c : cases) EXPECT_EQ(!dm_.ValidaUsuarioSenhaSecret(c.auth, c.secret).empty(), c.ok) << c.auth;
}
