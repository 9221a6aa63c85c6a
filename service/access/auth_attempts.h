#pragma once
// Failed "/auth" attempts per client address. After kFalhasPorMinuto failures within a
// minute the address is locked out: its attempts are refused unchecked, first for a minute,
// each further lock-out twice as long (at most kBloqueioMaximoMinutos), until it gets a
// token. Right credentials are never delayed; only a locked-out address is refused. The one
// piece of state the requests share: guessing must cost the same whichever worker answers.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "time/datetime.h"

namespace korvane {

class TentativasDeAutenticacao {
public:
    static constexpr int kFalhasPorMinuto = 10;
    static constexpr int kBloqueioMaximoMinutos = 16;
    static constexpr std::size_t kEnderecosMaximos = 50000;

    // True while the address is locked out. An empty address (unknown) is never tracked.
    bool Bloqueado(const std::string& pEndereco, platform::time::DateTime pAgora);
    // Counts a failure; true when it locks the address out.
    bool RegistraFalha(const std::string& pEndereco, platform::time::DateTime pAgora);
    // A token issued: the address starts afresh.
    void RegistraSucesso(const std::string& pEndereco);
    // Addresses tracked now.
    std::size_t Tamanho();

private:
    struct Endereco {
        std::vector<platform::time::DateTime> falhas;  // within the last minute
        platform::time::DateTime bloqueadoAte;
        int bloqueios = 0;
        platform::time::DateTime ultimaFalha;
    };
    void Poda(platform::time::DateTime pAgora);

    std::mutex mutex_;
    std::map<std::string, Endereco> enderecos_;
};

// The service's one record of attempts.
TentativasDeAutenticacao& TentativasDoServico();

}  // namespace korvane
