/*
 * Builds the text a database is named by in notices and the log: its kind, its connect text with
 * any password value replaced by "***", and the user the connection gives the driver, or a
 * placeholder when it names none. OcultaSenha walks the connect text one key=value pair at a time.
 * Both NomeDoBanco overloads end in the same format, so the settings-based one matches the name
 * built from a ConnectionSettings.
 */
#include "settings/database_name.h"

#include <algorithm>

#include "text/encoding.h"

namespace korvane {

// A braced value may hold ';' (and '}}' for a '}'), so it is skipped as a whole.
std::string OcultaSenha(const std::string& conexao) {
    const std::size_t tamanho = conexao.size();
    std::string out;
    std::size_t inicio = 0;
    while (inicio < tamanho) {
        const std::size_t igual = conexao.find('=', inicio);
        const std::size_t separador = conexao.find(';', inicio);
        // Text with no '=' before the next ';' is not a pair, and is copied through that ';'
        // unchanged.
        if (igual == std::string::npos || (separador != std::string::npos && separador < igual)) {
            const std::size_t fim = separador == std::string::npos ? tamanho : separador + 1;
            out += conexao.substr(inicio, fim - inicio);
            inicio = fim;
            continue;
        }
        // Keys compare trimmed and case-blind, so " pwd " is hidden like "PWD".
        const std::string chave = platform::text::upperAscii(platform::text::trim(conexao.substr(inicio, igual - inicio)));
        std::size_t valor = igual + 1;
        while (valor < tamanho && conexao[valor] == ' ') ++valor;
        std::size_t fim = igual + 1;
        // Leading blanks are skipped only to spot the brace; the value is still copied from just
        // past the '='.
        if (valor < tamanho && conexao[valor] == '{') {
            std::size_t k = valor + 1;
            // "}}" is an escaped brace and is stepped over whole. For "DSN=x;PWD={a;b}};c}" the
            // scan stops at the last '}', so the output is "DSN=x;***" after "PWD=", that is,
            // "DSN=x;PWD=***".
            while (k < tamanho && !(conexao[k] == '}' && (k + 1 >= tamanho || conexao[k + 1] != '}')))
                k += conexao[k] == '}' ? 2 : 1;
            fim = k < tamanho ? k + 1 : tamanho;
        }
        // After a braced value, the pair ends at the next ';'. When there is none, npos is clamped
        // to the text's end.
        fim = std::min(conexao.find(';', fim), tamanho);
        out += conexao.substr(inicio, igual + 1 - inicio);
        out += chave == "PWD" || chave == "PASSWORD" ? std::string("***") : conexao.substr(igual + 1, fim - igual - 1);
        // The ';' is restored only when one ended the pair, so a trailing ';' survives and none is
        // added.
        if (fim < tamanho) out += ';';
        inicio = fim + 1;
    }
    return out;
}

std::string UsuarioDoBanco(const platform::db::ConnectionSettings& pConexao) {
    const std::string usuario = platform::db::connectionUser(pConexao);
    return usuario.empty() ? "(nenhum na conexão; vale o do DSN ou do driver)" : usuario;
}

std::string NomeDoBanco(const platform::db::ConnectionSettings& pConexao) {
    return pConexao.kind + " " + OcultaSenha(pConexao.connect) + ", usuário " + UsuarioDoBanco(pConexao);
}

platform::db::ConnectionSettings ConexaoDoBanco(const std::string& pBanco, const std::string& pConexao,
                                                const std::string& pUsuario, const std::string& pSenha,
                                                const std::string& pDriverOdbc) {
    platform::db::ConnectionSettings conexao;
    conexao.kind = pBanco;
    conexao.connect = pConexao;
    conexao.user = pUsuario;
    conexao.password = pSenha;
    // An empty pDriverOdbc takes the kind's default driver.
    conexao.odbcDriver = pDriverOdbc.empty() ? DriverOdbcPadrao(pBanco) : pDriverOdbc;
    return conexao;
}

std::string NomeDoBanco(const Configuracao& pConfig) {
    return NomeDoBanco(
        ConexaoDoBanco(pConfig.banco, pConfig.conexao, pConfig.usuario, pConfig.senha, pConfig.driverOdbc));
}

}  // namespace korvane
