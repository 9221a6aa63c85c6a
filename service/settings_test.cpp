/*
 * Checks CaminhoConfiguracao and LeConfiguracao by writing INI text into a temporary folder and
 * reading the parsed Configuracao. Missing files and keys give fixed defaults. Section and key
 * names match without regard to case. Numbers accept decimal, negative and hex forms within 32
 * signed bits. For keys that bound time or size, zero, negative, out-of-range or non-numeric
 * values keep the default.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace korvane;

namespace {

// The folder exists only during this call; the Configuracao is returned by value, so it outlives
// it.
Configuracao Le(const std::string& ini) {
    testkit::ConfigFolder pasta(ini);
    return LeConfiguracao(CaminhoConfiguracao(pasta.dir()));
}

}  // namespace

// The file name is joined with "./" whether or not the folder ends with a slash; an empty folder
// gives a path relative to the working directory.
TEST(Settings, PathBesideTheConfigFolder) {
    EXPECT_EQ(CaminhoConfiguracao("/srv/korvane/"), "/srv/korvane/./VeltraKorvane.ini");
    EXPECT_EQ(CaminhoConfiguracao("/srv/korvane"), "/srv/korvane/./VeltraKorvane.ini");
    EXPECT_EQ(CaminhoConfiguracao(""), "./VeltraKorvane.ini");
}

// A missing file and a file that sets only other keys give the same defaults; the keys that are
// set do not disturb the rest.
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
    // Keys that are present are read as written.
    Configuracao c = Le("[Config]\nLinkPag=http://dms/api\nModoDebug=1\n");
    EXPECT_EQ(c.linkPag, "http://dms/api");
    EXPECT_TRUE(c.modoDebug);
}

TEST(Settings, PortalLibraryPath) {
    EXPECT_EQ(Le("[Config]\nBibliotecaPortal=/opt/portal/libveltrasarvo.so\n").bibliotecaPortal,
              "/opt/portal/libveltrasarvo.so");
}

// Banco is upper-cased while conexao keeps its case as written.
TEST(Settings, NamesWithoutRegardToCaseAndKindUpperCased) {
    Configuracao c = Le("[config]\nEMPRESA=3\nrevenda=4\nlogativo=1\n[DATABASE]\nbanco=sqlserver\nconexao=srv01:DMS\n");
    EXPECT_EQ(c.empresa, 3);
    EXPECT_EQ(c.revenda, 4);
    EXPECT_TRUE(c.logAtivo);
    EXPECT_EQ(c.banco, "SQLSERVER");
    EXPECT_EQ(c.conexao, "srv01:DMS");
}

// Empresa and LogAtivo get the same value, so each case checks both parsers: LogAtivo is on for
// any nonzero number, and words, empty text or numbers past 32 signed bits give 0 and off.
// 4294967297 is 2^32 + 1, which would wrap to 1.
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

// A byte that is not valid UTF-8 is taken as Windows-1252 and converted, while text already in
// UTF-8 is kept unchanged.
TEST(Settings, TextWrittenInWindows1252IsReadAsUtf8) {
    Configuracao c = Le("[Config]\nArquivoLog=/var/log/servi\xE7o.log\n[Database]\nUsuario=jos\xC3\xA9\n");
    EXPECT_EQ(c.arquivoLog, "/var/log/serviço.log");
    EXPECT_EQ(c.usuario, "josé");
}

// Only the Database section's key counts; zero, negative or non-numeric values keep 60 seconds.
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

// Verification is off only with the number 0, so a word such as "sim" leaves it on; non-positive
// time-outs keep their defaults.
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

// 4294967296 is 2^32, past 32 bits, so it keeps the default like a word; these keys count only in
// Config.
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

// An empty value or a number with a unit such as "5MB" keeps the default as well.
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
