/*
 * Tests Value on its own: the factories and their kinds, object member order and duplicates, index
 * access on arrays and objects, text() for each kind, the errors for reading the wrong kind,
 * conversion between integer and float, checks on number text, and deep copies. text() of a
 * container goes through the writer, so some expectations here also fix the writer's form, such as
 * the escaped slash.
 */
#include "json/value.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

// Value() and null() both give Null, while integer(3) and number(3.0) hold equal amounts but
// differ in kind.
TEST(ValueTest, KindsOfTheFactories) {
    const std::pair<Value, Value::Kind> cases[] = {
        {Value(), Value::Kind::Null},
        {Value::null(), Value::Kind::Null},
        {Value::boolean(false), Value::Kind::Bool},
        {Value::integer(3), Value::Kind::Integer},
        {Value::number(3.0), Value::Kind::Float},
        {Value::string("x"), Value::Kind::String},
        {Value::array(), Value::Kind::Array},
        {Value::object(), Value::Kind::Object},
    };
    for (const auto& [value, kind] : cases) EXPECT_EQ(value.kind(), kind);
    EXPECT_TRUE(Value::integer(1).isNumber());
    EXPECT_TRUE(Value::number(1).isNumber());
    EXPECT_FALSE(Value::string("1").isNumber());
}

// Four adds with a repeated "a": find gives the first, one remove drops both and a second remove
// reports false, and the other members keep their order.
TEST(ValueTest, MembersKeepOrderAllowDuplicatesAndFindTheFirst) {
    Value o = Value::object();
    o.add("b", Value::integer(1));
    o.add("a", "first a");
    o.add("c", Value::boolean(true));
    o.add("a", "second a");

    ASSERT_EQ(o.size(), 4u);
    const char* names[] = {"b", "a", "c", "a"};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(o.members()[k].first, names[k]);

    ASSERT_NE(o.find("a"), nullptr);
    EXPECT_EQ(o.find("a")->asString(), "first a");
    EXPECT_EQ(o.find("A"), nullptr);  // names are case-sensitive
    EXPECT_EQ(o.find("d"), nullptr);

    EXPECT_TRUE(o.remove("a"));
    EXPECT_EQ(o.size(), 2u);
    EXPECT_EQ(o.find("a"), nullptr);
    EXPECT_FALSE(o.remove("a"));
    EXPECT_EQ(o.members()[0].first, "b");
    EXPECT_EQ(o.members()[1].first, "c");
}

// find on a non-const object returns a pointer into it, so the push lands in the stored array.
TEST(ValueTest, FindThroughMutableReferenceChangesTheMember) {
    Value o = Value::object();
    o.add("lista", Value::array());
    o.find("lista")->push(Value::integer(5));
    EXPECT_EQ(o.find("lista")->at(0).asInteger(), 5);
}

// The references that add and push return point at the stored child, so building through them
// changes the parent.
TEST(ValueTest, AddAndPushReturnTheStoredValue) {
    Value o = Value::object();
    Value& inner = o.add("inner", Value::object());
    inner.add("x", Value::integer(1));
    Value a = Value::array();
    a.push(Value::object()).add("y", Value::integer(2));
    EXPECT_EQ(o.text(), R"({"inner":{"x":1}})");
    EXPECT_EQ(a.text(), R"([{"y":2}])");
}

// Non-objects answer find with nullptr and remove with false instead of throwing, unlike
// members().
TEST(ValueTest, FindAndRemoveOnNonObjectsFindNothing) {
    EXPECT_EQ(Value::array().find("a"), nullptr);
    EXPECT_EQ(Value::string("a").find("a"), nullptr);
    Value n;
    EXPECT_FALSE(n.remove("a"));
}

// size is 0 for a string, and at() on a number throws logic_error rather than out_of_range.
TEST(ValueTest, ElementsByIndex) {
    Value a = Value::array();
    a.push(Value::string("zero"));
    a.push(Value::integer(1));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.at(0).asString(), "zero");
    EXPECT_EQ(a.at(1).asInteger(), 1);
    EXPECT_THROW(a.at(2), std::out_of_range);

    Value o = Value::object();
    o.add("k", Value::integer(9));
    EXPECT_EQ(o.at(0).asInteger(), 9);  // objects index their member values
    EXPECT_THROW(o.at(1), std::out_of_range);

    EXPECT_EQ(Value::string("abc").size(), 0u);
    EXPECT_THROW(Value::integer(1).at(0), std::logic_error);
}

TEST(ValueTest, TextOfEveryKind) {
    Value nested = Value::object();
    nested.add("a/b", Value::array());
    nested.find("a/b")->push(Value::number(0.5));
    // parsedLike holds 1.5 but keeps the source "1.50", which text returns. number(2.0) shows that
    // the computed form drops ".0", and a NaN is written as null.
    Value parsedLike = Value::number(1.5);
    parsedLike.setNumberText("1.50");

    const std::pair<Value, const char*> cases[] = {
        {Value(), "null"},
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
        {Value::integer(-17), "-17"},
        {Value::number(2.0), "2"},
        {Value::number(0.25), "0.25"},
        {Value::number(std::nan("")), "null"},
        {parsedLike, "1.50"},
        {Value::string("a/b \xC3\xA7"), "a/b \xC3\xA7"},  // content, not escaped
        {Value::string(""), ""},
        {nested, R"({"a\/b":[0.5]})"},
        {Value::array(), "[]"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.text(), expected);
}

// Each reader and builder throws logic_error on the wrong kind, setNumberText included.
TEST(ValueTest, ReadingAsTheWrongKindThrows) {
    EXPECT_THROW(Value::integer(1).asString(), std::logic_error);
    EXPECT_THROW(Value::string("1").asInteger(), std::logic_error);
    EXPECT_THROW(Value::string("1").asFloat(), std::logic_error);
    EXPECT_THROW(Value().asBool(), std::logic_error);
    EXPECT_THROW(Value::string("x").members(), std::logic_error);
    EXPECT_THROW(Value::object().push(Value()), std::logic_error);
    EXPECT_THROW(Value::array().add("a", Value()), std::logic_error);
    EXPECT_THROW(Value::string("x").setNumberText("1"), std::logic_error);
}

// asInteger truncates toward zero and refuses 1e300, 2^63 and NaN with out_of_range.
TEST(ValueTest, NumbersConvertBetweenIntegerAndFloat) {
    EXPECT_EQ(Value::integer(7).asFloat(), 7.0);
    EXPECT_EQ(Value::number(3.9).asInteger(), 3);
    EXPECT_EQ(Value::number(-3.9).asInteger(), -3);
    EXPECT_THROW(Value::number(1e300).asInteger(), std::out_of_range);
    EXPECT_THROW(Value::number(9223372036854775808.0).asInteger(), std::out_of_range);
    EXPECT_THROW(Value::number(std::nan("")).asInteger(), std::out_of_range);
}

TEST(ValueTest, NumberTextMustBeAJsonNumber) {
    for (const char* good : {"0", "-0", "1.50", "1e5", "1E+5", "-2.5e-3", "123456789012345678901234"}) {
        Value v = Value::number(0);
        EXPECT_NO_THROW(v.setNumberText(good)) << good;
        EXPECT_EQ(v.text(), good);
    }
    // Refused: empty text, a lone sign, a leading zero, a bare dot on either side, an exponent
    // without digits, a plus sign, a comma, NaN, a trailing space and hex.
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", "1,5", "NaN", "1 ", "0x10"}) {
        Value v = Value::number(0);
        EXPECT_THROW(v.setNumberText(bad), std::invalid_argument) << bad;
    }
}

// A copy owns its own members, so adding to b leaves a with one member.
TEST(ValueTest, CopiesAreDeep) {
    Value a = Value::object();
    a.add("x", Value::integer(1));
    Value b = a;
    b.add("y", Value::integer(2));
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 2u);
}

}  // namespace
}  // namespace platform::json
