// Vehicle sales orders against the test database, the postal-code look-up against a small
// server of ours on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "httpc/testing/loopback_server.h"
#include "json/parser.h"
#include "records/records_test_support.h"

namespace korvane {
namespace {

using platform::httpc::testing::LoopbackServer;
using platform::httpc::testing::Received;
using platform::httpc::testing::Reply;

using testkit::Contem;

// Fixture shared by every test in this file: the static kNome and Fixtures() are handed to the
// base SuiteNoBanco through its template argument, and the tests reach the module through dm() and
// the database through db_, both from that base.
class PedidosTest : public testkit::SuiteNoBanco<PedidosTest> {
public:
    static constexpr const char* kNome = "Pedidos";
    static std::vector<std::string> Fixtures() { return {"db/fixtures/sales_orders.sql"}; }

protected:
    // Opens its own connection on each call and returns the first column of the result as an
    // integer, so the checks read the tables through a session apart from the module's.
    long long Conta(const std::string& sql) {
        auto con = db_->connect();
        return con->query(sql).asInteger(0);
    }
    // Gives the first column of the first row as text, with "<nenhuma linha>" for no row and
    // "<NULL>" for a null value, so one expected string can tell a missing row from a null column
    // from a value.
    std::string Texto(const std::string& sql) {
        auto con = db_->connect();
        auto rs = con->query(sql);
        return rs.eof() ? "<nenhuma linha>" : rs.isNull(0) ? "<NULL>" : rs.asString(0);
    }
    // An order of vehicle pChassi for the buyer pCliente (JSON members of "Cliente").
    static std::string Pedido(const std::string& chassi, const std::string& cliente,
                              const std::string& cpfVendedor = "12312312312", const std::string& cnpj = "1.1") {
        // Builds the request by plain concatenation: cliente is spliced inside the braces of
        // "Cliente" as raw member text, and no value is escaped, so arguments must not contain
        // quotes. The date, note, doors and sale value are the same for every order.
        return R"({"Cnpj":")" + cnpj + R"(","DataPedido":"2025-06-15T10:00:00.000Z","CpfVendedor":")" + cpfVendedor +
               R"(","Observacao":"via canal","Cliente":{)" + cliente + R"(},"Veiculo":{"Chassi":")" + chassi +
               R"(","NumeroPortas":"4","ValorVenda":"99.900,50"}})";
    }
    // Buyer members of a customer the fixture already holds: an order with them adds no
    // FAT_CLIENTE row, and its postal code is already in the table, so the look-up service is not
    // called.
    static constexpr const char* kConhecido = R"("CnpjCpf":"80180180180","Nome":"COMPRADOR CONHECIDO","Cep":"13000000")";
};

// Each case pairs a request with the exact reply. The id "51" given as a string is answered like
// the numeric ids, an unknown id gives Status -1 with StatusPedidoVenda "0", and a request without
// an id reports both missing inputs in one message.
TEST_F(PedidosTest, ProposalStatus) {
    struct Caso {
        const char* pedido;
        const char* resposta;
    };
    const Caso casos[] = {
        {R"({"empresaRevenda":"1.1","IdPedidoVenda":50})",
         R"({"Resposta":{"Status":0,"Mensagem":["Interna"]},"StatusPedidoVenda":"????"})"},
        {R"({"empresaRevenda":"1.1","IdPedidoVenda":"51"})",
         R"({"Resposta":{"Status":0,"Mensagem":["Nota Fiscal Emitida"]},"StatusPedidoVenda":"Faturado"})"},
        {R"({"empresaRevenda":"1.1","IdPedidoVenda":52})",
         R"({"Resposta":{"Status":0,"Mensagem":["Proposta Pendente de Aprova\u00E7\u00E3o"]},"StatusPedidoVenda":"Cadastrado"})"},
        {R"({"empresaRevenda":"1.1","IdPedidoVenda":999})",
         R"({"Resposta":{"Status":-1,"Mensagem":["N\u00E3o foi encontrado um Pedido de Venda com o id informado."]},)"
         R"("StatusPedidoVenda":"0"})"},
        {R"({"empresaRevenda":"0.1"})",
         R"({"Resposta":{"Status":-1,"Mensagem":["EmpresaRevenda vazios! Id Proposta vazia! "]},"StatusPedidoVenda":"0"})"},
    };
    for (const Caso& c : casos) EXPECT_EQ(dm().RetornaConsultaStatusPedidoVenda(c.pedido), c.resposta) << c.pedido;
}

TEST_F(PedidosTest, StockForOrders) {
    // Expected object for plate SOV1A11. Mensagem here is a string holding an array's text, not a
    // JSON array, and ValorVenda comes back with a point decimal.
    const std::string so1 =
        R"({"Placa":"SOV1A11","Chassi":"9BWSO000000000001","DescricaoVeiculo":"ONIX 1.0 MT","Modelo":"ON10",)"
        R"("DescricaoModelo":"ONIX 1.0","Motor":"1.0 FLEX","KmAtual":"0","AnoModelo":"2025","AnoFabricacao":"2024",)"
        R"("NumeroPortas":"4","Cor":"BRANCO","Combustivel":"Bi-Combust\u00EDvel","Cambio":"MANUAL","ValorVenda":"99900.50"})";
    // By plate: that vehicle alone (the other company's model of the same code adds no row).
    EXPECT_EQ(dm().RetornaConsultaEstoque(R"({"cnpj":"55666777000188","placa":"SOV1A11","veiculoTipo":"T"})"),
              R"({"Resposta":{"Status":0,"Mensagem":"[ \"Consulta realizada com sucesso.\" ]"},"Veiculos":[)" + so1 + "]}");
    // Stock of every type for 1.1 must hold the chassis ending 000001 to 000004 and 000006, and
    // must not hold 000005. The short suffixes are matched anywhere in the reply text.
    const std::string todos = dm().RetornaConsultaEstoque(R"({"cnpj":"1.1","veiculoTipo":"todos"})");
    for (const char* chassi : {"000001", "000002", "000003", "000004", "000006"}) EXPECT_TRUE(Contem(todos, chassi)) << chassi;
    EXPECT_FALSE(Contem(todos, "000005")) << todos;
    // Each vehicle's one-letter fuel code as its text.
    const std::pair<const char*, const char*> combustiveis[] = {
        {"9BWSO000000000001", "Bi-Combustível"}, {"9BWSO000000000002", "Gasolina"}, {"9BWSO000000000003", "Alcool"},
        {"9BWSO000000000004", "Diesel"},         {"9BWSO000000000006", "Tri-Combustível"}, {"9BWSO000000000007", "Gás"},
        {"9BWSO000000000008", "Outros"},         {"9BWSO000000000009", "Gasolina"}, {"9BWSO000000000010", "Gasolina"}};
    const platform::json::Value veiculos = *platform::json::parse(todos).find("Veiculos");
    // The vehicle count must equal the nine table entries, so the stock for 1.1 is exactly chassis
    // 1 to 4 and 6 to 10.
    ASSERT_EQ(veiculos.size(), std::size(combustiveis)) << todos;
    for (std::size_t i = 0; i < veiculos.size(); ++i) {
        const std::string chassi = veiculos.at(i).find("Chassi")->text();
        // Each returned vehicle looks up its expected fuel text by chassis. A chassis missing from
        // the table stops the test at the ASSERT_NE rather than reading past the end.
        const auto esperado = std::find_if(std::begin(combustiveis), std::end(combustiveis),
                                           [&](const auto& c) { return chassi == c.first; });
        ASSERT_NE(esperado, std::end(combustiveis)) << chassi;
        EXPECT_EQ(veiculos.at(i).find("Combustivel")->text(), esperado->second) << chassi;
    }
    const std::string usados = dm().RetornaConsultaEstoque(R"({"cnpj":"1.1","veiculoTipo":"usados"})");
    // Used stock must include chassis 2 and leave out chassis 1.
    EXPECT_TRUE(Contem(usados, "9BWSO000000000002") && !Contem(usados, "9BWSO000000000001")) << usados;

    // The exact empty reply: Status 0 and an empty Veiculos array. It is shared by the two cases
    // below.
    const std::string nenhum = R"({"Resposta":{"Status":0,"Mensagem":"[ \"Nenhum veiculo encontrado!\" ]"},"Veiculos":[]})";
    // A plate that names no vehicle finds nothing rather than the whole stock.
    EXPECT_EQ(dm().RetornaConsultaEstoque(R"({"cnpj":"1.1","placa":"ZZZ9Z99","veiculoTipo":"T"})"), nenhum);
    // No situations for the channel: nothing offered, no failing statement.
    EXPECT_EQ(dm().RetornaConsultaEstoque(R"({"cnpj":"1.2","veiculoTipo":"T"})"), nenhum);
    // A bad type together with company 0.1 gives both errors in one message. The reply has Status
    // at the top level, with no Resposta wrapper and no Veiculos.
    EXPECT_EQ(dm().RetornaConsultaEstoque(R"({"cnpj":"0.1","veiculoTipo":"X"})"),
              R"({"Status":-1,"Mensagem":"[ EmpresaRevenda vazios! veiculoTipo deve ser T(Todos) ou U(Usados) ou N(novos)!  ]"})");
}

TEST_F(PedidosTest, OrderForAKnownCustomerWritesContactProposalAndNote) {
    const long long clientes = Conta("SELECT COUNT(*) FROM FAT_CLIENTE");
    // A known buyer gives proposal 900 and a message of two contact insertions and no customer
    // insertion.
    EXPECT_EQ(dm().GeracaoPedidoVenda(Pedido("9BWSO000000000001", kConhecido)),
              R"({"status":0,"proposta":900,"mensagem":"Contato inserido! Contato inserido! "})");
    // The buyer was found, not inserted again.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM FAT_CLIENTE"), clientes);
    // The contact number is read from the proposal and spliced into the next two queries, so those
    // rows are checked through the order that made them.
    const std::string contato = Texto("SELECT CONTATO FROM VEI_PROPOSTA WHERE PROPOSTA = 900");
    // Columns are joined with '/' into one text, so a single comparison checks seller, vehicle,
    // tax code and situation together.
    EXPECT_EQ(Texto("SELECT VENDEDOR || '/' || VEICULO || '/' || CODTRIBUTACAO_VEICULO || '/' || SITUACAO FROM "
                    "VEI_PROPOSTA WHERE PROPOSTA = 900"),
              "10/V101/5/0");
    EXPECT_EQ(Texto("SELECT CLIENTE || '/' || DEPARTAMENTO || '/' || USUARIO_ABRIU || '/' || FORMA_CONTATO || '/' || "
                    "ORIGEM FROM CAC_CONTATO WHERE CONTATO = " + contato),
              "801/3/7/2/V");
    EXPECT_EQ(Texto("SELECT PROVIDENCIA || '/' || DES_PROVIDENCIA FROM CAC_PROVIDENCIA WHERE CONTATO = " + contato),
              "1/Abertura de proposta de venda de Veículos.(iCarros)");
}

TEST_F(PedidosTest, OrderForANewCustomerRegistersItWithItsPersonRow) {
    const std::string novo =
        R"("CnpjCpf":"45645645645","Nome":"NOVO COMPRADOR","DddCelular":"19","Celular":"988887777","DddFixo":"",)"
        R"("Fixo":"","Email":"novo@mail.com","Cep":"13000000","Numero":"123","Complemento":"AP 1")";
    // The proposal number of a new customer is not fixed here, so only the start of the reply and
    // the message are checked. The message starts with "Cliente inserido!" and then has the two
    // contact insertions.
    const std::string r = dm().GeracaoPedidoVenda(Pedido("9BWSO000000000006", novo));
    EXPECT_TRUE(Contem(r, R"("status":0,"proposta":)") && Contem(r, R"("mensagem":"Cliente inserido! Contato inserido! Contato inserido! "})"))
        << r;
    // The delivery address comes from postal code 13000000 with the buyer's Numero after the
    // street's comma ("RUA DAS FLORES, 123"). The mobile is stored as the area code followed
    // directly by the number.
    EXPECT_EQ(Texto("SELECT FISJUR || '/' || LOGRADOURO_ENTREGA || '/' || BAIRRO_ENTREGA || '/' || MUNICIPIO_ENTREGA || '/' "
                    "|| UF_ENTREGA || '/' || CEP_ENTREGA || '/' || DDD_CELULAR || CELULAR FROM FAT_CLIENTE WHERE NOME = "
                    "'NOVO COMPRADOR'"),
              "F/RUA DAS FLORES, 123/CENTRO/CAMPINAS/SP/13000000/19988887777");
    // The new customer also gets a person row holding the buyer's document.
    EXPECT_EQ(Texto("SELECT PF.CPF FROM FAT_PESSOA_FISICA PF INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = PF.CLIENTE) "
                    "WHERE FC.NOME = 'NOVO COMPRADOR'"),
              "45645645645");
    // An unset tax code stays unset.
    EXPECT_EQ(Texto("SELECT CODTRIBUTACAO_VEICULO FROM VEI_PROPOSTA WHERE VEICULO = 'V106'"), "<NULL>");
}

// The buyer's telephones are stored as numbers: the usual formatting is removed, an empty
// one is NULL.
TEST_F(PedidosTest, NewCustomerTelephonesKeepTheirDigits) {
    // The R"J( delimiter is needed because "(11)" followed by the closing quote would end a plain
    // R"( literal. Traced: "(11)" gives 11, "3333-0000" gives 33330000, " 19 " gives 19, and "+9
    // 8888.7777" gives 988887777.
    const std::string novo =
        R"J("CnpjCpf":"32132132132","Nome":"FONE FORMATADO","Cep":"13000000","DddFixo":"(11)","Fixo":"3333-0000",)J"
        R"("DddCelular":" 19 ","Celular":"+9 8888.7777")";
    const std::string r = dm().GeracaoPedidoVenda(Pedido("9BWSO000000000009", novo));
    EXPECT_TRUE(Contem(r, R"("mensagem":"Cliente inserido! Contato inserido! Contato inserido! "})")) << r;
    EXPECT_EQ(Texto("SELECT DDD_TELEFONE || '/' || TELEFONE || '/' || DDD_CELULAR || '/' || CELULAR FROM FAT_CLIENTE "
                    "WHERE NOME = 'FONE FORMATADO'"),
              "11/33330000/19/988887777");
}

TEST_F(PedidosTest, RefusalsWriteNothing) {
    struct Caso {
        std::string pedido;
        std::string resposta;
    };
    const std::string novo = R"("CnpjCpf":"12398712398","Nome":"RECUSADO","Cep":"13000000")";
    // Vehicle refusals cover a vehicle already in negotiation (3), one with an approved proposal
    // (4), one not for sale (2) and one not in stock (5). Then come bad telephones, company 1.3
    // with its three errors run together, and a request whose seller, chassis and postal code all
    // fail.
    const Caso casos[] = {
        {Pedido("9BWSO000000000003", novo),
         R"({"status":-1,"mensagem":" Erro, bloqueio de ve\u00EDculo j\u00E1 em negocia\u00E7\u00E3o!"})"},
        {Pedido("9BWSO000000000004", novo),
         R"({"status":-1,"mensagem":" Erro, ve\u00EDculo j\u00E1 tem proposta aprovada!"})"},
        {Pedido("9BWSO000000000002", novo),
         R"({"status":-1,"mensagem":" Erro, ve\u00EDculo indispon\u00EDvel para venda!"})"},
        {Pedido("9BWSO000000000005", novo), R"({"status":-1,"mensagem":" Erro, chassi nao encontrado no estoque!"})"},
        {Pedido("9BWSO000000000007", R"("CnpjCpf":"12398712398","Nome":"RECUSADO","Cep":"13000000","Celular":"9 OR 1")"),
         R"({"status":-1,"mensagem":"Erro telefone do cliente inv\u00E1lido (Celular)! "})"},
        {Pedido("9BWSO000000000007", R"("CnpjCpf":"12398712398","Nome":"RECUSADO","Cep":"13000000","DddFixo":"11a",)"
                                     R"("Fixo":"3333-0000; DROP","DddCelular":"+19","Celular":"(19) 1+1")"),
         R"({"status":-1,"mensagem":"Erro telefone do cliente inv\u00E1lido (DddFixo)! Erro telefone do cliente )"
         R"(inv\u00E1lido (Fixo)! Erro telefone do cliente inv\u00E1lido (Celular)! "})"},
        {Pedido("9BWSO000000000007", novo, "12312312312", "1.3"),
         R"({"status":-1,"mensagem":" Erro, chassi nao encontrado no estoque!Erro Situa\u00E7\u00E3o de Cr\u00E9dito em branco no Par\u00E2metro de Faturamento do )"
         R"(sistema! Erro par\u00E2metros ve\u00EDculos n\u00E3o encontrados! "})"},
        {Pedido("NAOEXISTE", R"("Cep":"abc")", "1 OR 1=1"),
         R"({"status":-1,"mensagem":"Erro vendedor inexistente! Erro chassi inexistente! Erro CEP inexistente! "})"},
    };
    // Counts are taken before every case and compared after all of them, so no refusal may leave a
    // customer or a proposal behind, not even part of one.
    const long long clientes = Conta("SELECT COUNT(*) FROM FAT_CLIENTE");
    const long long propostas = Conta("SELECT COUNT(*) FROM VEI_PROPOSTA");
    for (const Caso& c : casos) EXPECT_EQ(dm().GeracaoPedidoVenda(c.pedido), c.resposta) << c.pedido;
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM FAT_CLIENTE"), clientes);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM VEI_PROPOSTA"), propostas);
}

TEST_F(PedidosTest, AFailureHalfWayLeavesNothing) {
    const std::string novo = R"("CnpjCpf":"78978978978","Nome":"FALHA NO MEIO","Cep":"13000000")";
    // Reads the five tables an order writes to, in one fixed order. depois[0] is customers and
    // depois[3] is proposals.
    const auto contagens = [&] {
        return std::vector<long long>{Conta("SELECT COUNT(*) FROM FAT_CLIENTE"), Conta("SELECT COUNT(*) FROM FAT_PESSOA_FISICA"),
                                      Conta("SELECT COUNT(*) FROM CAC_CONTATO"), Conta("SELECT COUNT(*) FROM VEI_PROPOSTA"),
                                      Conta("SELECT COUNT(*) FROM CAC_PROVIDENCIA")};
    };
    const auto antes = contagens();
    int falhasNaGravacao = 0;
    bool gravou = false;
    // Fail each statement of the main connection in turn until the order goes through.
    for (int falha = 1; falha < 60 && !gravou; ++falha) {
        testkit::FailingFactory factory(falha);
        testkit::FactoryScope escopo(factory);
        testkit::ModuloNoBanco m(*db_);
        const std::string r = m.dm.GeracaoPedidoVenda(Pedido("9BWSO000000000008", novo));
        gravou = Contem(r, R"("status":0)");
        if (gravou) break;
        // Failures reported as a write error are counted separately from failures that happen
        // before any write.
        if (Contem(r, "Exception ao gravar agendamento [")) ++falhasNaGravacao;
        // Every failed attempt, wherever it stopped, must leave all five counts as they were.
        EXPECT_EQ(contagens(), antes) << "falha no comando " << falha << ": " << r;
    }
    EXPECT_TRUE(gravou);
    // At least one reported write failure per table written.
    EXPECT_GE(falhasNaGravacao, 5);  // customer, person, contact, proposal, note
    const auto depois = contagens();
    // Once the order goes through, exactly one customer and one proposal are added.
    EXPECT_EQ(depois[0], antes[0] + 1);
    EXPECT_EQ(depois[3], antes[3] + 1);
}

// SetUp starts a loopback server with a reply per URI: a full address for 13010000, a non-numeric
// ibge for 13020000, {"erro": true} for 99999999, and 404 for anything else. cep_ is a second
// module pointed at that server.
class CepTest : public PedidosTest {
protected:
    void SetUp() override {
        PedidosTest::SetUp();
        // When the base skips the test, no server is started.
        if (IsSkipped()) return;
        servidor_ = std::make_unique<LoopbackServer>([](const Received& rq, Reply& r) {
            r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
            if (rq.uri == "/ws/13010000/json/")
                r.body = R"({"cep":"13010-000","logradouro":"Avenida Brasil","bairro":"Jardim","localidade":"Campinas",)"
                         R"("uf":"SP","ibge":"3509502"})";
            else if (rq.uri == "/ws/13020000/json/")
                r.body = R"J({"logradouro":"Rua X","bairro":"B","localidade":"C","uf":"SP","ibge":"35) OR (1=1"})J";
            else if (rq.uri == "/ws/99999999/json/")
                r.body = R"({"erro": true})";
            else
                r.status = 404;
        });
        // Configuration is key=value lines; the base URL ends in '/', and requests then ask for
        // "ws/<cep>/json/".
        cep_ = std::make_unique<testkit::ModuloNoBanco>(*db_, "UrlCep=" + servidor_->baseUrl() + "/\nTempoLimiteCep=5000\n");
    }
    std::unique_ptr<LoopbackServer> servidor_;
    // Declared after servidor_, so cep_ is destroyed first and the module goes away before the
    // server.
    std::unique_ptr<testkit::ModuloNoBanco> cep_;
};

TEST_F(CepTest, UnknownPostalCodesAreAskedAndKept) {
    const std::string semVendedor = R"({"status":-1,"mensagem":"Erro vendedor inexistente! "})";
    // Known to the table: no outside call.
    EXPECT_EQ(cep_->dm.GeracaoPedidoVenda(Pedido("9BWSO000000000001", kConhecido, "0")), semVendedor);
    EXPECT_TRUE(servidor_->received().empty());
    // Asked and registered with the street followed by a comma.
    EXPECT_EQ(cep_->dm.GeracaoPedidoVenda(Pedido("9BWSO000000000001", R"("Cep":"13010000")", "0")), semVendedor);
    ASSERT_EQ(servidor_->received().size(), 1u);
    EXPECT_EQ(servidor_->received()[0].method, "GET");
    EXPECT_EQ(servidor_->received()[0].uri, "/ws/13010000/json/");
    // The stored street has a comma appended after the service's logradouro, and COD_MUNICIPIO
    // holds the service's ibge.
    EXPECT_EQ(Texto("SELECT UF || '/' || LOGRADOURO || '/' || BAIRRO || '/' || CIDADE || '/' || COD_MUNICIPIO FROM FAT_CEP "
                    "WHERE CEP = 13010000"),
              "SP/Avenida Brasil,/Jardim/Campinas/3509502");
    // The service's "erro", a municipality code that is no number, or no reply: no address.
    const std::string semCep = R"({"status":-1,"mensagem":"Erro vendedor inexistente! Erro CEP inexistente! "})";
    EXPECT_EQ(cep_->dm.GeracaoPedidoVenda(Pedido("9BWSO000000000001", R"("Cep":"99999999")", "0")), semCep);
    EXPECT_EQ(cep_->dm.GeracaoPedidoVenda(Pedido("9BWSO000000000001", R"("Cep":"13020000")", "0")), semCep);
    // The non-numeric ibge leaves no row for 13020000.
    EXPECT_EQ(Texto("SELECT COUNT(*) FROM FAT_CEP WHERE CEP = 13020000"), "0");
    servidor_->stop();
    // With the server stopped the look-up fails, and the reply carries an exception member instead
    // of mensagem.
    const std::string semServico = cep_->dm.GeracaoPedidoVenda(Pedido("9BWSO000000000001", R"("Cep":"13030000")", "0"));
    EXPECT_TRUE(Contem(semServico, R"({"status":-1,"resposta":"erro","exception":)")) << semServico;
}

// Another order registers the postal code while this one waits for the service (here the
// service's own handler writes the row before it answers): the key clash on the insert
// means the row is there, and the order goes on with the address read again.
TEST_F(CepTest, APostalCodeRegisteredMeanwhileServesTheOrder) {
    std::atomic<int> pedidos{0};
    // The handler inserts the row through its own connection before answering, so the module's own
    // insert of 13050000 meets an existing key.
    LoopbackServer servidor([&](const Received& rq, Reply& r) {
        ++pedidos;
        auto outra = db_->connect();
        outra->execute("INSERT INTO FAT_CEP (CEP, UF, LOGRADOURO, BAIRRO, CIDADE, COD_MUNICIPIO) VALUES (13050000, "
                       "'SP', 'RUA DO OUTRO PEDIDO, IMPAR', 'TAQUARAL', 'CAMPINAS', 3509502)");
        r.headers = {{"Content-Type", "application/json"}};
        r.body = R"({"logradouro":"Rua Do Servico","bairro":"B","localidade":"C","uf":"SP","ibge":"3509502"})";
        (void)rq;
    });
    // This module has a URL but no TempoLimiteCep.
    testkit::ModuloNoBanco m(*db_, "UrlCep=" + servidor.baseUrl() + "/\n");
    const std::string novo = R"("CnpjCpf":"65465465465","Nome":"CEP DISPUTADO","Cep":"13050000","Numero":"9")";
    const std::string r = m.dm.GeracaoPedidoVenda(Pedido("9BWSO000000000010", novo));
    EXPECT_TRUE(Contem(r, R"("status":0,"proposta":)")) << r;
    // The service is asked once; the clash does not trigger a second look-up.
    EXPECT_EQ(pedidos.load(), 1);
    EXPECT_EQ(Texto("SELECT COUNT(*) FROM FAT_CEP WHERE CEP = 13050000"), "1");
    // The address comes from the row the other connection wrote, not from the service's "Rua Do
    // Servico". The text after the comma gives way to the order's Numero: "IMPAR" becomes "9".
    EXPECT_EQ(Texto("SELECT LOGRADOURO_ENTREGA || '/' || BAIRRO_ENTREGA FROM FAT_CLIENTE WHERE NOME = 'CEP DISPUTADO'"),
              "RUA DO OUTRO PEDIDO, 9/TAQUARAL");
}

TEST_F(CepTest, WithoutABaseAddressTheLookUpFails) {
    // dm() has no UrlCep, so a postal code missing from the table fails before any request is
    // made.
    const std::string r = dm().GeracaoPedidoVenda(Pedido("9BWSO000000000001", R"("Cep":"13040000")", "0"));
    EXPECT_EQ(r, R"J({"status":-1,"resposta":"erro","exception":"Servi\u00E7o de CEP n\u00E3o configurado (UrlCep)"})J");
}

// An order whose commit loses its session is answered by what a new session finds: its
// proposal there is an order, none the writer's failure, no session to ask an unknown outcome
// that names the proposal.
TEST_F(PedidosTest, AnOrderWhoseCommitLosesItsSessionIsAnsweredByWhatANewSessionFinds) {
    using platform::db::LostCommit;
    // A vehicle of its own, for sale until the one order that is written.
    auto con = db_->connect();
    // Chassis 11 gets stock, owner and vehicle rows of its own, so these cases do not depend on
    // the vehicles used by other tests.
    con->execute("INSERT INTO OFI_FICHA_SEGUIMENTO (CHASSI, COMBUSTIVEL, PLACA, EMPRESA, REVENDA, MODELO) VALUES "
                 "('9BWSO000000000011', 'G', 'SOV1K11', 1, 1, 'ON10')");
    con->execute("INSERT INTO OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, PROPRIETARIO_ATUAL) VALUES ('9BWSO000000000011', 1, 'S')");
    con->execute("INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, CHASSI, REVENDA_ORIGEM, SITUACAO, NOVO_USADO, TRIBUTA_VEICULO) "
                 "VALUES (1, 'V111', '9BWSO000000000011', 1, 1, 'N', 7)");
    const std::string novo = R"("CnpjCpf":"65465465465","Nome":"SESSAO PERDIDA","Cep":"13000000")";
    const struct {
        LostCommit perda;
        int abertas;  // sessions the server still opens: the module's two, or any number
        bool escrito;
        const char* resposta;  // "{N}" stands for the proposal number
    } casos[] = {
        {LostCommit::BeforeCommit, -1, false,
         R"({"status":-1,"mensagem":"Exception ao gravar agendamento [Lost connection to server during query]"})"},
        {LostCommit::BeforeCommit, 2, false,
         R"({"status":-1,"mensagem":"Resultado desconhecido ao gravar pedido de venda [Lost connection to server )"
         R"(during query]: a conex\u00E3o com o banco de dados caiu na confirma\u00E7\u00E3o; verifique se existe a )"
         R"(proposta {N} antes de repetir o pedido. "})"},
        {LostCommit::AfterCommit, -1, true,
         R"({"status":0,"proposta":{N},"mensagem":"Cliente inserido! Contato inserido! Contato inserido! "})"},
    };
    // The one written case comes last, because after it the vehicle is no longer for sale.
    for (const auto& c : casos) {
        const long long propostas = Conta("SELECT COUNT(*) FROM VEI_PROPOSTA");
        // The next number is read before the call so that "{N}" can be filled with the proposal
        // number the order would take.
        const long long proxima = Conta("SELECT PROXIMO_NUMERO FROM GER_NUMERADOR WHERE TABELA = 'VEI_PROPOSTA' AND "
                                        "EMPRESA = 1 AND REVENDA = 1");
        std::string r;
        {
            // The inner block closes the factory scope and the module before the tables are
            // counted.
            testkit::FailingFactory factory(0, c.perda, c.abertas);
            testkit::FactoryScope escopo(factory);
            testkit::ModuloNoBanco m(*db_);
            r = m.dm.GeracaoPedidoVenda(Pedido("9BWSO000000000011", novo));
        }
        std::string esperada = c.resposta;
        // Only the first "{N}" is replaced; each expected reply has at most one.
        if (const std::size_t n = esperada.find("{N}"); n != std::string::npos) esperada.replace(n, 3, std::to_string(proxima));
        EXPECT_EQ(r, esperada);
        // Losing the session before the commit writes nothing, whatever the reply says. Losing it
        // after the commit leaves exactly one proposal and one customer.
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM VEI_PROPOSTA"), propostas + (c.escrito ? 1 : 0)) << r;
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM FAT_CLIENTE WHERE NOME = 'SESSAO PERDIDA'"), c.escrito ? 1 : 0) << r;
    }
}

}  // namespace
}  // namespace korvane
