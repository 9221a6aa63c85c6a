#include "data_module.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>

#include "build_secrets.h"
#include "db/db_error.h"
#include "httpc/url_redaction.h"
#include "settings/database_name.h"
#include "settings/notices.h"
#include "sql_dialect.h"
#include "text/encoding.h"
#include "log/text_log.h"
#include "time/clock.h"
#include "time/datetime.h"

namespace korvane {

namespace {

// The error class names the log shows next to a failure.
std::string NomeDaClasse(const std::exception& e) {
    if (dynamic_cast<const platform::db::DbError*>(&e)) return "EDatabaseError";
    if (dynamic_cast<const platform::time::ConvertError*>(&e)) return "EConvertError";
    return "Exception";
}

}  // namespace

TdmVeltraKorvane::TdmVeltraKorvane() = default;

TdmVeltraKorvane::~TdmVeltraKorvane() = default;

void TdmVeltraKorvane::InicializaBanco(const std::string& pPastaConfig) {
    sPvPastaConfig = pPastaConfig;
    if (!sPvPastaConfig.empty() && sPvPastaConfig.back() != '/') sPvPastaConfig += '/';
    sPvArquivoConfig = CaminhoConfiguracao(sPvPastaConfig);
    try {
        Configuracao c = ConfiguracaoAtual(sPvArquivoConfig);
        iPvEmpresa = static_cast<int>(c.empresa);
        iPvRevenda = static_cast<int>(c.revenda);
        bPvLogAtivo = c.logAtivo;
        sPvArquivoLog = c.arquivoLog;
        mRetencaoLog = korvane::RetencaoDoLog(c);
        sPvLinkPagEnd = c.linkPag;
        bPbModoDebug = c.modoDebug;
        sPvBanco = c.banco;
        sPvConexao = c.conexao;
        sPvUsuarioBD = c.usuario;
        sPvSenhaBD = c.senha;
        sPvDriverODBC = c.driverOdbc;
        sPvBibliotecaPortal = c.bibliotecaPortal;
        iPvTempoLimiteComando = c.tempoLimiteComando;
        bPvVerificaCertificado = c.verificaCertificado;
        sPvArquivoCA = c.arquivoCA;
        iPvTempoConexao = c.tempoConexao;
        iPvTempoLimite = c.tempoLimite;
        iPvTempoLimiteAcao = c.tempoLimiteAcao;
        iPvTamanhoMaximoResposta = c.tamanhoMaximoResposta;
        mPrazoChamadas.reset();
        mHttpCliente.reset();
        mConexao.reset();
        if (bPvLogAtivo) {
            // Every request writes it, and the connection string is parsed for it: the text is
            // kept per thread for the settings it was made from.
            struct Entrada {
                int empresa = 0, revenda = 0;
                std::string banco, conexao, usuario, senha, driver, texto;
            };
            thread_local Entrada ultima;
            if (ultima.texto.empty() || ultima.empresa != iPvEmpresa || ultima.revenda != iPvRevenda ||
                ultima.banco != sPvBanco || ultima.conexao != sPvConexao || ultima.usuario != sPvUsuarioBD ||
                ultima.senha != sPvSenhaBD || ultima.driver != sPvDriverODBC) {
                ultima = {iPvEmpresa, iPvRevenda, sPvBanco, sPvConexao, sPvUsuarioBD, sPvSenhaBD, sPvDriverODBC,
                          "Iniciando serviço com parâmetros:\r\n  Empresa e Revenda: " + std::to_string(iPvEmpresa) +
                              "." + std::to_string(iPvRevenda) + "\r\n  Banco: " + EscapaControles(sPvBanco) +
                              "\r\n  Conexão: " + EscapaControles(OcultaSenha(sPvConexao)) + "\r\n  Usuário: " +
                              EscapaControles(UsuarioDaConexao())};
            }
            EscreveLog(ultima.texto);
        }
        SetaBancoDados();
        // The branch's URL is read when something needs it; the log line of the URL is one,
        // and a held one only once it is written.
        bPvLinkPagResolvido = !sPvLinkPagEnd.empty();
        if (bPvLogAtivo) {
            if (bPvRetendoLog)
                mLogRetido.emplace_back();
            else
                RegistraUrl();
        }
    } catch (const std::exception& e) {
        RegistraFalhaDeInicio(e);
    }
}

void TdmVeltraKorvane::RegistraUrl() {
    if (!bPvLinkPagResolvido) {
        bPvLinkPagResolvido = true;
        SetaLinkPagPeloBanco();
    }
    EscreveLog("Url do VeltraDMS: " + EscapaControles(platform::httpc::RedactedUrl(sPvLinkPagEnd)) +
               "\r\nConfigurou banco de dados DMS.");
}

void TdmVeltraKorvane::RetemLog() { bPvRetendoLog = true; }

void TdmVeltraKorvane::LiberaLog() {
    if (!bPvRetendoLog) return;
    bPvRetendoLog = false;
    std::vector<std::optional<std::string>> retido = std::move(mLogRetido);
    mLogRetido.clear();
    // The held entries go in one write, but what comes before a read from the database is
    // written before it (SetaLinkPagPeloBanco): a read that hangs, or a process that dies in
    // it, leaves them told.
    struct Lote {
        const TdmVeltraKorvane& dm;
        explicit Lote(const TdmVeltraKorvane& pDm) : dm(pDm) { dm.mLoteLog.emplace(); }
        ~Lote() {
            dm.DescarregaLote();
            dm.mLoteLog.reset();
        }
    } lote(*this);
    for (auto& entrada : retido) {
        if (entrada) {
            EscreveLog(std::move(*entrada));
            continue;
        }
        try {
            RegistraUrl();
        } catch (const std::exception& e) {
            RegistraFalhaDeInicio(e);  // as InicializaBanco reports it
        }
    }
}

void TdmVeltraKorvane::EscreveLog(std::string pTexto) const {
    if (bPvRetendoLog)
        mLogRetido.emplace_back(std::move(pTexto));
    else if (mLoteLog)
        mLoteLog->Adiciona(pTexto);  // stamped now, written with the rest
    else
        GravaLogArquivo(sPvArquivoLog, pTexto, mRetencaoLog);
}

void TdmVeltraKorvane::DescarregaLote() const {
    if (!mLoteLog || mLoteLog->Vazio()) return;
    GravaLogArquivo(sPvArquivoLog, *mLoteLog, mRetencaoLog);
    mLoteLog->Limpa();
}

void TdmVeltraKorvane::RegistraFalhaDeInicio(const std::exception& e) {
    const std::string mensagem = "Exception em InicializaBanco - " + NomeDaClasse(e) + " - " + e.what();
    if (mensagem == sPbMensagem) return;  // a failed connection is reported once per request
    sPbMensagem = mensagem;
    GravaLogVeltraKorvane(sPbMensagem);
}

platform::db::ConnectionSettings TdmVeltraKorvane::ParametrosConexao() const {
    platform::db::ConnectionSettings s = ConexaoDoBanco(sPvBanco, sPvConexao, sPvUsuarioBD, sPvSenhaBD, sPvDriverODBC);
    s.statementTimeout = std::chrono::seconds(iPvTempoLimiteComando);
    // Dates and numbers as the DMS's statements write them.
    if (sPvBanco == "SQLSERVER") s.sessionSetup = "SET LANGUAGE 'Brazilian'";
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
    // The connections open on first use: a request that runs no statement takes none.
}

std::string TdmVeltraKorvane::UsuarioDaConexao() const { return UsuarioDoBanco(ParametrosConexao()); }

std::string TdmVeltraKorvane::DescricaoDoBanco() const { return NomeDoBanco(ParametrosConexao()); }

platform::db::Connection& TdmVeltraKorvane::AbreConexao(std::unique_ptr<platform::db::Connection>& pConexao) {
    if (pConexao) return *pConexao;
    ConfereConexao();
    // Told once per change of state, not per request; never with the password.
    const auto banco = [&] { return DescricaoDoBanco(); };
    try {
        pConexao = AbreSessao();
    } catch (const std::exception& e) {
        pConexao.reset();
        // The database's own refusal; the host refusing to wait for it (every place taken) is none.
        if (dynamic_cast<const platform::db::DbError*>(&e)) {
            std::string motivo = OcultaSenha(e.what());
            if (!sPvSenhaBD.empty()) motivo = platform::text::replaceAll(motivo, sPvSenhaBD, "***");
            AvisaBancoInacessivel(banco(), motivo, {bPvLogAtivo, sPvArquivoLog, mRetencaoLog});
        }
        // Reported as at start-up; the rest of the request fails at once with it.
        sPvErroConexao = e.what();
        RegistraFalhaDeInicio(e);
        throw;
    }
    // A pooled session may be taken without a round trip: back only once one answers.
    if (AlgumBancoInacessivel() && BancoTidoPorInacessivel(banco()) && pConexao->alive())
        AvisaBancoAcessivel(banco(), {bPvLogAtivo, sPvArquivoLog, mRetencaoLog});
    return *pConexao;
}

namespace {

// The branch's URL per database settings, kept a few seconds so that requests do not read
// it again and again, yet a change in GER_REVENDA shows within that time.
constexpr std::int64_t kValidadeLinkPagMs = 5000;

struct LinkPagLido {
    std::string url;
    platform::time::DateTime lidoEm;
};

std::mutex& MutexLinkPag() {
    static std::mutex m;
    return m;
}

std::map<std::string, LinkPagLido>& LinksPagLidos() {
    static std::map<std::string, LinkPagLido> links;
    return links;
}

// Settings and the factory that serves them: another factory is another database.
std::string ChaveLinkPag(const platform::db::ConnectionSettings& s) {
    return s.kind + '\n' + s.connect + '\n' + s.user + '\n' + s.password + '\n' + s.odbcDriver + '\n' +
           std::to_string(reinterpret_cast<std::uintptr_t>(&platform::db::currentFactory()));
}

}  // namespace

void TdmVeltraKorvane::SetaLinkPagPeloBanco() {
    const std::string chave = ChaveLinkPag(ParametrosConexao());
    const platform::time::DateTime agora = platform::time::currentClock().now();
    {
        std::lock_guard lock(MutexLinkPag());
        const auto it = LinksPagLidos().find(chave);
        if (it != LinksPagLidos().end() && it->second.lidoEm <= agora &&
            agora.ms() - it->second.lidoEm.ms() < kValidadeLinkPagMs) {
            sPvLinkPagEnd = it->second.url;
            return;
        }
    }
    // Held entries are told before the read (one that hangs leaves them written); a URL read
    // recently leaves them in the one write with the rest.
    DescarregaLote();
    platform::db::ResultSet rs = conVeltraKorvane().query("SELECT URL_VELTRA_DMS FROM GER_REVENDA");
    if (!rs.eof() && !rs.isNull(0))
        sPvLinkPagEnd = platform::text::replaceAll(rs.asString(0), "VeltraDMSPrincipal", "VeltraDMS");
    std::lock_guard lock(MutexLinkPag());
    std::erase_if(LinksPagLidos(), [&](const auto& par) {
        return agora < par.second.lidoEm || agora.ms() - par.second.lidoEm.ms() >= kValidadeLinkPagMs;
    });
    LinksPagLidos()[chave] = LinkPagLido{sPvLinkPagEnd, agora};
}

const std::string& TdmVeltraKorvane::LinkPag() {
    if (!bPvLinkPagResolvido) {
        bPvLinkPagResolvido = true;
        try {
            SetaLinkPagPeloBanco();
        } catch (const std::exception& e) {
            RegistraFalhaDeInicio(e);  // as at start-up: the URL stays empty
        }
    }
    return sPvLinkPagEnd;
}

platform::db::Connection& TdmVeltraKorvane::conVeltraKorvane() { return AbreConexao(mConexao); }

void TdmVeltraKorvane::ConfereConexao() const {
    if (!sPvErroConexao.empty()) throw platform::db::DbError(sPvErroConexao);
    if (iPvBanco == 0) throw platform::db::DbError("Conexao com o banco de dados nao estabelecida");
}

std::unique_ptr<platform::db::Connection> TdmVeltraKorvane::AbreSessao() {
    const platform::db::ConnectionSettings parametros = ParametrosConexao();
    auto c = platform::db::currentFactory().open(parametros);
    if (!parametros.sessionSetup.empty()) c->execute(parametros.sessionSetup);
    return c;
}

std::unique_ptr<platform::db::Connection> TdmVeltraKorvane::NovaConexao() {
    ConfereConexao();
    return AbreSessao();
}

platform::db::Connection& TdmVeltraKorvane::conSQLConnetion() {
    // A second session only for those that need one (numerators, writers).
    conVeltraKorvane();  // same failure text when the database is unreachable
    return AbreConexao(mConexaoAux);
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
    // Entries carry request text: escaped, no line of the log can be forged through them.
    if (bPvLogAtivo) EscreveLog(EscapaControles(pLog));
}

}  // namespace korvane
