#include "host_setup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "credential_check.h"
#include "system_error_text.h"

namespace korvane::configurador {

namespace {

std::string ComBarra(std::string pasta) {
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    return pasta;
}

// Written beside the target and renamed over it, so systemd never reads half a unit.
void GravaArquivoAtomico(const std::string& caminho, const std::string& conteudo) {
    static std::atomic<unsigned> contador{0};
    const std::string temporario = caminho + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(contador++);
    const int fd = open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw ErroConfiguracao(TextoErroSistema(errno));
    bool ok = fchmod(fd, 0644) == 0;
    const char* dados = conteudo.data();
    std::size_t faltam = conteudo.size();
    while (ok && faltam > 0) {
        const ssize_t n = write(fd, dados, faltam);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        dados += n;
        faltam -= static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporario.c_str(), caminho.c_str()) == 0;
    if (!ok) {
        const int erro = errno;
        unlink(temporario.c_str());
        throw ErroConfiguracao(TextoErroSistema(erro));
    }
}

bool Executavel(const std::string& caminho) { return access(caminho.c_str(), X_OK) == 0; }

// What an ExecStart= word may hold unquoted (UTF-8 text included).
bool CaractereSimples(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::string_view("/._-+:,=").find(static_cast<char>(c)) != std::string_view::npos;
}

// What the service needs and no more: it reads its folder and the ODBC set-up, writes its log
// (readable by its account only: it holds customers' data), and talks to the database, the
// partners and the outside services over IPv4, IPv6 and local sockets. ProtectSystem and
// ProtectHome leave the log any folder outside /usr, /etc, /boot and the home folders. Left out
// for what the service is documented to do: PrivateTmp (the log's default is in /tmp, where the
// administrator reads it, shared by the instances and kept after a stop) and
// MemoryDenyWriteExecute (an ODBC driver or portal library built with an executable stack
// would no longer load).
constexpr char kEndurecimentoUnidade[] =
    "NoNewPrivileges=yes\n"
    "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"
    "ProtectSystem=full\n"
    "ProtectHome=read-only\n"
    "PrivateDevices=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallErrorNumber=EPERM\n"
    "UMask=0077\n";

}  // namespace

std::string PalavraExecStart(std::string_view palavra, bool programa) {
    if (!palavra.empty() && std::all_of(palavra.begin(), palavra.end(),
                                        [](char c) { return CaractereSimples(static_cast<unsigned char>(c)); }))
        return std::string(palavra);
    std::string texto = "\"";
    for (const char c : palavra) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            texto += '\\';
            texto += c;
        } else if (c == '%') {
            texto += "%%";
        } else if (c == '$' && !programa) {
            texto += "$$";
        } else if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            texto += "\\x";
            texto += kHex[u >> 4];
            texto += kHex[u & 0xF];
        } else {
            texto += c;
        }
    }
    return texto + "\"";
}

std::string CaminhoUnidade(std::string_view caminho) {
    std::string texto;
    for (const char c : caminho) {
        if (c == '%') texto += '%';
        texto += c;
    }
    return texto;
}

std::string Sistema::Caminho(std::string_view relativo) const { return ComBarra(raiz) + std::string(relativo); }

std::string TextoUnidade(const DadosConfiguracao& dados) {
    const std::string pasta = ComBarra(dados.dirArquivoWeb);
    return "[Unit]\n"
           "Description=VeltraKorvane - servico de integracao do DMS\n"
           "After=network-online.target\n"
           "Wants=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "User=" + ContaDoAdministrador(dados.usuarioIIS, dados.dominioIIS) + "\n"
           "WorkingDirectory=" + CaminhoUnidade(pasta) + "\n"
           "ExecStart=" + PalavraExecStart(pasta + kProgramaServico, true) + " --config-dir " +
           PalavraExecStart(pasta, false) + " --port " + PalavraExecStart(dados.porta, false) + "\n"
           // The service reopens its log and reads its settings again on SIGHUP.
           "ExecReload=/bin/kill -HUP $MAINPID\n"
           "Restart=on-failure\n"
           // Past systemd's own 90 s the service would be killed while still letting requests
           // in flight end (it waits up to 120 s for them).
           "TimeoutStopSec=130\n" +
           kEndurecimentoUnidade +
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

int TextosConfiguraServico() { return 7; }

void ConfiguraServico(const DadosConfiguracao& dados, bool reiniciar, const Sistema& sistema,
                      ExecutorComandos& executor, PassosConfiguracao& passos, const LogConfigurador& log,
                      const std::function<void(const std::string&)>& avanca) {
    const std::string unidade = sistema.pastaUnidades() + "/" + kUnidadeServico;
    const std::string& porta = dados.porta;
    // Each later step needs the ones before it: the first that fails ends the run.
    const auto etapa = [&](const std::string& texto, const std::vector<std::string>& comando) {
        avanca(texto);
        if (!executor.ExecutaComandoBat(comando, true))
            throw ErroConfiguracao("Falha na etapa \"" + texto + "\": " + executor.ultimaFalha());
    };

    passos.Pausa(1000);
    avanca("Gravando a unidade systemd do VeltraKorvane.");
    try {
        GravaArquivoAtomico(unidade, TextoUnidade(dados));
    } catch (const ErroConfiguracao& e) {
        throw ErroConfiguracao("Falha ao gravar a unidade do serviço " + unidade + ". " + e.what());
    }
    log.GravaLog("Unidade do serviço gravada: " + unidade);
    passos.Pausa(1000);

    etapa("Recarregando as unidades do systemd.", {sistema.systemctl(), "daemon-reload"});
    passos.Pausa(1000);

    etapa("Habilitando o serviço VeltraKorvane na partida da máquina.",
          {sistema.systemctl(), "enable", kUnidadeServico});
    passos.Pausa(1000);

    const char* const firewall = "Adicionando no firewall website - VeltraKorvane";
    if (Executavel(sistema.ufw())) {
        etapa(firewall, {sistema.ufw(), "allow", porta + "/tcp", "comment", "VeltraKorvane"});
    } else {
        // Ahead of the rules of the usual input chain, so a drop policy there keeps the port open.
        etapa(firewall, {sistema.nft(), "insert", "rule", "inet", "filter", "input", "tcp", "dport", porta, "accept",
                         "comment", "VeltraKorvane"});
    }

    if (reiniciar) {
        passos.Pausa(1000);
        etapa("Parando o serviço VeltraKorvane", {sistema.systemctl(), "stop", kUnidadeServico});
        passos.Pausa(2000);
        etapa("Iniciando o serviço VeltraKorvane", {sistema.systemctl(), "start", kUnidadeServico});
    } else {
        passos.Pausa(1000);
        avanca("Ignorando - Parar o serviço VeltraKorvane");
        passos.Pausa(1000);
        avanca("Ignorando - Iniciar o serviço VeltraKorvane");
    }
    avanca("");
}

}  // namespace korvane::configurador
