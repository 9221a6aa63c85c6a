// Outreach lists against the test database (Oracle mode); "today" is 2025-06-15.
#include <gtest/gtest.h>

#include "json/parser.h"
#include "records/records_test_support.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;
using platform::json::Value;

// The elements of a list member, or the reply itself when it has no such member.
Value Itens(const std::string& resposta, const char* lista) {
    // An empty reply has no list member, so the whole object comes back. Coluna then yields
    // nothing because that object is not an array.
    Value v = platform::json::parseObject(resposta);
    const Value* l = v.find(lista);
    return l ? *l : v;
}

// One member of every element, in order.
std::vector<std::string> Coluna(const Value& itens, const char* membro) {
    std::vector<std::string> out;
    if (!itens.isArray()) return out;
    // find is dereferenced unchecked, so every element must carry the member.
    for (std::size_t i = 0; i < itens.size(); ++i) out.push_back(itens.at(i).find(membro)->text());
    return out;
}

using Textos = std::vector<std::string>;

class ListasTest : public testkit::SuiteNoBanco<ListasTest> {
public:
    static constexpr const char* kNome = "Listas";
    static std::vector<std::string> Fixtures() { return {"db/fixtures/outreach_lists.sql"}; }
};

// The default one-day period keeps contacts 101, 102 and 106. Element 2 is contact 106, the
// customer reached through CLIENTE_MBB.
TEST_F(ListasTest, BookedCustomersOfTheChannelToTheEndOfTheLastDay) {
    // Today by default, the 23:30 appointment included; refusals, effected appointments,
    // other departments and tomorrow are not listed.
    const Value hoje = Itens(dm().RetornaClientesAgendados(R"({"empresaRevenda":"1.1"})"), "clientesagendados");
    EXPECT_EQ(Coluna(hoje, "contato"), (Textos{"101", "102", "106"})) << hoje.text();
    EXPECT_EQ(hoje.at(0).text(),
              R"({"cliente":"601","documento":"11122233344","nome":"ANA LISTA","telefone":"1132345678",)"
              R"("celular":"11987654321","chassi":"9BWZZZ377VT004251","placa":"AAA1A11","modelo":"GOL 1.0",)"
              R"("dataagendamento":"2025-06-15 09:00","contato":"101","origem":"O","departamento":"3","status":"AG"})");
    // A corporate customer through CLIENTE_MBB answers its CNPJ and empty cell phone.
    EXPECT_EQ(hoje.at(2).find("documento")->text(), "12345678000199");
    EXPECT_EQ(hoje.at(2).find("celular")->text(), "");

    // With customer 601 over two days, 106 drops out because the customer filter tests only
    // CLIENTE_EMISSAO_NF. 107, outside the one-day default, appears.
    const Value so601 = Itens(dm().RetornaClientesAgendados(
                                  R"({"empresaRevenda":"1.1","cliente":601,"datainicial":"2025-06-15","datafinal":"2025-06-16"})"),
                              "clientesagendados");
    EXPECT_EQ(Coluna(so601, "contato"), (Textos{"101", "102", "107"}));
    EXPECT_EQ(dm().RetornaClientesAgendados(R"({"empresaRevenda":"1.1","datainicial":"2025-06-17","datafinal":"2025-06-17"})"),
              R"({"resposta":"nenhum cliente agendado"})");
}

TEST_F(ListasTest, AnImpossibleDateIsRefusedBeforeTheProtectedBlock) {
    // These dates cannot exist, so the method throws instead of replying with an error text.
    EXPECT_ANY_THROW(dm().RetornaClientesAgendados(R"({"datainicial":"2024-02-30"})"));
    EXPECT_ANY_THROW(dm().RetornaClientesRevisao(R"({"datafinal":"2024-13-01"})"));
}

TEST_F(ListasTest, EffectedAndInvoicedAppointments) {
    const std::string periodo = R"({"empresaRevenda":"1.1","datainicial":"2025-06-01","datafinal":"2025-06-30"})";
    // June holds both effected appointments. Only one has a closed invoice, and branch 1.2 gets
    // the empty reply of the shared code.
    EXPECT_EQ(dm().RetornaAgendamentosEfetivados(periodo),
              R"({"agendamentosefetivados":[{"nome":"ANA LISTA","telefone":"1132345678","celular":"11987654321",)"
              R"("chassi":"9BWZZZ377VT004251","placa":"AAA1A11","modelo":"GOL 1.0","dataagendamento":"2025-06-10"},)"
              R"({"nome":"BETA LTDA","telefone":"2122223333","celular":"","chassi":"9BGKS48U0PG000002",)"
              R"("placa":"BBB2B22","modelo":"ONIX 1.0","dataagendamento":"2025-06-11"}]})");
    EXPECT_EQ(dm().RetornaAgendamentosNfs(periodo),
              R"({"agendamentosnfs":[{"nome":"BETA LTDA","telefone":"2122223333","celular":"",)"
              R"("chassi":"9BGKS48U0PG000002","placa":"BBB2B22","modelo":"ONIX 1.0","dataagendamento":"2025-06-11"}]})");
    EXPECT_EQ(dm().RetornaAgendamentosNfs(R"({"empresaRevenda":"1.2","datainicial":"2025-06-01","datafinal":"2025-06-30"})"),
              R"({"resposta":"nenhum agendamentos efetivados"})");
}

TEST_F(ListasTest, VehicleAndWorkshopInvoicesOfTheChannelsTransactions) {
    // No branch is in the request, since this list uses the configured one. The vehicle row comes
    // first and the workshop row second, labelled Servico.
    const Value itens = Itens(dm().RetornaAgDeNovosUsados(R"({"datainicial":"2025-06-12","datafinal":"2025-06-13"})"),
                              "agdenovosusados");
    ASSERT_EQ(itens.size(), 2u) << itens.text();
    EXPECT_EQ(itens.at(0).text(),
              R"({"nome":"ANA LISTA","telefone":"1132345678","celular":"11987654321","chassi":"9BWZZZ377VT004251",)"
              R"("placa":"AAA1A11","modelo":"GOL 1.0","datanotafiscal":"2025-06-12","tipo":"Novo"})");
    EXPECT_EQ(Coluna(itens, "tipo"), (Textos{"Novo", "Servico"}));
    EXPECT_EQ(dm().RetornaAgDeNovosUsados(R"({"datainicial":"2025-06-14","datafinal":"2025-06-14"})"),
              R"({"resposta":"nenhum novo ou usado"})");
}

TEST_F(ListasTest, WithoutTransactionCodesTheBranchHasNoInvoiceList) {
    // The settings' branch 1.2 stores no codes.
    testkit::ConfigFolder config("[Config]\nEmpresa=1\nRevenda=2\n[Database]\nBanco=ORACLE\nConexao=" +
                                 db_->connectionString() + "\n");
    TdmVeltraKorvane outra;
    outra.InicializaBanco(config.dir());
    EXPECT_EQ(outra.RetornaAgDeNovosUsados(R"({"datainicial":"2025-06-01","datafinal":"2025-06-30"})"),
              R"({"resposta":"nenhum novo ou usado"})");
    outra.EncerraConexoes();
}

TEST_F(ListasTest, Birthdays) {
    EXPECT_EQ(dm().RetornaClientesAniver(R"({"mes":2})"),
              R"({"clientesaniversario":[{"cpf":"11122233344","nome":"ANA LISTA","datanascimento":"1990-02-10",)"
              R"("email":"ana@mail.com","dddCelular":"11","celular":"987654321"},{"cpf":"99988877766",)"
              R"("nome":"DORA SEM EMAIL","datanascimento":"1970-02-28","email":"","dddCelular":"19","celular":"933334444"}]})");
    // The month given as text "3" is accepted, and the empty reply reuses the revisions message.
    EXPECT_EQ(dm().RetornaClientesAniver(R"({"mes":"3"})"), R"({"resposta":"nenhuma revis\u00E3o prevista"})");
    for (const char* pedido : {R"({"mes":13})", "{}", R"({"mes":0})", R"({"mes":"fev"})"})
        EXPECT_EQ(dm().RetornaClientesAniver(pedido), R"({"resposta":"Necess\u00E1rio informar mes entre 1 e 12."})")
            << pedido;
}

TEST_F(ListasTest, RevisionsDue) {
    struct Caso {
        const char* pedido;
        Textos quilometragens;
    };
    // Rows are sorted before comparing because the query has no ORDER BY. The last case, July 31
    // alone, keeps 15000, so the end day counts through its end.
    const Caso casos[] = {
        {R"({"empresaRevenda":"1.1","datainicial":"2025-07-01","datafinal":"2025-07-31"})", {"10000", "15000", "25000"}},
        {R"({"empresaRevenda":"1.1","datainicial":"2025-07-01","datafinal":"2025-07-31","kmInicial":10000,"kmFinal":20000})",
         {"15000"}},
        {R"({"empresaRevenda":"1.1","datainicial":"2025-07-01","datafinal":"2025-07-31","kmInicial":10000})",
         {"10000", "15000", "25000"}},
        {R"({"empresaRevenda":"1.1","datainicial":"2025-07-01","datafinal":"2025-07-31","menorQueKm":12000})", {"10000"}},
        {R"({"empresaRevenda":"1.1","datainicial":"2025-07-31","datafinal":"2025-07-31"})", {"15000"}},
    };
    for (const Caso& c : casos) {
        const Value itens = Itens(dm().RetornaClientesRevisao(c.pedido), "clientesrevisao");
        auto km = Coluna(itens, "kilometragem");
        std::sort(km.begin(), km.end());
        EXPECT_EQ(km, c.quilometragens) << c.pedido;
    }
    const Value itens = Itens(
        dm().RetornaClientesRevisao(R"({"empresaRevenda":"1.1","datainicial":"2025-07-01","datafinal":"2025-07-01"})"),
        "clientesrevisao");
    EXPECT_EQ(itens.text(),
              R"([{"cliente":"601","documento":"11122233344","nome":"ANA LISTA","telefone":"1132345678",)"
              R"("celular":"11987654321","chassi":"9BWZZZ377VT004251","placa":"AAA1A11","modelo":"GOL 1.0",)"
              R"("kilometragem":10000,"meses":12,"dataprevista":"2025-07-01","servico":"REVISAO 10.000 KM"}])");
    const Value semDocumento = Itens(
        dm().RetornaClientesRevisao(R"({"empresaRevenda":"1.1","datainicial":"2025-07-15","datafinal":"2025-07-15"})"),
        "clientesrevisao");
    // An owner with neither a natural-person nor a company row gets an empty document.
    EXPECT_EQ(semDocumento.at(0).find("documento")->text(), "");
    EXPECT_EQ(dm().RetornaClientesRevisao(R"({"empresaRevenda":"1.1"})"), R"({"resposta":"nenhuma revis\u00E3o prevista"})");
}

TEST_F(ListasTest, OpenRecallsRegisteredAndByChassisPattern) {
    // The registered recall comes first and the pattern recall second. Company 0 runs no query,
    // and company 2 has no recalls.
    const Value itens = Itens(dm().RetornaVeiculosEmRecal(R"({"empresaRevenda":"1.1"})"), "recalls");
    EXPECT_EQ(itens.text(),
              R"([{"nome":"BETA LTDA","telefone":"2122223333","celular":"","chassi":"9BGKS48U0PG000002",)"
              R"("placa":"BBB2B22","modelo":"ONIX 1.0","campanha":"R1","recall":"CINTO"},{"nome":"ANA LISTA",)"
              R"("telefone":"1132345678","celular":"11987654321","chassi":"9BWZZZ377VT004251","placa":"AAA1A11",)"
              R"("modelo":"GOL 1.0","campanha":"VW1","recall":"FREIO"}])");
    EXPECT_EQ(dm().RetornaVeiculosEmRecal(R"({"empresaRevenda":"0.1"})"), R"({"resposta":"nenhum recall encontrado"})");
    EXPECT_EQ(dm().RetornaVeiculosEmRecal(R"({"empresaRevenda":"2.1"})"), R"({"resposta":"nenhum recall encontrado"})");
}

TEST_F(ListasTest, VehiclesReady) {
    EXPECT_EQ(dm().RetornaVeiculosProntos(R"({"empresaRevenda":"1.1"})"),
              R"({"veiculosprontos":[{"cliente":"601","documento":"11122233344","nome":"ANA LISTA",)"
              R"("telefone":"1132345678","celular":"11987654321","chassi":"9BWZZZ377VT004251","placa":"AAA1A11",)"
              R"("modelo":"GOL 1.0","ordemdeservico":"5002"}]})");
    EXPECT_EQ(dm().RetornaVeiculosProntos(R"({"empresaRevenda":"1.2"})"), R"({"resposta":"nenhum veiculo pronto"})");
}

TEST_F(ListasTest, OwnersOfAFamilyOrModel) {
    struct Caso {
        const char* pedido;
        Textos chassis;
    };
    // Family matches the description ONIX, the year narrows it to one chassis, and the model code
    // matches GOL. The quoted text lists nothing.
    const Caso casos[] = {
        {R"({"empresaRevenda":"1.1","familia":"ONIX"})", {"9BGKS48U0PG000002", "9BGKS48U0PG000004"}},
        {R"({"empresaRevenda":"1.1","familia":"ONIX","anoModelo":2021})", {"9BGKS48U0PG000004"}},
        {R"({"empresaRevenda":"1.1","codigoModelo":"GOL"})", {"9BWZZZ377VT004251"}},
        {R"({"empresaRevenda":"1.1","familia":"X' OR 'A'='A"})", {}},
    };
    for (const Caso& c : casos) {
        auto chassis = Coluna(Itens(dm().RetornaVeiculoFamilia(c.pedido), "resultado"), "chassi");
        std::sort(chassis.begin(), chassis.end());
        EXPECT_EQ(chassis, c.chassis) << c.pedido;
    }
    EXPECT_EQ(dm().RetornaVeiculoFamilia(R"({"empresaRevenda":"1.1","codigoModelo":"GOL"})"),
              R"({"resultado":[{"cliente":"601","nome":"ANA LISTA","dddTelefone":"11","Telefone":"32345678",)"
              R"("dddCelular":"11","celular":"987654321","email":"ana@mail.com","chassi":"9BWZZZ377VT004251",)"
              R"("placa":"AAA1A11","familia":"GOL","codigoModelo":"GOL","modelo":"GOL 1.0","anoModelo":"2020"}]})");
    // The family's code is not its description.
    EXPECT_EQ(dm().RetornaVeiculoFamilia(R"({"empresaRevenda":"1.1","familia":"GOLF"})"),
              R"({"resposta":"nenhum cliente encontrado"})");
}

}  // namespace
}  // namespace korvane
