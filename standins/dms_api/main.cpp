// The DMS REST API stand-in as a program, for the demo and the benchmarks:
//   dms_api_standin --dir DIR [--port N] [--plain] [--user LOGIN:PASSWORD]...
//                   [--stream FUNCTION=BYTES]... [--slow FUNCTION=MS]...
// --stream answers the function (path after the prefix) with that many bytes, chunked;
// --slow answers it with {"Funcao":"FUNCTION"} after MS milliseconds (a slow partner).
// Prints "url=<base URL>" and "ca=<certificate file>", then serves until SIGINT or SIGTERM.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "dms_api_standin.h"
#include "sys/stop_signals.h"

int main(int argc, char** argv) {
    standins::OpcoesDmsApi opcoes;
    opcoes.registra = false;
    std::vector<std::pair<std::string, std::uint64_t>> fluxos;
    std::vector<std::pair<std::string, std::uint64_t>> lentas;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto proximo = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value after " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--dir") opcoes.pasta = proximo();
        else if (a == "--port") opcoes.porta = static_cast<std::uint16_t>(std::stoi(proximo()));
        else if (a == "--plain") opcoes.tls = false;
        else if (a == "--user") {
            const std::string u = proximo();
            const std::size_t dois = u.find(':');
            if (dois == std::string::npos) {
                std::cerr << "--user takes LOGIN:PASSWORD\n";
                return 2;
            }
            opcoes.usuarios.push_back({u.substr(0, dois), u.substr(dois + 1)});
        } else if (a == "--stream" || a == "--slow") {
            const std::string f = proximo();
            const std::size_t igual = f.rfind('=');
            if (igual == std::string::npos) {
                std::cerr << a << (a == "--stream" ? " takes FUNCTION=BYTES\n" : " takes FUNCTION=MS\n");
                return 2;
            }
            (a == "--stream" ? fluxos : lentas).emplace_back(f.substr(0, igual), std::stoull(f.substr(igual + 1)));
        } else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    platform::sys::StopSignals sinais;
    try {
        standins::DmsApiStandin api(opcoes);
        for (const auto& [funcao, bytes] : fluxos) api.RespondeEmFluxo(funcao, bytes, false);
        for (const auto& [funcao, ms] : lentas)
            api.Responde(funcao, 200, "{\"Funcao\":\"" + funcao + "\"}", std::chrono::milliseconds(ms));
        std::cout << "url=" << api.UrlBase() << "\nca=" << api.ArquivoCertificado() << std::endl;
        sinais.wait();
    } catch (const std::exception& e) {
        std::cerr << "dms_api_standin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
