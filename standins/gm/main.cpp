// The GM OSS stand-in as a program for the demo: gm-oss-standin [--port N] (default 8091;
// 0 takes a free port). It listens on 127.0.0.1, prints every notice and stops on SIGINT or
// SIGTERM.
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "gm_oss_standin.h"
#include "sys/stop_signals.h"

int main(int argc, char** argv) {
    long porta = 8091;
    for (int i = 1; i < argc; ++i) {
        const std::string argumento = argv[i];
        char* fim = nullptr;
        if (argumento == "--port" && i + 1 < argc) {
            porta = std::strtol(argv[++i], &fim, 10);
            if (*fim != '\0' || porta < 0 || porta > 65535) {
                std::cerr << "gm-oss-standin: invalid port " << argv[i] << "\n";
                return 2;
            }
        } else {
            std::cerr << "usage: gm-oss-standin [--port N]\n";
            return 2;
        }
    }
    // Block the stop signals before the server's threads start, so only this thread sees them.
    platform::sys::StopSignals sinais;

    std::mutex saida;
    platform::httpc::testing::LoopbackServer servidor(
        standin::gm::AtendeRegistrando(
            [&](const std::string& operacao, const std::string& parametros, const std::string& resposta) {
                std::lock_guard<std::mutex> trava(saida);
                std::cout << operacao << " " << parametros << " -> " << resposta << std::endl;
            }),
        {}, static_cast<std::uint16_t>(porta));
    servidor.setRecording(false);
    std::cout << "GM OSS stand-in on " << servidor.baseUrl() << "/soap/IVeltraOssGM" << std::endl;
    sinais.wait();
    servidor.stop();
    return 0;
}
