#include "log/log_excerpt.h"

#include "json/writer.h"

namespace korvane {

namespace {

std::string ComNota(std::string pMantido, std::size_t pTotal) {
    if (pMantido.size() < pTotal)
        pMantido += " \xE2\x80\xA6 (mais " + std::to_string(pTotal - pMantido.size()) + " bytes omitidos)";
    return pMantido;
}

}  // namespace

std::string TrechoParaLog(std::string_view pTexto) {
    if (pTexto.size() <= kTrechoMaximoLog) return std::string(pTexto);
    std::size_t fim = kTrechoMaximoLog;
    // Back to the start of the character the cut falls in; a run of stray continuation
    // bytes (no UTF-8 at all) is cut where it stands.
    for (std::size_t passos = 0; passos < 3 && fim > 0 && (static_cast<unsigned char>(pTexto[fim]) & 0xC0) == 0x80;
         ++passos)
        --fim;
    if ((static_cast<unsigned char>(pTexto[fim]) & 0xC0) == 0x80) fim = kTrechoMaximoLog;
    return ComNota(std::string(pTexto.substr(0, fim)), pTexto.size());
}

std::string TrechoParaLog(const platform::json::Value& pValor) {
    // The compact form is plain ASCII (every other character escaped): any cut is whole.
    platform::json::Excerpt trecho = platform::json::writeExcerpt(pValor, kTrechoMaximoLog);
    return ComNota(std::move(trecho.text), trecho.size);
}

}  // namespace korvane
