/*
 * Checks fieldTypeName in two ways. A table pins the exact spelling of a sample of names, and a
 * sweep over every enumerator value catches one left out of the switch or named twice.
 */
#include "db/field_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::db {
namespace {

TEST(FieldTypeName, NamesThePlatformTypes) {
    const struct {
        FieldType type;
        const char* name;
    } cases[] = {
        {FieldType::Unknown, "ftUnknown"},     {FieldType::String, "ftString"},
        {FieldType::FixedChar, "ftFixedChar"}, {FieldType::WideString, "ftWideString"},
        {FieldType::Memo, "ftMemo"},           {FieldType::WideMemo, "ftWideMemo"},
        {FieldType::Boolean, "ftBoolean"},     {FieldType::SmallInt, "ftSmallint"},
        {FieldType::Integer, "ftInteger"},     {FieldType::LargeInt, "ftLargeint"},
        {FieldType::Float, "ftFloat"},         {FieldType::FMTBCD, "ftFMTBcd"},
        {FieldType::Date, "ftDate"},           {FieldType::DateTime, "ftDateTime"},
        {FieldType::TimeStamp, "ftTimeStamp"}, {FieldType::Blob, "ftBlob"},
        {FieldType::Guid, "ftGuid"},           {FieldType::AutoInc, "ftAutoInc"},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldTypeName(c.type), c.name);
}

TEST(FieldTypeName, EveryEnumeratorHasItsOwnName) {
    std::set<std::string> seen;
    // Walks the underlying integers from Unknown to AutoInc, so it relies on AutoInc staying the
    // last enumerator and on the values being contiguous.
    for (int i = static_cast<int>(FieldType::Unknown); i <= static_cast<int>(FieldType::AutoInc); ++i) {
        const std::string name(fieldTypeName(static_cast<FieldType>(i)));
        EXPECT_EQ(name.rfind("ft", 0), 0u) << name;
        // A case missing from the switch falls through to the "ftUnknown" fallback, so only
        // enumerator 0 may return that name.
        EXPECT_TRUE(i == 0 || name != "ftUnknown") << "enumerator " << i << " has no name";
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
    }
}

}  // namespace
}  // namespace platform::db
