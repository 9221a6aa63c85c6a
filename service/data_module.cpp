#include "data_module.h"

#include <algorithm>
#include <exception>

#include "build_secrets.h"
#include "db/db_error.h"
#include "sql_dialect.h"
#include "text/encoding.h"
#include "text_log.h"
#include "time/datetime.h"

namespace korvane {

namespace {

// The error class names the log shows next to a failure.
std::string NomeDaClasse(const std::exception& e) {
    if (dynamic_cast<const platform::db::DbError*>(&e)) return "EDatabaseError";
    if (dynamic_cast<const platform::time::ConvertError*>(&e)) return "EConvertError";
    return "Exception";
}

// A connect text may be a whole ODBC string; its password never reaches the log. A braced
// value may hold ';' (and '}}' for a '}'), so it is skipped as a whole.
std::string OcultaSenha(const std::string& conexao) {
    const std::size_t tamanho = conexao.size();
    std::string out;
    std::size_t inicio = 0;
    while (inicio < tamanho) {
        const std::size_t igual = conexao.find('=', inicio);
        const std::size_t separador = conexao.find(';', inicio);
        if (igual == std::string::npos || (separador != std::string::npos && separador < igual)) {
            const std::size_t fim = separador == std::string::npos ? tamanho : separador + 1;
            out += conexao.substr(inicio, fim - inicio);
            inicio = fim;
            continue;
        }
        const std::string chave = platform::text::upperAscii(platform::text::trim(conexao.substr(inicio, igual - inicio)));
        std::size_t valor = igual + 1;
        while (valor < tamanho && conexao[valor] == ' ') ++valor;
        std::size_t fim = igual + 1;
        if (valor < tamanho && conexao[valor] == '{') {
            std::size_t k = valor + 1;
            while (k < tamanho && !(conexao[k] == '}' && (k + 1 >= tamanho || conexao[k + 1] != '}')))
                k += conexao[k] == '}' ? 2 : 1;
            fim = k < tamanho ? k + 1 : tamanho;
        }
        fim = std::min(conexao.find(';', fim), tamanho);
        out += conexao.substr(inicio, igual + 1 - inicio);
        out += chave == "PWD" || chave == "PASSWORD" ? std::string("***") : conexao.substr(igual + 1, fim - igual - 1);
        if (fim < tamanho) out += ';';
        inicio = fim + 1;
    }
    return out;
}

}  // namespace

TdmVeltraKorvane::TdmVeltraKorvane() : mAESToken(2, secrets::kAesKey) {}

TdmVeltraKorvane::~TdmVeltraKorvane() = default;

void TdmVeltraKorvane::InicializaBanco(const std::string& pPastaConfig) {
    sPvPastaConfig = pPastaConfig;
    if (!sPvPastaConfig.empty() && sPvPastaConfig.back() != '/') sPvPastaConfig += '/';
    sPvArquivoConfig = CaminhoConfiguracao(sPvPastaConfig);
    try {
        Configuracao c = LeConfiguracao(sPvArquivoConfig);
        iPvEmpresa = static_cast<int>(c.empresa);
        iPvRevenda = static_cast<int>(c.revenda);
        bPvLogAtivo = c.logAtivo;
        sPvArquivoLog = c.arquivoLog;
        sPvLinkPagEnd = c.linkPag;
        bPbModoDebug = c.modoDebug;
        sPvBanco = c.banco;
        sPvConexao = c.conexao;
        sPvUsuarioBD = c.usuario;
        sPvSenhaBD = c.senha;
        sPvDriverODBC = c.driverOdbc;
        iPvTempoLimiteComando = c.tempoLimiteComando;
        bPvVerificaCertificado = c.verificaCertificado;
        sPvArquivoCA = c.arquivoCA;
        iPvTempoConexao = c.tempoConexao;
        iPvTempoLimite = c.tempoLimite;
        mHttpCliente.reset();
        mConexao.reset();
        if (bPvLogAtivo)
            GravaLogArquivo(sPvArquivoLog, "Iniciando serviço com parâmetros:\r\n  Empresa e Revenda: " +
                                               std::to_string(iPvEmpresa) + "." + std::to_string(iPvRevenda) +
                                               "\r\n  Banco: " + sPvBanco + "\r\n  Conexão: " + OcultaSenha(sPvConexao) +
                                               "\r\n  Usuário: " + sPvUsuarioBD);
        SetaBancoDados();
        if (sPvLinkPagEnd.empty()) SetaLinkPagPeloBanco();
        if (bPvLogAtivo)
            GravaLogVeltraKorvane("Url do VeltraDMS: " + sPvLinkPagEnd + "\r\nConfigurou banco de dados DMS.");
    } catch (const std::exception& e) {
        sPbMensagem = "Exception em InicializaBanco - " + NomeDaClasse(e) + " - " + e.what();
        GravaLogVeltraKorvane(sPbMensagem);
    }
}

platform::db::ConnectionSettings TdmVeltraKorvane::ParametrosConexao() const {
    platform::db::ConnectionSettings s;
    s.kind = sPvBanco;
    s.connect = sPvConexao;
    s.user = sPvUsuarioBD;
    s.password = sPvSenhaBD;
    s.odbcDriver = sPvDriverODBC.empty() ? DriverOdbcPadrao(sPvBanco) : sPvDriverODBC;
    s.statementTimeout = std::chrono::seconds(iPvTempoLimiteComando);
    return s;
}

void TdmVeltraKorvane::SetaBancoDados() {
    mConexao.reset();
    mConexaoAux.reset();
    sPvErroConexao.clear();
    if (sPvBanco == "ORACLE") {
        iPvBanco = 1;
    } else if (sPvBanco == "SQLSERVER") {
        iPvBanco = 2;
    } else {
        iPvBanco = 0;
        sPvErroConexao = "Tipo de banco de dados desconhecido: " + sPvBanco;
        throw platform::db::DbError(sPvErroConexao);
    }
    try {
        mConexao = platform::db::currentFactory().open(ParametrosConexao());
        if (iPvBanco == 2) mConexao->execute("SET LANGUAGE 'Brazilian'");
    } catch (const std::exception& e) {
        mConexao.reset();
        sPvErroConexao = e.what();
        throw;
    }
}

void TdmVeltraKorvane::SetaLinkPagPeloBanco() {
    platform::db::ResultSet rs = conVeltraKorvane().query("SELECT URL_VELTRA_DMS FROM GER_REVENDA");
    if (!rs.eof() && !rs.isNull(0))
        sPvLinkPagEnd = platform::text::replaceAll(rs.asString(0), "VeltraDMSPrincipal", "VeltraDMS");
}

platform::db::Connection& TdmVeltraKorvane::conVeltraKorvane() {
    if (!mConexao)
        throw platform::db::DbError(sPvErroConexao.empty() ? "Conexao com o banco de dados nao estabelecida"
                                                           : sPvErroConexao);
    return *mConexao;
}

platform::db::Connection& TdmVeltraKorvane::conSQLConnetion() {
    // Opened on first use: most requests never need the second session.
    if (!mConexaoAux) {
        conVeltraKorvane();  // same failure text when the database is unreachable
        mConexaoAux = platform::db::currentFactory().open(ParametrosConexao());
        if (iPvBanco == 2) mConexaoAux->execute("SET LANGUAGE 'Brazilian'");
    }
    return *mConexaoAux;
}

void TdmVeltraKorvane::EncerraConexoes() {
    mConexaoAux.reset();
    mConexao.reset();
}

std::string TdmVeltraKorvane::SQLDoBanco(const std::string& pSql) const {
    return ConverteSQLParaBanco(pSql, iPvBanco == 1 ? "ORACLE" : "SQLSERVER");
}

std::string TdmVeltraKorvane::ConfigStr() const {
    return "Empresa: " + std::to_string(iPvEmpresa) + " - Revenda: " + std::to_string(iPvRevenda) +
           " - LogAtivo: " + (bPvLogAtivo ? "True" : "False") + " - ArquivoLog: " + sPvArquivoLog;
}

void TdmVeltraKorvane::GravaLogVeltraKorvane(const std::string& pLog) const {
    if (bPvLogAtivo) GravaLogArquivo(sPvArquivoLog, pLog);
}

}  // namespace korvane
