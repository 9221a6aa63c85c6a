#include "integration/portal_settings.h"

#include <cstdint>
#include <stdexcept>

#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {

namespace {

void AdicionaMensagemDaBiblioteca(SarvoAplicacao* pVisao, const char* pTexto) {
    if (pVisao && pVisao->dono && pTexto) static_cast<TAplicacao*>(pVisao->dono)->AddMensagem(pTexto);
}

int Inteiro(const std::string& pTexto) {
    long long valor = 0;
    if (!platform::text::tryToInt(pTexto, valor) || valor < INT32_MIN || valor > INT32_MAX)
        throw std::runtime_error("'" + pTexto + "' is not a valid integer value");
    return static_cast<int>(valor);
}

platform::time::DateTime Data(const std::string& pTexto) {
    double dias = 0;
    if (!platform::text::tryToDouble(pTexto, dias)) throw std::runtime_error("'" + pTexto + "' is not a valid date");
    return platform::time::DateTime::fromDays(dias);
}

std::string TextoDaData(platform::time::DateTime pData) { return platform::text::formatDouble(pData.toDays()); }

// Every property once: how to read it as text and how to set it from text.
struct Propriedade {
    const char* nome;
    std::string (*le)(const TAplicacao&);
    void (*grava)(TAplicacao&, const std::string&);
};

const Propriedade kPropriedades[] = {
    {"Usuario", [](const TAplicacao& a) { return a.Usuario; }, [](TAplicacao& a, const std::string& v) { a.Usuario = v; }},
    {"Marca", [](const TAplicacao& a) { return a.Marca; }, [](TAplicacao& a, const std::string& v) { a.Marca = v; }},
    {"Empresa", [](const TAplicacao& a) { return std::to_string(a.Empresa); },
     [](TAplicacao& a, const std::string& v) { a.Empresa = Inteiro(v); }},
    {"Revenda", [](const TAplicacao& a) { return std::to_string(a.Revenda); },
     [](TAplicacao& a, const std::string& v) { a.Revenda = Inteiro(v); }},
    {"BancoDados", [](const TAplicacao& a) { return a.BancoDados; },
     [](TAplicacao& a, const std::string& v) { a.BancoDados = v; }},
    {"Politica_Atual", [](const TAplicacao& a) { return std::to_string(a.Politica_Atual); },
     [](TAplicacao& a, const std::string& v) { a.Politica_Atual = Inteiro(v); }},
    {"DataProcessamento", [](const TAplicacao& a) { return TextoDaData(a.DataProcessamento); },
     [](TAplicacao& a, const std::string& v) { a.DataProcessamento = Data(v); }},
    {"DataToleranciaPre", [](const TAplicacao& a) { return TextoDaData(a.DataToleranciaPre); },
     [](TAplicacao& a, const std::string& v) { a.DataToleranciaPre = Data(v); }},
    {"DataToleranciaLem", [](const TAplicacao& a) { return TextoDaData(a.DataToleranciaLem); },
     [](TAplicacao& a, const std::string& v) { a.DataToleranciaLem = Data(v); }},
    {"DescDespLancContabil", [](const TAplicacao& a) { return std::string(a.DescDespLancContabil ? "True" : "False"); },
     [](TAplicacao& a, const std::string& v) { a.DescDespLancContabil = v == "True"; }},
    {"RevendaIntegracaoContabil", [](const TAplicacao& a) { return std::to_string(a.RevendaIntegracaoContabil); },
     [](TAplicacao& a, const std::string& v) { a.RevendaIntegracaoContabil = Inteiro(v); }},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> TAplicacao::Propriedades() const {
    std::vector<std::pair<std::string, std::string>> lista;
    for (const Propriedade& p : kPropriedades) lista.emplace_back(p.nome, p.le(*this));
    return lista;
}

void TAplicacao::AtualizaPropriedades(const std::vector<std::pair<std::string, std::string>>& pOutro) {
    for (const auto& [nome, valor] : pOutro) {
        for (const Propriedade& p : kPropriedades) {
            if (nome != p.nome) continue;
            try {
                p.grava(*this, valor);
            } catch (const std::exception& e) {
                throw std::runtime_error("Erro ao atualizar propriedade RTTI. " + nome + "\n" + e.what());
            }
        }
    }
}

TAplicacao::TAplicacao() {
    const platform::time::DateTime agora = platform::time::currentClock().now();
    DataProcessamento = agora;
    DataToleranciaPre = agora;
    DataToleranciaLem = agora;
}

platform::time::DateTime TAplicacao::DataHora(bool, bool) const { return platform::time::currentClock().now(); }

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
