/*
 * Keeps the settings record handed to the portal library and builds the flat view the library
 * reads; messages the library reports through the view's callback come back into the record's own
 * list, escaped so they can be joined into one line.
 */
#include "integration/portal_settings.h"

#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {

namespace {

// Callback placed in every view. A null view, owner or text is ignored; otherwise dono is cast
// back to the TAplicacao whose Visao built the view.
void AdicionaMensagemDaBiblioteca(SarvoAplicacao* pVisao, const char* pTexto) {
    if (pVisao && pVisao->dono && pTexto) static_cast<TAplicacao*>(pVisao->dono)->AddMensagem(pTexto);
}

}  // namespace

TAplicacao::TAplicacao() {
    const platform::time::DateTime agora = platform::time::currentClock().now();
    DataProcessamento = agora;
    DataToleranciaPre = agora;
    DataToleranciaLem = agora;
}

platform::time::DateTime TAplicacao::DataHora(bool, bool) const { return platform::time::currentClock().now(); }

// Quotes are escaped before CR LF becomes backslash-n. A lone CR or LF stays as it is.
void TAplicacao::AddMensagem(const std::string& pMensagem) {
    mensagens_.push_back(
        platform::text::replaceAll(platform::text::replaceAll(pMensagem, "\"", "\\\""), "\r\n", "\\n"));
}

std::string TAplicacao::GetMensagens() const {
    std::string texto;
    for (std::size_t i = 0; i < mensagens_.size(); ++i) {
        if (i > 0) texto += "\\n";
        texto += mensagens_[i];
    }
    return texto;
}

SarvoAplicacao TAplicacao::Visao() {
    SarvoAplicacao visao{};
    visao.Marca = Marca.c_str();
    visao.Empresa = Empresa;
    visao.Revenda = Revenda;
    visao.BancoDados = BancoDados.c_str();
    visao.Politica_Atual = Politica_Atual;
    visao.DataProcessamento = DataProcessamento.toDays();
    visao.dono = this;
    visao.AddMensagem = &AdicionaMensagemDaBiblioteca;
    return visao;
}

}  // namespace korvane
