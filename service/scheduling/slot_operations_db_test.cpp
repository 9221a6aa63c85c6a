// The free-slot operations and the module's consultant slot table on the test database.
#include <gtest/gtest.h>

#include <set>

#include "json/parser.h"
#include "json/writer.h"
#include "records/records_test_support.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;
using platform::json::Value;
using platform::time::DateTime;

// "hh:mm" texts of a "horarios" array.
std::vector<std::string> Horas(const Value& horarios) {
    // Texts are kept in array order, so the comparisons check the order too.
    std::vector<std::string> r;
    for (std::size_t i = 0; i < horarios.size(); ++i) r.push_back(horarios.at(i).text());
    return r;
}

std::vector<std::string> Dias(const Value& resposta) {
    std::vector<std::string> r;
    // find is dereferenced without a check, so every element must carry a "dia".
    for (std::size_t i = 0; i < resposta.size(); ++i) r.push_back(resposta.at(i).find("dia")->text());
    return r;
}

class SlotOperationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a database the suite creates none, and SetUp skips every test.
        if (!TestDatabase::available()) return;
        // One database per suite, loaded from the slots fixture and shared by all tests.
        db_ = TestDatabase::create("SlotOperations", {"db/fixtures/slots.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        // A fresh module per test over the shared database, so no module state carries over from
        // one test to the next.
        modulo_ = std::make_unique<testkit::ModuloNoBanco>(*db_);
    }

    TdmVeltraKorvane& dm() { return modulo_->dm; }
    // The "horariosLivres" of a free-slot request.
    Value Livres(const std::string& corpo) {
        // The reply is parsed as an object. A missing "horariosLivres" is recorded together with
        // the whole reply, and an empty array is returned so that later checks fail instead of
        // crashing.
        const Value r = platform::json::parseObject(dm().RetornaHorariosLivresOficina(corpo));
        const Value* h = r.find("horariosLivres");
        EXPECT_NE(h, nullptr) << platform::json::write(r);
        return h ? *h : Value::array();
    }

    // inline static, so the database lives from SetUpTestSuite to TearDownTestSuite without a
    // separate definition.
    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<testkit::ModuloNoBanco> modulo_;
};

// Consultant 7 on Monday 01/03/2021, with no duration, 40 minutes, 30 minutes and four hours.
TEST_F(SlotOperationsTest, OneConsultantAroundAppointmentsAndBreak) {
    const struct {
        const char* tempo;
        std::vector<std::string> horas;
    } casos[] = {
        // 08:00-08:40 and 09:20-09:40 booked, the 10:00 break, the cancelled 11:00 ignored.
        {"00:00", {"08:40", "09:00", "09:40", "10:20", "10:40", "11:00", "11:20", "11:40"}},
        // Two consecutive free points of the day.
        {"00:40", {"08:40", "10:20", "10:40", "11:00", "11:20"}},
        {"00:30", {"08:40", "10:20", "10:40", "11:00", "11:20"}},
        {"04:00", {}},
    };
    for (const auto& c : casos) {
        const Value r = Livres(std::string(R"({"empresaRevenda":"1.1","data":"01/03/2021","dias":"1","consultorId":"7","tempo":")") +
                               c.tempo + R"("})");
        ASSERT_EQ(r.size(), 1u) << c.tempo << " " << platform::json::write(r);  // Tuesday is a holiday
        // The day is written dd/mm/yy and the weekday as its short Portuguese name.
        EXPECT_EQ(r.at(0).find("dia")->text(), "01/03/21");
        EXPECT_EQ(r.at(0).find("diasemana")->text(), "Seg");
        // Half an hour also needs two 20-minute points, so it gives the same list as 40 minutes;
        // no run of free points covers four hours.
        EXPECT_EQ(Horas(*r.at(0).find("horarios")), c.horas) << c.tempo;
    }
}

TEST_F(SlotOperationsTest, SaturdayProfileCountsItsOwnPoints) {
    const struct {
        const char* tempo;
        std::vector<std::string> horas;
    } casos[] = {
        // 15-minute points, 08:30-09:00 booked.
        {"00:00", {"08:00", "08:15", "09:00", "09:15", "09:30", "09:45"}},
        // An hour is four Saturday points (three weekday ones): 09:15 would end after closing.
        {"01:00", {"09:00"}},
        {"00:30", {"08:00", "09:00", "09:15", "09:30"}},
    };
    for (const auto& c : casos) {
        // 06/03/2021 is a Saturday, and that day uses the consultant's 15-minute Saturday points.
        const Value r = Livres(std::string(R"({"data":"06/03/2021","dias":"1","consultorId":"7","tempo":")") + c.tempo +
                               R"("})");
        ASSERT_EQ(r.size(), 1u) << platform::json::write(r);  // Sunday is skipped
        EXPECT_EQ(r.at(0).find("diasemana")->text(), "Sab");
        // Half an hour is two Saturday points, so 08:15 drops because 08:30 is booked, and 09:45
        // drops because it would end after closing.
        EXPECT_EQ(Horas(*r.at(0).find("horarios")), c.horas) << c.tempo;
    }
}

TEST_F(SlotOperationsTest, HolidaySkippedOtherCalendarTypesWorked) {
    // Dashes are accepted as date separators; three days from Monday leave out the Tuesday
    // holiday.
    const Value r = Livres(R"({"data":"01-03-2021","dias":"3","consultorId":"8"})");
    EXPECT_EQ(Dias(r), (std::vector<std::string>{"01/03/21", "03/03/21", "04/03/21"}));
    EXPECT_EQ(Horas(*r.at(0).find("horarios")).front(), "08:20");  // 08:00 booked
    // The '?' start value proves that TipoDaData overwrites its output.
    std::string tipo = "?";
    dm().TipoDaData(1, 1, DateTime::encodeDate(2021, 3, 2), tipo);
    EXPECT_EQ(tipo, "F");
    dm().TipoDaData(1, 1, DateTime::encodeDate(2021, 3, 3), tipo);
    EXPECT_EQ(tipo, "") << "no row after a holiday is no type";
}

TEST_F(SlotOperationsTest, ProfileProblemsAnswerOneErrorString) {
    const struct {
        const char* consultor;
        const char* texto;
    } casos[] = {
        {"12", "Erro! Tempo atendimento sabado nao encontrado!"},
        {"9", "Erro! Consultor [codigo 9] não encontrado ou inativo ou não recebe contato!"},
        {"55", "Erro! Consultor [codigo 55] não encontrado ou inativo ou não recebe contato!"},
    };
    for (const auto& c : casos) {
        const Value r = Livres(std::string(R"({"data":"01/03/2021","dias":"1","consultorId":")") + c.consultor + "\"}");
        ASSERT_EQ(r.size(), 1u);
        // The single element is a plain string, not a day object; consultants 9 and 55 share the
        // consultant message.
        EXPECT_TRUE(r.at(0).isString());
        EXPECT_EQ(r.at(0).text(), c.texto);
    }
}

TEST_F(SlotOperationsTest, FirstFreeSlotAmongChannelConsultants) {
    // 7 is free from 08:40, 8 from 08:20.
    const Value r = Livres(R"({"data":"01/03/2021","dias":"1","consultorId":"0"})");
    // With consultorId 0 the reply has two elements: the first names the consultant with the
    // earliest free time and their user, and the second carries the days and hours.
    ASSERT_EQ(r.size(), 2u) << platform::json::write(r);
    EXPECT_EQ(r.at(0).find("consultorId")->text(), "8");
    EXPECT_EQ(r.at(0).find("usuarioId")->text(), "80");
    const Value& horarios = *r.at(1).find("horarios");
    EXPECT_EQ(Horas(*horarios.at(0).find("horarios")).front(), "08:20");

    // ISO dates are accepted as well, and the first free time again goes to consultant 8.
    const Value p = platform::json::parseObject(dm().RetornaPrimeiroHorarioLivresOficina(R"({"data":"2021-03-01"})"));
    ASSERT_NE(p.find("primeiroHorarioLivre"), nullptr) << platform::json::write(p);
    EXPECT_EQ(p.find("primeiroHorarioLivre")->at(0).find("consultorId")->text(), "8");

    // From the holiday the first working day is Wednesday, where both are free at 08:00 and
    // the first met wins.
    const Value q = platform::json::parseObject(dm().RetornaPrimeiroHorarioLivresOficina(R"({"data":"02/03/2021"})"));
    EXPECT_EQ(q.find("primeiroHorarioLivre")->at(0).find("consultorId")->text(), "7");

    // A branch whose channel list holds no code has nobody to offer.
    const Value n = Livres(R"({"empresaRevenda":"1.2","data":"01/03/2021","dias":"1","consultorId":"0"})");
    EXPECT_EQ(platform::json::write(n), R"([{"resposta":"Nenhum horario encontrado!"}])");
}

TEST_F(SlotOperationsTest, EveryCalendarDayWithItsConsultants) {
    // consultorId -1 with 2 days lists three calendar days, and the holiday stays in the list with
    // no consultants.
    const Value r = Livres(R"({"data":"01/03/2021","dias":"2","consultorId":"-1","tempo":"00:40"})");
    EXPECT_EQ(Dias(r), (std::vector<std::string>{"01/03/21", "02/03/21", "03/03/21"}));
    EXPECT_EQ(r.at(1).find("consultores")->size(), 0u);
    const Value& segunda = *r.at(0).find("consultores");
    ASSERT_EQ(segunda.size(), 2u);  // 9 is inactive
    std::set<std::string> ids;
    for (std::size_t i = 0; i < segunda.size(); ++i) {
        ids.insert(segunda.at(i).find("consultorId")->text());
        if (segunda.at(i).find("consultorId")->text() == "7") {
            EXPECT_EQ(segunda.at(i).find("usuarioId")->text(), "70");
            // These are the same hours as in consultant 7's 40-minute case in the first test.
            EXPECT_EQ(Horas(*segunda.at(i).find("horarios")),
                      (std::vector<std::string>{"08:40", "10:20", "10:40", "11:00", "11:20"}));
        }
    }
    EXPECT_EQ(ids, (std::set<std::string>{"7", "8"}));
}

TEST_F(SlotOperationsTest, BookedListCoversTheWholeLastDay) {
    const struct {
        const char* corpo;
        std::vector<long long> contatos;
    } casos[] = {
        // 10:00 on the last day is listed; situation 'O', other origins and Saturday are not.
        {R"({"data":"01/03/2021","dias":"2"})", {101, 104, 102, 106}},
        {R"({"data":"01-03-2021","dias":"1"})", {101, 104, 102}},
        {R"({"empresaRevenda":"1.1","data":"2021-03-03","dias":"3"})", {106, 105}},
    };
    for (const auto& c : casos) {
        // In the first case, 2 days from 01/03 reach 03/03, so appointment 106 at 10:00 that day
        // is listed; the third case shows that ISO dates are accepted too.
        const Value r = platform::json::parseObject(dm().RetornaHorariosAgendadosOficina(c.corpo));
        const Value* lista = r.find("horariosAgendados");
        ASSERT_NE(lista, nullptr) << platform::json::write(r);
        std::vector<long long> contatos;
        for (std::size_t i = 0; i < lista->size(); ++i) contatos.push_back(lista->at(i).find("contato")->asInteger());
        // Same start: either order.
        if (contatos.size() > 1 && contatos[0] == 104 && contatos[1] == 101) std::swap(contatos[0], contatos[1]);
        EXPECT_EQ(contatos, c.contatos) << c.corpo;
    }
    const Value r = platform::json::parseObject(dm().RetornaHorariosAgendadosOficina(R"({"data":"03/03/2021","dias":"1"})"));
    // The whole reply is compared, with the slashes of datahora escaped by the writer.
    EXPECT_EQ(platform::json::write(r),
              R"({"horariosAgendados":[{"contato":106,"datahora":"03\/03\/2021 10:00","chassi":"9BGEP76B0RB654321",)"
              R"("placa":"FJK2C34","modelo":"1TR26","vendedor":8,"cliente":0}]})");
    const Value vazio = platform::json::parseObject(dm().RetornaHorariosAgendadosOficina(R"({"data":"01/04/2021","dias":"5"})"));
    // With no appointment in the range, the reply is the "resposta" key with the not-found text.
    EXPECT_EQ(vazio.find("resposta")->text(), "nenhum horário encontrado!");
}

TEST_F(SlotOperationsTest, RequestsThatCannotRun) {
    const std::string semDias = R"({"resposta":"Necess\u00E1rio informar data e dias."})";
    const std::string diasAcima = R"({"resposta":"N\u00FAmero de dias acima do limite de 366."})";
    const std::string diasAbaixo = R"({"resposta":"N\u00FAmero de dias abaixo do limite de -366."})";
    const struct {
        // Member pointers let one table cover all three operations.
        std::string (TdmVeltraKorvane::*operacao)(const std::string&);
        const char* corpo;
        std::string resposta;
    } casos[] = {
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"01/03/2021","consultorId":"7"})", semDias},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"dias":"3","consultorId":"7"})", semDias},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"01/03/2021","dias":"367","consultorId":"7"})",
         diasAcima},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"01/03/2021","dias":"2147483647","consultorId":"-1"})",
         diasAcima},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"01/03/2021","dias":"-2147483648","consultorId":"-1"})",
         diasAbaixo},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"01/03/2021","dias":"-367","consultorId":"7"})",
         diasAbaixo},
        // Beyond 32 bits a request number reads as no number at all.
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"01/03/2021","dias":"9999999999999","consultorId":"-1"})",
         semDias},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, R"({"dias":"3"})",
         R"({"resposta":"Necess\u00E1rio informar data."})"},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, R"({"data":"01/03/2021","dias":"400"})", diasAcima},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, R"({"data":"01/03/2021","dias":"-2147483648"})",
         diasAbaixo},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021"})", semDias},
        // A range of days the database could not hold as dates.
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021","dias":"2147483647"})", diasAcima},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021","dias":"367"})", diasAcima},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021","dias":"-2147483648"})", diasAbaixo},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021","dias":"-3"})",
         R"({"resposta":"nenhum hor\u00E1rio encontrado!"})"},
    };
    // Days of 2147483647 and -2147483648 are refused by their size, while -3 on the booked list
    // passes and finds nothing.
    for (const auto& c : casos) EXPECT_EQ((dm().*c.operacao)(c.corpo), c.resposta) << c.corpo;
}

TEST_F(SlotOperationsTest, DatesThatAreNoDatesLeaveTheOperationWithTheConversionError) {
    const struct {
        std::string (TdmVeltraKorvane::*operacao)(const std::string&);
        const char* corpo;
        const char* mensagem;
    } casos[] = {
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"03/01/21","dias":"3"})",
         "'03/01/21' is not a valid date"},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"31/04/2021","dias":"3","toyota":"mecanicos"})",
         "Invalid argument to date encode"},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, R"({"data":"1/3/2021"})", "'1/3/2021' is not a valid date"},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, R"({"data":"01/13/2021"})",
         "Invalid argument to date encode"},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"2021-02-30","dias":"2"})",
         "Invalid argument to date encode"},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021 OR 1=1","dias":"2"})",
         "'01/03/2021 OR 1=1' is not a valid date"},
    };
    for (const auto& c : casos) {
        try {
            // Any answer fails the case: the error must leave the operation, since the date is
            // read outside its try.
            const std::string r = (dm().*c.operacao)(c.corpo);
            ADD_FAILURE() << c.corpo << " answered " << r;
        } catch (const platform::time::ConvertError& e) {
            // The message is compared exactly: a malformed date text and an impossible day or
            // month fail with different messages.
            EXPECT_STREQ(e.what(), c.mensagem) << c.corpo;
        }
    }
}

TEST_F(SlotOperationsTest, TimesAndDurationsOutOfRange) {
    // A single consultant's search answers the error as one object holding both keys.
    const std::string encode = R"({"resposta":"erro","exception":"Invalid argument to time encode"})";
    // Searches over every consultant place the same two keys as two elements of the array.
    const std::string encodeNaLista =
        R"({"horariosLivres":[{"resposta":"erro"},{"exception":"Invalid argument to time encode"}]})";
    const struct {
        const char* corpo;
        std::string resposta;
    } casos[] = {
        // Seconds are refused as minutes are.
        {R"({"data":"01/03/2021","porMecanicos":"consultores","horaInicio":"10:99","horaFim":"11:00"})", encode},
        {R"({"data":"01/03/2021","porMecanicos":"consultores","horaInicio":"10:00:99","horaFim":"11:00"})", encode},
        {R"({"data":"01/03/2021","porMecanicos":"consultores","horaInicio":"10:00","horaFim":"11:00:60"})", encode},
        // A duration of a day or more, however large, is refused; it never wraps to nothing.
        {R"({"data":"01/03/2021","dias":"1","consultorId":"7","tempo":"24:00"})", encode},
        {R"({"data":"01/03/2021","dias":"1","consultorId":"7","tempo":"2562047788:00"})", encode},
        {R"({"data":"01/03/2021","dias":"1","consultorId":"7","tempo":"00:99999999999"})", encode},
        // The searches over every consultant answer their errors inside the array.
        {R"({"data":"01/03/2021","dias":"1","consultorId":"0","tempo":"2562047788:00"})", encodeNaLista},
        {R"({"data":"01/03/2021","dias":"1","consultorId":"-1","tempo":"2562047788:00"})", encodeNaLista},
    };
    // Each case compares the whole serialized reply; even an enormous duration answers with the
    // time encode error.
    for (const auto& c : casos) EXPECT_EQ(dm().RetornaHorariosLivresOficina(c.corpo), c.resposta) << c.corpo;
}

TEST_F(SlotOperationsTest, EngineSearchesAndTheirFailures) {
    // The combined consultant search of the engine, one day.
    const Value r = Livres(
        R"({"data":"01/03/2021","porMecanicos":"consultores","horaInicio":"10:00","horaFim":"11:00","intervalo":"20"})");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0).find("dia")->text(), "01/03/2021");
    // 8 is free at 08:20, 7 at 08:40: reception before 09:40, delivery after 11:20.
    EXPECT_EQ(Horas(*r.at(0).find("horariosRecepcao")).front(), "08:20");
    EXPECT_EQ(Horas(*r.at(0).find("horariosDevolucao")), (std::vector<std::string>{"11:40"}));

    // No search named: an empty reply; an unknown service: the error pair.
    EXPECT_EQ(dm().RetornaHorariosLivresOficina(R"({"data":"01/03/2021","dias":"1","toyota":"outro"})"), "{}");
    const Value erro = platform::json::parseObject(dm().RetornaHorariosLivresOficina(
        R"({"data":"01/03/2021","dias":"1","porMecanicos":"mecanicos","servicos":[{"servico":"x1"}]})"));
    EXPECT_EQ(erro.find("resposta")->text(), "erro");
    // An unreadable service code fails the search with the CodigoDoTexto message.
    EXPECT_EQ(erro.find("exception")->text(), "'x1' is not a valid integer value");
}

}  // namespace
}  // namespace korvane
