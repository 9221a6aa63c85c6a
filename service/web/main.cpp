// The service program: the HTTP host in front of the web module.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include <sys/resource.h>

#include "db/connection_factory.h"
#include "database_probe.h"
#include "db/connection_pool.h"
#include "http/server.h"
#include "integration/portal_library.h"
#include "log/text_log.h"
#include "web/brief_log.h"
#include "web/reload_signal.h"
#include "build_secrets.h"
#include "settings/settings.h"
#include "web/web_module.h"
#include "sys/process_memory.h"
#include "sys/stop_signals.h"

namespace {

void Uso() {
    std::cerr << "uso: veltrakorvane [--config-dir PASTA] [--port N]\n"
                 "  --config-dir  pasta de VeltraKorvane.ini (padrao: a pasta do executavel)\n"
                 "  --port        porta HTTP (padrao: Config/Porta do arquivo de configuracao, senao 8085)\n";
}

// Why the service could not start on its address, in the administrator's words (the host's
// own text is English).
std::string FalhaAoIniciar(const platform::http::ServerOptions& opcoes, const std::exception& e) {
    std::string motivo = e.what();
    if (const auto* sistema = dynamic_cast<const std::system_error*>(&e)) {
        switch (sistema->code().value()) {
            case EADDRINUSE: motivo = "a porta já está em uso (por outro programa ou outra instância do serviço)"; break;
            case EACCES: motivo = "permissão negada (uma porta abaixo de 1024 exige privilégio)"; break;
            case EADDRNOTAVAIL: motivo = "o endereço não é desta máquina"; break;
            default: motivo = sistema->code().message();
        }
    }
    return "não foi possível iniciar o serviço no endereço " + opcoes.bindAddress + ", porta " +
           std::to_string(opcoes.port) + ": " + motivo;
}

// Each connection costs a descriptor; the process needs others besides (the database, the
// partners' calls, the log, the settings). The limit is what the host's connections and those
// take, no more: a flood of connections ends at the host's cap, not at the system's. Under a
// lower hard limit the host takes fewer connections.
void LimitaDescritores(platform::http::ServerOptions& opcoes) {
    constexpr rlim_t kOutros = 1024;
    rlimit descritores{};
    if (getrlimit(RLIMIT_NOFILE, &descritores) != 0) return;
    const rlim_t conexoes = static_cast<rlim_t>(opcoes.maxConnections);
    if (descritores.rlim_max < conexoes + kOutros)
        opcoes.maxConnections = static_cast<int>(descritores.rlim_max > 2 * kOutros ? descritores.rlim_max - kOutros
                                                                                     : descritores.rlim_max / 2);
    descritores.rlim_cur = std::min(descritores.rlim_max, static_cast<rlim_t>(opcoes.maxConnections) + kOutros);
    setrlimit(RLIMIT_NOFILE, &descritores);
}

std::string PastaDoExecutavel() {
    std::error_code erro;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", erro);
    return erro ? std::string(".") : exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string pasta = PastaDoExecutavel();
    long long porta = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--config-dir" && i + 1 < argc) {
            pasta = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            char* fim = nullptr;
            const char* texto = argv[++i];
            porta = std::strtoll(texto, &fim, 10);
            if (fim == texto || *fim != '\0' || porta < 0 || porta > 65535) {
                Uso();
                return 2;
            }
        } else {
            Uso();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    if (pasta.empty()) pasta.push_back('.');  // absolute() refuses an empty path
    pasta = std::filesystem::absolute(pasta).lexically_normal().string();
    if (pasta.back() != '/') pasta += '/';
    const bool portaDaLinhaDeComando = porta >= 0;
    if (portaDaLinhaDeComando) korvane::RegistraPortaDoServico({porta, true, -1});
    // Block the stop signals and SIGHUP before any thread starts (the settings' first reading
    // may start the log's), then wait for them here.
    platform::sys::StopSignals sinais({SIGHUP});
    // The start line ends, for a monitor, the alarms of the process before: this one's, from
    // the settings read here on, are told after it.
    korvane::RetemAvisosNaSaida();
    // Read now also when the port is given: what is wrong in the settings is told at start.
    const korvane::Configuracao configuracao = korvane::ConfiguracaoAtual(korvane::CaminhoConfiguracao(pasta));
    // A log it cannot write is told now, not at the first line some request writes.
    if (configuracao.logAtivo) korvane::VerificaLogArquivo(configuracao.arquivoLog);
    if (porta < 0) {
        porta = configuracao.porta;
        // A port the settings got wrong must not wrap around to some other port.
        if (porta < 0 || porta > 65535) {
            korvane::LiberaAvisosNaSaida({});
            std::cerr << "veltrakorvane: porta invalida em " << korvane::CaminhoConfiguracao(pasta) << ": " << porta
                      << "\n";
            return 2;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    // A body of a megabyte or more leaves the process with its request, not with the next trim.
    platform::sys::giveLargeBlocksBackWhenFreed(1024 * 1024);

    // Requests still open and close their connections; the pool keeps the sessions warm.
    platform::db::ConnectionPool pool(platform::db::odbcFactory());
    platform::db::setCurrentFactory(&pool);

    platform::http::ServerOptions opcoes;
    opcoes.port = static_cast<std::uint16_t>(porta);
    korvane::PreparaHost(opcoes, pasta);
    LimitaDescritores(opcoes);
    platform::http::Server servidor(opcoes, [pasta](const platform::http::Request& rq, platform::http::Response& rs) {
        korvane::TWM wm(pasta);
        wm.Despacha(rq, rs);
    });
    try {
        servidor.start();
    } catch (const std::exception& e) {
        korvane::LiberaAvisosNaSaida({});
        std::cerr << "veltrakorvane: " << FalhaAoIniciar(opcoes, e) << "\n";
        return 1;
    }
    // Porta is not read again: a later change is told as taking effect at the next start.
    korvane::RegistraPortaDoServico({servidor.port(), portaDaLinhaDeComando, configuracao.porta});
    // The fingerprint tells whether an upgrade carried the build's credentials (else every
    // partner gets 203).
    korvane::LiberaAvisosNaSaida([&] {
        std::cout << "VeltraKorvane ouvindo na porta " << servidor.port() << " (configuracao: " << pasta
                  << korvane::kArquivoConfiguracao << ", credenciais da compilacao: "
                  << korvane::secrets::kImpressaoCredenciais << ")" << std::endl;
    });
    // A database out of reach, or a company and branch it lacks, is told now and after each
    // change of the settings, not at the first request that needs it; the connection is
    // opened as a request opens it, beside the requests already served.
    auto sonda = std::make_unique<korvane::SondaDoBanco>(pasta);

    int sinal;
    while ((sinal = sinais.wait()) == SIGHUP) {
        korvane::AtendeSinalDeRecarga(pasta);
        // A database or branch mended in the DMS is told now, not at the probe's next round.
        sonda->VerificaJa();
    }
    std::cout << "VeltraKorvane encerrando (" << strsignal(sinal) << "), aguardando requisicoes em andamento"
              << std::endl;
    const bool terminadas = servidor.stop();
    // Counts of brief entries left out and not yet told go into the log now.
    korvane::EncerraEntradasBreves(korvane::ConfiguracaoAtual(korvane::CaminhoConfiguracao(pasta)));
    if (!terminadas) {
        // Requests still running hold connections of the pool: leave without tearing it down.
        std::cout << "VeltraKorvane: requisicoes abandonadas apos 120 s" << std::endl;
        std::quick_exit(1);
    }
    sonda.reset();
    if (const int presas = korvane::BibliotecaSarvo::ChamadasPresas(); presas > 0) {
        // Their threads are still in the portal library: leave without tearing down what they
        // would touch if their calls returned now (the library's own state included).
        std::cout << "VeltraKorvane: " << presas << " chamada(s) presa(s) na biblioteca VeltraSarvo deixada(s) com o processo"
                  << std::endl;
        std::quick_exit(0);
    }
    platform::db::setCurrentFactory(nullptr);
    return 0;
}
