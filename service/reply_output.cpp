#include "reply_output.h"

#include "json/writer.h"
#include "operation_form.h"

namespace korvane {

namespace {

// What a list gathers before it writes: small enough to cost nothing, large enough that a
// write is not made for every row.
constexpr std::size_t kPedacoDaLista = 16 * 1024;

}  // namespace

ListaNaSaida::ListaNaSaida(SaidaDeResposta& pSaida, std::string_view pLista, std::string_view pVazio)
    : ListaNaSaida(pSaida, Forma{"{" + platform::json::quote(pLista) + ":[", "]}",
                                 "{\"resposta\":" + platform::json::quote(pVazio) + "}"}) {}

ListaNaSaida::ListaNaSaida(SaidaDeResposta& pSaida, Forma pForma) : saida_(pSaida), forma_(std::move(pForma)) {}

void ListaNaSaida::Linha(const Value& pLinha) {
    pedaco_ += linhas_++ == 0 ? forma_.abertura : ",";
    platform::json::writeTo(pedaco_, pLinha);
    if (pedaco_.size() >= kPedacoDaLista) Envia();
}

void ListaNaSaida::Fecha() {
    pedaco_ += linhas_ == 0 ? forma_.vazia : forma_.fecho;
    Envia();
}

void ListaNaSaida::Envia() {
    saida_.Escreve(pedaco_);
    pedaco_.clear();
}

namespace {

// Writes a value's text into pieces of about kPedacoDaLista bytes, going down into its
// containers, so that no piece holds more than one scalar past that size.
class EscritaEmPartes {
public:
    explicit EscritaEmPartes(SaidaDeResposta& saida) : saida_(saida) {}
    void Valor(const Value& v) {
        const bool objeto = v.isObject();
        if (!objeto && !v.isArray()) {
            platform::json::writeTo(pedaco_, v);
            return Cheio();
        }
        pedaco_ += objeto ? '{' : '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) pedaco_ += ',';
            if (objeto) {
                pedaco_ += platform::json::quote(v.members()[i].first);
                pedaco_ += ':';
            }
            Valor(v.at(i));
        }
        pedaco_ += objeto ? '}' : ']';
    }
    void Fim() {
        if (!pedaco_.empty()) saida_.Escreve(pedaco_);
        pedaco_.clear();
    }

private:
    void Cheio() {
        if (pedaco_.size() >= kPedacoDaLista) Fim();
    }
    SaidaDeResposta& saida_;
    std::string pedaco_;
};

}  // namespace

void EscreveEmPartes(SaidaDeResposta& pSaida, const Value& pResposta) {
    EscritaEmPartes escrita(pSaida);
    escrita.Valor(pResposta);
    escrita.Fim();
}

void EscreveErroOuInterrompe(SaidaDeResposta& pSaida, const std::exception& e) {
    if (!pSaida.Descarta()) throw;
    Value erro = Value::object();
    AdicionaErro(erro, e);
    pSaida.Escreve(Serializa(erro));
}

}  // namespace korvane
