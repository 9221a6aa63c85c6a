#include "settings.h"

#include "ini/ini_file.h"
#include "text/encoding.h"

namespace korvane {

std::string CaminhoConfiguracao(const std::string& pasta) {
    if (pasta.empty()) return kArquivoConfiguracao;
    return pasta.back() == '/' ? pasta + kArquivoConfiguracao : pasta + "/" + kArquivoConfiguracao;
}

Configuracao LeConfiguracao(const std::string& arquivo) {
    platform::ini::IniFile ini(arquivo);
    Configuracao c;
    c.empresa = ini.readInteger("Config", "Empresa", 0);
    c.revenda = ini.readInteger("Config", "Revenda", 0);
    c.logAtivo = ini.readBool("Config", "LogAtivo", false);
    c.arquivoLog = ini.readString("Config", "ArquivoLog", kArquivoLogPadrao);
    c.linkPag = ini.readString("Config", "LinkPag", "");
    c.modoDebug = ini.readBool("Config", "ModoDebug", false);
    c.porta = ini.readInteger("Config", "Porta", 8085);
    c.banco = platform::text::upperAscii(ini.readString("Database", "Banco", "Oracle"));
    c.conexao = ini.readString("Database", "Conexao", "ZEPHRA");
    c.usuario = ini.readString("Database", "Usuario", "KTR");
    c.senha = ini.readString("Database", "Senha", "pardalcinza");
    c.driverOdbc = ini.readString("Database", "DriverODBC", "");
    return c;
}

std::string DriverOdbcPadrao(const std::string& banco) {
    return banco == "SQLSERVER" ? "FreeTDS" : "Oracle";
}

}  // namespace korvane
