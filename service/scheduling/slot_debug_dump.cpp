/*
 * Writes debug text dumps, both with CRLF line ends. A slot grid gets one line per point with its
 * date-time and TRUE or FALSE; a search result gets its boxes, their days and each day's sorted
 * intervals. DumpsDepuracao joins the pieces: when active it builds the path from the folder and a
 * sanitized base name, asks the grid to write itself, and passes any error text to the optional
 * log callback instead of failing.
 */
#include "scheduling/slot_debug_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "scheduling/sweep.h"

namespace korvane::scheduling {

namespace {

bool GravaTexto(const std::string& arquivo, const std::string& texto, std::string* erro) {
    // errno is cleared so that a stale value is not reported. Each step runs only while the stream
    // is good, and close is checked because it flushes the buffer, where a write can still fail.
    errno = 0;
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    if (out) out.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    if (out) out.close();
    if (out) return true;
    if (erro) *erro = errno != 0 ? std::strerror(errno) : "erro de escrita";
    return false;
}

}  // namespace

bool TAgendaHorarios::SalvarListaParaDebug(const std::string& Arquivo, bool Debug, std::string* erro) const {
    // With Debug off the call reports success without touching the file.
    if (!Debug) return true;
    std::string texto;
    texto.reserve(ListaHorarios.size() * 32);
    for (const TAgendaHorario& h : ListaHorarios) {
        texto += platform::time::formatDateTime("dd/mm/yyyy hh:nn:ss", h.DataHora);
        texto += h.Livre ? " , TRUE\r\n" : " , FALSE\r\n";
    }
    return GravaTexto(Arquivo, texto, erro);
}

bool TToyotaPesquisa::SalvarArquivoDebug(const std::string& Arquivo, bool Debug, std::string* erro) const {
    if (!Debug) return true;
    std::string texto = "LivreRetorno:\r\n";
    for (const auto& [id, caixa] : ListaBoxes) {
        texto += "  " + caixa.Descricao + "\r\n";
        for (const auto& [data, dia] : caixa.ListaDias) {
            texto += "    Dia " + platform::time::formatDateTime("dd/mm/yy ", dia.Dia) + " " + dia.DiaSemana + "\r\n";
            std::vector<std::string> itens;
            for (const auto& [hora, intervalo] : dia.ListaHorarios)
                itens.push_back(std::string(" ").append(TextoHora(intervalo.Horario)).append("[").append(TextoHora(intervalo.HorarioFinal)).append("]"));
            std::sort(itens.begin(), itens.end());
            for (const auto& item : itens) texto += item;
            texto += "\r\n";
        }
    }
    return GravaTexto(Arquivo, texto, erro);
}

std::string NomeArquivoSeguro(const std::string& nome) {
    std::string seguro;
    for (unsigned char c : nome) {
        // Output stops at 120 characters; each byte of a multi-byte character becomes '_', so
        // "JOÃO" gives "JO__O".
        if (seguro.size() >= 120) break;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        seguro += ok ? static_cast<char>(c) : '_';
    }
    // The leading '_' keeps an empty name from staying empty and stops names such as ".." or
    // ".oculto" from starting with a dot.
    if (seguro.empty() || seguro[0] == '.') seguro.insert(seguro.begin(), '_');
    return seguro;
}

// The suffix is appended after sanitizing and is not checked; an empty folder gives a path
// relative to the working directory.
std::string DumpsDepuracao::Caminho(const std::string& base, const std::string& sufixo) const {
    const std::string arquivo = NomeArquivoSeguro(base) + sufixo;
    if (pasta_.empty()) return arquivo;
    return pasta_.back() == '/' ? pasta_ + arquivo : pasta_ + "/" + arquivo;
}

void DumpsDepuracao::Grava(const std::string& base, const std::string& sufixo, const TAgendaHorarios& grade) const {
    if (!ativo_) return;
    const std::string caminho = Caminho(base, sufixo);
    std::string erro;
    if (!grade.SalvarListaParaDebug(caminho, true, &erro)) Falha(caminho, erro);
}

void DumpsDepuracao::Falha(const std::string& caminho, const std::string& erro) const {
    // Without a callback the failure is dropped; anything the callback throws is swallowed, so a
    // failed write does not escape Grava through the log.
    if (!log_) return;
    try {
        log_("Falha ao gravar arquivo de depuração " + caminho + ": " + erro);
    } catch (...) {
        // The log is best effort here too.
    }
}

}  // namespace korvane::scheduling
