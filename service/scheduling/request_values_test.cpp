#include "scheduling/request_values.h"

#include <gtest/gtest.h>

namespace korvane::scheduling {
namespace {

using platform::time::DateTime;

TEST(RequestValues, WholeNumbersOnlyFromDigits) {
    const struct {
        const char* texto;
        std::optional<long long> numero;
    } casos[] = {
        {"0", 0},          {"207", 207},       {"000123", 123},   {"999999999999999999", 999999999999999999LL},
        {"", std::nullopt}, {" 207", std::nullopt}, {"207 ", std::nullopt}, {"-207", std::nullopt},
        {"+207", std::nullopt}, {"1 OR 1=1", std::nullopt}, {"20.7", std::nullopt}, {"1e3", std::nullopt},
        {"1000000000000000000", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(NumeroInteiro(c.texto), c.numero) << "'" << c.texto << "'";
}

TEST(RequestValues, DatesInThreeFormsOnly) {
    const auto d = DateTime::encodeDate(2021, 3, 1);
    const struct {
        const char* texto;
        std::optional<DateTime> data;
    } casos[] = {
        {"01/03/2021", d},
        {"01-03-2021", d},
        {"2021-03-01", d},
        {"29/02/2024", DateTime::encodeDate(2024, 2, 29)},
        {"29/02/2021", std::nullopt},  // no such day
        {"31/04/2021", std::nullopt},
        {"00/03/2021", std::nullopt},
        {"01/13/2021", std::nullopt},
        {"1/3/2021", std::nullopt},
        {"01/03/21", std::nullopt},
        {"01/03-2021", std::nullopt},  // mixed separators
        {"2021/03/01", std::nullopt},
        {"20210301", std::nullopt},
        {"2021-03-01T10:00", std::nullopt},
        {"01/03/2021 ", std::nullopt},
        {"0a/03/2021", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(DataDaRequisicao(c.texto), c.data) << "'" << c.texto << "'";
}

}  // namespace
}  // namespace korvane::scheduling
