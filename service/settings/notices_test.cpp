#include "settings/notices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <sstream>

#include "data_module.h"
#include "db/db_error.h"
#include "text/encoding.h"
#include "test_support.h"

using namespace korvane;
using testkit::Ocorrencias;

namespace {

// What the code run wrote on the standard error.
std::string Saida(const std::function<void()>& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

std::string Conteudo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AvisosDaConfiguracao : public ::testing::Test {
protected:
    // Each version of the file gets a time stamp of its own, older than a second, as a file
    // saved a while ago: the settings are parsed again exactly when it changes.
    void Grava(const std::string& texto) {
        std::ofstream(arquivo_, std::ios::trunc) << texto;
        const std::time_t quando = std::time(nullptr) - 600 + versao_++;
        const timespec tempos[2] = {{quando, 0}, {quando, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, arquivo_.c_str(), tempos, 0), 0);
    }
    std::string Recarrega() {
        return Saida([&] { ConfiguracaoAtual(arquivo_); });
    }
    std::string Linha(const std::string& achado) const {
        return "veltrakorvane: Configuração " + exibido_ + ", " + achado + "\n";
    }

    testkit::ConfigFolder pasta_{""};
    std::string arquivo_ = CaminhoConfiguracao(pasta_.dir());
    std::string exibido_ = pasta_.dir() + "VeltraKorvane.ini";  // without the "./" of arquivo_
    std::string log_ = pasta_.file("servico.log");
    int versao_ = 0;
};

}  // namespace

TEST_F(AvisosDaConfiguracao, ToldOnceOnTheOutputAndTheLogAndAgainOnlyWhenChanged) {
    const std::string base = "[Config]\nLogAtivo=1\nArquivoLog=" + log_ + "\n";
    const std::string porta = "linha 4: Config/Porta=28O87 não é um número; usado o padrão 8085";
    const std::string repetida = "linha 6: seção [Config] repetida; vale a da linha 1, esta não é lida";

    Grava(base + "Porta=28O87\n");
    EXPECT_EQ(Recarrega(), Linha(porta));
    EXPECT_EQ(Recarrega(), "");  // kept parsed
    Grava(base + "Porta=28O87\n\n");  // parsed again, the same finding
    EXPECT_EQ(Recarrega(), "");
    // Only what is new is told.
    Grava(base + "Porta=28O87\n\n[Config]\nProxiesConfiaveis=127.0.0.1\n");
    EXPECT_EQ(Recarrega(), Linha(repetida));
    // Mended, then broken again: told again.
    Grava(base + "Porta=28087\n\n[Config]\nProxiesConfiaveis=127.0.0.1\n");
    EXPECT_EQ(Recarrega(), "");
    Grava(base + "Porta=28O87\n\n[Config]\nProxiesConfiaveis=127.0.0.1\n");
    EXPECT_EQ(Recarrega(), Linha(porta));

    const std::string log = Conteudo(log_);  // written in Windows-1252
    EXPECT_EQ(Ocorrencias(log, platform::text::utf8ToCp1252(porta + "\r\n")), 2u);
    EXPECT_EQ(Ocorrencias(log, platform::text::utf8ToCp1252(repetida + "\r\n")), 1u);
}

TEST_F(AvisosDaConfiguracao, AMissingFileIsToldOnceAndAgainAfterItCameBack) {
    const std::string falta =
        "veltrakorvane: Configuração: arquivo " + exibido_ + " não encontrado; usados os valores padrão\n";
    std::remove(arquivo_.c_str());
    EXPECT_EQ(Recarrega(), falta);
    EXPECT_EQ(Recarrega(), "");
    Grava("[Config]\nEmpresa=1\n");
    EXPECT_EQ(Recarrega(), "veltrakorvane: Configuração " + exibido_ + " lida sem problemas de novo\n");
    std::remove(arquivo_.c_str());
    EXPECT_EQ(Recarrega(), falta);
}

// Once the last mistake of the file is mended, the journal's last word on it says so, once
// (and in the log); while one mistake is left, nothing is said of the others' mending.
TEST_F(AvisosDaConfiguracao, TheAllClearIsToldOnceWhenTheLastMistakeIsMended) {
    const std::string base = "[Config]\nLogAtivo=1\nArquivoLog=" + log_ + "\n";
    const std::string bemLida = "Configuração " + exibido_ + " lida sem problemas de novo";
    struct Caso {
        const char* nome;
        std::function<void()> estraga;
        std::string achado;  // what the broken file tells
    };
    const Caso casos[] = {
        {"misspelt section", [&] { Grava(base + "[Databse]\nBanco=SQLSERVER\n"); },
         Linha("linha 4: seção [Databse] desconhecida (erro de digitação?); não é lida")},
        {"deleted file", [&] { std::remove(arquivo_.c_str()); },
         "veltrakorvane: Configuração: arquivo " + exibido_ + " não encontrado; usados os valores padrão\n"},
        {"emptied file",
         [&] {
             Grava("");
             EXPECT_EQ(Recarrega(), "");  // maybe a save under way
             std::this_thread::sleep_for(std::chrono::milliseconds(1100));
         },
         "veltrakorvane: Configuração: arquivo " + exibido_ + " está vazio; mantidos os valores da última leitura\n"},
    };
    for (const Caso& c : casos) {
        Grava(base + "[Database]\nBanco=ORACLE\n");
        Recarrega();
        c.estraga();
        EXPECT_EQ(Recarrega(), c.achado) << c.nome;
        EXPECT_EQ(Recarrega(), "") << c.nome;
        Grava(base + "[Database]\nBanco=ORACLE\n");
        EXPECT_EQ(Recarrega(), "veltrakorvane: " + bemLida + "\n") << c.nome;
        EXPECT_EQ(Recarrega(), "") << c.nome;
        Grava(base + "[Database]\nBanco=ORACLE\n\n");
        EXPECT_EQ(Recarrega(), "") << c.nome;  // read again, still nothing wrong
    }
    // Two mistakes, one mended: not clear yet.
    Grava(base + "Porta=28O87\n[Databse]\n");
    Recarrega();
    Grava(base + "Porta=28087\n[Databse]\n");
    EXPECT_EQ(Recarrega(), "");
    Grava(base + "Porta=28087\n[Database]\n");
    EXPECT_EQ(Recarrega(), "veltrakorvane: " + bemLida + "\n");
    EXPECT_EQ(Ocorrencias(Conteudo(log_), platform::text::utf8ToCp1252(bemLida + "\r\n")), std::size(casos) + 1);
}

// A line the reader passes over (a '#' line is no comment in a profile file) is told once,
// however often an editor saves the file in place, emptying it and then writing it.
TEST_F(AvisosDaConfiguracao, ALineNotReadIsToldOnceWhileTheFileIsSavedInPlace) {
    const std::string texto = "[Config]\n# porta do serviço\nPorta=8085\n";
    Grava(texto);
    EXPECT_EQ(Recarrega(), Linha("linha 2: linha que não é [seção] nem chave=valor; não é lida"));
    for (int gravacao = 0; gravacao < 3; ++gravacao) {
        std::ofstream(arquivo_, std::ios::trunc).close();  // saved in place: the file is now empty...
        EXPECT_EQ(Recarrega(), "") << gravacao;
        std::ofstream(arquivo_, std::ios::trunc) << texto;  // ...then written
        EXPECT_EQ(Recarrega(), "") << gravacao;
    }
}

namespace {

// A database that refuses connections while it is down, as a driver does.
class BancoQueCai final : public platform::db::ConnectionFactory {
public:
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        if (fora) throw platform::db::DbError("[Driver] Access denied for user 'KTR' (senha " + s.password + ")");
        return acima.open(s);
    }
    bool fora = true;
    testkit::RecordingFactory acima;
};

// A request's use of the database, with the settings of the folder.
void Requisicao(const std::string& pPasta) {
    TdmVeltraKorvane dm;
    dm.InicializaBanco(pPasta);
    try {
        dm.conVeltraKorvane();
    } catch (const platform::db::DbError&) {
    }
    dm.EncerraConexoes();
}

}  // namespace

TEST(AvisosDoBanco, ToldWhenItGoesAndWhenItIsBackNeverPerRequestNorWithThePassword) {
    BancoQueCai banco;
    testkit::FactoryScope escopo(banco);
    // What was told is kept for the process: a database of its own for each run of the test.
    static int execucao = 0;
    const std::string dsn = "avisos-do-banco-" + std::to_string(++execucao);
    testkit::ConfigFolder pasta("[Config]\nLinkPag=http://127.0.0.1:9/api\n[Database]\nConexao=DSN=" + dsn +
                                ";PWD=segredo-do-banco\nSenha=segredo-do-banco\n");
    const auto requisicoes = [&] { return Saida([&] {
            for (int i = 0; i < 3; ++i) Requisicao(pasta.dir());
        }); };
    // The string carries a password, so Usuario is not added: no user is sent.
    const std::string nome = "(ORACLE DSN=" + dsn + ";PWD=***, usuário (nenhum na conexão; vale o do DSN ou do driver))";
    const std::string fora = "veltrakorvane: Banco de dados inacessível " + nome +
                             ": [Driver] Access denied for user 'KTR' (senha ***)\n";
    const std::string deVolta = "veltrakorvane: Banco de dados acessível de novo " + nome + "\n";

    EXPECT_EQ(requisicoes(), fora);
    banco.fora = false;
    EXPECT_EQ(requisicoes(), deVolta);
    banco.fora = true;
    EXPECT_EQ(requisicoes(), fora);
}

TEST(AvisosDoBanco, AReachableDatabaseIsNotToldAtAll) {
    testkit::RecordingFactory banco;
    testkit::FactoryScope escopo(banco);
    testkit::ConfigFolder pasta("[Config]\nLinkPag=http://127.0.0.1:9/api\n[Database]\nConexao=DSN=sempre-no-ar\n");
    EXPECT_EQ(Saida([&] {
                  TdmVeltraKorvane dm;
                  dm.InicializaBanco(pasta.dir());
                  dm.conVeltraKorvane();
              }),
              "");
}

// The mistake that raised an alarm mended by pointing the settings elsewhere: the database or
// log path that failed is named no more, so no line would ever tell its recovery. Told once as
// no longer used, its alarm ends; a request still on the earlier settings raises it no more,
// and the settings naming it again bring it back.
TEST_F(AvisosDaConfiguracao, ADatabaseOrLogNoLongerUsedEndsItsAlarm) {
    BancoQueCai banco;
    testkit::FactoryScope escopo(banco);
    static int execucao = 0;  // the process keeps what was told: names of its own per run
    const std::string dsn = "fora-de-uso-" + std::to_string(++execucao);
    const std::string pastaDoLog = pasta_.file("pasta-no-lugar-do-log");
    std::filesystem::create_directory(pastaDoLog);
    const std::string base = "[Config]\nLinkPag=http://127.0.0.1:9/api\nLogAtivo=1\n";
    const auto requisicao = [&] { return Saida([&] { Requisicao(pasta_.dir()); }); };
    const std::string nome = "ORACLE DSN=" + dsn + ", usuário KTR";
    const std::string fimDoBanco = "Banco de dados não é mais usado (" + nome + ")";
    struct Caso {
        const char* nome;
        std::string estragada, consertada;
        bool bancoFora;
        std::string alarme, fim;
        std::function<void()> atrasada;  // what a request begun under the earlier settings does
    };
    const Caso casos[] = {
        {"misspelt Conexao", base + "ArquivoLog=" + log_ + "\n[Database]\nConexao=DSN=" + dsn + "\n",
         base + "ArquivoLog=" + log_ + "\n[Database]\nConexao=DSN=" + dsn + "-certo\n", true,
         "veltrakorvane: Banco de dados inacessível (" + nome + "): [Driver] Access denied for user 'KTR' (senha ***)\n",
         "veltrakorvane: " + fimDoBanco + "\n",
         [&] { AvisaBancoInacessivel(nome, "atrasada", {}); }},
        {"ArquivoLog a folder", base + "ArquivoLog=" + pastaDoLog + "\n[Database]\nConexao=DSN=" + dsn + "-certo\n",
         base + "ArquivoLog=" + log_ + "\n[Database]\nConexao=DSN=" + dsn + "-certo\n", false,
         "veltrakorvane: nao foi possivel gravar o log " + pastaDoLog + ": Is a directory\n",
         "veltrakorvane: log " + pastaDoLog + " nao e mais usado\n",
         [&] { GravaLogArquivo(pastaDoLog, "atrasada"); }},
    };
    const bool algumAntes = AlgumBancoInacessivel();
    for (const Caso& c : casos) {
        banco.fora = c.bancoFora;
        Grava(c.estragada);
        Recarrega();
        EXPECT_EQ(requisicao(), c.alarme) << c.nome;
        banco.fora = false;
        Grava(c.consertada);
        EXPECT_EQ(Recarrega(), c.fim) << c.nome;
        EXPECT_EQ(requisicao(), "") << c.nome;
        EXPECT_FALSE(BancoTidoPorInacessivel(nome)) << c.nome;
        EXPECT_EQ(AlgumBancoInacessivel(), algumAntes) << c.nome;
        EXPECT_EQ(Saida(c.atrasada), "") << c.nome;
        EXPECT_EQ(AlgumBancoInacessivel(), algumAntes) << c.nome;
        // Named again, and failing again: told again.
        banco.fora = c.bancoFora;
        Grava(c.estragada);
        EXPECT_EQ(Recarrega(), "") << c.nome;
        EXPECT_EQ(requisicao(), c.alarme) << c.nome;
        banco.fora = false;
        Grava(c.consertada);
        EXPECT_EQ(Recarrega(), c.fim) << c.nome;
    }
    // The database's end goes into the log too, as its alarm did; the log's, only where the
    // alarm went, the standard error.
    EXPECT_EQ(Ocorrencias(Conteudo(log_), platform::text::utf8ToCp1252(fimDoBanco + "\r\n")), 2u);
}

