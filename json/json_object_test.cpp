/*
 * Exercises the JSON value model through the parser and path engine: member order in objects,
 * conversions between kinds, reading, storing, creating and deleting by path, method calls inside
 * paths, array and table operations, cloning, merging, comparing, templates, cycles and deep
 * nesting. Every test runs in the JsonModel fixture, which records the live-value count at SetUp
 * and expects the same count at TearDown, so each test has to release every value it makes. J
 * parses relaxed text, and Twice and Sum are callbacks that tests attach with PutM.
 */
#include "json_object.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "json_parser.h"
#include "json_text.h"

using namespace jsonobject;

namespace {

// Parses non-strict, partial text (bare words and unquoted names allowed, trailing text ignored);
// a failed parse is reported with the text in UTF-8 and the null result is still returned.
IJsonObject J(std::u16string_view text) {
    IJsonObject o = ParseString(text, false, true);
    EXPECT_TRUE(o) << Utf16ToUtf8(text);
    return o;
}
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Method callback: doubles the integer argument, or yields -1 when the call carries no argument.
void Twice(const IJsonObject&, const IJsonObject& params, IJsonObject& result) {
    result = TJsonObject::Create(params ? params->AsInteger() * 2 : -1);
}

// Every test leaves no value behind.
class JsonModel : public ::testing::Test {
protected:
    // Snapshot of the live-value count, compared again in TearDown; a test that leaks or
    // over-releases a value fails here.
    void SetUp() override { live_ = JsonLiveObjects(); }
    void TearDown() override { EXPECT_EQ(JsonLiveObjects(), live_); }
    std::int64_t live_ = 0;
};

// Builds the expected order by sorting on descending name hash, with equal hashes broken by
// ascending name, and compares it with the table's own entry order.
TEST_F(JsonModel, MemberOrderFollowsDescendingNameHash) {
    IJsonObject o = TJsonObject::Create(stObject);
    const std::vector<std::u16string> names = {u"a", u"b", u"c", u"nome", u"id", u"", u"zz"};
    for (auto& n : names) o->AsObject()->PutI(n, 1);
    std::vector<std::u16string> got;
    for (auto& [k, v] : o->AsObject()->Entries()) got.push_back(k.name);
    std::vector<std::u16string> want = names;
    std::sort(want.begin(), want.end(), [](auto& x, auto& y) {
        auto hx = JsonNameHash(x), hy = JsonNameHash(y);
        return hx != hy ? hx > hy : x < y;
    });
    EXPECT_EQ(got, want);
    // a, b and c: greater hash first, so c, b, a.
    EXPECT_EQ(U8(J(u"{a:1,b:2,c:3}")->AsJSon()), R"({"c":3,"b":2,"a":1})");
    // Hash arithmetic wraps modulo 2^32.
    EXPECT_EQ(JsonNameHash(u""), 0u);
    EXPECT_EQ(JsonNameHash(u"a"), static_cast<std::uint32_t>(0x61u - 0x61c8ffffu));
}

// Replacing "b" with a string keeps three members and leaves "b" between "c" and "a".
TEST_F(JsonModel, ReplacingAMemberKeepsCountAndPosition) {
    IJsonObject o = J(u"{a:1,b:2,c:3}");
    std::u16string before = o->AsJSon();
    o->PutS(u"b", u"x");
    EXPECT_EQ(o->AsObject()->count(), 3u);
    EXPECT_EQ(U8(o->AsJSon()), R"({"c":3,"b":"x","a":1})");
    EXPECT_NE(before, o->AsJSon());
}

// Expected results of each accessor for one parsed text; cRaw is the raw currency value, which the
// rows show scaled by 10000 (2.5 gives 25000).
struct ConvCase {
    const char16_t* json;
    bool b;
    std::int64_t i;
    double d;
    std::int64_t cRaw;
    const char16_t* s;
};

// Strings convert by their content: a leading blank still reads as 42, and "$" or "0x" prefixes
// give hex integers but 0 as a double; containers convert to their JSON text and to zero.
TEST_F(JsonModel, ConversionsByKind) {
    const ConvCase cases[] = {
        {u"null", false, 0, 0, 0, u""},
        {u"true", true, 1, 1, 10000, u"true"},
        {u"false", false, 0, 0, 0, u"false"},
        {u"2.5", true, 2, 2.5, 25000, u"2.5"},         // currency: half to even
        {u"3.5", true, 4, 3.5, 35000, u"3.5"},
        {u"1.23456", true, 1, 1.23456, 12346, u"1.23456"},  // double, rounded to 4 decimals
        {u"-7", true, -7, -7, -70000, u"-7"},
        {u"'false'", true, 0, 0, 0, u"false"},
        {u"''", false, 0, 0, 0, u""},
        {u"'12x'", true, 0, 0, 0, u"12x"},
        {u"' 42'", true, 42, 42, 420000, u" 42"},
        {u"'$1F'", true, 31, 0, 0, u"$1F"},
        {u"'0x10'", true, 16, 0, 0, u"0x10"},
        {u"'1.5'", true, 0, 1.5, 15000, u"1.5"},
        {u"'99999999999999999999'", true, INT64_MAX, 1e20, INT64_MAX, u"99999999999999999999"},
        {u"[1,2]", true, 0, 0, 0, u"[1,2]"},
        {u"{a:1}", true, 0, 0, 0, u"{\"a\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.json));
        IJsonObject o = J(c.json);
        EXPECT_EQ(o->AsBoolean(), c.b);
        EXPECT_EQ(o->AsInteger(), c.i);
        EXPECT_DOUBLE_EQ(o->AsDouble(), c.d);
        EXPECT_EQ(o->AsCurrency().raw, c.cRaw);
        EXPECT_EQ(o->AsString(), c.s);
    }
    // Doubles round half to even into integers, saturate to INT64_MAX when too large and give 0
    // for NaN; an integer too large for currency saturates the raw value.
    EXPECT_EQ(TJsonObject::Create(2.5)->AsInteger(), 2);
    EXPECT_EQ(TJsonObject::Create(3.5)->AsInteger(), 4);
    EXPECT_EQ(TJsonObject::Create(1e300)->AsInteger(), INT64_MAX);
    EXPECT_EQ(TJsonObject::Create(std::numeric_limits<double>::quiet_NaN())->AsInteger(), 0);
    EXPECT_EQ(TJsonObject::Create(INT64_MAX)->AsCurrency().raw, INT64_MAX);
    // A method value without a callback is still true as a boolean but has no text.
    IJsonObject m = TJsonObject::Create(static_cast<TJsonMethod>(nullptr));
    EXPECT_TRUE(m->AsBoolean());
    EXPECT_EQ(m->AsString(), u"");
    EXPECT_EQ(JsonKindOf(nullptr), stNull);
}

// Reads through a scalar, a bad or negative index, or an index past the end give null rather than
// an error value.
TEST_F(JsonModel, PathReads) {
    IJsonObject o = J(u"{a:5, b:{c:'x', d:[10,20,{e:true}]}, items:[1,2,3], '123':9, nullable:4}");
    EXPECT_EQ(o->GetI(u"a"), 5);
    EXPECT_EQ(o->GetI(u"a.b"), 0);  // through a scalar
    EXPECT_FALSE(o->GetO(u"a.b"));
    EXPECT_EQ(o->GetS(u"b.c"), u"x");
    EXPECT_EQ(o->GetI(u"b.d[1]"), 20);
    EXPECT_TRUE(o->GetB(u"b.d[2].e"));
    EXPECT_EQ(o->GetI(u"items[]"), 3);
    EXPECT_EQ(o->GetI(u"123"), 9);      // a digit starts a member name on an object
    EXPECT_EQ(o->GetI(u"nullable"), 4);
    EXPECT_EQ(o->GetI(u"b.d[a.x]"), 0);  // index that is not an integer
    EXPECT_EQ(o->GetI(u"b.d[-1]"), 0);
    EXPECT_EQ(o->GetI(u"items[a]"), 0);  // a = 5, beyond the end
    IJsonObject idx = J(u"{i:1, arr:[7,8]}");
    // "i" is looked up on the receiver, giving 1, so arr[1] yields 8.
    EXPECT_EQ(idx->GetI(u"arr[i]"), 8);  // index evaluated on the receiver
    EXPECT_EQ(J(u"[4,5,6]")->GetI(u"2"), 6);
    // Keywords and quoted literals in a path produce their own values instead of a member lookup.
    EXPECT_TRUE(IsJsonKind(o->GetO(u"true"), stBoolean));
    EXPECT_TRUE(IsJsonKind(o->GetO(u"null"), stNull));
    EXPECT_EQ(o->GetS(u"'lit'"), u"lit");
    EXPECT_EQ(o->GetA(u"items")->Length(), 3u);
    EXPECT_EQ(o->GetA(u"a"), nullptr);
    EXPECT_TRUE(IsJsonKind(o->GetN(u"missing"), stNull));
    EXPECT_EQ(o->GetI(u"a and more"), 5);  // text after a complete path is ignored
}

// Step names: backslash escapes, empty steps, and names that mean nothing on arrays.
TEST_F(JsonModel, PathStepNames) {
    IJsonObject o = J(u"{'a.b':1, a:{b:2}, '':{a:3}}");
    EXPECT_EQ(o->GetI(u"a\\.b"), 1);  // an escaped point belongs to the name
    EXPECT_EQ(o->GetI(u"a.b"), 2);
    EXPECT_FALSE(o->GetO(u".a"));  // an empty step fetches nothing, not even member ""
    EXPECT_FALSE(J(u"{a:1}")->GetO(u".a"));

    IJsonObject e = TJsonObject::Create(stObject);
    // Storing, unlike reading, goes through the empty first step and creates member "" holding an
    // object.
    e->PutI(u".a", 1);
    EXPECT_EQ(U8(e->AsJSon()), R"({"":{"a":1}})");

    // On an array without an index the last item is meant, whatever the name.
    IJsonObject arr = J(u"[4,5,6]");
    EXPECT_EQ(arr->GetI(u"x"), 6);
    EXPECT_EQ(arr->GetI(u"anything"), 6);
    EXPECT_EQ(J(u"{i:[7,8]}")->GetI(u"i[]z"), 8);
}

// Stores create every missing container along the path, padding arrays with empty slots up to the
// index.
TEST_F(JsonModel, PathStoresCreateTheWay) {
    IJsonObject o = TJsonObject::Create(stObject);
    o->PutI(u"a.b[2].c", 7);
    EXPECT_EQ(U8(o->AsJSon()), R"({"a":{"b":[null,null,{"c":7}]}})");
    EXPECT_EQ(o->GetA(u"a.b")->Length(), 3u);
    EXPECT_FALSE(o->GetA(u"a.b")->GetO(0));  // empty slots

    IJsonObject arr = J(u"{items:[1]}");
    // "items[]" appends on a store; followed by ".name" it appends a fresh object and stores into
    // it.
    arr->PutI(u"items[]", 2);
    arr->PutS(u"items[].name", u"n");  // appends an object, then stores in it
    EXPECT_EQ(U8(arr->AsJSon()), R"({"items":[1,2,{"name":"n"}]})");

    IJsonObject strict = TJsonObject::Create(stObject);
    strict->PutI(u"x y", 1);  // stored while read, though the text goes on
    EXPECT_EQ(strict->GetI(u"x"), 1);

    IJsonObject f = TJsonObject::Create(stObject);
    // ForcePath creates intermediate objects and a leaf of the requested kind, and returns that
    // leaf.
    IJsonObject leaf = f->ForcePath(u"p.q", stArray);
    ASSERT_TRUE(IsJsonKind(leaf, stArray));
    EXPECT_EQ(U8(f->AsJSon()), R"({"p":{"q":[]}})");
    f->PutN(u"n", nullptr);
    EXPECT_TRUE(IsJsonKind(f->GetO(u"n"), stNull));

    // Reads never create.
    IJsonObject r = TJsonObject::Create(stObject);
    EXPECT_FALSE(r->GetO(u"a.b.c"));
    EXPECT_TRUE(r->AsObject()->IsEmpty());
}

// Indexes beyond the gap limit fail without growing the array, while index 100 pads it to 101
// slots.
TEST_F(JsonModel, PathIndexesHaveALimit) {
    IJsonObject o = TJsonObject::Create(stObject);
    o->PutI(u"a[99999999999]", 1);
    o->PutI(u"b[4000000000].c", 1);
    EXPECT_EQ(o->GetA(u"a")->Length(), 0u);
    o->PutI(u"a[100]", 1);
    EXPECT_EQ(o->GetA(u"a")->Length(), 101u);
    TJsonArray a;
    // On an empty array, an index equal to kMaxArrayGap is accepted, one more is refused, and so
    // is a negative index.
    EXPECT_FALSE(a.PutI(static_cast<std::int64_t>(kMaxArrayGap) + 1, 1));
    EXPECT_TRUE(a.PutI(static_cast<std::int64_t>(kMaxArrayGap), 1));
    EXPECT_FALSE(a.PutI(-1, 1));
}

// Creation fails through an empty "[]" step, through a call result and through a scalar, and the
// failed attempts leave "a" empty.
TEST_F(JsonModel, CreatingThroughAMissingLastItemOrCallResultFails) {
    IJsonObject o = J(u"{a:[], n:1}");
    o->PutM(u"f", Twice);
    EXPECT_FALSE(o->ForcePath(u"a[].b"));  // no last item to step into
    EXPECT_FALSE(o->ForcePath(u"a[][0]"));
    EXPECT_FALSE(o->ForcePath(u"f(1).x"));  // a call result is no object
    EXPECT_FALSE(o->ForcePath(u"n.x"));
    EXPECT_EQ(o->GetA(u"a")->Length(), 0u);
    o->PutI(u"a[].b", 1);  // storing appends instead
    EXPECT_EQ(o->GetI(u"a[0].b"), 1);
}

// Delete returns the removed value; on a missing path it returns null.
TEST_F(JsonModel, DeleteByPath) {
    IJsonObject o = J(u"{a:{b:1,c:2}, items:[1,2,3]}");
    EXPECT_EQ(o->Delete(u"a.b")->AsInteger(), 1);
    EXPECT_FALSE(o->GetO(u"a.b"));
    EXPECT_EQ(o->Delete(u"items[0]")->AsInteger(), 1);
    EXPECT_EQ(U8(o->GetO(u"items")->AsJSon()), "[2,3]");
    EXPECT_EQ(o->Delete(u"items[]")->AsInteger(), 3);  // names the last item, removes nothing
    EXPECT_EQ(o->GetA(u"items")->Length(), 2u);
    EXPECT_FALSE(o->Delete(u"zz.y"));
}

// Callback that adds the holder's "base" to every item of an array argument; a single argument
// arrives unwrapped, not as an array, so it adds nothing.
void Sum(const IJsonObject& self, const IJsonObject& params, IJsonObject& result) {
    std::int64_t s = self ? self->GetI(u"base") : 0;
    if (IsJsonKind(params, stArray))
        for (std::size_t i = 0; i < params->AsArray()->Length(); ++i) s += params->AsArray()->GetI(static_cast<std::int64_t>(i));
    result = TJsonObject::Create(s);
}

// Calls inside a path: 100 + 1 + 2 + 3 gives 106, and call() accepts either a value or text as the
// argument.
TEST_F(JsonModel, MethodsCalledThroughPaths) {
    IJsonObject o = J(u"{base:100, n:4}");
    o->PutM(u"twice", Twice);
    o->PutM(u"sum", Sum);
    EXPECT_EQ(o->GetI(u"twice(21)"), 42);
    EXPECT_EQ(o->GetI(u"twice(n)"), 8);  // argument evaluated on the receiver
    EXPECT_EQ(o->GetI(u"sum(1,2,3)"), 106);
    EXPECT_EQ(o->call(u"twice", TJsonObject::Create(5))->AsInteger(), 10);
    EXPECT_EQ(o->call(u"twice", u"6")->AsInteger(), 12);
    EXPECT_EQ(o->GetM(u"twice"), &Twice);
    // A path ending in a call refuses a store, so the member still holds the callback.
    o->PutI(u"twice(1)", 5);  // a call is not a store target
    EXPECT_EQ(o->GetM(u"twice"), &Twice);
    IJsonObject nil = TJsonObject::Create(stObject);
    nil->AsObject()->PutM(u"m", nullptr);
    EXPECT_FALSE(nil->GetO(u"m(1)"));  // a method without a callback is not called
}

// Thirty-two adds leave capacity exactly 32; Insert shifts items, pads past the end and ignores
// negative positions.
TEST_F(JsonModel, ArrayOperations) {
    IJsonObject v = TJsonObject::Create(stArray);
    TJsonArray* a = v->AsArray();
    for (int i = 0; i < 32; ++i) a->Add(i);
    EXPECT_EQ(a->Capacity(), 32u);
    a->Insert(0, TJsonObject::Create(-1));
    ASSERT_EQ(a->Length(), 33u);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(a->GetI(i), i - 1);
    a->Insert(40, TJsonObject::Create(u"far"));
    EXPECT_EQ(a->Length(), 41u);
    a->Insert(-1, TJsonObject::Create(0));
    EXPECT_EQ(a->Length(), 41u);
    EXPECT_FALSE(a->GetO(35));
    // Pack drops the seven empty slots from padding to 40, leaving 33 items plus "far" at the end.
    a->Pack();
    EXPECT_EQ(a->Length(), 34u);
    EXPECT_EQ(a->GetS(33), u"far");
    EXPECT_EQ(a->Delete(0)->AsInteger(), -1);
    EXPECT_FALSE(a->Delete(100));
    EXPECT_TRUE(IsJsonKind(a->GetN(500), stNull));
    std::size_t cap = a->Capacity();
    // Clear empties the array but keeps its storage.
    a->Clear();
    EXPECT_EQ(a->Length(), 0u);
    EXPECT_EQ(a->Capacity(), cap);
}

// Find is exact and resets the out value on a miss; names and values follow the table's hash
// order.
TEST_F(JsonModel, TableOperationsAndIteration) {
    IJsonObject o = J(u"{a:1,b:2,c:3}");
    TJsonTableString* t = o->AsObject();
    IJsonObject v;
    EXPECT_TRUE(t->Find(u"b", v));
    EXPECT_EQ(v->AsInteger(), 2);
    EXPECT_FALSE(t->Find(u"B", v));  // exact names
    EXPECT_FALSE(v);
    EXPECT_EQ(U8(t->GetNames()->AsJSon()), R"(["c","b","a"])");
    EXPECT_EQ(U8(t->GetValues()->AsJSon()), "[3,2,1]");

    std::vector<std::u16string> walk;
    TJsonObjectIter it;
    // Member iteration must be closed with CloseMembers after the walk.
    if (FirstMember(o, it)) do walk.push_back(it.key); while (NextMember(it));
    CloseMembers(it);
    EXPECT_EQ(walk, (std::vector<std::u16string>{u"c", u"b", u"a"}));

    // The AVL iterator walks the same order: Last is "a", the member with the smallest hash, and
    // stLess and stGreater find the neighbours before and after "b" in that order.
    TJsonAvlIterator ai(*t);
    ai.Last();
    EXPECT_EQ(ai.GetIter()->first.name, u"a");
    ai.Prior();
    EXPECT_EQ(ai.GetIter()->first.name, u"b");
    ai.Search(u"b", stEQual);
    EXPECT_EQ(ai.GetIter()->first.name, u"b");
    ai.Search(u"b", stLess);
    EXPECT_EQ(ai.GetIter()->first.name, u"c");
    ai.Search(u"b", stGreater);
    EXPECT_EQ(ai.GetIter()->first.name, u"a");
    ai.Search(u"zz", stEQual);
    EXPECT_FALSE(ai.GetIter());

    std::vector<std::int64_t> vals;
    auto e = o->GetEnumerator();
    while (e.MoveNext()) vals.push_back(e.GetCurrent()->AsInteger());
    EXPECT_EQ(vals, (std::vector<std::int64_t>{3, 2, 1}));
    auto ea = J(u"[1,2]")->GetEnumerator();
    int n = 0;
    while (ea.MoveNext()) ++n;
    EXPECT_EQ(n, 2);
    // Enumerating a scalar yields nothing.
    auto es = TJsonObject::Create(5)->GetEnumerator();
    EXPECT_FALSE(es.MoveNext());

    // Pack removes members that hold no value, leaving the three originals untouched.
    o->AsObject()->PutO(u"empty", nullptr);
    o->Pack();
    EXPECT_FALSE(t->Exists(u"empty"));
    EXPECT_EQ(t->count(), 3u);
    EXPECT_EQ(o->GetI(u"a") + o->GetI(u"b") + o->GetI(u"c"), 6);
}

// Clone copies nested values, keeps members that hold no value, and gives null for a null value.
TEST_F(JsonModel, CloneIsDeep) {
    IJsonObject o = J(u"{a:[1,{b:2}], s:'x'}");
    o->AsObject()->PutO(u"none", nullptr);
    IJsonObject c = o->Clone();
    c->PutI(u"a[1].b", 3);
    EXPECT_EQ(o->GetI(u"a[1].b"), 2);
    EXPECT_TRUE(c->AsObject()->Exists(u"none"));
    EXPECT_FALSE(c->GetO(u"none"));
    EXPECT_FALSE(TJsonObject::Create(stNull)->Clone());
}

// Objects merge member by member and recursively; a member of another kind is replaced, while a
// root of another kind stays as it is.
TEST_F(JsonModel, MergeRules) {
    IJsonObject dst = J(u"{b:{y:2}, k:'old'}");
    dst->Merge(J(u"{a:1, b:{x:1}, k:5}"));
    EXPECT_EQ(dst->GetI(u"a"), 1);
    EXPECT_EQ(dst->GetI(u"b.x"), 1);
    EXPECT_EQ(dst->GetI(u"b.y"), 2);
    EXPECT_EQ(dst->GetI(u"k"), 5);  // different kinds: replaced
    IJsonObject n = TJsonObject::Create(5);
    n->Merge(J(u"'text'"));
    EXPECT_EQ(n->AsInteger(), 5);  // different kinds change nothing
    // Arrays merge item by item: items are replaced, nested arrays merged, and extra items
    // appended.
    IJsonObject arr = J(u"[1,[2]]");
    arr->Merge(u"[7,[8,9],3]");
    EXPECT_EQ(U8(arr->AsJSon()), "[7,[8,9],3]");
    // reference keeps the incoming value itself
    IJsonObject inner = J(u"{z:1}");
    IJsonObject src = TJsonObject::Create(stObject);
    src->AsObject()->PutO(u"i", inner);
    IJsonObject r1 = TJsonObject::Create(stObject);
    r1->Merge(src, true);
    EXPECT_EQ(r1->GetO(u"i"), inner);
    IJsonObject r2 = TJsonObject::Create(stObject);
    r2->Merge(src, false);
    EXPECT_NE(r2->GetO(u"i"), inner);
}

// Each pair is compared both as values and against the second operand's text, and both forms must
// agree.
TEST_F(JsonModel, CompareTable) {
    struct C { const char16_t* a; const char16_t* b; TJsonCompareResult r; };
    const C cases[] = {
        {u"10", u"'9'", cpLess},  // text comparison
        {u"1", u"true", cpEqu},
        {u"2", u"1.5", cpGreat},
        {u"1.5", u"1.5000", cpEqu},
        {u"'a'", u"'b'", cpLess},
        {u"'b'", u"'a'", cpGreat},
        {u"{}", u"{}", cpError},
        {u"null", u"1", cpError},
        {u"[1]", u"1", cpError},
        {u"9223372036854775807", u"-1", cpGreat},  // no overflow
        {u"-9223372036854775807", u"9223372036854775807", cpLess},
        {u"0.00001", u"'0.00001'", cpEqu},  // the number's text is fixed notation
    };
    for (auto& c : cases) {
        SCOPED_TRACE(U8(c.a) + " vs " + U8(c.b));
        EXPECT_EQ(J(c.a)->Compare(J(c.b)), c.r);
        EXPECT_EQ(J(c.a)->Compare(std::u16string_view(c.b)), c.r);
    }
    EXPECT_EQ(J(u"1")->Compare(IJsonObject()), cpError);
}

// Merging null, broken text or no value into a null changes nothing.
TEST_F(JsonModel, MergeIntoNullChangesNothing) {
    IJsonObject n = TJsonObject::Create(stNull);
    n->Merge(IJsonObject(), true);
    n->Merge(u"[1");
    n->Merge(u"not json at all {");
    EXPECT_EQ(n->DataType(), stNull);
    EXPECT_EQ(U8(n->AsJSon()), "null");
}

// A name between the marks is read as a path; a missing value gives empty text, and an unclosed
// mark drops the rest of the template.
TEST_F(JsonModel, FormatTemplates) {
    IJsonObject o = J(u"{nome:'Ana', n:{x:3}}");
    EXPECT_EQ(o->Format(u"Ola %nome%!"), u"Ola Ana!");
    EXPECT_EQ(o->Format(u"Ola %nome"), u"Ola ");
    EXPECT_EQ(o->Format(u"[n.x] e [nome]", u'[', u']'), u"3 e Ana");
    EXPECT_EQ(o->Format(u"%missing%."), u".");
}

// Self-references are skipped when writing and cloning, and Merge and Compare with a cycle return;
// Clear(true) breaks the cycles so TearDown finds no leaked values.
TEST_F(JsonModel, CyclesAreCutAndFreedByClear) {
    IJsonObject o = J(u"{a:1}");
    o->AsObject()->PutO(u"self", o);
    IJsonObject arr = TJsonObject::Create(stArray);
    arr->AsArray()->Add(arr);
    arr->AsArray()->Add(1);
    o->AsObject()->PutO(u"arr", arr);
    EXPECT_EQ(U8(o->AsJSon()), R"({"arr":[1],"a":1})");
    IJsonObject c = o->Clone();
    EXPECT_FALSE(c->GetO(u"self"));
    c->Merge(o, true);
    o->Merge(o);
    EXPECT_EQ(o->Compare(o), cpError);
    o->Pack(true);
    o->Clear(true);
    arr.reset();
    c->Clear(true);
}

// A chain of 200000 nested arrays, deeper than recursion could safely handle; releasing root and
// clone must not overflow the stack.
TEST_F(JsonModel, DeepNestingIsFreedWithoutRecursion) {
    IJsonObject root = TJsonObject::Create(stArray);
    IJsonObject cur = root;
    for (int i = 0; i < 200000; ++i) {
        IJsonObject next = TJsonObject::Create(stArray);
        cur->AsArray()->Add(next);
        cur = next;
    }
    cur.reset();
    EXPECT_EQ(root->CalcSize(), root->AsJSon().size());  // written down to the walk limit
    IJsonObject clone = root->Clone();
    root.reset();
    clone.reset();
}

// A char16_t pointer makes a string, not a boolean; a null pointer gives an empty string, and
// Add(nullptr) adds an empty slot.
TEST_F(JsonModel, TextPointersStayTexts) {
    const char16_t* p = u"abc";
    EXPECT_TRUE(TJsonObject::Create(p)->IsType(stString));
    EXPECT_EQ(TJsonObject::Create(static_cast<const char16_t*>(nullptr))->AsString(), u"");
    TJsonArray a;
    a.Add(p);
    a.Add(nullptr);
    EXPECT_EQ(a.GetS(0), u"abc");
    EXPECT_FALSE(a.GetO(1));
    EXPECT_EQ(a.Length(), 2u);
}

// Members hold references, not copies: a change through "shared" shows through both, and the count
// is the local plus two members.
TEST_F(JsonModel, ValuesShareByReference) {
    IJsonObject shared = J(u"{v:1}");
    IJsonObject o = TJsonObject::Create(stObject);
    o->AsObject()->PutO(u"x", shared);
    o->AsObject()->PutO(u"y", shared);
    shared->PutI(u"v", 2);
    EXPECT_EQ(o->GetI(u"x.v"), 2);
    EXPECT_EQ(o->GetI(u"y.v"), 2);
    EXPECT_EQ(shared->RefCount(), 3);
}

}  // namespace
