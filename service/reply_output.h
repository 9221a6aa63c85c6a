#pragma once
// Replies written as they are made. An operation whose reply grows with the database's rows
// writes it row by row to the request's output, so that no list is ever held whole; called
// outside a request (tests, tools) the same writing gathers the text it returns.
#include <cstddef>
#include <string>
#include <string_view>

#include "data_module.h"
#include "json/value.h"

namespace korvane {

using platform::json::Value;

// Rows read from the driver and written at a time: the bound of what a list holds.
inline constexpr std::size_t kLinhasPorLote = 256;

// Keeps what is written.
class SaidaEmTexto final : public SaidaDeResposta {
public:
    void Escreve(std::string_view pTexto) override { texto.append(pTexto); }
    bool Descarta() override {
        texto.clear();
        return true;
    }
    std::string texto;
};

// A list reply, row by row: {"<lista>":[row,...]}, or {"resposta":"<vazio>"} without a row;
// the same bytes as the whole object written at once. Rows are gathered into pieces of
// some kilobytes, each written as it fills.
class ListaNaSaida {
public:
    ListaNaSaida(SaidaDeResposta& pSaida, std::string_view pLista, std::string_view pVazio);
    // Any other form: the text before the first row, the one after the last, and the whole
    // reply without a row.
    struct Forma {
        std::string abertura;
        std::string fecho;
        std::string vazia;
    };
    ListaNaSaida(SaidaDeResposta& pSaida, Forma pForma);
    void Linha(const Value& pLinha);
    // The end of the list, or the empty answer.
    void Fecha();
    std::size_t Linhas() const { return linhas_; }

private:
    void Envia();

    SaidaDeResposta& saida_;
    Forma forma_;
    std::string pedaco_;
    std::size_t linhas_ = 0;
};

// The text of a reply built whole, written in pieces of some kilobytes as it is made, so
// that it is never held whole beside the value.
void EscreveEmPartes(SaidaDeResposta& pSaida, const Value& pResposta);

// Runs escreve on the request's output, returning nothing, or, without one, on a text it
// returns: the operation reads the same either way.
template <class Escrita>
std::string NaSaida(TdmVeltraKorvane& dm, Escrita escreve) {
    if (SaidaDeResposta* saida = dm.SaidaDaRequisicao()) {
        escreve(*saida);
        return {};
    }
    SaidaEmTexto texto;
    escreve(texto);
    return std::move(texto.texto);
}

// Called in a catch block: the operation's error reply ("resposta": "erro") in place of what
// it wrote, while none of that has left; after that, rethrows, and the reply is broken off.
void EscreveErroOuInterrompe(SaidaDeResposta& pSaida, const std::exception& e);

}  // namespace korvane
