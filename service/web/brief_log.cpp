/*
 * Limits the short log lines for refused requests and information pages to a fixed share per
 * client address each minute, counting the rest. Registra builds the entry, sweeps finished
 * minutes at most once a minute or when the table is full, and returns the lines to write; the
 * free functions turn those lines into one log write and never throw. The table of windows is
 * shared by all requests and guarded by one mutex.
 */
#include "web/brief_log.h"

#include "log/text_log.h"
#include "time/clock.h"

namespace korvane {

namespace {

using platform::time::DateTime;

constexpr int kJanelaMinutos = 1;
// The count of addresses beyond the table's bound.
constexpr std::string_view kDemaisEnderecos = "demais endereços";

// A window is over once a minute has passed since its start; a clock set back counts as over too.
bool Encerrada(const DateTime& pInicio, DateTime pAgora) {
    // A clock set back ends the minute too, so no count waits for ever.
    return pAgora < pInicio || pInicio.addMinutes(kJanelaMinutos) <= pAgora;
}

// At most kTextoMaximo bytes, never half a character, control characters escaped.
std::string Curto(std::string_view pTexto) {
    // Walks back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character start;
    // with 199 "b" and then "ã", byte 200 continues "ã", so the cut is at 199 and the whole "ã"
    // goes.
    if (pTexto.size() > LimiteDeEntradasBreves::kTextoMaximo) {
        std::size_t fim = LimiteDeEntradasBreves::kTextoMaximo;
        while (fim > 0 && (static_cast<unsigned char>(pTexto[fim]) & 0xC0) == 0x80) --fim;
        pTexto = pTexto.substr(0, fim);
    }
    // The cut counts raw bytes; escaping afterwards can make the text longer.
    return EscapaControles(pTexto);
}

// The lines of one call in one write.
void GravaLinhas(const Configuracao& pConfig, const std::vector<std::string>& pLinhas) {
    // One batch, so the lines of a call reach the file together.
    LoteDeLog lote;
    for (const std::string& linha : pLinhas) lote.Adiciona(linha);
    GravaLogArquivo(pConfig.arquivoLog, lote, RetencaoDoLog(pConfig));
}

}  // namespace

void LimiteDeEntradasBreves::ContaOmitidas(std::vector<std::string>& pLinhas, const std::string& pEndereco,
                                           const Janela& pJanela) {
    // A window that omitted nothing leaves no line.
    if (pJanela.omitidas == 0) return;
    pLinhas.push_back("Requisições de [" + pEndereco + "]: " + std::to_string(pJanela.omitidas) +
                      " entradas breves omitidas");
}

// Tells and removes every window whose minute is over, and records the sweep time used by
// Registra.
void LimiteDeEntradasBreves::Varre(std::vector<std::string>& pLinhas, DateTime pAgora) {
    ultimaVarredura_ = pAgora;
    for (auto it = janelas_.begin(); it != janelas_.end();) {
        if (!Encerrada(it->second.inicio, pAgora)) {
            ++it;
            continue;
        }
        ContaOmitidas(pLinhas, it->first, it->second);
        it = janelas_.erase(it);
    }
}

std::vector<std::string> LimiteDeEntradasBreves::Registra(std::string_view pEndereco, std::string_view pCaminho,
                                                          std::string_view pMotivo, DateTime pAgora) {
    // The cut and escaped address is the table key, so addresses alike in their first kTextoMaximo
    // bytes share a count.
    std::string endereco = Curto(pEndereco);
    std::string entrada = "Requisição <" + Curto(pCaminho) + "> de [" + endereco + "]: " + std::string(pMotivo);
    std::vector<std::string> linhas;
    // The strings are built before the lock to keep the locked part short.
    std::lock_guard lock(mutex_);
    if (Encerrada(ultimaVarredura_, pAgora)) Varre(linhas, pAgora);
    // A new address on a full table first sweeps; if still full it joins the shared "demais
    // endereços" window, so the table can hold kEnderecosMaximos + 1 entries.
    if (!janelas_.count(endereco) && janelas_.size() >= kEnderecosMaximos) {
        Varre(linhas, pAgora);
        if (janelas_.size() >= kEnderecosMaximos) endereco = kDemaisEnderecos;
    }
    Janela& janela = janelas_.try_emplace(endereco, Janela{pAgora}).first->second;
    // This address's own minute is over: its count is told and a fresh window starts now.
    if (Encerrada(janela.inicio, pAgora)) {
        ContaOmitidas(linhas, endereco, janela);
        janela = Janela{pAgora};
    }
    // The first kEntradasPorMinuto calls are written; with 25 calls in a minute, 10 lines are
    // written and 15 counted.
    if (janela.escritas < kEntradasPorMinuto) {
        ++janela.escritas;
        linhas.push_back(std::move(entrada));
    } else {
        ++janela.omitidas;
    }
    return linhas;
}

// Tells every count, finished or not, and empties the table.
std::vector<std::string> LimiteDeEntradasBreves::Encerra() {
    std::vector<std::string> linhas;
    std::lock_guard lock(mutex_);
    for (const auto& [endereco, janela] : janelas_) ContaOmitidas(linhas, endereco, janela);
    janelas_.clear();
    return linhas;
}

std::size_t LimiteDeEntradasBreves::Tamanho() {
    std::lock_guard lock(mutex_);
    return janelas_.size();
}

LimiteDeEntradasBreves& EntradasBrevesDoServico() {
    // One table for the whole process, built on first use.
    static LimiteDeEntradasBreves limite;
    return limite;
}

void GravaEntradaBreve(const Configuracao& pConfig, std::string_view pEndereco, std::string_view pCaminho,
                       std::string_view pMotivo) noexcept {
    // With the log off nothing is counted either.
    if (!pConfig.logAtivo) return;
    try {
        const auto linhas = EntradasBrevesDoServico().Registra(pEndereco, pCaminho, pMotivo,
                                                               platform::time::currentClock().now());
        GravaLinhas(pConfig, linhas);
    } catch (...) {
        // Logging never fails a request.
    }
}

void EncerraEntradasBreves(const Configuracao& pConfig) noexcept {
    try {
        const auto linhas = EntradasBrevesDoServico().Encerra();
        // The counts are cleared even when the log is off, so none carries over.
        if (!pConfig.logAtivo) return;
        GravaLinhas(pConfig, linhas);
    } catch (...) {
        // Nor does it fail a stop.
    }
}

std::function<void(const std::string&, int)> RegistroDeRecusasDoHost(std::string pPastaConfig) {
    return [pasta = std::move(pPastaConfig)](const std::string& pPar, int pStatus) {
        // The settings are looked up at each refusal, not when the callback is made.
        GravaEntradaBreve(ConfiguracaoAtual(CaminhoConfiguracao(pasta)), pPar, "",
                          "recusada pelo servidor HTTP (" + std::to_string(pStatus) + ")");
    };
}

std::function<void(const std::string&, const std::string&, platform::http::ReplyCut)>
RegistroDeRespostasInterrompidas(std::string pPastaConfig, long long pSegundos) {
    return [pasta = std::move(pPastaConfig), pSegundos](const std::string& pPar, const std::string& pCaminho,
                                                        platform::http::ReplyCut pPorque) {
        // Silent gets the "no bytes in pSegundos" reason; every other ReplyCut gets the no-room
        // reason.
        GravaEntradaBreve(ConfiguracaoAtual(CaminhoConfiguracao(pasta)), pPar, pCaminho,
                          pPorque == platform::http::ReplyCut::Silent
                              ? "resposta interrompida: o cliente não recebeu nada em " + std::to_string(pSegundos) + " s"
                              : std::string("resposta interrompida: sem espaço para guardar o que o cliente ainda não recebeu"));
    };
}

}  // namespace korvane
