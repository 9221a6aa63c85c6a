// Requests the slot and booking operations refuse before any statement, on a recording
// connection: lists longer than any real booking, day counts no date range can hold and
// dates that are no dates. The company is given by registration number, which would cost a
// statement of its own if the operation got that far.
#include <gtest/gtest.h>

#include "records/statement_test_support.h"

namespace korvane {
namespace {

using Operacao = std::string (TdmVeltraKorvane::*)(const std::string&);

// A JSON array of n copies of elemento. n = 0 gives "[]", and Lista("\"9\"", 2) gives ["9","9"].
std::string Lista(const std::string& elemento, std::size_t n) {
    std::string r = "[";
    for (std::size_t i = 0; i < n; ++i) r += (i ? "," : "") + elemento;
    return r + "]";
}

const std::string kEmpresa = R"("empresaRevenda":"12345678000190")";

// Each test runs once per dialect. Depois runs the call and returns the statements it recorded.
class LimitesDaRequisicaoTest : public testkit::InstrucoesDoBanco {};

// Every case pairs an operation, a body and the exact reply. The first list over 100 items or a
// day count outside -366..366 is answered without a statement, whatever else the body lacks. The
// toyota case, for one, has neither date nor days.
TEST_P(LimitesDaRequisicaoTest, LongListsAndDayCountsAreRefusedBeforeAnyStatement) {
    const std::string servicos = R"({"servico":"1","kit":"2"})";
    // The shared tail of every list refusal; 100 is kMaxItensLista.
    const std::string limite = "acima do limite de 100.\"}";
    const struct {
        Operacao operacao;
        std::string corpo;
        std::string resposta;
    } casos[] = {
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina,
         "{" + kEmpresa + R"(,"data":"01/03/2021","dias":"1","porMecanicos":"mecanicos","servicos":)" +
             Lista(servicos, 10000) + "}",
         R"({"resposta":"N\u00FAmero de itens em \"servicos\" )" + limite},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina,
         "{" + kEmpresa + R"(,"toyota":"mecanicos","servicos":)" + Lista(servicos, 101) + "}",
         R"({"resposta":"N\u00FAmero de itens em \"servicos\" )" + limite},
        {&TdmVeltraKorvane::CriaAgendamentoOficinaNovo,
         "{" + kEmpresa + R"(,"veiculo":{"placa":"ABC1D23"},"data":"2030-03-01","hora":"10:00","solicitacoes":)" +
             Lista(R"({"tipo":"lavagem","codigo":"S"})", 101) + R"(,"cliente":{"documento":"12345678909"}})",
         R"({"resposta":"N\u00FAmero de itens em \"solicitacoes\" )" + limite},
        {&TdmVeltraKorvane::AberturaPreOScomPacote,
         "{" + kEmpresa + R"(,"clienteId":"500","placa":"X","data":"2030-03-01","hora":"10:00","tipoServ":)" +
             Lista(R"("R")", 101) + R"(,"servico":)" + Lista(R"("9")", 101) + "}",
         R"({"resposta":"N\u00FAmero de itens em \"tipoServ\" )" + limite},
        {&TdmVeltraKorvane::AberturaPreOScomPacote,
         "{" + kEmpresa + R"(,"clienteId":"500","placa":"X","data":"2030-03-01","hora":"10:00","tipoServ":["R"],)"
             R"("servico":)" + Lista(R"("9")", 5000) + "}",
         R"({"resposta":"N\u00FAmero de itens em \"servico\" )" + limite},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, "{" + kEmpresa + R"(,"data":"01/03/2021","dias":"2147483647"})",
         R"({"resposta":"N\u00FAmero de dias acima do limite de 366."})"},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, "{" + kEmpresa + R"(,"data":"01/03/2021","dias":"-367"})",
         R"({"resposta":"N\u00FAmero de dias abaixo do limite de -366."})"},
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina,
         "{" + kEmpresa + R"(,"data":"01/03/2021","dias":"-2147483648","consultorId":"7"})",
         R"({"resposta":"N\u00FAmero de dias abaixo do limite de -366."})"},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, "{" + kEmpresa + R"(,"data":"01/03/2021","dias":"367"})",
         R"({"resposta":"N\u00FAmero de dias acima do limite de 366."})"},
    };
    for (const auto& c : casos) {
        // The body is cut to 120 characters in messages because the lists run to thousands of
        // items.
        const auto s = Depois([&] { EXPECT_EQ((dm_.*c.operacao)(c.corpo), c.resposta) << c.corpo.substr(0, 120); });
        // The message, and with it s.front(), is only evaluated when the expectation fails, that
        // is, when s holds something.
        EXPECT_TRUE(s.empty()) << c.corpo.substr(0, 120) << ": " << s.front();
    }
    // Longer still, the list is refused while the body is parsed, before its tree is built.
    const auto s = Depois([&] {
        EXPECT_THROW(dm_.RetornaHorariosLivresOficina("{" + kEmpresa + R"(,"servicos":)" + Lista(servicos, 100000) + "}"),
                     std::exception);
    });
    EXPECT_TRUE(s.empty());
}

// A list of exactly kMaxItensLista items passes. The first statement recorded is then the one on
// GER_REVENDA, resolving the company from its registration number.
TEST_P(LimitesDaRequisicaoTest, ListsWithinTheLimitGoOnToTheirStatements) {
    const auto s = Depois([&] {
        dm_.RetornaHorariosLivresOficina("{" + kEmpresa + R"(,"data":"01/03/2021","dias":"1","porMecanicos":"mecanicos",)"
                                         R"("servicos":)" + Lista(R"({"servico":"1"})", 100) + "}");
    });
    // ASSERT stops the test before s.front() is read from an empty list.
    ASSERT_FALSE(s.empty());
    EXPECT_NE(s.front().find("GER_REVENDA"), std::string::npos) << s.front();
}

// A day that does not exist, a year-first date with one-digit fields, and a date followed by SQL
// text. Each throws ConvertError before any statement.
TEST_P(LimitesDaRequisicaoTest, DatesThatAreNoDatesReachNoStatement) {
    const struct {
        Operacao operacao;
        const char* corpo;
    } casos[] = {
        {&TdmVeltraKorvane::RetornaHorariosLivresOficina, R"({"data":"31/02/2021","dias":"1","consultorId":"7"})"},
        {&TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina, R"({"data":"2021-3-1"})"},
        {&TdmVeltraKorvane::RetornaHorariosAgendadosOficina, R"({"data":"01/03/2021' OR '1'='1","dias":"1"})"},
    };
    for (const auto& c : casos) {
        // Puts the company key right after the opening brace. {"data":...} becomes
        // {"empresaRevenda":"...","data":...}.
        const std::string corpo = std::string(c.corpo).insert(1, kEmpresa + ",");
        const auto s = Depois([&] { EXPECT_THROW((dm_.*c.operacao)(corpo), platform::time::ConvertError) << corpo; });
        EXPECT_TRUE(s.empty()) << corpo << ": " << s.front();
    }
}

// The same cases run under both dialect names, so neither server kind issues a statement for a
// refused request.
INSTANTIATE_TEST_SUITE_P(Dialetos, LimitesDaRequisicaoTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
