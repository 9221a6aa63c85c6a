/*
 * Reads and writes the service's settings file through platform::ini::IniFile. Reading maps each
 * key to a ConfiguracaoArquivo field with its default and decodes the administrator's password.
 * Writing wraps in quotes any value that would not read back unchanged, encodes the password, and
 * saves the file with the service account as its owner.
 */
#include "settings_file.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "ini/ini_file.h"
#include "password_encoding.h"
#include "system_error_text.h"
#include "text/encoding.h"

namespace korvane::configurador {

namespace {

// The settings reader trims values and drops one pair of surrounding quotes; a value that
// would lose characters that way goes inside double quotes.
std::string ValorProtegido(const std::string& valor) {
    if (valor.empty()) return valor;
    const bool bordas = platform::text::trim(valor) != valor;
    // Example: 'x' in single quotes would lose its quotes on reading, so it is written wrapped in
    // double quotes; the reader then drops only that outer pair.
    const bool entreAspas =
        valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') && valor.back() == valor.front();
    return bordas || entreAspas ? "\"" + valor + "\"" : valor;
}

// The account's user and group; the writer's own when the machine does not know it.
platform::ini::FileOwner DonoDoArquivo(const std::string& conta) {
    platform::ini::FileOwner dono;
    if (conta.empty()) return dono;
    // 16384 bytes hold the strings of the account's record. An error here, such as a record that
    // does not fit, leaves dono at its default.
    std::vector<char> memoria(16384);
    passwd registro{};
    passwd* achado = nullptr;
    // Success needs both a zero return and a non-null result; zero with a null result means the
    // machine has no such account.
    if (getpwnam_r(conta.c_str(), &registro, memoria.data(), memoria.size(), &achado) == 0 && achado) {
        dono.user = achado->pw_uid;
        dono.group = achado->pw_gid;
    }
    return dono;
}

}  // namespace

std::string CaminhoConfiguracao(const std::string& pasta) {
    // An empty folder gives the bare file name, which is relative to the current folder.
    if (pasta.empty() || pasta.back() == '/') return pasta + kArquivoConfiguracao;
    return pasta + "/" + kArquivoConfiguracao;
}

ConfiguracaoArquivo LeArquivoIni(const std::string& caminho) {
    // Only an existing but unreadable file is an error. A missing file falls through to IniFile
    // and yields the defaults.
    if (access(caminho.c_str(), F_OK) == 0 && access(caminho.c_str(), R_OK) != 0)
        throw std::runtime_error(TextoErroSistema(errno));
    const platform::ini::IniFile ini(caminho);
    ConfiguracaoArquivo c;
    c.empresa = ini.readInteger("Config", "Empresa", 0);
    c.revenda = ini.readInteger("Config", "Revenda", 0);
    c.logAtivo = ini.readBool("Config", "LogAtivo", false);
    c.arquivoLog = ini.readString("Config", "ArquivoLog", kArquivoLogServicoPadrao);
    c.porta = ini.readInteger("Config", "Porta", 8085);
    c.ipMaq = ini.readString("Config", "IpMaq", "");
    c.banco = ini.readString("Database", "Banco", "ORACLE");
    c.host = ini.readString("Database", "Host", "");
    c.conexao = ini.readString("Database", "Conexao", "");
    c.usuario = ini.readString("Database", "Usuario", "");
    c.senha = ini.readString("Database", "Senha", "");
    c.driverOdbc = ini.readString("Database", "DriverODBC", "");
    c.dominioIIS = ini.readString("ConfigIIS", "DominioIIS", "");
    c.usuarioIIS = ini.readString("ConfigIIS", "UsuarioIIS", "");
    // The stored value is the encoded password; an empty or absent value decodes to an empty
    // password.
    c.senhaIIS = DecodificaSenhaIIS(ini.readString("ConfigIIS", "SenhaIIS", ""));
    return c;
}

void GravaArquivoIni(const std::string& caminho, const ConfiguracaoArquivo& v, const std::string& contaServico) {
    platform::ini::IniFile ini(caminho);
    ini.writeInteger("Config", "Empresa", v.empresa);
    ini.writeInteger("Config", "Revenda", v.revenda);
    ini.writeBool("Config", "LogAtivo", v.logAtivo);
    ini.writeString("Config", "ArquivoLog", ValorProtegido(v.arquivoLog));
    ini.writeInteger("Config", "Porta", v.porta);
    // DirInstal is written but never read back.
    ini.writeString("Config", "DirInstal", ValorProtegido(v.dirInstal));
    ini.writeString("Config", "IpMaq", ValorProtegido(v.ipMaq));
    ini.writeString("Database", "Banco", ValorProtegido(v.banco));
    ini.writeString("Database", "Host", ValorProtegido(v.host));
    ini.writeString("Database", "Conexao", ValorProtegido(v.conexao));
    ini.writeString("Database", "Usuario", ValorProtegido(v.usuario));
    ini.writeString("Database", "Senha", ValorProtegido(v.senha));
    ini.writeString("ConfigIIS", "DominioIIS", ValorProtegido(v.dominioIIS));
    ini.writeString("ConfigIIS", "UsuarioIIS", ValorProtegido(v.usuarioIIS));
    // The Base64 text holds no blanks or quotes, so it goes in without ValorProtegido.
    ini.writeString("ConfigIIS", "SenhaIIS", CodificaSenhaIIS(v.senhaIIS));
    // errno is cleared so that a failure which sets none gets the generic text rather than a stale
    // reason.
    errno = 0;
    if (!ini.save(DonoDoArquivo(contaServico))) throw std::runtime_error(errno ? TextoErroSistema(errno) : "erro de gravação");
}

}  // namespace korvane::configurador
