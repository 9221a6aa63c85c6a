#pragma once
// A settings folder of its own for a fuzz target, log off and a database no driver reaches,
// for the life of the process.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace korvane::fuzz {

// config: more lines of [Config], taken by the first call.
inline const std::string& PastaDoAlvo(const std::string& config = {}) {
    struct PastaTemporaria {
        explicit PastaTemporaria(const std::string& config) {
            char modelo[] = "/tmp/korvane-web-fuzz-XXXXXX";
            const char* feita = ::mkdtemp(modelo);
            if (feita == nullptr) std::abort();
            dir = std::string(feita) + "/";
            std::ofstream(dir + "VeltraKorvane.ini")
                << "[Config]\nEmpresa=1\nRevenda=1\nLogAtivo=0\n" << config
                << "[Database]\nBanco=ORACLE\nConexao=DSN=nenhum\n";
        }
        ~PastaTemporaria() {
            std::error_code ignorado;
            std::filesystem::remove_all(dir, ignorado);
        }
        std::string dir;
    };
    static const PastaTemporaria pasta(config);
    return pasta.dir;
}

}  // namespace korvane::fuzz
