#include "database_probe.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "db/db_error.h"
#include "settings/database_name.h"
#include "settings/notices.h"
#include "settings/settings.h"

namespace korvane {

namespace {

constexpr std::chrono::steady_clock::duration kIntervaloVerificacao = std::chrono::seconds(1);

// What the check depends on: another database or another pair is checked again.
std::string ChaveDaSonda(const Configuracao& c) {
    return c.banco + '\n' + c.conexao + '\n' + c.usuario + '\n' + c.senha + '\n' + c.driverOdbc + '\n' +
           std::to_string(c.empresa) + '.' + std::to_string(c.revenda);
}

}  // namespace

bool VerificaEmpresaRevenda(TdmVeltraKorvane& pDm) {
    const std::string empresa = std::to_string(pDm.Empresa());
    const std::string revenda = std::to_string(pDm.Revenda());
    // Numbers from the settings, never request text.
    platform::db::ResultSet rs = pDm.conVeltraKorvane().query(
        "SELECT COUNT(*), SUM(CASE WHEN REVENDA = " + revenda + " THEN 1 ELSE 0 END) FROM GER_REVENDA WHERE EMPRESA = " +
        empresa);
    const std::int64_t daEmpresa = rs.eof() ? 0 : rs.asInteger(0);
    const std::int64_t destaRevenda = rs.eof() ? 0 : rs.asInteger(1);  // NULL without rows reads as 0
    const LogDoAviso log{pDm.LogAtivo(), pDm.ArquivoLog(), pDm.RetencaoDoLog()};
    if (destaRevenda > 0) {
        RegistraRevendaExistente(pDm.ArquivoConfig(), log);
        return true;
    }
    const std::string falta = daEmpresa == 0 ? "a empresa " + empresa + " não está em GER_REVENDA"
                                             : "a empresa " + empresa + " não tem a revenda " + revenda +
                                                   " em GER_REVENDA";
    AvisaRevendaInexistente(pDm.ArquivoConfig(), pDm.DescricaoDoBanco() + '\n' + empresa + '.' + revenda,
                            "Configuração " + CaminhoExibido(pDm.ArquivoConfig()) + ": Empresa=" + empresa + " e Revenda=" + revenda +
                                " não são uma revenda do DMS (" + pDm.DescricaoDoBanco() + "): " + falta +
                                "; preencha Empresa e Revenda com os códigos da revenda",
                            log);
    return false;
}

Sondagem SondaBanco(const std::string& pPastaConfig) {
    TdmVeltraKorvane dm;
    dm.InicializaBanco(pPastaConfig);
    Sondagem sondagem;
    try {
        sondagem = VerificaEmpresaRevenda(dm) ? Sondagem::EmOrdem : Sondagem::RevendaInexistente;
    } catch (const std::exception&) {
        // An unreachable database is told by the data module; a failed look-up is a failed check.
        sondagem = Sondagem::Inacessivel;
    }
    dm.EncerraConexoes();
    return sondagem;
}

SondaDoBanco::SondaDoBanco(std::string pPastaConfig, std::chrono::steady_clock::duration pIntervaloDeRepeticao)
    : mPasta(std::move(pPastaConfig)), mIntervaloDeRepeticao(pIntervaloDeRepeticao), mThread([this] { Executa(); }) {}

SondaDoBanco::~SondaDoBanco() {
    {
        std::lock_guard lock(mMutex);
        bParando = true;
    }
    mAcorda.notify_all();
    mThread.join();
}

void SondaDoBanco::VerificaJa() {
    {
        std::lock_guard lock(mMutex);
        bVerificarJa = true;
    }
    mAcorda.notify_all();
}

void SondaDoBanco::Executa() {
    const std::string arquivo = CaminhoConfiguracao(mPasta);
    // A round shorter than a second (tests) is kept to.
    const auto espera = std::min(kIntervaloVerificacao, mIntervaloDeRepeticao);
    std::string verificada;
    Sondagem sondagem = Sondagem::EmOrdem;
    auto ultima = std::chrono::steady_clock::now();
    std::unique_lock lock(mMutex);
    for (bool primeira = true;; primeira = false) {
        if (!primeira) mAcorda.wait_for(lock, espera, [this] { return bParando || bVerificarJa; });
        if (bParando) return;
        const bool pedida = std::exchange(bVerificarJa, false);
        lock.unlock();
        const Configuracao config = ConfiguracaoAtual(arquivo);
        const std::string chave = ChaveDaSonda(config);
        const auto agora = std::chrono::steady_clock::now();
        // Something found wrong may be mended in the DMS itself, which the file does not show.
        // An outage a request found stands until a connection opens again, and on an idle
        // service only this check opens one.
        const bool emFalta = sondagem != Sondagem::EmOrdem ||
                             (AlgumBancoInacessivel() && BancoTidoPorInacessivel(NomeDoBanco(config)));
        if (pedida || chave != verificada || (emFalta && agora - ultima >= mIntervaloDeRepeticao)) {
            sondagem = SondaBanco(mPasta);
            verificada = chave;
            ultima = agora;
        }
        lock.lock();
    }
}

}  // namespace korvane
