/*
 * Table-driven gtest cases run each rule text against a parsed value through the text form of
 * Validate, and record every callback report as an error code with a UTF-8 path. Each case fixes
 * both the boolean result and the exact ordered list of reports, so any change in which violations
 * are reported, in their paths or in their order fails a case. A separate test checks that a value
 * containing itself, validated with no callback, still yields false.
 */
#include "json_validate.h"

#include <gtest/gtest.h>

#include "json_parser.h"
#include "json_text.h"

using namespace jsonobject;

namespace {

// One callback report. Equality compares both code and path, so whole vectors of reports can be
// compared in one step.
struct Reported {
    TJsonValidateError error;
    std::string path;
    friend bool operator==(const Reported&, const Reported&) = default;
};
// Lets gtest print a mismatched report as {code, 'path'} rather than as raw bytes.
void PrintTo(const Reported& r, std::ostream* os) { *os << "{" << r.error << ", '" << r.path << "'}"; }

// One table row: name becomes the test name, ok is the result Validate must return, and reports
// lists the expected callbacks in order.
struct ValidateCase {
    const char* name;
    const char16_t* value;  // nullptr: no value
    const char16_t* rules;
    bool ok;
    std::vector<Reported> reports;
    // Definition text. Only the inherit and defs rows set it.
    const char16_t* defs = u"";
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

// Collects each report as it arrives, so comparing the vectors checks the order of reports as well
// as their content.
TEST_P(ValidateTest, ReportsEachViolation) {
    const ValidateCase& c = GetParam();
    std::vector<Reported> got;
    // A null value pointer gives an empty IJsonObject, which the required_absent and
    // optional_absent rows use to mean no value at all.
    IJsonObject v = c.value ? ParseString(c.value, false, true) : IJsonObject();
    bool ok = Validate(v, c.rules, c.defs, [&](void*, TJsonValidateError e, const std::u16string& p) {
        got.push_back({e, Utf16ToUtf8(p)});
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(got, c.reports);
}

// Rows worth noting: unique_member expects every missing-field report before the duplicate at
// [2].id. bad_flag reports a malformed flag under the path required, yet Validate still returns
// true. enum_text_forms accepts '1' against enum [1,2]. float_kinds rejects 3 but accepts 1.5 and
// 1.23456. seq_items_all_checked shows that checking goes on after the first bad item.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValidateTest,
    ::testing::Values(
        ValidateCase{"unexpected", u"{a:1,b:2}", u"{type:map, mapping:{a:{type:int}}}", false, {{veUnexpectedField, ".b"}}},
        ValidateCase{"not_found", u"{}", u"{type:map, mapping:{a:{type:int}}}", false, {{veFieldNotFound, ".a"}}},
        ValidateCase{"map_null_ok", u"null", u"{type:map, mapping:{a:{type:int}}}", true, {}},
        ValidateCase{"required_member_without_value", u"{a:1}",
                     u"{type:map, mapping:{a:{type:int}, b:{type:int, required:true}}}", false, {{veFieldNotFound, ".b"}}},
        ValidateCase{"required_absent", nullptr, u"{type:int, required:true}", false, {{veFieldIsRequired, ""}}},
        ValidateCase{"optional_absent", nullptr, u"{type:int}", true, {}},
        ValidateCase{"str_length", u"'x'", u"{type:str, length:{min:2}}", false, {{veInvalidLength, ""}}},
        ValidateCase{"str_as_int", u"'x'", u"{type:int}", false, {{veInvalidDataType, ""}}},
        ValidateCase{"map_on_text", u"'x'", u"{type:map}", false, {{veRuleMalformated, ""}}},
        ValidateCase{"range_max_ok", u"10", u"{type:int, range:{min:1, max:10}}", true, {}},
        ValidateCase{"range_max_bad", u"11", u"{type:int, range:{min:1, max:10}}", false, {{veInvalidRange, ""}}},
        ValidateCase{"range_maxex", u"10", u"{type:int, range:{maxex:10}}", false, {{veInvalidRange, ""}}},
        ValidateCase{"range_text_vs_number", u"'5'", u"{type:text, range:{max:10}}", false, {{veInvalidRange, ""}}},
        ValidateCase{"enum_ok", u"'A'", u"{type:str, enum:['A','B']}", true, {}},
        ValidateCase{"enum_case", u"'a'", u"{type:str, enum:['A','B']}", false, {{veValueNotInEnum, ""}}},
        ValidateCase{"enum_text_forms", u"'1'", u"{type:scalar, enum:[1,2]}", true, {}},
        ValidateCase{"enum_skipped_after_failure", u"'zz'", u"{type:str, length:{max:1}, enum:['a']}", false, {{veInvalidLength, ""}}},
        ValidateCase{"unique_items", u"[1,2,1,1,'']", u"{type:seq, sequence:{type:scalar, unique:true}}", false,
                     {{veDuplicateEntry, "[2]"}, {veDuplicateEntry, "[3]"}}},
        ValidateCase{"unique_member", u"[{id:1},{id:2},{id:1},{x:1}]",
                     u"{type:seq, sequence:{type:map, mapping:{id:{type:int, unique:true}, x:{type:any}}}}", false,
                     {{veFieldNotFound, "[0].x"}, {veFieldNotFound, "[1].x"}, {veFieldNotFound, "[2].x"},
                      {veFieldNotFound, "[3].id"}, {veDuplicateEntry, "[2].id"}}},
        ValidateCase{"seq_length", u"[1,2,3]", u"{type:seq, sequence:{type:int}, length:{max:2}}", false, {{veInvalidLength, ""}}},
        ValidateCase{"seq_items_all_checked", u"[1,'a',2,'b']", u"{type:seq, sequence:{type:int}}", false,
                     {{veInvalidDataType, "[1]"}, {veInvalidDataType, "[3]"}}},
        ValidateCase{"seq_on_object", u"{}", u"{type:seq}", false, {{veRuleMalformated, ""}}},
        ValidateCase{"inherit", u"'x'", u"{inherit:base}", false, {{veInvalidDataType, ""}}, u"[{name:base, type:int}]"},
        ValidateCase{"inherit_ok", u"5", u"{inherit:base, range:{max:9}}", true, {}, u"[{name:base, type:int}]"},
        ValidateCase{"inherit_loop", u"5", u"{name:a, inherit:a}", false, {{veRuleMalformated, ""}}},
        ValidateCase{"inherit_cycle", u"5", u"{inherit:b}", false, {{veRuleMalformated, ""}},
                     u"[{name:b, inherit:c}, {name:c, inherit:b}]"},
        ValidateCase{"inherited_mapping", u"{a:1,b:'x'}", u"{inherit:m, mapping:{b:{type:str}}}", true, {},
                     u"[{name:m, type:map, mapping:{a:{type:int}}}]"},
        ValidateCase{"nested_path", u"{a:{b:[1,'x']}}",
                     u"{type:map, mapping:{a:{type:map, mapping:{b:{type:seq, sequence:{type:int}}}}}}", false,
                     {{veInvalidDataType, ".a.b[1]"}}},
        ValidateCase{"bad_flag", nullptr, u"{type:int, required:'yes'}", true, {{veRuleMalformated, "required"}}},
        ValidateCase{"bad_length_rule", u"'x'", u"{type:str, length:5}", false, {{veRuleMalformated, ""}}},
        ValidateCase{"unknown_type", u"1", u"{type:integer}", false, {{veRuleMalformated, ""}}},
        ValidateCase{"rules_not_object", u"1", u"[1]", false, {{veRuleMalformated, ""}}},
        ValidateCase{"defs_bad_element", u"1", u"{type:int}", false, {{veRuleMalformated, ""}}, u"[1]"},
        ValidateCase{"float_kinds", u"[1.5, 1.23456, 3]", u"{type:seq, sequence:{type:float}}", false,
                     {{veInvalidDataType, "[2]"}}},
        ValidateCase{"any", u"[{}]", u"{type:any}", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The member self points back at v itself. The test expects Validate to finish on this cyclic
// value and return false, with no callback given.
TEST(Validate, WorksWithoutCallbackAndOnCyclicValues) {
    IJsonObject v = ParseString(u"{a:1}", false);
    v->AsObject()->PutO(u"self", v);
    EXPECT_FALSE(Validate(v, u"{type:map, mapping:{a:{type:int}, self:{type:map}}}", u""));
    v->Clear(true);
}

}  // namespace
