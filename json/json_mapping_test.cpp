/*
 * Tests the mapping between C++ structs and JSON values. Members are listed with JSON_FIELDS
 * inside a struct or with JSON_DESCRIBE outside it. ToJson builds a value tree, FromJson reads one
 * back, and a TJsonRttiContext can carry registered converters. The fixture installs a fixed time
 * zone and checks that the library's live value count is the same after each test as before, so
 * every test must release all the values it creates, including ones that reference themselves.
 * Cases cover round trips of every member kind, per-kind acceptance rules, partial reads, shared
 * and cyclic pointers, and custom converters.
 */
#include "json_mapping.h"

#include <gtest/gtest.h>

using namespace jsonobject;

namespace {

enum class Level : std::uint8_t { L0 = 0, L10 = 10 };

}  // namespace

// Gives Level the integer range accepted when reading; AcceptanceRules expects 10, the kMax, to
// pass and 11 to fail.
template <>
struct jsonobject::JsonEnumRange<Level> {
    static constexpr std::int64_t kMin = 0;
    static constexpr std::int64_t kMax = 10;
};

namespace {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    JSON_FIELDS(x, y)
};

// The two pointers let tests build one node shared by two members, a node that points to itself,
// and long chains.
struct Node {
    std::u16string name;
    std::int32_t n = 0;
    std::shared_ptr<Node> next;
    std::shared_ptr<Node> other;
    JSON_FIELDS(name, n, next, other)
};

struct Everything {
    bool flag = false;
    std::int8_t small = 0;
    std::uint32_t big = 0;
    std::int64_t wide = 0;
    double real = 0;
    Currency money;
    char16_t wch = 0;
    char ch = 0;
    std::string text;
    Level level = Level::L0;
    std::vector<std::int32_t> list;
    std::array<std::array<std::int32_t, 2>, 2> grid{};
    std::bitset<8> set;
    Variant var;
    IJsonObject raw;
    TDateTime when;
    TGUID id;
    Point point;
    JSON_FIELDS(flag, small, big, wide, real, money, wch, ch, text, level, list, grid, set, var, raw, when, id, point)
};

struct Two {
    std::shared_ptr<Point> a, b;
    JSON_FIELDS(a, b)
};

struct Plain {
    int a = 0;
    std::string marker;
    Variant vmarker;
};

}  // namespace

JSON_DESCRIBE(Plain, a, marker, vmarker)

namespace {

class Mapping : public ::testing::Test {
protected:
    void SetUp() override {
        SetTimeZoneSource(&zone_);
        live_ = JsonLiveObjects();
    }
    // Clears the zone, then requires the live count to match the baseline; any value left alive,
    // such as one holding itself, fails the test here.
    void TearDown() override {
        SetTimeZoneSource(nullptr);
        EXPECT_EQ(JsonLiveObjects(), live_);
    }
    RuleTimeZone zone_{TTimeZoneInformation{180, {}, 0, {}, 0}};
    std::int64_t live_ = 0;
};

TEST_F(Mapping, AllKindsRoundTrip) {
    Everything e;
    e.flag = true;
    e.small = -5;
    e.big = 4000000000u;
    e.wide = -1234567890123;
    e.real = 2.5;
    e.money = Currency::FromRaw(123456);
    e.wch = u'\u00e9';
    e.ch = 'z';
    e.text = "ol\xC3\xA1";
    e.level = Level::L10;
    e.list = {1, 2, 3};
    e.grid = {{{1, 2}, {3, 4}}};
    e.set = 0b1010;
    e.var = Variant::OfText(u"v");
    e.raw = ParseJsonText(std::string_view("{k:[1]}"));
    e.when = TDateTime{kUnixDateDelta};  // 1970-01-01 00:00 local
    e.id = TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    e.point = {7, 8};
    IJsonObject j = ToJson(e);
    // 10,800,000 equals 180 × 60,000, so this value follows the 180 given to the fixture's zone.
    EXPECT_EQ(j->GetI(u"when"), 10'800'000);
    // Uppercase hex: the three fields padded to 8, 4 and 4 digits, then the eight bytes grouped as
    // 2 and 6.
    EXPECT_EQ(j->GetS(u"id"), u"00000001-0002-0003-0405-060708090A0B");
    EXPECT_EQ(j->GetI(u"big"), 4000000000);
    EXPECT_EQ(j->GetO(u"money")->DataType(), stCurrency);
    EXPECT_EQ(j->GetS(u"grid"), u"[[1,2],[3,4]]");
    EXPECT_EQ(j->GetI(u"set"), 10);
    // IJsonObject equality compares pointers, so the raw member must be inserted as the same
    // value, not copied.
    EXPECT_EQ(j->GetO(u"raw"), e.raw);

    Everything back;
    ASSERT_TRUE(FromJson(back, j));
    EXPECT_EQ(back.flag, e.flag);
    EXPECT_EQ(back.small, e.small);
    EXPECT_EQ(back.big, e.big);
    EXPECT_EQ(back.wide, e.wide);
    EXPECT_EQ(back.real, e.real);
    EXPECT_EQ(back.money, e.money);
    EXPECT_EQ(back.wch, e.wch);
    EXPECT_EQ(back.ch, e.ch);
    EXPECT_EQ(back.text, e.text);
    EXPECT_EQ(back.level, e.level);
    EXPECT_EQ(back.list, e.list);
    EXPECT_EQ(back.grid, e.grid);
    EXPECT_EQ(back.set, e.set);
    EXPECT_EQ(back.var, e.var);
    EXPECT_EQ(back.raw, e.raw);
    EXPECT_NEAR(back.when.value, e.when.value, 1e-9);
    EXPECT_EQ(back.id, e.id);
    EXPECT_EQ(back.point.x, 7);
    EXPECT_EQ(back.point.y, 8);
}

struct FieldCase {
    const char* name;
    const char* json;  // the member "v"
    bool ok;
};

template <class T>
bool ReadField(const char* json) {
    TJsonRttiContext ctx;
    IJsonObject o = ParseJsonText(std::string_view(json));
    T v{};
    return ctx.FromJson(o ? o->AsObject()->GetO(u"v") : IJsonObject(), v);
}

TEST_F(Mapping, AcceptanceRules) {
    // 10 is the top of Level's range and passes, while 11, just past it, fails; true is also
    // taken.
    EXPECT_TRUE(ReadField<Level>(R"({"v":10})"));
    EXPECT_FALSE(ReadField<Level>(R"({"v":11})"));
    EXPECT_TRUE(ReadField<Level>(R"({"v":true})"));
    EXPECT_TRUE(ReadField<std::int32_t>(R"({"v":"3600"})"));
    EXPECT_FALSE(ReadField<std::int32_t>(R"({"v":3600.5})"));
    EXPECT_FALSE(ReadField<std::int32_t>(R"({"v":"\"5\""})"));
    // A missing member and an explicit null both fail for an integer, as do 256 for uint8 and -1
    // for uint32.
    EXPECT_FALSE(ReadField<std::int32_t>(R"({})"));
    EXPECT_FALSE(ReadField<std::int32_t>(R"({"v":null})"));
    EXPECT_FALSE(ReadField<std::uint8_t>(R"({"v":256})"));
    EXPECT_FALSE(ReadField<std::uint32_t>(R"({"v":-1})"));
    EXPECT_TRUE(ReadField<std::int64_t>(R"({"v":"$FF"})"));
    EXPECT_FALSE(ReadField<std::int64_t>(R"({"v":true})"));
    EXPECT_TRUE(ReadField<double>(R"({"v":"1.5"})"));
    EXPECT_FALSE(ReadField<double>(R"({"v":true})"));
    // Unlike numbers, a string accepts a missing member and turns a number into text, but it
    // rejects an array.
    EXPECT_TRUE(ReadField<std::u16string>(R"({})"));
    EXPECT_TRUE(ReadField<std::u16string>(R"({"v":12.5})"));
    EXPECT_FALSE(ReadField<std::u16string>(R"({"v":[1]})"));
    EXPECT_FALSE(ReadField<char16_t>(R"({"v":"ab"})"));
    EXPECT_TRUE(ReadField<char16_t>(R"({"v":"a"})"));
    EXPECT_FALSE(ReadField<Variant>(R"({"v":null})"));
    EXPECT_TRUE(ReadField<Variant>(R"({"v":1.5})"));
    EXPECT_TRUE(ReadField<std::shared_ptr<Point>>(R"({})"));
    EXPECT_FALSE(ReadField<std::shared_ptr<Point>>(R"({"v":1})"));
    // A missing record fails, while missing vector, IJsonObject and TGUID members pass; one bad
    // item fails a whole vector.
    EXPECT_FALSE(ReadField<Point>(R"({})"));
    EXPECT_TRUE(ReadField<std::vector<int>>(R"({})"));
    EXPECT_FALSE(ReadField<std::vector<int>>(R"({"v":[1,"x"]})"));
    EXPECT_FALSE((ReadField<std::array<int, 2>>(R"({"v":[1]})")));
    EXPECT_TRUE(ReadField<IJsonObject>(R"({})"));
    EXPECT_TRUE(ReadField<TGUID>(R"({})"));
    EXPECT_FALSE(ReadField<TDateTime>(R"({})"));
    EXPECT_FALSE(ReadField<bool>(R"({})"));
    EXPECT_FALSE(ReadField<std::bitset<4>>(R"({"v":1.5})"));

    TJsonRttiContext ctx;
    std::vector<int> one;
    // A single non-array value read into a vector yields a one-element vector.
    ASSERT_TRUE(ctx.FromJson(TJsonObject::Create(5), one));
    EXPECT_EQ(one, std::vector<int>{5});
    std::vector<int> emptied{1, 2};
    // On a failed item the vector is left empty, not holding the items read before it.
    EXPECT_FALSE(ctx.FromJson(ParseJsonText(std::string_view("[1,'x']")), emptied));
    EXPECT_TRUE(emptied.empty());
    IJsonObject absent;
    ASSERT_TRUE(ctx.FromJson(absent, absent));
    EXPECT_TRUE(IsJsonKind(absent, stNull));
}

TEST_F(Mapping, ObjectReadStopsRecordReadZeroes) {
    Node n;
    n.name = u"old";
    n.n = 99;
    // n holds text that is not a number; name is read before that failure and next is never built.
    FromJson(n, R"({"name":"new","n":"x","next":{"name":"lost"}})");
    EXPECT_EQ(n.name, u"new");
    EXPECT_EQ(n.n, 99);  // failed: kept, and reading stopped
    EXPECT_FALSE(n.next);

    TJsonRttiContext ctx;
    Point p{5, 6};
    // Fails because y is missing, yet x has already been stored.
    EXPECT_FALSE(ctx.FromJson(ParseJsonText(std::string_view(R"({"x":1})")), p));
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);  // a record starts from zero

    Two two;
    ASSERT_TRUE(FromJson(two, R"({"a":{"x":1,"y":2},"b":{"x":1,"y":2}})"));
    ASSERT_TRUE(two.a && two.b);
    EXPECT_NE(two.a, two.b);
}

TEST_F(Mapping, MarkerSharedInstancesAndCycles) {
    // Members holding the marker text, as a string or as a Variant, are left out; only a is
    // written.
    Plain p{5, "NaoGerarJson", Variant::OfText(u"NaoGerarJson")};
    IJsonObject j = ToJson(p);
    EXPECT_EQ(j->AsJSonUtf8(), R"({"a":5})");
    Plain q{0, "x", Variant()};
    EXPECT_EQ(ToJson(q)->AsObject()->count(), 3u);

    auto shared = std::make_shared<Node>();
    shared->name = u"s";
    Node holder;
    holder.next = shared;
    holder.other = shared;
    IJsonObject h = ToJson(holder);
    // Both members point to one Node, so both hold the same written value rather than two copies.
    EXPECT_EQ(h->GetO(u"next"), h->GetO(u"other"));

    auto self = std::make_shared<Node>();
    self->name = u"me";
    self->next = self;
    TJsonRttiContext ctx;
    // next points back to the node being written, so it is omitted, while other is written as
    // null.
    IJsonObject sj = ctx.ToJson(self, nullptr);
    EXPECT_FALSE(sj->AsObject()->Exists(u"next"));
    EXPECT_TRUE(IsJsonKind(sj->GetO(u"other"), stNull) || !sj->GetO(u"other"));
    // Member order follows the table's name-hash order, not declaration order.
    EXPECT_EQ(sj->AsJSonUtf8(), R"({"other":null,"n":0,"name":"me"})");
    self->next.reset();

    // A long chain is cut at the walk limit instead of exhausting the stack.
    auto head = std::make_shared<Node>();
    auto cur = head;
    // 5000 links is well past kMaxWalkDepth (1000), so the writer has to stop descending and still
    // return a value.
    for (int i = 0; i < 5000; ++i) {
        cur->next = std::make_shared<Node>();
        cur = cur->next;
    }
    EXPECT_TRUE(ToJson(*head));
    while (head) head = std::move(head->next);  // free iteratively
}

TEST_F(Mapping, CyclicJsonIntoRecursiveTypeEnds) {
    IJsonObject o = ParseJsonText(std::string_view(R"({"name":"a"})"));
    o->AsObject()->PutO(u"next", o);
    Node n;
    EXPECT_FALSE(FromJson(n, o));
    // Empties the table so the self-reference is dropped; without this, o keeps itself alive and
    // TearDown's live count check fails.
    o->Clear(true);
    while (n.next) n.next = std::move(n.next->next);
}

TEST_F(Mapping, RegisteredConvertersWin) {
    TJsonRttiContext ctx;
    // This context writes Point as x*100 + y instead of its fields, so {3, 4} becomes 304.
    ctx.RegisterToJson<Point>([](TJsonRttiContext&, const Point& p, const IJsonObject&) {
        return TJsonObject::Create(static_cast<std::int64_t>(p.x * 100 + p.y));
    });
    // Splits 304 back into 304 / 100 = 3 and 304 % 100 = 4; the encoding holds for y from 0 to 99.
    ctx.RegisterFromJson<Point>([](TJsonRttiContext&, const IJsonObject& o, Point& p) {
        if (!IsJsonKind(o, stInt)) return false;
        p.x = static_cast<int>(o->RawInt() / 100);
        p.y = static_cast<int>(o->RawInt() % 100);
        return true;
    });
    Everything e;
    e.var = Variant::OfBool(true);  // an empty Variant is written as no value and cannot be read back
    e.point = {3, 4};
    IJsonObject j = ToJson(e, &ctx);
    EXPECT_EQ(j->GetI(u"point"), 304);
    Everything back;
    FromJson(back, j, &ctx);
    EXPECT_EQ(back.point.x, 3);
    EXPECT_EQ(back.point.y, 4);
}

}  // namespace
