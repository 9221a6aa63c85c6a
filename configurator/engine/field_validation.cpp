#include "field_validation.h"

#include <algorithm>
#include <string_view>

#include "text/encoding.h"

namespace korvane::configurador {

namespace {

enum class Uso {
    Livre,    // kept in the settings file or given to the database as it is
    Comando,  // goes into a system command or the service unit as a bare word
    Caminho,  // goes into the service unit quoted: all that systemd takes in a program's path
};

bool TemQuebraDeLinha(std::string_view texto) { return texto.find_first_of("\r\n") != std::string_view::npos; }

// systemd refuses a program path holding quotes, backslashes or control characters,
// however it is quoted.
bool ForaDoCaminhoDePrograma(std::string_view texto) {
    return std::any_of(texto.begin(), texto.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '\\';
    });
}

// Everything a shell, systemd or the command file would read as more than a plain word.
bool TemCaractereDeComando(std::string_view texto) {
    for (const char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
        if (std::string_view(" \"'`%$\\;&|<>(){}[]*?!#~^=,").find(c) != std::string_view::npos) return true;
    }
    return false;
}

class Verificador {
public:
    explicit Verificador(std::vector<std::string>& mensagens) : mensagens_(mensagens) {}

    // Adds the box's message when it is required and empty, or when it holds what its use
    // forbids.
    void Caixa(const std::string& valor, const char* nome, bool exigida, Uso uso) {
        if (valor.empty()) {
            if (exigida) mensagens_.push_back(std::string("Campo ") + nome + " não preenchido.");
        } else if (uso == Uso::Comando && TemCaractereDeComando(valor)) {
            mensagens_.push_back(std::string("Campo ") + nome +
                                 " contém caracteres não permitidos (quebra de linha, espaço, aspas, % ou "
                                 "símbolos de comando).");
        } else if (uso == Uso::Caminho && ForaDoCaminhoDePrograma(valor)) {
            mensagens_.push_back(std::string("Campo ") + nome +
                                 " contém caracteres que o systemd não aceita no caminho do programa (aspas, "
                                 "barra invertida, quebra de linha ou outros caracteres de controle).");
        } else if (TemQuebraDeLinha(valor)) {
            mensagens_.push_back(std::string("Campo ") + nome + " contém quebra de linha.");
        }
    }
    void Mensagem(std::string texto) { mensagens_.push_back(std::move(texto)); }

private:
    std::vector<std::string>& mensagens_;
};

}  // namespace

long long PortaValida(const std::string& texto) {
    if (texto.empty() || texto.size() > 5) return 0;
    for (const char c : texto) {
        if (c < '0' || c > '9') return 0;
    }
    const long long porta = std::stoll(texto);
    return porta >= 1 && porta <= 65535 ? porta : 0;
}

ResultadoValidacao ValidaCampos(const CamposFormulario& c, const std::string& bancoAnterior,
                                const std::string& conexaoAnterior) {
    ResultadoValidacao r;
    DadosConfiguracao& d = r.dados;
    d.tipoBD = c.tipoBanco;
    r.banco = c.tipoBanco == kBancoOracle ? "ORACLE" : c.tipoBanco == kBancoSqlServer ? "SQLSERVER" : bancoAnterior;
    Verificador v(r.mensagens);

    d.porta = c.porta;
    r.porta = PortaValida(c.porta);
    if (c.porta.empty()) {
        v.Caixa(c.porta, "Porta", true, Uso::Livre);
    } else if (r.porta == 0) {
        v.Mensagem("Campo Porta deve ser um número inteiro de 1 a 65535.");
        r.porta = 8085;
    } else if (r.porta < kMenorPortaDoServico) {
        v.Mensagem(kMensagemPortaPrivilegiada);
    }

    const bool algumDadoDoAdministrador = !c.dominioIIS.empty() || !c.usuarioIIS.empty() || !c.senhaIIS.empty();
    d.dominioIIS = c.dominioIIS;
    v.Caixa(c.dominioIIS, "Domínio", !algumDadoDoAdministrador, Uso::Comando);
    d.usuarioIIS = c.usuarioIIS;
    v.Caixa(c.usuarioIIS, "Usuario", true, Uso::Comando);
    d.senhaIIS = c.senhaIIS;  // kept encoded, never given to a command: any character goes
    if (c.senhaIIS.empty()) v.Caixa(c.senhaIIS, "Senha", true, Uso::Livre);
    d.dirArquivoWeb = c.dirConfig;
    v.Caixa(c.dirConfig, "Diretorio de Arquivos Web", true, Uso::Caminho);
    d.urlVeltraDMS = c.ipMaquina;
    v.Caixa(c.ipMaquina, "Endereço IP da máquina do Veltra DMS", true, Uso::Livre);

    if (c.tipoBanco != kBancoOracle && c.tipoBanco != kBancoSqlServer)
        v.Mensagem("Campo Banco de Dados não selecionado.");
    d.host = c.host;
    v.Caixa(c.host, "Host do Banco de Dados", c.tipoBanco == kBancoSqlServer, Uso::Livre);
    d.database = c.database;
    v.Caixa(c.database, "Nome da DataBase do Banco de Dados", true, Uso::Livre);
    r.conexao = c.tipoBanco == kBancoOracle      ? c.database
                : c.tipoBanco == kBancoSqlServer ? c.host + ":" + c.database
                                                 : conexaoAnterior;
    d.usuario = c.usuario;
    v.Caixa(c.usuario, "Usuario do Bando de Dados", true, Uso::Livre);
    d.senha = c.senha;
    v.Caixa(c.senha, "Senha do Banco de Dados", true, Uso::Livre);

    r.empresa = platform::text::toIntDef(c.empresa, 0);
    v.Caixa(c.empresa, "Empresa de Configuração Padrão", true, Uso::Livre);
    r.revenda = platform::text::toIntDef(c.revenda, 0);
    v.Caixa(c.revenda, "Revenda de Configuração Padrão", true, Uso::Livre);

    r.logAtivo = c.arquivoLog;
    return r;
}

std::string ListaMensagens(const std::vector<std::string>& mensagens) {
    std::string texto;
    for (const auto& m : mensagens) texto += m + "\r\n";
    return texto;
}

}  // namespace korvane::configurador
