// Peak memory and time of the readers of outside XML (the SOAP reply and the portal's data
// packet) on hostile documents of one outside reply's size (4 MiB, the default
// TamanhoMaximoResposta): entity amplification, tags never closed, one huge text, one element
// with very many attributes, very many small elements and rows. Each case runs in a child
// process of its own, so its peak resident memory (VmHWM) is its own; the growth is the peak
// after reading less the peak before, the document already built.
//
//   xml_shapes_bench [SIZE_BYTES=4194304] [LIMIT_MB=50]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "integration/data_packet.h"
#include "integration/soap_client.h"

namespace {

constexpr const char* kDeclaracao = "<?xml version=\"1.0\"?>";
constexpr const char* kAbertura =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><NS1:EnviaAgendamentoResponse xmlns:NS1=\"urn:VeltraOssGMIntf-IVeltraOssGM\">";
constexpr const char* kFecho = "</NS1:EnviaAgendamentoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Repeats pItem until the document would pass pTamanho, between pInicio and pFim.
std::string Preenche(const std::string& pInicio, const std::string& pItem, const std::string& pFim,
                     std::size_t pTamanho) {
    std::string documento = pInicio;
    documento.reserve(pTamanho);
    while (documento.size() + pItem.size() + pFim.size() <= pTamanho) documento += pItem;
    return documento + pFim;
}

std::string Amplificacao(std::size_t pTamanho) {
    const std::string doctype = "<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY e \"" + std::string(290, 'X') + "\">]>";
    return Preenche(kDeclaracao + doctype + kAbertura + "<return>", "&e;", std::string("</return>") + kFecho, pTamanho);
}

std::string NuncaFechadas(std::size_t pTamanho) { return Preenche(std::string(kAbertura) + "<return>", "<a>", "", pTamanho); }

std::string TextoEnorme(std::size_t pTamanho) {
    return Preenche(std::string(kAbertura) + "<return>", "X", std::string("</return>") + kFecho, pTamanho);
}

std::string MuitosAtributos(std::size_t pTamanho) {
    std::string documento = std::string(kAbertura) + "<return";
    const std::string fim = "/>" + std::string(kFecho);
    for (std::size_t i = 0;; ++i) {
        const std::string atributo = " a" + std::to_string(i) + "=\"\"";
        if (documento.size() + atributo.size() + fim.size() > pTamanho) break;
        documento += atributo;
    }
    return documento + fim;
}

std::string MuitosElementos(std::size_t pTamanho) {
    return Preenche(std::string(kAbertura) + "<return>", "<a/>", std::string("</return>") + kFecho, pTamanho);
}

std::string MuitasLinhas(std::size_t pTamanho) {
    return Preenche(
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"CATEGORIA\" fieldtype=\"string\"/>"
        "<FIELD attrname=\"ORDEM\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA>",
        "<ROW CATEGORIA=\"2\" ORDEM=\"1\"/>", "</ROWDATA></DATAPACKET>", pTamanho);
}

struct Caso {
    const char* nome;
    std::function<std::string(std::size_t)> documento;
};

std::uint64_t PicoKB() {
    std::ifstream status("/proc/self/status");
    std::string linha;
    while (std::getline(status, linha))
        if (linha.rfind("VmHWM:", 0) == 0) return std::strtoull(linha.c_str() + 6, nullptr, 10);
    return 0;
}

struct Medida {
    double crescimentoMB = 0;
    double segundos = 0;
    char resultado[160] = {};
};

// Reads the document with one reader in a child process and reports what it cost.
Medida Mede(const std::string& pDocumento, bool pPacote) {
    int canal[2];
    if (::pipe(canal) != 0) throw std::runtime_error("pipe");
    const pid_t filho = ::fork();
    if (filho == 0) {
        ::close(canal[0]);
        Medida m;
        // The reply as the HTTP client hands it over, already in memory before the reading.
        platform::httpc::Response resposta;
        resposta.status = 200;
        if (!pPacote) resposta.body = pDocumento;
        const std::uint64_t antes = PicoKB();
        const auto inicio = std::chrono::steady_clock::now();
        try {
            const std::string lido =
                pPacote ? std::to_string(korvane::LePacoteDeDados(pDocumento).rowCount()) + " rows"
                        : std::to_string(korvane::TSoapCliente::LeResposta(resposta, "http://127.0.0.1/oss").size()) +
                              " bytes of text";
            std::snprintf(m.resultado, sizeof m.resultado, "read: %s", lido.c_str());
        } catch (const std::exception& e) {
            std::snprintf(m.resultado, sizeof m.resultado, "refused: %.140s", e.what());
        }
        m.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        m.crescimentoMB = static_cast<double>(PicoKB() - antes) / 1024.0;
        if (::write(canal[1], &m, sizeof m) != sizeof m) std::_Exit(2);
        std::_Exit(0);
    }
    ::close(canal[1]);
    Medida m;
    if (::read(canal[0], &m, sizeof m) != sizeof m) std::snprintf(m.resultado, sizeof m.resultado, "child died");
    ::close(canal[0]);
    int estado = 0;
    ::waitpid(filho, &estado, 0);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t tamanho = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4194304;
    const double limiteMB = argc > 2 ? std::strtod(argv[2], nullptr) : 50;
    const Caso casos[] = {
        {"entity amplification (290-byte entity)", Amplificacao},
        {"tags never closed", NuncaFechadas},
        {"one huge text", TextoEnorme},
        {"one element, many attributes", MuitosAtributos},
        {"many small elements", MuitosElementos},
        {"many data-packet rows", MuitasLinhas},
    };
    std::printf("%-40s %-12s %10s %9s  %s\n", "shape", "reader", "peak +MB", "seconds", "outcome");
    bool dentro = true;
    for (const Caso& c : casos) {
        const std::string documento = c.documento(tamanho);
        for (bool pacote : {false, true}) {
            const Medida m = Mede(documento, pacote);
            dentro = dentro && m.crescimentoMB < limiteMB;
            std::printf("%-40s %-12s %10.1f %9.3f  %s\n", c.nome, pacote ? "data packet" : "SOAP reply",
                        m.crescimentoMB, m.segundos, m.resultado);
            std::fflush(stdout);
        }
    }
    std::printf("documents of %zu bytes; every peak below %.0f MB: %s\n", tamanho, limiteMB, dentro ? "yes" : "NO");
    return dentro ? 0 : 1;
}
