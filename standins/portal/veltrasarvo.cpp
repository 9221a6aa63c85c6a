// Stand-in of the parts-and-service portal library. It answers the revision-package lines
// of the chassis listed in veltrasarvo_pacotes.txt (beside the library) and insists on the
// call order the real portal needs: start, settings, query, conversion, finish.
//
// A portal that never answers: with VELTRASARVO_TRAVA naming a file, each function whose
// name (or "*") is a line of that file hangs for as long as the file says so, then goes on
// as usual. Tests and the load runs use it; the file may be written and removed at any time.
#include <dlfcn.h>
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "portal_library_abi.h"

// C linkage keeps the names unmangled, and default visibility keeps them exported even when the
// library is built with hidden symbols, so a loader can find them by name.
#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

// DLL_Inicializa_VeltraSarvo compares the caller's version with this text exactly and refuses any
// other.
constexpr const char* kVersao = "1.0.0.0";
// Looked up beside the shared library itself, not in the working directory.
constexpr const char* kArquivoPacotes = "veltrasarvo_pacotes.txt";

// Each calling thread works with the portal on its own.
struct Sessao {
    // iniciada is set by Inicializa and temAplicacao by AtualizaTAplicacao. ExigeAplicacao needs
    // both before a query, conversion or test runs.
    bool iniciada = false;
    bool temAplicacao = false;
    std::string marca;
    int empresa = 0;
    int revenda = 0;
    int politica = 0;
    std::string banco;
    // Backing storage for the pointer Falha returns.
    std::string erro;
};
// thread_local gives each calling thread its own session. A thread that never called Inicializa
// fails every call that needs one, whatever other threads did.
thread_local Sessao sessao;

// The returned pointer points into the session. It stays valid only until the next Falha on the
// same thread, or until Inicializa or Finaliza resets the session.
const char* Falha(std::string texto) {
    sessao.erro = std::move(texto);
    return sessao.erro.c_str();
}

// The value goes through the caller's own assign callback as pointer plus length, so zero bytes
// inside it survive, as in a long test answer of byte 00.
void Atribui(SarvoTexto* texto, const std::string& valor) { texto->atribui(texto, valor.data(), valor.size()); }

// Escapes the characters that matter inside double-quoted attribute values, which is how every
// caller writes them.
std::string Escapa(const std::string& texto) {
    std::string out;
    for (char c : texto) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// to_chars gives the shortest text that reads back to the same value, independent of locale. For
// example, 12.5 gives "12.5" and 3.0 gives "3".
std::string Numero(double valor) {
    char buffer[64];
    auto fim = std::to_chars(buffer, buffer + sizeof buffer, valor).ptr;
    return std::string(buffer, fim);
}

// Empty or unparsable text leaves 0. from_chars stops at the first character that is not part of a
// number, so "1,5" reads as 1.
double LeNumero(const std::string& texto) {
    double valor = 0;
    std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return valor;
}

// dladdr on a function inside this library yields the shared object's path. The fallback is "."
// when the path is unknown or has no slash.
std::string PastaDaBiblioteca() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PastaDaBiblioteca), &info) == 0 || !info.dli_fname) return ".";
    std::string caminho = info.dli_fname;
    const std::size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? "." : caminho.substr(0, barra);
}

// Splits on '|' and keeps empty fields. For example, "a||b" gives {"a","","b"}, and a trailing '|'
// adds an empty last field.
std::vector<std::string> Campos(const std::string& linha) {
    std::vector<std::string> campos;
    std::size_t inicio = 0;
    for (std::size_t barra; (barra = linha.find('|', inicio)) != std::string::npos; inicio = barra + 1)
        campos.push_back(linha.substr(inicio, barra - inicio));
    campos.push_back(linha.substr(inicio));  // the last field, empty or not
    return campos;
}

// One line of the data file:
// chassi|variante|categoria|nro_pacote|ordem|desc_pacote|tipo|codigo|descricao|quantidade|
// tempo_mo|val_unitario|val_unitario_portal|outra_restricao
// variante: A only for the Amarok query, N only without it, * always.
struct Linha {
    std::vector<std::string> campos;
    const std::string& operator[](std::size_t i) const { return campos[i]; }
};

// The query's XML: one <linha> per package line, the prices chosen by the portal-price flag.
std::string ConsultaXml(const std::string& chassi, bool amarok, bool precoPortal, const std::string& descricao) {
    // The file is reopened on every query, so edits to it apply to the next call without reloading
    // the library.
    std::ifstream arquivo(PastaDaBiblioteca() + "/" + kArquivoPacotes);
    if (!arquivo) throw std::runtime_error(std::string("arquivo de pacotes ausente: ") + kArquivoPacotes);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultaChassi chassi=\"" + Escapa(chassi) +
                      "\" descricao=\"" + Escapa(descricao) + "\">";
    std::string linha;
    while (std::getline(arquivo, linha)) {
        // Blank lines and lines starting with '#' are skipped.
        if (linha.empty() || linha[0] == '#') continue;
        const Linha l{Campos(linha)};
        // A line with fewer than the 14 documented fields is skipped without any error, as is a
        // line for another chassis.
        if (l.campos.size() < 14 || l[0] != chassi) continue;
        // Variant A lines only show for the Amarok query and N lines only without it; any other
        // variant value, such as *, always shows.
        if ((l[1] == "A" && !amarok) || (l[1] == "N" && amarok)) continue;
        const double quantidade = LeNumero(l[9]);
        const double unitario = LeNumero(precoPortal ? l[12] : l[11]);
        // The total is rounded to cents. For example, quantity 3 times unit 1.111 gives 3.333,
        // times 100 is 333.3, rounded to 333, which is 3.33.
        const double total = std::nearbyint(quantidade * unitario * 100) / 100;
        // Package number, order, quantity and labour time are copied from the file as written. The
        // unit price is re-rendered from its parsed value.
        xml += "<linha categoria=\"" + Escapa(l[2]) + "\" nroPacote=\"" + l[3] + "\" ordem=\"" + l[4] +
               "\" descPacote=\"" + Escapa(l[5]) + "\" tipo=\"" + Escapa(l[6]) + "\" codigo=\"" + Escapa(l[7]) +
               "\" descricao=\"" + Escapa(l[8]) + "\" quantidade=\"" + l[9] + "\" tempoMo=\"" + l[10] +
               "\" valUnitario=\"" + Numero(unitario) + "\" valTotal=\"" + Numero(total) + "\" restricao=\"" +
               Escapa(l[13]) + "\"/>";
    }
    // A chassis with no matching lines still yields a valid, empty consultaChassi element.
    return xml + "</consultaChassi>";
}

// Links one data-packet field to the query attribute it is filled from, plus that field's type
// declaration.
struct Campo {
    const char* pacote;   // field of the data packet
    const char* consulta; // attribute of the query's XML
    const char* tipo;
};
// The order of this table sets both the FIELD order in the metadata and the attribute order in
// every ROW.
constexpr Campo kCampos[] = {
    {"CATEGORIA", "categoria", "fieldtype=\"string\" WIDTH=\"100\""},
    {"NRO_PACOTE", "nroPacote", "fieldtype=\"i4\""},
    {"ORDEM", "ordem", "fieldtype=\"i4\""},
    {"DESC_PACOTE", "descPacote", "fieldtype=\"string\" WIDTH=\"200\""},
    {"TIPO", "tipo", "fieldtype=\"string\" WIDTH=\"20\""},
    {"CODIGO_TERMIK", "codigo", "fieldtype=\"string\" WIDTH=\"30\""},
    {"DESCRICAO", "descricao", "fieldtype=\"string\" WIDTH=\"200\""},
    {"QUANTIDADE", "quantidade", "fieldtype=\"r8\""},
    {"TEMPO_MO", "tempoMo", "fieldtype=\"r8\""},
    {"VAL_UNITARIO", "valUnitario", "fieldtype=\"r8\""},
    {"VAL_TOTAL", "valTotal", "fieldtype=\"r8\""},
    {"OUTRA_RESTRICAO", "restricao", "fieldtype=\"string\" WIDTH=\"200\""},
};

// linhas collects the ROW elements. raizVista marks that the root element has already been
// skipped.
struct Conversao {
    std::string linhas;
    bool raizVista = false;
};

// The first element, whatever its name, is treated as the root and skipped. After that only
// "linha" elements become rows, query attributes without a table entry are dropped, and a missing
// attribute is simply left out of its ROW.
void InicioElemento(void* dados, const XML_Char* nome, const XML_Char** atributos) {
    auto* conversao = static_cast<Conversao*>(dados);
    if (!conversao->raizVista) {
        conversao->raizVista = true;
        return;
    }
    if (std::string(nome) != "linha") return;
    conversao->linhas += "<ROW";
    for (const Campo& campo : kCampos) {
        // Expat passes attributes as a null-terminated array of name/value pairs, hence the step
        // of two.
        for (const XML_Char** a = atributos; *a; a += 2) {
            if (std::string(a[0]) == campo.consulta) {
                conversao->linhas += std::string(" ") + campo.pacote + "=\"" + Escapa(a[1]) + "\"";
                break;
            }
        }
    }
    conversao->linhas += "/>";
}

std::string PacoteDeDados(const char* xml) {
    Conversao conversao;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &conversao);
    XML_SetStartElementHandler(parser, InicioElemento);
    // The whole input is parsed in one final call. Its length is taken up to the first zero byte.
    const bool ok = XML_Parse(parser, xml, static_cast<int>(std::char_traits<char>::length(xml)), 1) != XML_STATUS_ERROR;
    // The error text is taken before the parser is freed, since the error code comes from the
    // parser.
    const std::string motivo = ok ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!ok) throw std::runtime_error("XML do portal inválido: " + motivo);
    // Rows are only assembled after a parse that succeeded, so a failed conversion never leaves a
    // partial packet.
    std::string pacote = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (const Campo& campo : kCampos) pacote += std::string("<FIELD attrname=\"") + campo.pacote + "\" " + campo.tipo + "/>";
    return pacote + "</FIELDS><PARAMS/></METADATA><ROWDATA>" + conversao.linhas + "</ROWDATA></DATAPACKET>";
}

// A long test answer, for the limits of whoever reads it: a copy of this library with the
// file veltrasarvo_resposta_teste.txt beside it, holding "<count> <byte in hex>" (say
// "4190000 01"), answers the communication test with that many of that byte.
std::optional<std::string> RespostaLongaDoTeste() {
    // Returns nullopt when the file is missing, does not start with a count and a hex byte, or
    // names a byte above FF. In each of those cases the normal test answer is given.
    std::ifstream arquivo(PastaDaBiblioteca() + "/veltrasarvo_resposta_teste.txt");
    std::size_t quantos = 0;
    unsigned byte = 0;
    if (!(arquivo >> quantos >> std::hex >> byte) || byte > 0xFF) return std::nullopt;
    return std::string(quantos, static_cast<char>(byte));
}

// Whether the hang file names the function now. Plain system calls only: a hung call may still
// be polling while the process exits.
bool Travada(const char* funcao) {
    const char* arquivo = std::getenv("VELTRASARVO_TRAVA");
    if (!arquivo || !*arquivo) return false;
    // The file is opened and read anew on every poll, so writing or removing it takes effect
    // within one polling interval. A missing file means not hung.
    const int fd = ::open(arquivo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char texto[4096];
    const ssize_t lidos = ::read(fd, texto, sizeof texto - 1);
    ::close(fd);
    if (lidos <= 0) return false;
    texto[lidos] = '\0';
    const std::size_t tamanho = std::strlen(funcao);
    for (const char* linha = texto; *linha;) {
        const char* fim = std::strchr(linha, '\n');
        const std::size_t n = fim ? static_cast<std::size_t>(fim - linha) : std::strlen(linha);
        // Lines are split on '\n' only and must match exactly: "*" alone, or the whole function
        // name. A line ending in "\r" therefore matches nothing.
        if ((n == 1 && linha[0] == '*') || (n == tamanho && std::strncmp(linha, funcao, n) == 0)) return true;
        if (!fim) break;
        linha = fim + 1;
    }
    return false;
}

// Polls every 20 ms for as long as the file names this function, then returns and the call goes on
// as usual.
void EsperaSeTravada(const char* funcao) {
    while (Travada(funcao)) ::usleep(20000);
}

// Returns nullptr when the session is ready, or else the error text, which the exported functions
// pass straight back to their caller.
const char* ExigeAplicacao() {
    if (!sessao.iniciada) return Falha("Biblioteca VeltraSarvo não inicializada.");
    if (!sessao.temAplicacao) return Falha("TAplicacao não informada ao VeltraSarvo.");
    return nullptr;
}

}  // namespace

// The version is checked before the reset, so a refused version leaves an existing session intact.
// An accepted one clears any earlier settings, and AtualizaTAplicacao must then be called again.
EXPORTED const char* DLL_Inicializa_VeltraSarvo(const char* versao) {
    EsperaSeTravada(__func__);
    if (!versao || std::string(versao) != kVersao)
        return Falha(std::string("Versão não suportada: ") + (versao ? versao : ""));
    sessao = Sessao{};
    sessao.iniciada = true;
    return nullptr;
}

// Only the brand "VW" with a positive company and branch is accepted. The policy is taken as
// given, and a null database name is stored as empty. On any refusal, earlier settings stay as
// they were.
EXPORTED const char* DLL_AtualizaTAplicacao_VeltraSarvo(SarvoAplicacao* aplicacao, SarvoConexao* conexao) {
    EsperaSeTravada(__func__);
    if (!sessao.iniciada) return Falha("Biblioteca VeltraSarvo não inicializada.");
    if (!aplicacao || !conexao) return Falha("TAplicacao ou conexão ausente.");
    if (!aplicacao->Marca || std::string(aplicacao->Marca) != "VW")
        return Falha(std::string("Marca não atendida pelo portal: ") + (aplicacao->Marca ? aplicacao->Marca : ""));
    if (aplicacao->Empresa <= 0 || aplicacao->Revenda <= 0) return Falha("Empresa/Revenda não informadas.");
    sessao.marca = aplicacao->Marca;
    sessao.empresa = aplicacao->Empresa;
    sessao.revenda = aplicacao->Revenda;
    sessao.politica = aplicacao->Politica_Atual;
    sessao.banco = conexao->BancoDados ? conexao->BancoDados : "";
    sessao.temAplicacao = true;
    return nullptr;
}

// The unnamed int32 parameters are accepted and ignored. The chassis is read by its length, so it
// need not be zero-terminated.
EXPORTED const char* DLL_ConsultaChassiWebService_VeltraSarvo(SarvoTexto* xml, SarvoTexto* chassi, SarvoTexto* texto,
                                                              int32_t, int32_t, int32_t amarok, int32_t,
                                                              const char* descricaoServico, int32_t,
                                                              int32_t precoPortal) {
    EsperaSeTravada(__func__);
    if (const char* erro = ExigeAplicacao()) return erro;
    if (!xml || !chassi || !texto) return Falha("Parâmetros de texto ausentes.");
    const std::string numero(chassi->dados ? chassi->dados : "", chassi->tamanho);
    if (numero.empty()) return Falha("Chassi não informado.");
    try {
        // xml is assigned before texto. If building the query throws, neither is touched and the
        // error text is returned instead.
        Atribui(xml, ConsultaXml(numero, amarok != 0, precoPortal != 0, descricaoServico ? descricaoServico : ""));
        Atribui(texto, "OK");
    } catch (const std::exception& e) {
        return Falha(e.what());
    }
    return nullptr;
}

EXPORTED const char* DLL_XMLToDataset_VeltraSarvo(SarvoTexto* pacote, const char* xml) {
    EsperaSeTravada(__func__);
    if (const char* erro = ExigeAplicacao()) return erro;
    if (!pacote || !xml) return Falha("Parâmetros de texto ausentes.");
    try {
        // The input is the query XML produced above, or anything shaped like it.
        Atribui(pacote, PacoteDeDados(xml));
    } catch (const std::exception& e) {
        return Falha(e.what());
    }
    return nullptr;
}

EXPORTED const char* DLL_TestaComunicacao_VeltraSarvo(SarvoTexto* resposta) {
    EsperaSeTravada(__func__);
    if (const char* erro = ExigeAplicacao()) return erro;
    if (!resposta) return Falha("Parâmetro de texto ausente.");
    // The long answer from the file replaces the normal text, which lists the session's company,
    // branch and policy.
    if (const auto longa = RespostaLongaDoTeste()) {
        Atribui(resposta, *longa);
        return nullptr;
    }
    Atribui(resposta, "Comunicação com o portal OK - empresa " + std::to_string(sessao.empresa) + ", revenda " +
                          std::to_string(sessao.revenda) + ", política " + std::to_string(sessao.politica));
    return nullptr;
}

EXPORTED const char* DLL_Finaliza_VeltraSarvo() {
    EsperaSeTravada(__func__);
    // Clears the session without any check, so it works even if nothing was started. Afterwards
    // every call except Inicializa and Finaliza is refused.
    sessao = Sessao{};
    return nullptr;
}
