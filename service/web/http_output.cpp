/*
 * Streams a reply into the host's response. When a version is given, each closing brace that ends
 * a piece is held back so that Encerra can place the version member before it.
 */
#include "web/http_output.h"

namespace korvane {

SaidaHttp::SaidaHttp(platform::http::Response& rs, std::string_view versao) : rs_(rs), versao_(versao) {}

void SaidaHttp::Escreve(std::string_view pTexto) {
    if (pTexto.empty()) return;
    // The held brace was not the last one after all, so it goes out before any more text.
    if (chaveRetida_) {
        rs_.write("}");
        chaveRetida_ = false;
        soAbertura_ = false;
    }
    const bool primeira = !usada_;
    usada_ = true;
    if (!versao_.empty() && pTexto.back() == '}') {
        pTexto.remove_suffix(1);
        chaveRetida_ = true;
    }
    if (primeira) {
        soAbertura_ = pTexto == "{";
    } else if (!pTexto.empty()) {
        soAbertura_ = false;
    }
    rs_.write(pTexto);
}

bool SaidaHttp::Descarta() {
    if (!rs_.rewind()) return false;
    usada_ = chaveRetida_ = soAbertura_ = false;
    return true;
}

void SaidaHttp::Encerra() {
    if (!chaveRetida_) return;
    chaveRetida_ = false;
    const std::string membro = "\"DSversion\":\"" + versao_ + "\"";
    // If only "{" was written, the reply becomes {"DSversion":"v"}; otherwise {"a":1 becomes
    // {"a":1, "DSversion":"v" }.
    rs_.write(soAbertura_ ? membro + "}" : ", " + membro + " }");
}

}  // namespace korvane
