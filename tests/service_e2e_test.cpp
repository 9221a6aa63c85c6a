// The service end to end: real HTTP server, real test database, the web module between.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "access/base64.h"
#include "build_secrets.h"
#include "running_service.h"
#include "time/clock.h"

using platform::db::testing::TestDatabase;

namespace {

using Reply = korvane::testkit::RunningService::Reply;

// Fixture for the end-to-end tests: one test database for the whole suite, shared by every test,
// and a fresh RunningService built over it for each test.
class ServiceE2E : public ::testing::Test {
protected:
    // Creates the database once, loaded from the customers fixture. When none is available, db_
    // stays null and SetUp skips every test. release() hands ownership to the raw pointer, which
    // TearDownTestSuite deletes.
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("ServiceE2E", {"db/fixtures/customers.sql"}).release();
    }
    // Deleting a null db_ does nothing, so this also holds when the database was never created.
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    // Each test gets its own service, with logging on and written to svc.log in the logs_ folder.
    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        service_ = std::make_unique<korvane::testkit::RunningService>(
            *db_, "LogAtivo=1\nArquivoLog=" + logs_.file("svc.log") + "\n");
    }
    // The service goes first, then the process clock is cleared. The token tests point it at a
    // FixedClock that is a local of the test body.
    void TearDown() override {
        service_.reset();
        platform::time::setCurrentClock(nullptr);
    }

    Reply Call(const std::string& method, const std::string& target, const std::string& body = {},
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        return service_->Call(method, target, body, headers);
    }

    // Authenticates with Basic credentials plus the client secret and takes the 36 characters
    // after the first `: "` in the reply. The error replies shown here write `":"` with no space,
    // so they give an empty string. The lock-out test relies on that.
    std::string Token() {
        Reply r = Call("POST", "/auth", "",
                       {{"Authorization", "Basic " + korvane::EncodeBase64(std::string(korvane::secrets::kAuthUser) +
                                                                           ":" + korvane::secrets::kAuthPassword)},
                        {"Secret", korvane::secrets::kClientSecret}});
        auto start = r.body.find(": \"");
        return start == std::string::npos ? std::string() : r.body.substr(start + 3, 36);
    }

    // count customers born in March who accept contact, numbered from first + 1, named
    // "<nome> <n>"; taken away again with RemoveClientesAcimaDe(first).
    void AdicionaAniversariantes(int first, int count, const std::string& nome, long long cpf, const std::string& email) {
        // The admin token header lets the raw SQL actions run.
        const std::pair<std::string, std::string> admin{"Token", korvane::secrets::kAdminToken};
        // The new key is first plus seq. With first 700000 and seq running from 1 to count, the
        // keys are 700001 to 700000 + count.
        const std::string de = std::to_string(first) + " + seq";
        // Closes the SELECT over the sequence table of count rows, then the JSON string.
        const std::string ate = " FROM seq_1_to_" + std::to_string(count) + "\"}";
        ASSERT_EQ(Call("POST", "/admin/postSQL",
                       R"({"sql":"INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, EMPRESA_ORIGEM, REVENDA_ORIGEM, )"
                       R"(DDD_CELULAR, CELULAR, E_MAIL_CASA, RECEBE_EMAIL, ACEITA_CONTATADO) SELECT )" + de + ", '" +
                           nome + R"( ' || seq, 'F', 1, 1, 19, 990000000 + seq, ')" + email +
                           R"(' || seq || '@x.com', 'S', 'S')" + ate,
                       {admin}).body,
                  "{\"retornoUpdate\":" + std::to_string(count) + "}");
        // Person rows get CPF cpf + seq and a March birth date. For example, 60000000000 + 1 is
        // 60000000001.
        ASSERT_EQ(Call("POST", "/admin/postSQL",
                       R"({"sql":"INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO, CONTADOR) SELECT )" + de +
                           ", " + std::to_string(cpf) + R"( + seq, DATE '1990-03-10', 0)" + ate,
                       {admin}).body,
                  "{\"retornoUpdate\":" + std::to_string(count) + "}");
    }
    // Removes every customer above first, so the fixture customers the tests use (such as 501)
    // must sit below it. The person rows go before the customer rows that share their CLIENTE. The
    // replies are not checked.
    void RemoveClientesAcimaDe(int first) {
        const std::pair<std::string, std::string> admin{"Token", korvane::secrets::kAdminToken};
        const std::string acima = std::to_string(first);
        Call("POST", "/admin/postSQL", R"({"sql":"DELETE FROM FAT_PESSOA_FISICA WHERE CLIENTE > )" + acima + "\"}", {admin});
        Call("POST", "/admin/postSQL", R"({"sql":"DELETE FROM FAT_CLIENTE WHERE CLIENTE > )" + acima + "\"}", {admin});
    }

    // Shared by all tests in the suite; null when no test database is available.
    static TestDatabase* db_;
    // Folder for the log files; its dir() also serves as a spool folder and as the parent of the
    // missing one.
    korvane::testkit::ConfigFolder logs_{""};
    std::unique_ptr<korvane::testkit::RunningService> service_;
};

TestDatabase* ServiceE2E::db_ = nullptr;

// The suffix that closes every non-admin reply checked below.
const std::string kVersion = ", \"DSversion\":\"v1.0.19.62\" }";

}  // namespace

// Without a token the reply is code 203. With a valid token but no parameter it is 205. A bad
// index in the query gives 298 with the exception text. A plain GET /auth answers 200 with the
// info page.
TEST_F(ServiceE2E, FirstStepsOfAPartner) {
    EXPECT_EQ(Call("GET", "/getCliente").body,
              "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":203,\"Descricao\":\"Erro ao autenticar credenciais!\"}" +
                  kVersion);
    std::string token = Token();
    ASSERT_EQ(token.size(), 36u);
    EXPECT_EQ(Call("GET", "/getCliente", "", {{"Token", token}}).body,
              "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":205,\"Descricao\":\"Parametro invalido.\"}" + kVersion);
    EXPECT_EQ(Call("GET", "/getObterMarcas?1", "", {{"Token", token}}).body,
              "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getObterMarcas> - [List "
              "index out of bounds (1)]\"}" + kVersion);
    Reply info = Call("GET", "/auth");
    EXPECT_EQ(info.status, 200);
    // rfind(prefix, 0) == 0 is a starts-with check.
    EXPECT_EQ(info.body.rfind("{  { \"title\" : \" Veltra DMS Database Services \" }", 0), 0u) << info.body;
}

// Raw SQL through the admin actions: a select, an insert of user 901, reading it back, and a
// failing query.
TEST_F(ServiceE2E, AdministratorSqlOnTheDatabase) {
    const std::pair<std::string, std::string> admin{"Token", korvane::secrets::kAdminToken};
    EXPECT_EQ(Call("POST", "/admin/getSQL", "{\"sql\":\"select 1 X from dual\",\"registros\":10}", {admin}).body,
              "{\"retornoSql\":[{\"X\":1}]}");
    EXPECT_EQ(Call("POST", "/admin/postSQL",
                   "{\"sql\":\"insert into GER_USUARIO (USUARIO, LOGIN, SENHA) values (901, 'e2e', 'x')\"}", {admin})
                  .body,
              "{\"retornoUpdate\":1}");
    EXPECT_EQ(Call("POST", "/admin/getSQL", "{\"sql\":\"select LOGIN from GER_USUARIO where USUARIO = 901\"}", {admin})
                  .body,
              "{\"retornoSql\":[{\"LOGIN\":\"e2e\"}]}");
    // A failing query gets the error object, not an HTTP error; only its start is fixed.
    Reply failed = Call("POST", "/admin/getSQL", "{\"sql\":\"select * from NAO_EXISTE\"}", {admin});
    EXPECT_EQ(failed.body.rfind("{\"resposta\":\"erro\",\"exception\":\"", 0), 0u) << failed.body;
    // A text of several statements gets the error reply, and the requests after it are
    // answered on whichever worker they run.
    const struct {
        const char* target;
        const char* sql;
    } several[] = {
        {"/admin/getSQL", "select 1 X from dual; select 2 Y from dual"},
        {"/admin/getSQL", "select NAO_EXISTE from dual; select 1 X from dual"},
        {"/admin/postSQL", "update GER_USUARIO set LOGIN = 'x' where USUARIO = 901; select 1 X from dual"},
    };
    // After each rejected multi-statement text, five reads must still find LOGIN 'e2e'. So the
    // update inside the third case was not applied, and the error left no worker unable to answer.
    for (const auto& c : several) {
        Reply r = Call("POST", c.target, std::string("{\"sql\":\"") + c.sql + "\"}", {admin});
        EXPECT_EQ(r.body.rfind("{\"resposta\":\"erro\",\"exception\":\"", 0), 0u) << c.sql << ": " << r.body;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Call("POST", "/admin/getSQL", "{\"sql\":\"select LOGIN from GER_USUARIO where USUARIO = 901\"}",
                           {admin}).body,
                      "{\"retornoSql\":[{\"LOGIN\":\"e2e\"}]}") << "after " << c.sql;
    }
}

// Generated clients send UTF-8 as "application/json" without a charset; partners of old send
// Windows-1252 the same way. Both are stored as the text they mean, folded to ASCII.
TEST_F(ServiceE2E, ALongListLeavesInChunksAsItsRowsAreReadWithTheBytesOfAShortOne) {
    const std::string token = Token();
    // 3,000 customers born in March who accept contact: some 500 KB of reply.
    AdicionaAniversariantes(700000, 3000, "ANIVERSARIANTE", 60000000000, "a");
    const Reply longa = Call("POST", "/getClientesAniversario", R"({"mes":"3"})", {{"Token", token}});
    // Removed at once, before any assertion can stop the test, so the later short call finds none
    // of them.
    RemoveClientesAcimaDe(700000);
    // The long reply is sent chunked.
    EXPECT_TRUE(longa.chunked);
    ASSERT_EQ(longa.body.rfind(R"({"clientesaniversario":[{"cpf":")", 0), 0u) << longa.body.substr(0, 200);
    // Even chunked, the body ends with the same version suffix as a short reply.
    EXPECT_EQ(longa.body.substr(longa.body.size() - kVersion.size()), kVersion);
    // The first generated row, with every field derived from seq 1.
    EXPECT_NE(longa.body.find(R"({"cpf":"60000000001","nome":"ANIVERSARIANTE 1","datanascimento":"1990-03-10",)"
                              R"("email":"a1@x.com","dddCelular":"19","celular":"990000001"},)"),
              std::string::npos);
    EXPECT_NE(longa.body.find(R"("ANIVERSARIANTE 3000")"), std::string::npos);
    // A short one keeps its length and its bytes.
    const Reply curta = Call("POST", "/getClientesAniversario", R"({"mes":"3"})", {{"Token", token}});
    EXPECT_FALSE(curta.chunked);
    EXPECT_EQ(curta.body.find("ANIVERSARIANTE"), std::string::npos);
    EXPECT_EQ(curta.body.substr(curta.body.size() - kVersion.size()), kVersion);
}

// Readers of a long list that take none of it, more of them than the service has workers: the
// others' requests to the database are all answered, and the database is never told stuck.
// Before, each list's writer waited on its reader holding its worker and its database place,
// and once none moved for the stuck time every other request was refused with the overload text.
TEST_F(ServiceE2E, SilentReadersOfLongListsLeaveTheDatabaseToTheOthers) {
    // 20,000 customers born in March who accept contact: some 3 MB of reply.
    AdicionaAniversariantes(800000, 20000, "LEITOR LENTO", 70000000000, "l");
    // The token is taken after the inserts, through the fixture's service.
    const std::string token = Token();
    // Four workers with two spare, a database judged stuck after 500 ms, and spooling into the
    // logs folder.
    platform::http::ServerOptions options;
    options.workers = 4;
    options.spareWorkers = 2;
    options.stuckAfter = std::chrono::milliseconds(500);
    options.spoolFolder = logs_.dir();
    std::string log;
    {
        // A second service with these options and its own log file.
        korvane::testkit::RunningService small(*db_, "LogAtivo=1\nArquivoLog=" + logs_.file("leitores.log") + "\n", {},
                                               options);
        const std::string body = R"({"mes":"3"})";
        std::vector<int> readers;
        // Ten raw connections, more than the workers and spares together. Each asks for the 3 MB
        // list and never reads it.
        for (int i = 0; i < 10; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A 4096-byte receive buffer so each reader takes almost nothing off the wire.
            const int window = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(small.port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
            const std::string request = "POST /getClientesAniversario HTTP/1.1\r\nHost: x\r\nToken: " + token +
                                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
            readers.push_back(fd);
        }
        // Two seconds is four times stuckAfter, long enough for a stuck judgement to happen if the
        // writers held their places.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        int answered = 0;
        // Ten lookups through the same small service must all find the customer and none may carry
        // the overload text.
        for (int i = 0; i < 10; ++i) {
            const auto r = small.Call("GET", "/getCliente?cpf=12345678909", "", {{"Token", token}});
            answered += r.body.find("\"cliente\"") != std::string::npos;
            EXPECT_EQ(r.body.find(platform::http::kOverloadText), std::string::npos) << r.body;
        }
        EXPECT_EQ(answered, 10);
        // Closing the readers lets the service drop their replies before it is destroyed.
        for (int fd : readers) ::close(fd);
        // The log is read while the small service still runs.
        log = korvane::testkit::LogGuardado(logs_, "leitores.log");
    }
    // Points the factory back at the fixture's pool so the cleanup, sent through service_, reaches
    // the database.
    platform::db::setCurrentFactory(&service_->pool());  // the second service's end took it
    RemoveClientesAcimaDe(800000);
    EXPECT_EQ(log.find("Banco de dados sem resposta"), std::string::npos) << log;
}

// A spool folder that does not exist is told at start, long lists are refused with
// the action's error reply before any of it leaves while it stands, the others are answered,
// and once the folder is there its return is told and the lists are answered again. Before,
// nothing was told, and each list's writer waited for its reader on a worker for want of
// somewhere to keep the rest.
TEST_F(ServiceE2E, ASpoolFolderThatCannotBeUsedIsToldAndLongListsAreRefusedMeanwhile) {
    // Reuses keys 800001 to 820000, which the previous test removed.
    AdicionaAniversariantes(800000, 20000, "PASTA AUSENTE", 70000000000, "p");
    const std::string token = Token();
    // The folder is never created before the service starts.
    const std::string folder = logs_.dir() + "/spool-ausente";
    std::string refused, whole;
    bool toldBack = false;
    {
        platform::http::ServerOptions options;
        options.spoolFolder = folder;
        korvane::testkit::RunningService small(*db_, "LogAtivo=1\nArquivoLog=" + logs_.file("pasta.log") + "\n", {},
                                               options);
        const std::string body = R"({"mes":"3"})";
        // While the folder is absent, the long list is refused; its body is checked after cleanup.
        refused = small.Call("POST", "/getClientesAniversario", body, {{"Token", token}}).body;
        EXPECT_NE(small.Call("GET", "/getCliente?cpf=12345678909", "", {{"Token", token}}).body.find("\"cliente\""),
                  std::string::npos);
        // Creating the folder starts the recovery. The loop polls the log every 100 ms, up to 300
        // times (30 s), for the recovery line.
        std::filesystem::create_directory(folder);
        for (int i = 0; i < 300 && !toldBack; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            toldBack = korvane::testkit::LogGuardado(logs_, "pasta.log").find("utiliz\xE1vel de novo") != std::string::npos;
        }
        whole = small.Call("POST", "/getClientesAniversario", body, {{"Token", token}}).body;
    }
    platform::db::setCurrentFactory(&service_->pool());  // the second service's end took it
    RemoveClientesAcimaDe(800000);
    // The folder is removed so a later run starts without it again.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(refused.rfind(std::string("{\"resposta\":\"erro\",\"exception\":\"") + platform::http::kOverloadText + "\"", 0),
              0u)
        << refused.substr(0, 200);
    const std::string log = korvane::testkit::LogGuardado(logs_, "pasta.log");
    EXPECT_NE(log.find("Pasta tempor\xE1ria das respostas longas " + folder + " inutiliz\xE1vel (No such file or directory)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(toldBack) << log;
    // More than 256 KiB came back, starting with an object and ending with the list closed before
    // the version, within its last 64 bytes.
    EXPECT_GT(whole.size(), 256u * 1024) << whole.substr(0, 200);
    EXPECT_EQ(whole.rfind("{\"", 0), 0u) << whole.substr(0, 200);
    EXPECT_NE(whole.find("], \"DSversion\"", whole.size() - 64), std::string::npos) << "not whole";
}

// The same customer name sent in four encodings must read back as one ASCII text.
TEST_F(ServiceE2E, AccentedNamesAreStoredAsMeantWhateverTheCharsetTheyCameIn) {
    const std::string token = Token();
    const struct {
        const char* name;
        const char* body;
        const char* contentType;
        const char* stored;
    } cases[] = {
        {"UTF-8 without a charset", "MARCOS ANT\xC3\x94NIO GOMES", "application/json", "MARCOS ANTONIO GOMES"},
        {"UTF-8 declared so", "JOS\xC3\x89 DA CONCEI\xC3\x87\xC3\x83O", "application/json; charset=utf-8",
         "JOSE DA CONCEICAO"},
        {"UTF-8 without a content type", "JO\xC3\x83O", "", "JOAO"},
        {"Windows-1252 without a charset", "JOS\xC9 DA CONCEI\xC7\xC3O", "application/json", "JOSE DA CONCEICAO"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers{{"Token", token}};
        // An empty contentType sends no Content-Type header at all.
        if (*c.contentType) headers.emplace_back("Content-Type", c.contentType);
        // Updates fixture customer 501 and confirms the service reports it changed.
        const Reply updated =
            Call("POST", "/postAtualizaDadosCliente",
                 std::string(R"({"cliente":{"codigo":501,"documento":"12345678909","nome":")") + c.body + "\"}}",
                 headers);
        EXPECT_NE(updated.body.find("\"alteradoCliente\":501"), std::string::npos) << c.name << ": " << updated.body;
        EXPECT_EQ(Call("POST", "/admin/getSQL", R"({"sql":"select NOME from FAT_CLIENTE where CLIENTE = 501"})",
                       {{"Token", korvane::secrets::kAdminToken}})
                      .body,
                  std::string("{\"retornoSql\":[{\"NOME\":\"") + c.stored + "\"}]}")
            << c.name;
    }
}

TEST_F(ServiceE2E, TokenLastsSixtyMinutes) {
    // The clock is frozen at the present so the minutes below are exact.
    platform::time::FixedClock clock(platform::time::currentClock().now());
    platform::time::setCurrentClock(&clock);
    std::string token = Token();
    // At 59 minutes the token still authenticates: 205 means only the parameter is missing.
    clock.advanceMinutes(59);
    EXPECT_NE(Call("GET", "/getCliente", "", {{"Token", token}}).body.find("\"Codigo\":205"), std::string::npos);
    // At 61 minutes the token is refused with 203.
    clock.advanceMinutes(2);
    EXPECT_NE(Call("GET", "/getCliente", "", {{"Token", token}}).body.find("\"Codigo\":203"), std::string::npos);
}

TEST_F(ServiceE2E, RepeatedFailedAuthFromOneAddressIsRefusedForAWhile) {
    // A clock of its own, far from the others', so the lock-out ends with this test.
    platform::time::FixedClock clock(platform::time::DateTime::encodeDateTime(2001, 2, 3, 4, 5, 6));
    platform::time::setCurrentClock(&clock);
    const std::pair<std::string, std::string> secret{"Secret", korvane::secrets::kClientSecret};
    // Ten failed authentications with wrong Basic credentials, each answered 203.
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(Call("POST", "/auth", "", {{"Authorization", "Basic eDp5"}, secret}).body.find("\"Codigo\":203"),
                  std::string::npos);
    // Right after them, even valid credentials get no token.
    EXPECT_EQ(Token(), "");  // the server names the client's address: this one is locked out
    // One minute later the lock-out has ended.
    clock.advanceMinutes(1);
    EXPECT_EQ(Token().size(), 36u);
}

// Forty threads make five calls each on one service; all 200 must be answered with 205.
TEST_F(ServiceE2E, ConcurrentRequestsAreAllAnswered) {
    std::string token = Token();
    // Atomic because every client thread increments it.
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 40; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (Call("GET", "/getCliente", "", {{"Token", token}}).body.find("\"Codigo\":205") != std::string::npos)
                    ++good;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(good, 200);
}
