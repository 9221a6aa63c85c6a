// The dataset routine against a small in-memory table of the data layer's shape.
#include "json_dataset.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace jsonobject;

namespace {

// Mirrors the data layer's field type names, which CamposParaJSON compares by name through
// decltype; types it doesn't test for, such as Boolean and Guid, add no member.
enum class FieldType {
    Unknown, String, FixedChar, WideString, FixedWideChar, Memo, WideMemo, Boolean,
    ShortInt, SmallInt, Integer, AutoInc, LargeInt, Word, LongWord,
    Float, Single, Extended, Currency, BCD, FMTBCD,
    Date, Time, DateTime, TimeStamp,
    Bytes, VarBytes, Blob, Guid,
};

// Holds milliseconds since 1899-12-30 directly, so asDateTime only parses the cell text as an
// integer.
struct FakeDateTime {
    std::int64_t v;
    std::int64_t ms() const { return v; }
};

using Cell = std::optional<std::string>;

// In-memory table with the cursor interface the dataset routine expects; pos_ equals rows_.size()
// at eof, where raw would throw from at(), so callers check eof before reading, as CamposParaJSON
// does.
class FakeDataSet {
public:
    FakeDataSet(std::vector<std::pair<std::string, FieldType>> cols, std::vector<std::vector<Cell>> rows)
        : cols_(std::move(cols)), rows_(std::move(rows)) {}
    std::size_t columnCount() const { return cols_.size(); }
    const std::string& columnName(std::size_t i) const { return cols_.at(i).first; }
    FieldType fieldType(std::size_t i) const { return cols_.at(i).second; }
    bool eof() const { return pos_ >= rows_.size(); }
    // next stops at eof, so the cursor-restoring loop can't move past the end.
    void next() { if (pos_ < rows_.size()) ++pos_; }
    void first() { pos_ = 0; }
    std::size_t position() const { return pos_; }
    const Cell& raw(std::size_t c) const { return rows_.at(pos_).at(c); }
    bool isNull(std::size_t c) const { return !raw(c); }
    std::string asString(std::size_t c) const { return raw(c).value_or(""); }
    // Numeric readers parse the stored text, so "9000000000" reaches asInteger as a 64-bit value.
    std::int64_t asInteger(std::size_t c) const { return std::stoll(asString(c)); }
    double asFloat(std::size_t c) const { return std::stod(asString(c)); }
    FakeDateTime asDateTime(std::size_t c) const { return {std::stoll(asString(c))}; }

private:
    std::vector<std::pair<std::string, FieldType>> cols_;
    std::vector<std::vector<Cell>> rows_;
    std::size_t pos_ = 0;
};

// Ordered members, written compactly.
struct FakeValue {
    std::string text;  // the value's own JSON text for scalars
    std::vector<std::pair<std::string, FakeValue>> members;
    std::vector<FakeValue> items;
    // kind picks which of text, members or items write() uses; the other two stay empty.
    char kind = 's';  // 's' scalar, 'o' object, 'a' array
    static FakeValue Scalar(std::string t) { FakeValue v; v.text = std::move(t); return v; }
    static FakeValue null() { return Scalar("null"); }
    static FakeValue integer(std::int64_t i) { return Scalar(std::to_string(i)); }
    static FakeValue number(double d) {
        char b[32];
        // %g writes 1.5 as "1.5" and 2.25 as "2.25", with no trailing zeros, matching the expected
        // text.
        std::snprintf(b, sizeof b, "%g", d);
        return Scalar(b);
    }
    // Escapes only CR and LF, enough for the Base64 line breaks; quotes and backslashes pass
    // through unchanged.
    static FakeValue string(std::string s) {
        std::string t = "\"";
        for (char c : s) {
            if (c == '\r') t += "\\r";
            else if (c == '\n') t += "\\n";
            else t.push_back(c);
        }
        return Scalar(t + "\"");
    }
    static FakeValue object() { FakeValue v; v.kind = 'o'; return v; }
    static FakeValue array() { FakeValue v; v.kind = 'a'; return v; }
    FakeValue& add(std::string name, FakeValue v) { members.emplace_back(std::move(name), std::move(v)); return members.back().second; }
    FakeValue& push(FakeValue v) { items.push_back(std::move(v)); return items.back(); }
    // Writes members in insertion order with no spaces, so expected strings compare byte for byte.
    std::string write() const {
        if (kind == 's') return text;
        std::string out(1, kind == 'o' ? '{' : '[');
        if (kind == 'o')
            for (std::size_t i = 0; i < members.size(); ++i)
                out += (i ? ",\"" : "\"") + members[i].first + "\":" + members[i].second.write();
        else
            for (std::size_t i = 0; i < items.size(); ++i) out.append(i ? "," : "").append(items[i].write());
        return out + (kind == 'o' ? '}' : ']');
    }
};

// Free function matching the Writer parameter of DataSetParaJSON.
std::string Write(const FakeValue& v) { return v.write(); }

// kMoment adds 18:30:05.123, that is 66605 seconds plus 123 ms, to 44256 whole days.
constexpr std::int64_t kDay = 86'400'000;
// 2021-03-01 18:30:05.123 as milliseconds since 1899-12-30.
constexpr std::int64_t kMoment = (44256LL) * kDay + ((18 * 60 + 30) * 60 + 5) * 1000 + 123;

TEST(DataSet, RowsBecomeObjects) {
    FakeDataSet ds({{"ID", FieldType::Integer}, {"NOME", FieldType::String}}, {{"1", "Ana"}, {"2", "Bia"}});
    EXPECT_EQ(DataSetParaJSON<FakeValue>(ds, "", false, Write), R"([{"id":1,"nome":"Ana"},{"id":2,"nome":"Bia"}])");
    EXPECT_EQ(DataSetParaJSON<FakeValue>(ds, "lista", false, Write),
              R"({"lista":[{"id":1,"nome":"Ana"},{"id":2,"nome":"Bia"}]})");
    ds.next();
    EXPECT_EQ(DataSetParaJSON<FakeValue>(ds, "", true, Write), R"([{"id":2,"nome":"Bia"}])");
    EXPECT_EQ(ds.position(), 1u);
    // 45 is the length of the two-row array above: a full export starts at the first row even when
    // the cursor is on row 1.
    EXPECT_EQ(DataSetParaJSON<FakeValue>(ds, "", false, Write).size(), 45u);
    EXPECT_EQ(ds.position(), 1u);  // back on its row
}

TEST(DataSet, FieldTypes) {
    // A bias of 180 minutes puts local time three hours behind UTC, so DateTime fields end in
    // -03:00.
    RuleTimeZone zone(TTimeZoneInformation{180, {}, 0, {}, 0});
    SetTimeZoneSource(&zone);
    FakeDataSet ds({{"S", FieldType::String}, {"WS", FieldType::WideString}, {"M", FieldType::Memo},
                    {"SI", FieldType::SmallInt}, {"AI", FieldType::AutoInc}, {"LI", FieldType::LargeInt}, {"F", FieldType::Float},
                    {"C", FieldType::Currency}, {"B", FieldType::BCD}, {"D", FieldType::Date},
                    {"DT", FieldType::DateTime}, {"TS", FieldType::TimeStamp}, {"BL", FieldType::Blob},
                    {"BO", FieldType::Boolean}, {"G", FieldType::Guid}, {"ND", FieldType::Date}},
                   {{"", "", "m", "-3", "7", "9000000000", "1.5", "2.25", "3.5", std::to_string(kMoment),
                     std::to_string(kMoment), std::to_string(kMoment), "hello", "1", "x", std::nullopt}});
    FakeValue row = FakeValue::object();
    // 15 of the 16 fields are non-null: Boolean and Guid count although they add no member, and ND
    // is the null one.
    EXPECT_EQ(CamposParaJSON(ds, &row, false), 15);
    // An empty String stays "", while an empty WideString becomes " "; "hello" as Blob gives
    // aGVsbG8=; TimeStamp drops the milliseconds and the zone.
    EXPECT_EQ(row.write(),
              R"({"s":"","ws":" ","m":"m","si":-3,"ai":7,"li":9000000000,"f":1.5,"c":2.25,"b":3.5,"d":"2021-03-01",)"
              R"("dt":"2021-03-01T18:30:05.123-03:00","ts":"2021-03-01 18:30:05","bl":"aGVsbG8="})");
    FakeValue withNulls = FakeValue::object();
    // With includeNulls, the null Date appears last as null instead of being left out.
    CamposParaJSON(ds, &withNulls, true);
    EXPECT_EQ(withNulls.members.back().first, "nd");
    EXPECT_EQ(withNulls.members.back().second.write(), "null");
    // The zone source is reset before it is replaced and again at the end, so the global setting
    // doesn't reach other tests.
    SetTimeZoneSource(nullptr);
    // A rule with no bias gives offset zero, so the time ends in Z.
    RuleTimeZone utc(TTimeZoneInformation{});
    SetTimeZoneSource(&utc);
    EXPECT_EQ(DataHoraParaTextoJSON(kMoment), "2021-03-01T18:30:05.123Z");
    SetTimeZoneSource(nullptr);
    // A null row pointer throws before any field is read.
    EXPECT_THROW(CamposParaJSON<FakeValue>(ds, nullptr, true), std::runtime_error);
}

TEST(DataSet, EmptyTableGivesOneRowOfNulls) {
    // With no rows the cursor starts at eof, yet the do-while still emits one row, which reads as
    // all nulls.
    FakeDataSet ds({{"ID", FieldType::Integer}, {"X", FieldType::String}}, {});
    EXPECT_EQ(DataSetParaJSON<FakeValue>(ds, "", false, Write), R"([{"id":null,"x":null}])");
    EXPECT_EQ(DataSetParaJSON<FakeValue>(ds, "", true, Write), R"([{"id":null,"x":null}])");
    FakeDataSet none({}, {});
    // Without columns, that single row is an empty object.
    EXPECT_EQ(DataSetParaJSON<FakeValue>(none, "", false, Write), "[{}]");
}

TEST(DataSet, Base64LinesOf76) {
    std::string bytes(100, 'a');
    std::string b64 = dataset_detail::Base64Lines(bytes);
    // 100 bytes make 34 groups of 4, so 136 characters; the first CR LF comes after 76, and the
    // remaining 60 need no second break.
    ASSERT_EQ(b64.find("\r\n"), 76u);
    EXPECT_EQ(b64.size(), 136u + 2);
    // "ab" fills two of the three bytes in a group, so one '=' pads it.
    EXPECT_EQ(dataset_detail::Base64Lines("ab"), "YWI=");
    EXPECT_EQ(dataset_detail::Base64Lines(""), "");
}

}  // namespace
