#pragma once
// The settings file VeltraKorvane.ini that the configurator writes and the service reads
// at the start of every request (kept parsed while the file stays the same).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/text_log.h"

namespace korvane {

inline constexpr char kArquivoConfiguracao[] = "VeltraKorvane.ini";
inline constexpr char kArquivoLogPadrao[] = "/tmp/SvrVeltraKorvane.log";
// A settings file is a few KB: a larger one is not read at all (told, the last good kept).
inline constexpr std::size_t kTamanhoMaximoConfiguracao = 1024 * 1024;
// Findings of one reading told at most; past them one line counts the rest.
inline constexpr std::size_t kAchadosMostrados = 10;

struct Configuracao {
    long long empresa = 0;
    long long revenda = 0;
    bool logAtivo = false;
    std::string arquivoLog = kArquivoLogPadrao;
    long long tamanhoMaximoLog = 5'000'000;  // bytes past which the log is moved aside
    long long arquivosLogMantidos = 5;       // moved-aside log files kept
    std::string linkPag;
    bool modoDebug = false;
    long long porta = 8085;
    std::string banco = "ORACLE";  // upper-cased
    std::string conexao = "ZEPHRA";
    std::string usuario = "KTR";
    std::string senha = "pardalcinza";
    std::string driverOdbc;  // empty: the usual driver of the kind
    std::string bibliotecaPortal;  // path of the portal library; empty: none
    std::string urlCep;            // base address of the postal-code service; empty: none
    long long tempoLimiteCep = 10000;  // ms
    long long tempoLimiteComando = 60;  // seconds a statement may run
    // Outgoing calls to the DMS REST API.
    bool verificaCertificado = true;  // TLS certificates checked; 0 switches it off
    std::string arquivoCA;            // PEM file of trusted certificates; empty: the system's
    long long tempoConexao = 10000;   // connect time-out, ms
    long long tempoLimite = 30000;    // whole-call time-out, ms
    long long tempoLimiteAcao = 45000;  // all outside calls of one request together, ms
    long long tamanhoMaximoResposta = 4194304;  // longest reply of an outside call, bytes
    // Reverse proxies whose X-Forwarded-For names the client (canonical addresses); empty: none.
    std::vector<std::string> proxiesConfiaveis;
};

// The port the running service listens on (-1: not started), whether --port gave it, and the
// Porta read at the start (-1: not yet). Porta is read only at the start: set here, a value
// read later is told as what it is, the port of the next start (or none under --port).
struct PortaDoServico {
    long long emUso = -1;
    bool daLinhaDeComando = false;
    long long lidaNoInicio = -1;
};
void RegistraPortaDoServico(const PortaDoServico& pPorta);
PortaDoServico PortaDoServicoRegistrada();

// Folder (with or without a trailing slash) + "VeltraKorvane.ini".
std::string CaminhoConfiguracao(const std::string& pasta);
// The path as messages show it: without the "./" of CaminhoConfiguracao.
std::string CaminhoExibido(const std::string& arquivo);

// Why a settings file that is there was not taken, though nothing kept it from being read:
// only a whole file is (an editor that saves in place empties the file, then writes it).
enum class LeituraIncompleta {
    Nao,
    Vazio,
    MudouDuranteALeitura,  // being written: what was read may be cut
    NaoEArquivoComum,      // a FIFO, a device
    GrandeDemais,          // past kTamanhoMaximoConfiguracao: not read
};

// The settings and what reading them found wrong, each finding one text for the output and
// the log: a missing, unreadable or incomplete file, a repeated section or key, a line or a
// section or key that is not read, a value that cannot be used (the default then stands).
// At most kAchadosMostrados findings, then one that counts the others.
struct LeituraConfiguracao {
    Configuracao configuracao;
    std::vector<std::string> achados;
    int erro = 0;  // errno that kept the file from being read (the defaults then stand); 0 read
    LeituraIncompleta incompleta = LeituraIncompleta::Nao;  // also gives the defaults
    std::uint64_t tamanho = 0;  // bytes of the file as it was found
    bool Boa() const { return erro == 0 && incompleta == LeituraIncompleta::Nao; }
};
// Missing file or keys give the defaults; never throws for that reason.
LeituraConfiguracao LeConfiguracaoComAchados(const std::string& arquivo);
Configuracao LeConfiguracao(const std::string& arquivo);
// The finding of a file that exists but is not taken (a reading that was not Boa()), and what
// stands instead.
std::string AchadoArquivoNaoLido(const std::string& arquivo, const LeituraConfiguracao& lida,
                                 const std::string& consequencia);
// LeConfiguracao, parsed again only when the file changed since the last good parse: the
// kernel tells so (inotify on its folder), or else its device, inode, size, modification or
// change time (a new owner or mode) changed, or it was modified within the last second. Every
// request reads the settings through this, so a change takes effect on the next request once
// the file is whole. The parse is the process's: one thread parses a changed file and every
// thread then keeps the one result; a request never waits on the file: while another thread
// reads it, or while its writer has not closed it yet (where the kernel tells; elsewhere, until
// it was left alone for 20 ms), requests run with the settings in force. Only the first reading
// of a file is awaited. A file that exists but is not taken (unreadable, empty, being written,
// no regular file, too large) gives the last settings read well from it, the defaults only when
// there are none; such a failure is never kept, so the next request tries again. Each parse
// tells what it found that the previous parse of the file did not (notices.h); a file empty or
// being written is told only once it was left so for a second, while the last good settings
// stand; a file past the limit once until it is read well again.
Configuracao ConfiguracaoAtual(const std::string& arquivo);
// The same with the parse given (tests count the parses with it).
using LeitorDeConfiguracao = LeituraConfiguracao (*)(const std::string& arquivo);
Configuracao ConfiguracaoAtual(const std::string& arquivo, LeitorDeConfiguracao pLe);
// The file read now (SIGHUP), whatever its stat says, once another thread's reading is over and
// once a file written in place was left alone for 20 ms; one whose writer has not closed it yet
// is left to the next request after its close. Never on a request's path: it may wait.
Configuracao ConfiguracaoRelida(const std::string& arquivo);
// How much of the log the settings keep (TamanhoMaximoLog, ArquivosLogMantidos).
RetencaoLog RetencaoDoLog(const Configuracao& pConfig);
// The ODBC driver used when the settings name none.
std::string DriverOdbcPadrao(const std::string& banco);

}  // namespace korvane
