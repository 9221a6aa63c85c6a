// Workshop reference data against the test database (Oracle mode).
#include <gtest/gtest.h>

#include "records/records_test_support.h"
#include "records/workshop_reference.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

using testkit::Contem;

// Names the suite and its fixture SQL file for testkit::SuiteNoBanco; the tests reach the data
// module through dm().
class ReferenciaOficinaTest : public testkit::SuiteNoBanco<ReferenciaOficinaTest> {
public:
    static constexpr const char* kNome = "ReferenciaOficina";
    static std::vector<std::string> Fixtures() { return {"db/fixtures/workshop_reference.sql"}; }
};

// Branch 1.1 has brand TOYO and reads the catalogue; branch 1.2 has CHEV and reads the cycles.
TEST_F(ReferenciaOficinaTest, FamiliesFromTheCatalogueForToyotaElseFromTheCycles) {
    EXPECT_EQ(dm().RetornaFamiliasOficina("1.1"),
              R"({"familiasMarca":[{"familia":"COROLLA","marca":"TOYO","familiaId":"COR"},)"
              R"({"familia":"HILUX","marca":"TOYO","familiaId":"HIL"}]})");
    // The cycle path gives TRACKER the id "10", which the id-only model case relies on.
    EXPECT_EQ(dm().RetornaFamiliasOficina("1.2"),
              R"({"familiasMarca":[{"familia":"ONIX","marca":"CHEV","familiaId":"ONX"},)"
              R"({"familia":"TRACKER","marca":"CHEV","familiaId":"10"}]})");
    // No brand: every cycle family of the company; company 2 has none.
    EXPECT_EQ(dm().RetornaFamiliasOficina("2.1"), R"({"resposta":"nenhuma fam\u00EDlia cadastrada"})");
}

// Each case pairs a request with the exact reply text, members in the order the code writes them.
TEST_F(ReferenciaOficinaTest, Models) {
    struct Caso {
        const char* pedido;
        const char* resposta;
    };
    // In the catalogue the year must equal MODEL_YEAR, so 2024 keeps only COR20; in the cycles the
    // year must fall inside a range, both ends included.
    const Caso casos[] = {
        // Toyota: the catalogue, the year as a condition.
        {R"({"empresaRevenda":"1.1","familiaId":"COR"})",
         R"({"modelos":[{"codmodelo":"COR18","modelo":"COROLLA 1.8","familia":"COR","marca":"TOYO"},)"
         R"({"codmodelo":"COR20","modelo":"COROLLA 2.0","familia":"COR","marca":"TOYO"}]})"},
        {R"({"empresaRevenda":"1.1","descricaoFamilia":"COROLLA","ano":2024})",
         R"({"modelos":[{"codmodelo":"COR20","modelo":"COROLLA 2.0","familia":"COR","marca":"TOYO"}]})"},
        // Cycles: one element per run of a model's year ranges; the same code again later is
        // a second element.
        {R"({"empresaRevenda":"1.2","descricaoFamilia":"ONIX"})",
         R"({"modelos":[{"codmodelo":"ON10","modelo":"ONIX 1.0","familia":"ONIX","marca":"CHEV"},)"
         R"({"codmodelo":"ON12","modelo":"ONIX 1.2","familia":"ONIX","marca":"CHEV"},)"
         R"({"codmodelo":"ON10","modelo":"ONIX PLUS 1.0","familia":"ONIX","marca":"CHEV"}]})"},
        // 2019 drops ONIX 1.2 (2020 only), so both ON10 cycles are consecutive: one element.
        {R"({"empresaRevenda":"1.2","descricaoFamilia":"ONIX","ano":"2019"})",
         R"({"modelos":[{"codmodelo":"ON10","modelo":"ONIX 1.0","familia":"ONIX","marca":"CHEV"}]})"},
        {R"({"empresaRevenda":"1.2","descricaoFamilia":"ONIX","ano":2020})",
         R"({"modelos":[{"codmodelo":"ON10","modelo":"ONIX 1.0","familia":"ONIX","marca":"CHEV"},)"
         R"({"codmodelo":"ON12","modelo":"ONIX 1.2","familia":"ONIX","marca":"CHEV"},)"
         R"({"codmodelo":"ON10","modelo":"ONIX PLUS 1.0","familia":"ONIX","marca":"CHEV"}]})"},
        // Only the id: the family's description by the numeric id.
        {R"({"empresaRevenda":"1.2","familiaId":"10"})",
         R"({"modelos":[{"codmodelo":"TR12","modelo":"TRACKER 1.2","familia":"TRACKER","marca":"CHEV"}]})"},
        // An id that is no number never reaches the statement.
        {R"({"empresaRevenda":"1.2","familiaId":"10) OR (1=1"})",
         R"({"resposta":"nenhum modelo encontrado -  1.2"})"},
        {R"({"empresaRevenda":"1.2","descricaoFamilia":"GOL"})", R"({"resposta":"nenhum modelo encontrado - GOL 1.2"})"},
        {R"({"empresaRevenda":"1.2"})", R"({"resposta":"Necess\u00E1rio informar descri\u00E7\u00E3o ou id da fam\u00EDlia."})"},
    };
    // The request is streamed into any failure message to show which case failed.
    for (const Caso& c : casos) EXPECT_EQ(dm().RetornaModelosOficina(c.pedido), c.resposta) << c.pedido;
}

// Branch 1.1 lists sellers 10, 11 and 12 but only 10 is active and receives contacts; its
// mechanics come from the list "20, 21".
TEST_F(ReferenciaOficinaTest, ChannelConsultantsAndMechanics) {
    // Inactive and not-receiving sellers of the list are left out; mechanics have no such filter.
    EXPECT_EQ(dm().RetornaConsultores(R"({"empresaRevenda":"1.1"})"),
              R"({"consultores":[{"idConsultor":"10","consultor":"ANA","idUsuario":"7"}]})");
    EXPECT_EQ(dm().RetornaMecanicos(R"({"empresaRevenda":"1.1"})"),
              R"({"mecanicos":[{"mecanicoId":"20","mecanico":"EDU","idUsuario":"20"},)"
              R"({"mecanicoId":"21","mecanico":"FABIO","idUsuario":"21"}]})");
    // An empty or missing list names nobody instead of failing the statement.
    EXPECT_EQ(dm().RetornaConsultores(R"({"empresaRevenda":"1.2"})"), R"({"consultores":[]})");
    EXPECT_EQ(dm().RetornaMecanicos(R"({"empresaRevenda":"1.2"})"), R"({"mecanicos":[]})");
    const std::string semRevenda = R"({"resposta":"Empresa\/Revenda n\u00E3o encontrado!"})";
    // Branch 7.7 does not exist in the fixture.
    EXPECT_EQ(dm().RetornaConsultores(R"({"empresaRevenda":"7.7"})"), semRevenda);
    EXPECT_EQ(dm().RetornaMecanicos(R"({"empresaRevenda":"7.7"})"), semRevenda);
}

TEST_F(ReferenciaOficinaTest, WorkshopServices) {
    // The one service that both the plain and the OLEO-filtered requests return.
    const std::string troca =
        R"({"empresa":"1","modeloCodigo":"COR20","servico":"100","categoria":"MECANICA","descricao":"TROCA OLEO",)"
        R"("tempo":"1.5000","valorUnitario":"250.00"})";
    struct Caso {
        const char* pedido;
        std::string resposta;
    };
    // Errors come back as "resposta":"erro" with the exception text; the chassis case answers
    // COR18 although HIL28 was sent.
    const Caso casos[] = {
        {R"({"empresaRevenda":"1.1","codigoModelo":"COR20"})", R"({"servicosOficina":[)" + troca + "]}"},
        {R"({"empresaRevenda":"1.1","codigoModelo":"COR20","filtro":"OLEO"})", R"({"servicosOficina":[)" + troca + "]}"},
        // A labour kind lifts the partner flag.
        {R"({"empresaRevenda":"1.1","codigoModelo":"COR20","tipoToyota":"A"})",
         R"({"servicosOficina":[{"empresa":"1","modeloCodigo":"COR20","servico":"101","categoria":"MECANICA",)"
         R"("descricao":"ALINHAMENTO","tempo":"0.5000","valorUnitario":"80.00"}]})"},
        // The chassis wins over the model code.
        {R"({"empresaRevenda":"1.1","codigoModelo":"HIL28","chassi":"JTDBR32E0J0123456"})",
         R"({"servicosOficina":[{"empresa":"1","modeloCodigo":"COR18","servico":"100","categoria":"MECANICA",)"
         R"("descricao":"TROCA OLEO","tempo":"1.5000","valorUnitario":"250.00"}]})"},
        {R"({"empresaRevenda":"1.1","codigoModelo":"COR20","filtro":"FREIO"})",
         R"({"resposta":"Nao foram encontrados Servicos com dados informados! "})"},
        {R"({"empresaRevenda":"1.1","chassi":"NAOEXISTE12345678"})", R"({"resposta":"erro","exception":"Chassi nao encontrado!"})"},
        {R"({"empresaRevenda":"1.1"})", R"({"resposta":"erro","exception":"Codigo Modelo vazio! "})"},
    };
    for (const Caso& c : casos) EXPECT_EQ(dm().RetornaServicoOficina(c.pedido), c.resposta) << c.pedido;
}

TEST_F(ReferenciaOficinaTest, ConfigurationReport) {
    // The report covers every branch, so the checks look for substrings with Contem and for the
    // end of the text with ends_with.
    const std::string r = dm().RetornaConfiguracoes("");
    // Branch 1.1: the seller's code, then the seller's name under the same member.
    EXPECT_TRUE(Contem(r, R"({"resposta":{"configuracoes":[{"EMPRESA":"1","REVENDA":"1","CNPJ":"11222333000144",)"
                          R"("RAZAO_SOCIAL":"TOYO DEALER","MARCA":"TOYO","USA_INTEGRACAO_FLYCHAT":"S",)"
                          R"("VENDEDOR_FLAYCHAT":"10","VENDEDOR_FLAYCHAT":"ANA","USUARIO_FLYCHAT":"7",)"
                          R"("NOME_USUARIO_FLAYCHAT":"USUARIO CANAL","DEPARTAMENTO_FLYCHAT":"3",)"
                          R"("NOME_DEPARTAMENTO_FLYCHAT":"OFICINA","MOTIVO_FLYCHAT":"4","DES_MOTIVO":"AGENDA",)"
                          R"("ORIGEM_TRAFEGO_FLYCHAT":"5","DES_ORIGEM_TRAFEGO":"CHAT","TIPO_CONTATO_FLYCHAT":"6",)"
                          R"("DES_TIPO_CONTATO":"POS VENDA","SUB_TIPO_CONTATO_FLYCHAT":"1",)"
                          R"("DES_SUB_TIPO_CONTATO":"AGENDAMENTO","VENDEDORES_FLYCHAT":"10,11,12",)"
                          R"("MECANICOS_FLYCHAT":"20, 21","TIPO_TRANSACAO_FLYCHAT":"'V21','U21'",)"
                          R"("SITUACAO_VEICULO_FLYCHAT":"1,2","BLOQUEIO_CREDITO":"N","TIPO_CLIENTE":"F",)"
                          R"("UTILIZA_SARV":"S","Vendedores":[)"))
        << r;
    // Seller 10 with both schedule names from the LEFT JOINs.
    EXPECT_TRUE(Contem(r, R"({"VENDEDOR":"10","NOME":"ANA","HORARIO_SEMANA":"1","DES_HORARIO_SEMANA":"SEMANA",)"
                          R"("HORARIO_RECEPCAO_SABADO":"2","DES_HORARIO_SABADO":"SABADO"})"))
        << r;
    // Times come formatted as HH:mm and empty break times as "", with the two leading columns as
    // text.
    EXPECT_TRUE(Contem(r, R"("HorariosRecepcao":[{"HORARIO_RECEPCAO":"1","DES_HORARIO":"SEMANA","HORA_INICIO":"07:30",)"
                          R"("HORA_FIM":"18:00","TEMPO_ATENDIMENTO":"00:30","INTERVALO1_INI":"12:00",)"
                          R"("INTERVALO1_FIM":"13:05","INTERVALO2_INI":"","INTERVALO2_FIM":"","INTERVALO3_INI":"",)"
                          R"("INTERVALO3_FIM":""})"))
        << r;
    // Mechanic 21 comes from the list written with a space after the comma.
    EXPECT_TRUE(Contem(r, R"({"MECANICO":"21","NOME":"FABIO","HORARIO_OFICINA":"1","DES_HORARIO_SEMANA":"TURNO",)"
                          R"("HORARIO_OFICINA_SAB":"1","DES_HORARIO_SABADO":"TURNO"})"))
        << r;
    // No entry named GIL may appear anywhere in the report.
    EXPECT_FALSE(Contem(r, R"("NOME":"GIL")")) << r;
    // The service kinds close branch 1.1's object.
    EXPECT_TRUE(Contem(r, R"("TipoServico":[{"TIPO_SERVICO":"REV","DES_TIPO_SERVICO":"REVISAO"}]})")) << r;
    // Branch 1.2 does not use the channel: its 24 column members and nothing else.
    EXPECT_TRUE(Contem(r, R"("TIPO_TRANSACAO_FLYCHAT":"","SITUACAO_VEICULO_FLYCHAT":""},{"EMPRESA":"2")")) << r;
    // Branch 2.1 uses it without parameters or lists: the service kinds' message alone.
    EXPECT_TRUE(r.ends_with(R"("SITUACAO_VEICULO_FLYCHAT":"","TipoServico":[{"TIPO_SERVICO":"servicos nao encontrados!"}]}]}})"))
        << r;
}

// Covers the dated form, bare times with one or two hour digits, a lone date read as midnight, and
// texts that must give "": empty, non-numeric, out of range, an impossible date and a 'T'
// separator.
TEST(FormataHoraHHmmTest, ReadsRegionalDateTimesOnly) {
    struct Caso {
        const char* texto;
        const char* hora;
    };
    const Caso casos[] = {
        {"30/12/1899 07:30:00", "07:30"}, {"30/12/1899 14:05:59", "14:05"}, {"7:30", "07:30"},
        {"14:05:59", "14:05"},            {"30/12/1899", "00:00"},          {"", ""},
        {"abc", ""},                      {"25:00", ""},                    {"31/02/2024 10:00:00", ""},
        {"30/12/1899T07:30", ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(FormataHoraHHmm(c.texto), c.hora) << c.texto;
}

}  // namespace
}  // namespace korvane
