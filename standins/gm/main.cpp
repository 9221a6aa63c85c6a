// The GM OSS stand-in as a program for the demo: gm-oss-standin [--port N] (default 8091;
// 0 takes a free port). It listens on 127.0.0.1, prints every notice and stops on SIGINT or
// SIGTERM. A port already taken ends it at once with a message and exit status 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Poco/Exception.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>

#include "gm_oss_standin.h"
#include "sys/stop_signals.h"

namespace {

// The server binds with SO_REUSEPORT, so a second stand-in would silently share the port with
// one left running and get only some of the notices. A bind without it finds the port taken.
// Returns the error text, empty when the port is free.
std::string PortaOcupada(std::uint16_t pPorta) {
    if (pPorta == 0) return {};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    int sim = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);  // a closed connection's TIME_WAIT is no owner
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(pPorta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool livre = ::bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
    const int erro = errno;
    ::close(fd);
    return livre ? std::string() : std::strerror(erro);
}

int NaoEscuta(long pPorta, const std::string& pMotivo) {
    std::cerr << "gm-oss-standin: cannot listen on 127.0.0.1:" << pPorta << ": " << pMotivo
              << " (--port N chooses another port)\n";
    return 1;
}

}  // namespace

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
    if (const std::string ocupada = PortaOcupada(static_cast<std::uint16_t>(porta)); !ocupada.empty())
        return NaoEscuta(porta, ocupada);
    // Block the stop signals before the server's threads start, so only this thread sees them.
    platform::sys::StopSignals sinais;

    std::mutex saida;
    try {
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
    } catch (const Poco::Exception& e) {
        return NaoEscuta(porta, e.displayText());
    } catch (const std::exception& e) {
        return NaoEscuta(porta, e.what());
    }
    return 0;
}
