// The path the service depends on: a token reply read leniently into a record object.
#include <gtest/gtest.h>

#include "json_mapping.h"

using namespace jsonobject;

namespace {

// JSON_FIELDS gives the members read and their order. The cases expect reading to stop at the
// first member that fails, leaving later members at their defaults.
struct TokenReply {
    std::u16string access_token;
    std::int32_t expires_in = 0;
    std::string token_type;
    JSON_FIELDS(access_token, expires_in, token_type)
};

// One case: the reply text and the value each TokenReply member should hold afterwards.
struct TokenCase {
    const char* name;
    const char* text;
    std::u16string access_token;
    std::int32_t expires_in;
    std::string token_type;
};

class TokenReplyTest : public ::testing::TestWithParam<TokenCase> {};

// Every member is compared, so a member set after a failure would break the case.
TEST_P(TokenReplyTest, ReadsFieldsInOrderAndStopsAtFirstFailure) {
    const TokenCase& c = GetParam();
    TokenReply r;
    FromJson(r, c.text);
    EXPECT_EQ(r.access_token, c.access_token);
    EXPECT_EQ(r.expires_in, c.expires_in);
    EXPECT_EQ(r.token_type, c.token_type);
}

// A missing string reads as empty and reading goes on, while a missing, fractional or out-of-int32
// expires_in stops it. A quoted number reads as a number. Texts that are not an object leave every
// member at its default. Unquoted names, single quotes, bare words and a trailing comma are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenReplyTest,
    ::testing::Values(
        TokenCase{"all", R"({"access_token":"abc.def","expires_in":3600,"token_type":"bearer"})", u"abc.def", 3600, "bearer"},
        TokenCase{"order_of_members_free", R"({"token_type":"bearer","expires_in":1,"access_token":"x"})", u"x", 1, "bearer"},
        TokenCase{"expires_missing_stops", R"({"access_token":"abc","token_type":"bearer"})", u"abc", 0, ""},
        TokenCase{"expires_text_number", R"({"access_token":"a","expires_in":"3600","token_type":"t"})", u"a", 3600, "t"},
        TokenCase{"expires_fraction_fails", R"({"access_token":"a","expires_in":3600.5,"token_type":"t"})", u"a", 0, ""},
        TokenCase{"access_missing_reads_empty", R"({"expires_in":5,"token_type":"t"})", u"", 5, "t"},
        TokenCase{"not_an_object", R"([1,2,3])", u"", 0, ""},
        TokenCase{"garbage", R"(<html>502</html>)", u"", 0, ""},
        TokenCase{"lenient_syntax", "{access_token: 'q', expires_in: 7, token_type: bearer,}", u"q", 7, "bearer"},
        TokenCase{"utf8_token", "{\"access_token\":\"\xC3\xA9\",\"expires_in\":1,\"token_type\":\"b\"}", u"\u00e9", 1, "b"},
        TokenCase{"expires_out_of_int32", R"({"access_token":"a","expires_in":4294967296,"token_type":"t"})", u"a", 0, "",}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the same reply through the parsed object's typed getters, without a record type.
TEST(TokenReply, MemberLookupOnTheParsedValue) {
    IJsonObject o = ParseJsonText(std::string_view(R"({"access_token":"tok","expires_in":3600,"token_type":"bearer"})"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->GetS(u"token_type") + u" " + o->GetS(u"access_token"), u"bearer tok");
    EXPECT_EQ(o->GetI(u"expires_in"), 3600);
}

}  // namespace
