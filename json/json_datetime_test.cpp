/*
 * Google Test cases for the date-time conversions and the ISO parser, plus JSON helpers for GUIDs,
 * variants and booleans. The FixedZone fixture installs a UTC-3 RuleTimeZone as the global source
 * in SetUp and restores the C library source in TearDown. Every assertion in those tests therefore
 * sees a bias of 180 minutes. The TimeZoneRules tests build their own zones and reset the global
 * source or TZ before they end. Utc and Local build expected values as epoch milliseconds and as
 * TDateTime days.
 */
#include "json_datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "json_guid.h"
#include "json_mapping.h"
#include "json_text.h"
#include "json_variant.h"

using namespace jsonobject;

namespace {

// A fixed zone three hours behind UTC, no daylight saving.
TTimeZoneInformation Brt() {
    // DaylightDate.wMonth stays 0, so ZoneStateAt returns Bias alone for every instant.
    TTimeZoneInformation t;
    t.Bias = 180;
    return t;
}

class FixedZone : public ::testing::Test {
protected:
    // The zone is global state, so it is installed per test and removed in TearDown for tests that
    // follow.
    void SetUp() override { SetTimeZoneSource(&zone_); }
    void TearDown() override { SetTimeZoneSource(nullptr); }
    RuleTimeZone zone_{Brt()};
};

// Epoch milliseconds of a civil UTC time; Utc(1970, 1, 1, 3) is 10,800,000.
std::int64_t Utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
    return DaysFromCivil(y, m, d) * kMsPerDay + ((hh * 60LL + mm) * 60 + ss) * 1000 + ms;
}
// Local wall time as TDateTime days; Local(1970, 1, 1) is 25569.0 and each hour adds 1/24.
TDateTime Local(int y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
    return TDateTime{static_cast<double>(DaysFromCivil(y, m, d)) + kUnixDateDelta + (hh * 60 + mm) / 1440.0};
}

TEST_F(FixedZone, MillisConversions) {
    // Local midnight plus the 180-minute bias is 03:00 UTC, 10,800,000 ms.
    EXPECT_EQ(LocalDateTimeToMillis(Local(1970, 1, 1)), 10'800'000);
    TDateTime back = MillisToLocalDateTime(0);
    // UTC 0 is 21:00 of the previous day three hours behind.
    EXPECT_NEAR(back.value, Local(1969, 12, 31, 21).value, 1e-9);
    EXPECT_EQ(CurrentZoneBias(), 180);
    // Local 18:00 must reach JSON as the epoch milliseconds of 21:00 UTC.
    EXPECT_EQ(DateTimeToJson(Local(2021, 3, 1, 18))->AsInteger(), Utc(2021, 3, 1, 21));
}

struct IsoCase {
    const char16_t* text;
    bool ok;
    std::int64_t ms;
};

TEST_F(FixedZone, IsoForms) {
    const std::int64_t local = 3 * 3600000;  // local texts are 3 hours behind UTC
    // Texts without a zone add the fixed 3 hours. 2021+03 is the year 2021 with zone +03, so 00:00
    // becomes 21:00 UTC the day before. 2021-W00-1 gives 0 + 1 - 5 + 1 = -3, that is 28 December
    // 2020. Fraction digits are whole milliseconds, so .0005 is 5 ms and .000999 is 999.
    const IsoCase cases[] = {
        {u"2021-03-01T18:00:00Z", true, Utc(2021, 3, 1, 18)},
        {u"2021-03-01T18:00:00-03:00", true, Utc(2021, 3, 1, 21)},
        {u"2021-03-01T18:00:00+0130", true, Utc(2021, 3, 1, 16, 30)},
        {u"2021-03-01T18:00:00+01", true, Utc(2021, 3, 1, 17)},
        {u"2021-03-01 18:00", true, Utc(2021, 3, 1, 18) + local},
        {u"20210301T180000z", true, Utc(2021, 3, 1, 18)},
        {u"2021", true, Utc(2021, 1, 1) + local},
        {u"2021-03", true, Utc(2021, 3, 1) + local},
        {u"202103", true, Utc(2021, 3, 1) + local},
        {u"2021-060", true, Utc(2021, 3, 1) + local},
        {u"2021-W01-1", true, Utc(2021, 1, 4) + local},
        {u"2020W011", true, Utc(2019, 12, 30) + local},
        {u"2021-w09-1Z", true, Utc(2021, 3, 1)},
        {u"2021-03-01T18:00:00.5Z", true, Utc(2021, 3, 1, 18, 0, 0, 5)},
        {u"2021-03-01T18:00:00.500Z", true, Utc(2021, 3, 1, 18, 0, 0, 500)},
        {u"2021-03-01T18:00:00,250Z", true, Utc(2021, 3, 1, 18, 0, 0, 250)},
        {u"2021-03-01T18Z", true, Utc(2021, 3, 1, 18)},
        {u"T10:30", true, Utc(1970, 1, 1, 10, 30) + local},
        {u"10:30:15", true, Utc(1970, 1, 1, 10, 30, 15) + local},
        {u"2024-02-29", true, Utc(2024, 2, 29) + local},
        {u"2021-03-01T18:00:00.5000Z", false, 0},
        {u"2021-02-29", false, 0},
        {u"2021-13-01", false, 0},
        {u"2021-03-01T24:00", false, 0},
        {u"2021-03-01T18:60", false, 0},
        {u"2021-0301", false, 0},
        {u"2021-03-01T18:0000", false, 0},
        {u"2021-03-01T1800:00", false, 0},
        {u"2021-W54-1", false, 0},
        {u"2021-03-01Zx", false, 0},
        {u"T10:30Z", false, 0},
        {u"21-03-01", false, 0},
        {u"", false, 0},
        {u"2021-03-01T", false, 0},
        {u"2021-366", true, Utc(2022, 1, 1) + local},  // no limit on the ordinal day
        {u"2021-03-01T18:00:00.0005Z", true, Utc(2021, 3, 1, 18, 0, 0, 5)},
        {u"2021-03-01T18:00:00.000999Z", true, Utc(2021, 3, 1, 18, 0, 0, 999)},
        {u"2021-03-01T18:00:00.12345Z", false, 0},
        {u"2021Z", true, Utc(2021, 1, 1)},
        {u"2021+03", true, Utc(2020, 12, 31, 21)},
        {u"2021-W00-1", true, Utc(2020, 12, 28) + local},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        // -1 means a failed parse that still wrote ms is only caught through the ok flag; ms is
        // compared only on success.
        std::int64_t ms = -1;
        EXPECT_EQ(ParseIsoDateTimeMillis(c.text, ms), c.ok);
        if (c.ok) {
            EXPECT_EQ(ms, c.ms);
        }
    }
}

TEST_F(FixedZone, DateTimeFromJsonFallsBackToTheHostFormat) {
    TJsonRttiContext ctx;
    TDateTime d;
    // A Z text is converted to the fixed zone's local time, 15:00.
    EXPECT_TRUE(DateTimeFromJson(ctx, TJsonObject::Create(u"2021-03-01T18:00:00Z"), d));
    EXPECT_NEAR(d.value, Local(2021, 3, 1, 15).value, 1e-9);
    // The day-first host form is taken as local wall time unchanged.
    EXPECT_TRUE(DateTimeFromJson(ctx, TJsonObject::Create(u"01/03/2021 18:00"), d));
    EXPECT_NEAR(d.value, Local(2021, 3, 1, 18).value, 1e-9);
    // 29 February 2021 is rejected by the ISO parser and by the host form alike.
    EXPECT_FALSE(DateTimeFromJson(ctx, TJsonObject::Create(u"2021-02-29"), d));
    // Integer 0 is epoch milliseconds, shown as local 21:00 the day before; a fractional number
    // and a null object are rejected.
    EXPECT_TRUE(DateTimeFromJson(ctx, TJsonObject::Create(static_cast<std::int64_t>(0)), d));
    EXPECT_NEAR(d.value, Local(1969, 12, 31, 21).value, 1e-9);
    EXPECT_FALSE(DateTimeFromJson(ctx, TJsonObject::Create(1.5), d));
    EXPECT_FALSE(DateTimeFromJson(ctx, nullptr, d));
}

// Southern-hemisphere rules: daylight from the first Sunday of November to the third
// Sunday of February (UTC-3, UTC-2 in summer).
TTimeZoneInformation Southern() {
    TTimeZoneInformation t;
    // DaylightBias -60 makes the summer bias 120 (UTC-2).
    t.Bias = 180;
    t.DaylightBias = -60;
    t.DaylightDate = TSystemTime{0, 11, 0, 1, 0, 0};
    t.StandardDate = TSystemTime{0, 2, 0, 3, 0, 0};
    return t;
}

TEST(TimeZoneRules, SeasonsAndInvalidRules) {
    RuleTimeZone south(Southern());
    int bias = 0;
    // January lies after the November start, so the either-condition branch gives daylight.
    ASSERT_TRUE(south.ZoneStateAt(Utc(2018, 1, 10, 12), true, bias));
    EXPECT_EQ(bias, 120);
    ASSERT_TRUE(south.ZoneStateAt(Utc(2018, 6, 10, 12), true, bias));
    EXPECT_EQ(bias, 180);
    // 2018-11-04 is the first Sunday of November: daylight from local 00:00 standard time.
    ASSERT_TRUE(south.ZoneStateAt(Utc(2018, 11, 4, 2, 59), true, bias));
    EXPECT_EQ(bias, 180);
    ASSERT_TRUE(south.ZoneStateAt(Utc(2018, 11, 4, 3, 0), true, bias));
    EXPECT_EQ(bias, 120);

    TTimeZoneInformation north;
    north.Bias = 0;
    north.DaylightBias = -60;
    north.DaylightDate = TSystemTime{0, 3, 0, 5, 1, 0};   // last Sunday of March, 01:00
    north.StandardDate = TSystemTime{0, 10, 0, 5, 2, 0};  // last Sunday of October, 02:00
    // Daylight month 3 precedes standard month 10, so both conditions must hold: July is summer,
    // December winter.
    RuleTimeZone london(north);
    ASSERT_TRUE(london.ZoneStateAt(Utc(2021, 7, 1), true, bias));
    EXPECT_EQ(bias, -60);
    ASSERT_TRUE(london.ZoneStateAt(Utc(2021, 12, 1), true, bias));
    EXPECT_EQ(bias, 0);
    // The fifth Sunday of February 2021 does not exist: the fourth (the 28th) is meant.
    TTimeZoneInformation feb = north;
    feb.DaylightDate = TSystemTime{0, 2, 0, 5, 0, 0};
    RuleTimeZone f(feb);
    // With isUtc false the local times are compared with the rule directly: 28 February 00:00 is
    // on the rule, 27 February 23:59 before it.
    ASSERT_TRUE(f.ZoneStateAt(Utc(2021, 2, 28, 0, 0), false, bias));
    EXPECT_EQ(bias, -60);
    ASSERT_TRUE(f.ZoneStateAt(Utc(2021, 2, 27, 23, 59), false, bias));
    EXPECT_EQ(bias, 0);

    TTimeZoneInformation bad = Southern();
    // A daylight rule without a standard month makes every query fail.
    bad.StandardDate.wMonth = 0;
    RuleTimeZone invalid(bad);
    EXPECT_FALSE(invalid.ZoneStateAt(0, true, bias));
    std::int64_t out = 0;
    EXPECT_FALSE(invalid.UtcToLocal(5, out));
    TTimeZoneInformation badWeek = Southern();
    badWeek.DaylightDate.wDay = 6;
    // Week 6 fails RuleValid.
    EXPECT_FALSE(RuleTimeZone(badWeek).ZoneStateAt(0, true, bias));
    // A failed conversion leaves the time unchanged.
    SetTimeZoneSource(&invalid);
    // With a failing source the conversions keep the input: the days are returned as given and
    // 25569.0 maps to 0 ms.
    EXPECT_EQ(UtcToLocalTime(TDateTime{44000.5}).value, 44000.5);
    EXPECT_EQ(LocalDateTimeToMillis(TDateTime{kUnixDateDelta}), 0);
    SetTimeZoneSource(nullptr);
}

TEST(TimeZoneRules, CLibraryZoneFollowsTz) {
    const char* old = std::getenv("TZ");
    // Copied before setenv changes the environment, so the old TZ can be restored at the end.
    std::string saved = old ? old : "";
    ::setenv("TZ", "<-03>3", 1);
    ::tzset();
    CLibraryTimeZone c;
    std::int64_t local = 0, utc = 0;
    ASSERT_TRUE(c.UtcToLocal(0, local));
    EXPECT_EQ(local, -10'800'000);
    ASSERT_TRUE(c.LocalToUtc(0, utc));
    EXPECT_EQ(utc, 10'800'000);
    EXPECT_EQ(c.CurrentBias(), 180);
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    ASSERT_TRUE(c.UtcToLocal(Utc(2021, 7, 1), local));
    EXPECT_EQ(local - Utc(2021, 7, 1), 2 * 3600000);
    ASSERT_TRUE(c.LocalToUtc(Utc(2021, 1, 1, 12), utc));
    EXPECT_EQ(Utc(2021, 1, 1, 12) - utc, 3600000);
    // INT64_MAX is beyond kMaxAbsMs and is refused before any C library call.
    EXPECT_FALSE(c.UtcToLocal(INT64_MAX, local));
    // 02:30 on the last Sunday of March never shows on the clock; both sources read it with
    // the summer offset, as the zone rules do.
    RuleTimeZone cet(TTimeZoneInformation{-60, TSystemTime{0, 10, 0, 5, 3, 0}, 0, TSystemTime{0, 3, 0, 5, 2, 0}, -60});
    for (const ITimeZoneSource* zone : {static_cast<const ITimeZoneSource*>(&c), static_cast<const ITimeZoneSource*>(&cet)}) {
        ASSERT_TRUE(zone->LocalToUtc(Utc(2021, 3, 28, 2, 30), utc));
        EXPECT_EQ(utc, Utc(2021, 3, 28, 0, 30));
        ASSERT_TRUE(zone->LocalToUtc(Utc(2021, 3, 28, 3, 30), utc));  // just after the change
        EXPECT_EQ(utc, Utc(2021, 3, 28, 1, 30));
        // Local 01:30 and the skipped 02:30 both map to 00:30 UTC, one with the winter and one
        // with the summer offset.
        ASSERT_TRUE(zone->LocalToUtc(Utc(2021, 3, 28, 1, 30), utc));  // just before it
        EXPECT_EQ(utc, Utc(2021, 3, 28, 0, 30));
    }
    // Restores the saved TZ, or removes it if it was unset.
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST(Guid, TextRoundTripAndForms) {
    TGUID g{0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    // The expected text is uppercase hex in 8-4-4-4-12 groups without braces.
    EXPECT_EQ(GuidToText(g), u"12345678-9ABC-DEF0-0123-456789ABCDEF");
    struct C { const char16_t* text; bool ok; };
    // Accepted: the grouped form, 32 plain hex digits, braces, and surrounding whitespace.
    // Rejected: misplaced hyphens, unbalanced braces, a non-hex digit, an extra digit, inner
    // spaces and empty text.
    const C cases[] = {
        {u"12345678-9ABC-DEF0-0123-456789ABCDEF", true},
        {u"123456789abcdef0012345678 9abcdef", false},
        {u"123456789abcdef00123456789abcdef", true},
        {u"{12345678-9abc-def0-0123-456789abcdef}", true},
        {u" \t{123456789ABCDEF00123456789ABCDEF}\r\n", true},
        {u"12345678-9ABCDEF0-0123-456789ABCDEF", false},
        {u"123456789ABC-DEF0-0123-456789ABCDEF", false},
        {u"{12345678-9ABC-DEF0-0123-456789ABCDEF", false},
        {u"12345678-9ABC-DEF0-0123-456789ABCDEF}", false},
        {u"12345678-9ABC-DEF0-0123-456789ABCDEG", false},
        {u"12345678-9ABC-DEF0-0123-456789ABCDEF0", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        TGUID r;
        EXPECT_EQ(ParseGuidText(c.text, r), c.ok) << Utf16ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(r, g) << Utf16ToUtf8(c.text);
        }
    }
    TGUID z{1, 2, 3, {}};
    // A null JSON object is accepted and clears the GUID to all zeros.
    EXPECT_TRUE(GuidFromJson(nullptr, z));
    EXPECT_EQ(z, TGUID{});
    EXPECT_FALSE(GuidFromJson(TJsonObject::Create(5), z));
    EXPECT_TRUE(GuidFromJson(GuidToJson(g), z));
    EXPECT_EQ(z, g);
}

TEST_F(FixedZone, VariantsByType) {
    struct C { Variant v; const char* json; };
    // Currency raw 15000 is written as 1.5. A date variant goes through local-to-UTC milliseconds,
    // so local 1970-01-01 gives 10800000 under the fixed zone.
    const C cases[] = {
        {Variant::Of(varSmallint, -2), "-2"},
        {Variant::Of(varInteger, 7), "7"},
        {Variant::Of(varByte, 0xFF), "255"},
        {Variant::Of(varWord, 0xFFFF), "65535"},
        {Variant::Of(varLongWord, 0xFFFFFFFF), "4294967295"},
        {Variant::Of(varShortInt, -1), "-1"},
        {Variant::Of(varInt64, INT64_MIN), "-9223372036854775808"},
        {Variant::OfDouble(2.5), "2.5"},
        {Variant::OfCurrency(Currency::FromRaw(15000)), "1.5"},
        {Variant::OfDate(Local(1970, 1, 1)), "10800000"},
        {Variant::OfBool(true), "true"},
        {Variant::OfText(u"x", varOleStr), "\"x\""},
        {Variant::OfText(u"y", varString), "\"y\""},
    };
    for (const auto& c : cases) EXPECT_EQ(VariantToJson(c.v)->AsJSonUtf8(), c.json);
    // Empty and null variants give no JSON object.
    EXPECT_FALSE(VariantToJson(Variant()));
    EXPECT_FALSE(VariantToJson(Variant::Null()));
    try {
        // A dispatch variant must throw, with its type code in the message.
        VariantToJson(Variant::Of(varDispatch, 0));
        ADD_FAILURE() << "no exception";
    } catch (const UnsupportedVariantError& e) {
        EXPECT_STREQ(e.what(), "Unsuported variant data type: 9");
    }
}

TEST(BooleanFromJson, AcceptedForms) {
    struct C { IJsonObject v; bool ok; bool value; };
    // Accepted: booleans, integers (non-zero is true) and the texts true and 0. Rejected: other
    // words, quoted text, floating-point numbers, JSON null and a missing object.
    const C cases[] = {
        {TJsonObject::Create(true), true, true},
        {TJsonObject::Create(0), true, false},
        {TJsonObject::Create(-3), true, true},
        {TJsonObject::Create(u"true"), true, true},
        {TJsonObject::Create(u"0"), true, false},
        {TJsonObject::Create(u"yes"), false, false},
        {TJsonObject::Create(u"'true'"), false, false},
        {TJsonObject::Create(1.0), false, false},
        {TJsonObject::Create(stNull), false, false},
        {nullptr, false, false},
    };
    for (const auto& c : cases) {
        bool b = false;
        EXPECT_EQ(BooleanFromJson(c.v, b), c.ok);
        if (c.ok) {
            EXPECT_EQ(b, c.value);
        }
    }
}

}  // namespace
