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

TEST(RequestValues, DatesThatAreNoDatesRaiseTheConversionError) {
    EXPECT_EQ(LeDataDaRequisicao("01-03-2021"), DateTime::encodeDate(2021, 3, 1));
    const struct {
        const char* texto;
        const char* mensagem;
    } casos[] = {
        // In one of the forms, but no such day: the date composition's error.
        {"29/02/2021", "Invalid argument to date encode"},
        {"01/13/2021", "Invalid argument to date encode"},
        {"2021-02-30", "Invalid argument to date encode"},
        {"00-03-2021", "Invalid argument to date encode"},
        // Any other text: the text-to-date conversion's error.
        {"1/3/2021", "'1/3/2021' is not a valid date"},
        {"2021/03/01", "'2021/03/01' is not a valid date"},
        {"0a/03/2021", "'0a/03/2021' is not a valid date"},
        {"01/03/2021 OR 1=1", "'01/03/2021 OR 1=1' is not a valid date"},
    };
    for (const auto& c : casos) {
        try {
            LeDataDaRequisicao(c.texto);
            ADD_FAILURE() << c.texto;
        } catch (const platform::time::ConvertError& e) {
            EXPECT_STREQ(e.what(), c.mensagem) << c.texto;
        }
    }
}

TEST(RequestValues, MomentOfABooking) {
    using M = std::optional<DateTime>;
    const M dez20 = DateTime::encodeDateTime(2021, 3, 1, 10, 20, 0);
    const struct {
        const char* data;
        const char* hora;
        M momento;
    } casos[] = {
        {"2021-03-01", "10:20", dez20},
        {"2021/03/01", "10:20", dez20},
        {"20210301", "10:20", dez20},
        // Seconds, wherever they come from, are dropped: a booking has a minute.
        {"2021/03/01", "10:20:30", dez20},
        {"2021-03-01", "10:20:59", dez20},
        {"2021-03-01", "10:20:00", dez20},
        {"20210301", "10:20:01", dez20},
        // A midnight time in "data" is the date alone: the moment is that day at "hora".
        {"2021-03-01T00:00:00", "10:20", dez20},
        {"2021-03-01T00:00:00Z", "10:20", dez20},
        {"2021-03-01T00:00:00.000Z", "10:20", dez20},
        {"2021-03-01T00:00", "10:20", dez20},
        {"2021-03-01 00:00:00", "10:20:30", dez20},
        {"2021-03-01T00:00:00.000Z", "23:59", DateTime::encodeDateTime(2021, 3, 1, 23, 59, 0)},
        // Any other time in "data" names another moment than "hora": refused, never booked
        // at the time inside "data".
        {"2021-03-01T08:00:00Z", "10:20", std::nullopt},
        {"2021-03-01T08:00:17Z", "10:20", std::nullopt},
        {"2021-03-01 03:00", "17:00", std::nullopt},
        {"2021-03-01T10:00", "24:00", std::nullopt},
        {"2021-03-01T00:00:00.500Z", "10:20", std::nullopt},
        {"2021-03-01T00:00:01", "10:20", std::nullopt},
        {"2021-03-01 10:20:45", "", std::nullopt},
        // Texts the reader cannot read, or whose fields it would take as 0.
        {"amanha", "10:20", std::nullopt},
        {"2021-3-1", "10:20", std::nullopt},
        {"2021-03-01T00:00:00+00:00", "10:20", std::nullopt},
        {"2021.03.01", "10:20", std::nullopt},
        {"2021-03-01", "10h20", std::nullopt},
        {"2021-03-01", "1o:20", std::nullopt},
        {"2021-03-01", "10.20", std::nullopt},
        {"2021-03-01", "10:2", std::nullopt},
        {"2021-03-01", "10", std::nullopt},
        {"2021-03-01", "10:20:300", std::nullopt},
        {"2021-03-01", "2021-03-01 10:20", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(MomentoDaRequisicao(c.data, c.hora), c.momento) << c.data << " " << c.hora;
    // Impossible dates and times, "24:00" and seconds included, are refused as before, not dropped.
    for (const auto& [data, hora] : {std::pair{"2021-02-30", "10:20"}, {"2021-13-01", "10:20"}, {"2021-03-01", "25:00"},
                                     {"2021-03-01", "24:00"}, {"2028-02-29T00:00:00", "24:00"}, {"2021-03-01", "10:60"},
                                     {"2021-03-01", "10:20:60"}, {"2021-03-01", "10:20:99"}, {"0000-01-01", "10:20"},
                                     {"2021-02-29T00:00:00.000Z", "10:20"}})
        EXPECT_THROW(MomentoDaRequisicao(data, hora), platform::time::ConvertError) << data << " " << hora;
}

// "hora" is "hh:mm", or "hh:mm:ss" whose seconds are dropped; nothing else names a time: not
// a zone or offset after it, a sign before it, a blank, nor its digits otherwise placed or
// counted, which were read as the time their digits spell.
TEST(RequestValues, HoraIsReadOnlyAsHhMmOrHhMmSs) {
    using M = std::optional<DateTime>;
    const auto as = [](int h, int m) { return M(DateTime::encodeDateTime(2021, 3, 1, h, m, 0)); };
    const struct {
        const char* hora;
        M momento;
    } casos[] = {
        {"13:00", as(13, 0)}, {"00:00", as(0, 0)}, {"23:59", as(23, 59)}, {"09:05:59", as(9, 5)},
        {"13:00Z", std::nullopt},   {"16:00-03", std::nullopt}, {"16:00+03", std::nullopt}, {"16:00-03:00", std::nullopt},
        {"09:00:00Z", std::nullopt}, {"09:00:00.000", std::nullopt}, {"T09:00", std::nullopt}, {"-10:00", std::nullopt},
        {"+10:00", std::nullopt},   {"1:000", std::nullopt},    {"100:0", std::nullopt},    {"10:0:0", std::nullopt},
        {"1020", std::nullopt},     {"102001", std::nullopt},   {"9:00", std::nullopt},     {"09:0", std::nullopt},
        {" 09:00", std::nullopt},   {"09:00 ", std::nullopt},   {"09 00", std::nullopt},    {"09-00", std::nullopt},
        {"09:00:", std::nullopt},   {"09:00:0", std::nullopt},  {"09::00", std::nullopt},   {"0900:00", std::nullopt},
        {"09:00:00:00", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(MomentoDaRequisicao("2021-03-01", c.hora), c.momento) << "'" << c.hora << "'";
}

TEST(RequestValues, HourTextsAtTheirMinute) {
    const struct {
        const char* hora;
        const char* minuto;
    } casos[] = {
        {"09:00:30", "09:00"}, {"09:00:00", "09:00"}, {"23:59:59", "23:59"}, {"9:05:7", "9:05"},
        // Any other text stays as it is, for its readers to take or refuse as before.
        {"09:00", "09:00"}, {"", ""}, {"0900", "0900"}, {"10h20", "10h20"},
        {"09:00:60", "09:00:60"}, {"09:00:99", "09:00:99"}, {"09:00:", "09:00:"}, {"09:00:300", "09:00:300"},
        {"09:00:3x", "09:00:3x"}, {"09:00:+5", "09:00:+5"}, {"09:00:30:00", "09:00:30:00"}, {"09:00:30.5", "09:00:30.5"},
    };
    for (const auto& c : casos) EXPECT_EQ(HoraNoMinuto(c.hora), c.minuto) << "'" << c.hora << "'";
}

TEST(RequestValues, ListsLongerThanTheLimitAreRefusedByKey) {
    auto lista = [](std::size_t n) {
        platform::json::Value v = platform::json::Value::array();
        for (std::size_t i = 0; i < n; ++i) v.push(platform::json::Value::string("1"));
        return v;
    };
    const struct {
        std::size_t servicos, kits;
        const char* recusa;
    } casos[] = {
        {0, 0, ""},
        {kMaxItensLista, kMaxItensLista, ""},
        {kMaxItensLista + 1, 0, "Número de itens em \"servicos\" acima do limite de 100."},
        {0, 100000, "Número de itens em \"kits\" acima do limite de 100."},
        // The first key named wins.
        {kMaxItensLista + 1, kMaxItensLista + 1, "Número de itens em \"servicos\" acima do limite de 100."},
    };
    for (const auto& c : casos) {
        platform::json::Value p = platform::json::Value::object();
        p.add("servicos", lista(c.servicos));
        p.add("kits", lista(c.kits));
        EXPECT_EQ(RecusaListaLonga(p, {"servicos", "kits"}), c.recusa) << c.servicos << " " << c.kits;
    }
    // Only arrays are lists; a key not named is not looked at.
    platform::json::Value p = platform::json::Value::object();
    p.add("servicos", platform::json::Value::string(std::string(500, 'x')));
    p.add("outra", lista(kMaxItensLista + 1));
    EXPECT_EQ(RecusaListaLonga(p, {"servicos", "ausente"}), "");
}

}  // namespace
}  // namespace korvane::scheduling
