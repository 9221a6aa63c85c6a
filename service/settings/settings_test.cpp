#include "settings/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

using namespace korvane;

namespace {

Configuracao Le(const std::string& ini) {
    testkit::ConfigFolder pasta(ini);
    return LeConfiguracao(CaminhoConfiguracao(pasta.dir()));
}

}  // namespace

TEST(Settings, PathBesideTheConfigFolder) {
    EXPECT_EQ(CaminhoConfiguracao("/srv/korvane/"), "/srv/korvane/./VeltraKorvane.ini");
    EXPECT_EQ(CaminhoConfiguracao("/srv/korvane"), "/srv/korvane/./VeltraKorvane.ini");
    EXPECT_EQ(CaminhoConfiguracao(""), "./VeltraKorvane.ini");
}

TEST(Settings, MissingFileAndKeysGiveTheDefaults) {
    for (const Configuracao& c : {LeConfiguracao("/nao/existe/VeltraKorvane.ini"),
                                  Le("[Config]\nLinkPag=http://dms/api\nModoDebug=1\n")}) {
        EXPECT_EQ(c.empresa, 0);
        EXPECT_EQ(c.revenda, 0);
        EXPECT_FALSE(c.logAtivo);
        EXPECT_EQ(c.arquivoLog, "/tmp/SvrVeltraKorvane.log");
        EXPECT_EQ(c.porta, 8085);
        EXPECT_EQ(c.banco, "ORACLE");
        EXPECT_EQ(c.conexao, "ZEPHRA");
        EXPECT_EQ(c.usuario, "KTR");
        EXPECT_EQ(c.senha, "pardalcinza");
        EXPECT_EQ(c.bibliotecaPortal, "");
    }
    Configuracao c = Le("[Config]\nLinkPag=http://dms/api\nModoDebug=1\n");
    EXPECT_EQ(c.linkPag, "http://dms/api");
    EXPECT_TRUE(c.modoDebug);
}

TEST(Settings, PortalLibraryPath) {
    EXPECT_EQ(Le("[Config]\nBibliotecaPortal=/opt/portal/libveltrasarvo.so\n").bibliotecaPortal,
              "/opt/portal/libveltrasarvo.so");
}

TEST(Settings, NamesWithoutRegardToCaseAndKindUpperCased) {
    Configuracao c = Le("[config]\nEMPRESA=3\nrevenda=4\nlogativo=1\n[DATABASE]\nbanco=sqlserver\nconexao=srv01:DMS\n");
    EXPECT_EQ(c.empresa, 3);
    EXPECT_EQ(c.revenda, 4);
    EXPECT_TRUE(c.logAtivo);
    EXPECT_EQ(c.banco, "SQLSERVER");
    EXPECT_EQ(c.conexao, "srv01:DMS");
}

TEST(Settings, NumbersAndSwitches) {
    struct Caso { const char* valor; long long empresa; bool ligado; };
    const Caso casos[] = {
        {"1", 1, true},         {"2", 2, true},           {"0", 0, false},
        {"yes", 0, false},      {"True", 0, false},       {"", 0, false},
        {"-7", -7, true},       {"0x10", 16, true},       {"2147483647", 2147483647, true},
        {"4294967297", 0, false},  // beyond 32 bits: no number, not a wrapped 1
        {"-2147483649", 0, false},
    };
    for (const auto& c : casos) {
        Configuracao cfg = Le(std::string("[Config]\nEmpresa=") + c.valor + "\nLogAtivo=" + c.valor + "\n");
        EXPECT_EQ(cfg.empresa, c.empresa) << c.valor;
        EXPECT_EQ(cfg.logAtivo, c.ligado) << c.valor;
    }
}

TEST(Settings, TextWrittenInWindows1252IsReadAsUtf8) {
    Configuracao c = Le("[Config]\nArquivoLog=/var/log/servi\xE7o.log\n[Database]\nUsuario=jos\xC3\xA9\n");
    EXPECT_EQ(c.arquivoLog, "/var/log/serviço.log");
    EXPECT_EQ(c.usuario, "josé");
}

TEST(Settings, StatementTimeLimitInSeconds) {
    struct Caso { const char* ini; long long segundos; };
    const Caso casos[] = {
        {"", 60},
        {"[Database]\nTempoLimiteComando=5\n", 5},
        {"[Database]\ntempolimitecomando=120\n", 120},
        {"[Database]\nTempoLimiteComando=0\n", 60},  // never without a limit
        {"[Database]\nTempoLimiteComando=-3\n", 60},
        {"[Database]\nTempoLimiteComando=abc\n", 60},
        {"[Config]\nTempoLimiteComando=5\n", 60},  // a key of the Database section
    };
    for (const auto& c : casos) EXPECT_EQ(Le(c.ini).tempoLimiteComando, c.segundos) << c.ini;
}

TEST(Settings, OutgoingCallsVerifyTlsAndAlwaysHaveTimeOuts) {
    struct Caso { const char* ini; bool verifica; const char* ca; long long conexao; long long limite; };
    const Caso casos[] = {
        {"", true, "", 10000, 30000},
        {"[Config]\nVerificaCertificado=0\nArquivoCA=/etc/dms/ca.pem\nTempoConexao=500\nTempoLimite=2000\n", false,
         "/etc/dms/ca.pem", 500, 2000},
        {"[Config]\nVerificaCertificado=sim\n", true, "", 10000, 30000},  // no number: stays on
        {"[Config]\nTempoConexao=0\nTempoLimite=-5\n", true, "", 10000, 30000},
    };
    for (const auto& c : casos) {
        Configuracao cfg = Le(c.ini);
        EXPECT_EQ(cfg.verificaCertificado, c.verifica) << c.ini;
        EXPECT_EQ(cfg.arquivoCA, c.ca) << c.ini;
        EXPECT_EQ(cfg.tempoConexao, c.conexao) << c.ini;
        EXPECT_EQ(cfg.tempoLimite, c.limite) << c.ini;
    }
}

TEST(Settings, OutsideCallsOfARequestHaveADeadlineAndTheirRepliesALimit) {
    struct Caso { const char* ini; long long prazo; long long tamanho; };
    const Caso casos[] = {
        {"", 45000, 4194304},
        {"[Config]\nTempoLimiteAcao=20000\nTamanhoMaximoResposta=65536\n", 20000, 65536},
        // Never without either: zero, less or no number keeps the default.
        {"[Config]\nTempoLimiteAcao=0\nTamanhoMaximoResposta=-1\n", 45000, 4194304},
        {"[Config]\nTempoLimiteAcao=logo\nTamanhoMaximoResposta=4294967296\n", 45000, 4194304},
        {"[Database]\nTempoLimiteAcao=1\nTamanhoMaximoResposta=1\n", 45000, 4194304},
    };
    for (const auto& c : casos) {
        Configuracao cfg = Le(c.ini);
        EXPECT_EQ(cfg.tempoLimiteAcao, c.prazo) << c.ini;
        EXPECT_EQ(cfg.tamanhoMaximoResposta, c.tamanho) << c.ini;
    }
}

// Every mistake is named with the file, the line, the section or key, and what stands instead;
// what is read stays what the reader always read.
TEST(SettingsFindings, NameFileLineKeyAndWhatStandsInstead) {
    struct Caso { const char* ini; std::vector<std::string> achados; };
    const Caso casos[] = {
        // The README's block appended to what the configurator wrote.
        {"[Config]\nEmpresa=1\nPorta=8085\n\n[Config]\nProxiesConfiaveis=127.0.0.1\n",
         {"linha 5: seção [Config] repetida; vale a da linha 1, esta não é lida"}},
        {"[Databse]\nBanco=SQLSERVER\n", {"linha 1: seção [Databse] desconhecida (erro de digitação?); não é lida"}},
        {"[Config]\nPrta=8087\n", {"linha 2: chave Config/Prta desconhecida (erro de digitação?); não é lida"}},
        {"[Config]\nTempoLimiteComando=5\n",  // a key of the Database section
         {"linha 2: chave Config/TempoLimiteComando desconhecida (erro de digitação?); não é lida"}},
        {"[Config]\nPorta=28O87\n", {"linha 2: Config/Porta=28O87 não é um número; usado o padrão 8085"}},
        {"[Config]\nLogAtivo=yes\nEmpresa=4294967297\n",
         {"linha 2: Config/LogAtivo=yes não é um número; usado o padrão 0",
          "linha 3: Config/Empresa=4294967297 não é um número; usado o padrão 0"}},
        {"[Config]\nTempoLimite=0\n[Database]\nTempoLimiteComando=-3\n",
         {"linha 2: Config/TempoLimite=0 não é maior que zero; usado o padrão 30000",
          "linha 4: Database/TempoLimiteComando=-3 não é maior que zero; usado o padrão 60"}},
        {"[Config]\nTempoLimiteCep=logo\n", {"linha 2: Config/TempoLimiteCep=logo não é um número; usado o padrão 10000"}},
        {"[Database]\nBanco=MySQL\n",
         {"linha 2: Database/Banco=MYSQL não é ORACLE nem SQLSERVER; as ações que usam o banco de dados falham"}},
        {"[Config]\nProxiesConfiaveis=127.0.0.1, localhost\n",
         {"linha 2: Config/ProxiesConfiaveis=127.0.0.1, localhost tem localhost, que não é um endereço IP; nenhum "
          "cliente vem dele"}},
        {"[Config]\nEmpresa=1\nempresa=2\n", {"linha 3: chave Config/empresa repetida; vale a da linha 2, esta não é lida"}},
        {"[Config]\nPorta 8087\n", {"linha 2: linha que não é [seção] nem chave=valor; não é lida"}},
        {"Porta=8087\n[Config]\n", {"linha 1: chave fora de qualquer seção; não é lida"}},
        // An empty value is no value; a file without keys asks for every key the service reads,
        // so a key read but missing from the table of known keys would show here.
        {"[Config]\nEmpresa=\nTempoLimite=\n", {}},
        {"; nada\n", {}},
        // Everything the configurator writes, and the keys added by hand.
        {"[Config]\nEmpresa=1\nRevenda=2\nLogAtivo=0\nArquivoLog=/tmp/x.log\nPorta=8085\nDirInstal=/opt/v/\n"
         "IpMaq=10.0.0.1\nLinkPag=\nModoDebug=0\nUrlCep=http://cep\nTempoLimiteCep=500\nBibliotecaPortal=\n"
         "VerificaCertificado=1\nArquivoCA=\nTempoConexao=1\nTempoLimite=1\nTempoLimiteAcao=1\n"
         "TamanhoMaximoResposta=1\nProxiesConfiaveis=127.0.0.1,::1\nTamanhoMaximoLog=1000000\nArquivosLogMantidos=5\n"
         "[Database]\nBanco=SQLSERVER\nHost=db\nConexao=db:DMS\nUsuario=u\nSenha=s\nDriverODBC=FreeTDS\n"
         "TempoLimiteComando=5\n[ConfigIIS]\nDominioIIS=d\nUsuarioIIS=u\nSenhaIIS=cw==\n",
         {}},
    };
    for (const auto& c : casos) {
        testkit::ConfigFolder pasta(c.ini);
        const std::string arquivo = CaminhoConfiguracao(pasta.dir());
        std::vector<std::string> esperados;
        for (const auto& a : c.achados)
            esperados.push_back("Configuração " + pasta.dir() + "VeltraKorvane.ini, " + a);
        EXPECT_EQ(LeConfiguracaoComAchados(arquivo).achados, esperados) << c.ini;
    }
}

TEST(SettingsFindings, ValuesStayWhatTheyWere) {
    testkit::ConfigFolder pasta(
        "[Config]\nEmpresa=1\nPorta=28O87\n\n[Config]\nProxiesConfiaveis=127.0.0.1\n[Databse]\nBanco=SQLSERVER\n");
    const Configuracao c = LeConfiguracaoComAchados(CaminhoConfiguracao(pasta.dir())).configuracao;
    EXPECT_EQ(c.empresa, 1);
    EXPECT_EQ(c.porta, 8085);
    EXPECT_TRUE(c.proxiesConfiaveis.empty());  // the first [Config] is the one read
    EXPECT_EQ(c.banco, "ORACLE");
}

TEST(SettingsFindings, AFileThatGivesNothingIsNamed) {
    testkit::ConfigFolder pasta("");
    const std::string semArquivo = pasta.file("outra/VeltraKorvane.ini");
    std::filesystem::create_directories(pasta.file("outra"));
    std::filesystem::create_directories(pasta.file("pasta.ini"));  // a folder where the file should be
    struct Caso { std::string arquivo; std::string achado; };
    const Caso casos[] = {
        {semArquivo, "Configuração: arquivo " + semArquivo + " não encontrado; usados os valores padrão"},
        {"/nao/existe/./VeltraKorvane.ini", "Configuração: a pasta /nao/existe não existe; usados os valores padrão"},
        {pasta.file("pasta.ini"),
         "Configuração: arquivo " + pasta.file("pasta.ini") + " não pode ser lido (Is a directory); usados os valores padrão"},
    };
    for (const auto& c : casos) {
        const LeituraConfiguracao lida = LeConfiguracaoComAchados(c.arquivo);
        EXPECT_EQ(lida.achados, std::vector<std::string>{c.achado}) << c.arquivo;
        EXPECT_EQ(lida.configuracao.conexao, "ZEPHRA") << c.arquivo;
    }
}

// Only a whole file is taken: nothing of an empty one, a FIFO (which a reader would find empty,
// or wait on) or one past the size a settings file has counts, and each is named with why.
TEST(SettingsFindings, AFileNotReadWholeGivesNothingAndIsNamed) {
    testkit::ConfigFolder pasta("");
    const std::string fifo = pasta.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string grande = pasta.file("grande.ini");
    std::ofstream(grande) << "[Database]\nConexao=DMS\n" << std::string(kTamanhoMaximoConfiguracao, 'x');
    const std::string noLimite = pasta.file("limite.ini");
    const std::string cabecalho = "[Database]\nConexao=DMS\n; ";
    std::ofstream(noLimite) << cabecalho << std::string(kTamanhoMaximoConfiguracao - cabecalho.size(), 'x');
    struct Caso {
        std::string arquivo;
        LeituraIncompleta incompleta;
        std::string achado;  // empty: read
    };
    const Caso casos[] = {
        {CaminhoConfiguracao(pasta.dir()), LeituraIncompleta::Vazio,
         "Configuração: arquivo " + pasta.dir() + "VeltraKorvane.ini está vazio; usados os valores padrão"},
        {fifo, LeituraIncompleta::NaoEArquivoComum,
         "Configuração: arquivo " + fifo + " não é um arquivo comum (um FIFO ou um dispositivo?); usados os valores padrão"},
        {"/dev/null", LeituraIncompleta::NaoEArquivoComum,
         "Configuração: arquivo /dev/null não é um arquivo comum (um FIFO ou um dispositivo?); usados os valores padrão"},
        {grande, LeituraIncompleta::GrandeDemais,
         "Configuração: arquivo " + grande + " tem 1048599 bytes, mais que o limite de 1048576, e não é lido; usados os "
         "valores padrão"},
        {noLimite, LeituraIncompleta::Nao, ""},
    };
    for (const auto& c : casos) {
        const LeituraConfiguracao lida = LeConfiguracaoComAchados(c.arquivo);
        EXPECT_EQ(lida.incompleta, c.incompleta) << c.arquivo;
        EXPECT_EQ(lida.erro, 0) << c.arquivo;
        EXPECT_EQ(lida.Boa(), c.achado.empty()) << c.arquivo;
        EXPECT_EQ(lida.achados, c.achado.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.achado})
            << c.arquivo;
        EXPECT_EQ(lida.configuracao.conexao, c.achado.empty() ? "DMS" : "ZEPHRA") << c.arquivo;
    }
}

// A file of very many mistakes is told as a few: the first ones, then how many more there are.
TEST(SettingsFindings, OnlyTheFirstFewFindingsAreToldThenTheirCount) {
    std::string ini = "[Config]\nPorta=28O87\n[Databse]\n";
    for (int i = 0; i < 20000; ++i) ini += "x\n";
    testkit::ConfigFolder pasta(ini);
    const std::string prefixo = "Configuração " + pasta.dir() + "VeltraKorvane.ini";
    const LeituraConfiguracao lida = LeConfiguracaoComAchados(CaminhoConfiguracao(pasta.dir()));
    ASSERT_EQ(lida.achados.size(), kAchadosMostrados + 1);
    for (std::size_t i = 0; i < kAchadosMostrados; ++i)
        EXPECT_EQ(lida.achados[i], prefixo + ", linha " + std::to_string(i + 4) +
                                       ": linha que não é [seção] nem chave=valor; não é lida");
    // The lines past the first ten, the unknown section and the value that is no number.
    EXPECT_EQ(lida.achados.back(), prefixo + ": e mais " + std::to_string(20000 - kAchadosMostrados + 2) +
                                       " problemas não mostrados (mostrados só os 10 primeiros)");
    EXPECT_EQ(lida.configuracao.porta, 8085);
}

TEST(Settings, LogRetentionSizeAndCount) {
    struct Caso { const char* ini; long long tamanho; long long mantidos; };
    const Caso casos[] = {
        {"", 5000000, 5},
        {"[Config]\nTamanhoMaximoLog=20000000\nArquivosLogMantidos=30\n", 20000000, 30},
        {"[Config]\ntamanhomaximolog=1024\narquivoslogmantidos=1\n", 1024, 1},
        // Zero, less, no number or a number past 32 bits keeps the default.
        {"[Config]\nTamanhoMaximoLog=0\nArquivosLogMantidos=-2\n", 5000000, 5},
        {"[Config]\nTamanhoMaximoLog=5MB\nArquivosLogMantidos=cinco\n", 5000000, 5},
        {"[Config]\nTamanhoMaximoLog=4294967296\nArquivosLogMantidos=\n", 5000000, 5},
        {"[Database]\nTamanhoMaximoLog=1024\nArquivosLogMantidos=1\n", 5000000, 5},  // keys of Config
    };
    for (const auto& c : casos) {
        Configuracao cfg = Le(c.ini);
        EXPECT_EQ(cfg.tamanhoMaximoLog, c.tamanho) << c.ini;
        EXPECT_EQ(cfg.arquivosLogMantidos, c.mantidos) << c.ini;
    }
}

// Under the unit the working directory is the service's folder: a relative log path names a
// file there, and every message about the log names that file whole.
TEST(Settings, ARelativeLogPathIsResolvedAgainstTheWorkingDirectory) {
    testkit::ConfigFolder pasta("");
    const std::filesystem::path antes = std::filesystem::current_path();
    std::filesystem::current_path(pasta.dir());
    const std::string aqui = std::filesystem::current_path().string();
    struct Caso { std::string valor; std::string caminho; };
    const Caso casos[] = {
        {"SvrVeltraKorvane.log", aqui + "/SvrVeltraKorvane.log"},
        {"./logs/../SvrVeltraKorvane.log", aqui + "/SvrVeltraKorvane.log"},
        {"logs/svc.log", aqui + "/logs/svc.log"},
        {"/var/log/veltrakorvane/svc.log", "/var/log/veltrakorvane/svc.log"},
    };
    for (const auto& c : casos) EXPECT_EQ(Le("[Config]\nArquivoLog=" + c.valor + "\n").arquivoLog, c.caminho) << c.valor;

    // The message of a log it cannot write names the whole path.
    const Configuracao c = Le("[Config]\nArquivoLog=sem-pasta/svc.log\n");
    ::testing::internal::CaptureStderr();
    GravaLogArquivo(c.arquivoLog, "linha", RetencaoDoLog(c));
    const std::string aviso = ::testing::internal::GetCapturedStderr();
    std::filesystem::current_path(antes);
    EXPECT_EQ(aviso.find("veltrakorvane: nao foi possivel gravar o log " + aqui + "/sem-pasta/svc.log: "), 0u) << aviso;
}

// Porta is read only at the start: read later, a change or a value that is no number is told
// as what it is, the port of the next start, or nothing at all under --port.
TEST(SettingsFindings, PortaReadWhileRunningIsToldForTheNextStart) {
    struct Caso {
        PortaDoServico porta;
        std::string valor;
        std::string achado;  // empty: none
    };
    const std::string naoNumero = "Config/Porta=28O87 não é um número; ";
    const Caso casos[] = {
        // Read at the start, without --port.
        {{}, "28O87", naoNumero + "usado o padrão 8085"},
        {{}, "9000", ""},
        // At the start with --port, before the port is bound.
        {{0, true, -1}, "28O87", naoNumero + "a porta é a de --port, que prevalece sobre Config/Porta também no próximo início"},
        {{8086, true, -1}, "8085", ""},  // a second instance on the same settings
        // Running on the settings' 8087.
        {{8087, false, 8087}, "8087", ""},
        {{8087, false, 8087}, "9000",
         "Config/Porta=9000 mudou com o serviço em execução; vale a partir do próximo início do serviço; até lá a "
         "porta continua 8087"},
        {{8087, false, 8087}, "28O87",
         naoNumero + "o padrão 8085 vale a partir do próximo início do serviço; até lá a porta continua 8087"},
        {{8085, false, 8085}, "28O87", naoNumero + "usado o padrão 8085"},  // as at the start: nothing changes
        {{8087, false, 8087}, "70000",
         "Config/Porta=70000 não é uma porta (0 a 65535); o próximo início falha com ela; até lá a porta continua 8087"},
        // Running on --port 8085, as under the unit.
        {{8085, true, 8085}, "9000",
         "Config/Porta=9000 mudou com o serviço em execução; a porta é a de --port, que prevalece sobre "
         "Config/Porta também no próximo início"},
        {{8085, true, 8085}, "28O87",
         naoNumero + "a porta é a de --port, que prevalece sobre Config/Porta também no próximo início"},
    };
    for (const auto& c : casos) {
        RegistraPortaDoServico(c.porta);
        testkit::ConfigFolder pasta("[Config]\nPorta=" + c.valor + "\n");
        const LeituraConfiguracao lida = LeConfiguracaoComAchados(CaminhoConfiguracao(pasta.dir()));
        const std::vector<std::string> esperados =
            c.achado.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{"Configuração " + pasta.dir() + "VeltraKorvane.ini, linha 2: " +
                                                        c.achado};
        EXPECT_EQ(lida.achados, esperados) << c.valor << " em " << c.porta.emUso;
    }
    RegistraPortaDoServico({});
}
