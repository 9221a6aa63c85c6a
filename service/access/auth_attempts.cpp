/*
 * Keeps a per-address failure record behind the "/auth" lock-out. Every method that touches the
 * map holds the one mutex. RegistraFalha keeps the last minute's failures, locks out at the tenth
 * and lengthens each lock-out; Bloqueado reads that deadline; RegistraSucesso forgets the address.
 * A new address arriving at a full map first triggers Poda.
 */
#include "access/auth_attempts.h"

#include <algorithm>

namespace korvane {

namespace {

using platform::time::DateTime;

// Failures older than this, counted back from the newest one, no longer count toward
// kFalhasPorMinuto.
constexpr int kJanelaMinutos = 1;
// An address quiet for this long is forgotten, its lock-out count included.
constexpr int kMemoriaMinutos = 60;

}  // namespace

bool TentativasDeAutenticacao::Bloqueado(const std::string& pEndereco, DateTime pAgora) {
    if (pEndereco.empty()) return false;
    std::lock_guard lock(mutex_);
    const auto it = enderecos_.find(pEndereco);
    // A lock-out never outlasts its longest length, even when the clock is set back.
    return it != enderecos_.end() && pAgora < it->second.bloqueadoAte &&
           it->second.bloqueadoAte <= pAgora.addMinutes(kBloqueioMaximoMinutos);
}

bool TentativasDeAutenticacao::RegistraFalha(const std::string& pEndereco, DateTime pAgora) {
    if (pEndereco.empty()) return false;
    std::lock_guard lock(mutex_);
    if (enderecos_.size() >= kEnderecosMaximos && !enderecos_.count(pEndereco)) Poda(pAgora);
    Endereco& e = enderecos_[pEndereco];
    const DateTime inicioDaJanela = pAgora.addMinutes(-kJanelaMinutos);
    // Drops failures at or before the window start, and any that lie ahead of now after the clock
    // went back. For example, with failures at seconds 0-9 the tenth keeps all ten and locks out.
    std::erase_if(e.falhas, [&](DateTime t) { return t <= inicioDaJanela || pAgora < t; });
    e.falhas.push_back(pAgora);
    e.ultimaFalha = pAgora;
    if (static_cast<int>(e.falhas.size()) < kFalhasPorMinuto) return false;
    // bloqueios 0, 1, 2 and 3 give 1, 2, 4 and 8 minutes; 4 and above give 16.
    const int minutos = std::min(1 << std::min(e.bloqueios, 4), kBloqueioMaximoMinutos);
    e.bloqueadoAte = pAgora.addMinutes(minutos);
    ++e.bloqueios;
    // The next lock-out needs ten fresh failures.
    e.falhas.clear();
    return true;
}

void TentativasDeAutenticacao::RegistraSucesso(const std::string& pEndereco) {
    if (pEndereco.empty()) return;
    std::lock_guard lock(mutex_);
    enderecos_.erase(pEndereco);
}

std::size_t TentativasDeAutenticacao::Tamanho() {
    std::lock_guard lock(mutex_);
    return enderecos_.size();
}

void TentativasDeAutenticacao::Poda(DateTime pAgora) {
    const DateTime esquecer = pAgora.addMinutes(-kMemoriaMinutos);
    std::erase_if(enderecos_, [&](const auto& par) {
        const Endereco& e = par.second;
        // An entry still locked out is kept. Otherwise it is forgotten once its last failure is an
        // hour old or lies in the future.
        return !(pAgora < e.bloqueadoAte) && (e.ultimaFalha <= esquecer || pAgora < e.ultimaFalha);
    });
    // Still full: the one idle longest goes, so the table never grows past its bound.
    if (enderecos_.size() >= kEnderecosMaximos) {
        // Poda runs only when the map is at its bound, so the map is not empty here.
        auto maisAntigo = std::min_element(enderecos_.begin(), enderecos_.end(), [](const auto& a, const auto& b) {
            return a.second.ultimaFalha < b.second.ultimaFalha;
        });
        enderecos_.erase(maisAntigo);
    }
}

TentativasDeAutenticacao& TentativasDoServico() {
    static TentativasDeAutenticacao tentativas;
    return tentativas;
}

}  // namespace korvane
