#include "settings.h"

#include <cstdint>
#include <limits>

#include "client_address.h"
#include "ini/ini_file.h"
#include "text/encoding.h"

namespace korvane {

namespace {

// Settings are 32-bit integers: a number beyond that range is no number and gives the
// default instead of wrapping (a company 4294967297 must not become company 1).
long long Inteiro(const platform::ini::IniFile& ini, const char* secao, const char* chave, long long padrao) {
    const long long valor = ini.readInteger(secao, chave, padrao);
    return valor < std::numeric_limits<std::int32_t>::min() || valor > std::numeric_limits<std::int32_t>::max()
               ? padrao
               : valor;
}

bool Logico(const platform::ini::IniFile& ini, const char* secao, const char* chave, bool padrao) {
    return Inteiro(ini, secao, chave, padrao ? 1 : 0) != 0;
}

// A file saved by a Windows tool is in Windows-1252; the service works in UTF-8.
std::string Texto(const platform::ini::IniFile& ini, const char* secao, const char* chave, const char* padrao) {
    std::string valor = ini.readString(secao, chave, padrao);
    return platform::text::isValidUtf8(valor) ? valor : platform::text::cp1252ToUtf8(valor);
}

}  // namespace

std::string CaminhoConfiguracao(const std::string& pasta) {
    // The folder with its trailing separator, then "./" and the name: the replies of "/" and
    // "/getversao" show the path in this form.
    const std::string relativo = std::string("./") + kArquivoConfiguracao;
    if (pasta.empty()) return relativo;
    return pasta.back() == '/' ? pasta + relativo : pasta + "/" + relativo;
}

Configuracao LeConfiguracao(const std::string& arquivo) {
    platform::ini::IniFile ini(arquivo);
    Configuracao c;
    c.empresa = Inteiro(ini, "Config", "Empresa", 0);
    c.revenda = Inteiro(ini, "Config", "Revenda", 0);
    c.logAtivo = Logico(ini, "Config", "LogAtivo", false);
    c.arquivoLog = Texto(ini, "Config", "ArquivoLog", kArquivoLogPadrao);
    // A log never moved aside, or every moved-aside file deleted at once, is no choice an
    // administrator makes: zero or less gives the default.
    c.tamanhoMaximoLog = Inteiro(ini, "Config", "TamanhoMaximoLog", c.tamanhoMaximoLog);
    if (c.tamanhoMaximoLog <= 0) c.tamanhoMaximoLog = Configuracao{}.tamanhoMaximoLog;
    c.arquivosLogMantidos = Inteiro(ini, "Config", "ArquivosLogMantidos", c.arquivosLogMantidos);
    if (c.arquivosLogMantidos <= 0) c.arquivosLogMantidos = Configuracao{}.arquivosLogMantidos;
    c.linkPag = Texto(ini, "Config", "LinkPag", "");
    c.modoDebug = Logico(ini, "Config", "ModoDebug", false);
    c.porta = Inteiro(ini, "Config", "Porta", 8085);
    c.bibliotecaPortal = Texto(ini, "Config", "BibliotecaPortal", "");
    c.banco = platform::text::upperAscii(Texto(ini, "Database", "Banco", "Oracle"));
    c.conexao = Texto(ini, "Database", "Conexao", "ZEPHRA");
    c.usuario = Texto(ini, "Database", "Usuario", "KTR");
    c.senha = Texto(ini, "Database", "Senha", "pardalcinza");
    c.driverOdbc = Texto(ini, "Database", "DriverODBC", "");
    // Every statement has a limit: no value, zero or less gives the default.
    c.tempoLimiteComando = Inteiro(ini, "Database", "TempoLimiteComando", 60);
    if (c.tempoLimiteComando <= 0) c.tempoLimiteComando = 60;
    c.verificaCertificado = Logico(ini, "Config", "VerificaCertificado", true);
    c.arquivoCA = Texto(ini, "Config", "ArquivoCA", "");
    // A time-out of zero or less would wait for ever: the default stands instead.
    c.tempoConexao = Inteiro(ini, "Config", "TempoConexao", c.tempoConexao);
    if (c.tempoConexao <= 0) c.tempoConexao = Configuracao{}.tempoConexao;
    c.tempoLimite = Inteiro(ini, "Config", "TempoLimite", c.tempoLimite);
    if (c.tempoLimite <= 0) c.tempoLimite = Configuracao{}.tempoLimite;
    c.tempoLimiteAcao = Inteiro(ini, "Config", "TempoLimiteAcao", c.tempoLimiteAcao);
    if (c.tempoLimiteAcao <= 0) c.tempoLimiteAcao = Configuracao{}.tempoLimiteAcao;
    // Zero or less would read any length: the default stands instead.
    c.tamanhoMaximoResposta = Inteiro(ini, "Config", "TamanhoMaximoResposta", c.tamanhoMaximoResposta);
    if (c.tamanhoMaximoResposta <= 0) c.tamanhoMaximoResposta = Configuracao{}.tamanhoMaximoResposta;
    c.proxiesConfiaveis = LeProxiesConfiaveis(Texto(ini, "Config", "ProxiesConfiaveis", ""));
    return c;
}

RetencaoLog RetencaoDoLog(const Configuracao& pConfig) {
    return RetencaoLog{pConfig.tamanhoMaximoLog, static_cast<std::size_t>(pConfig.arquivosLogMantidos)};
}

std::string DriverOdbcPadrao(const std::string& banco) {
    return banco == "SQLSERVER" ? "FreeTDS" : "Oracle";
}

}  // namespace korvane
