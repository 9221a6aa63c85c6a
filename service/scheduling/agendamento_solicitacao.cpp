/*
 * Implements the setters and the JSON reader of the booking request classes. SetMOPAF zero-pads
 * the labour code. SetMecanicoId keeps the mechanic number and its decimal text together. DoJson
 * builds one request element from a JSON member: it upper-cases the type and gives the optional
 * fields the word NULL when their key is absent.
 */
#include "scheduling/agendamento_solicitacao.h"

#include "operation_form.h"
#include "text/encoding.h"

namespace korvane::scheduling {

void TSolicitacaoServico::SetMOPAF(const std::string& valor) {
    constexpr std::size_t kTamanho = 14;
    // A short value gets the missing count of zeros in front, so "123" becomes eleven zeros
    // followed by 123.
    mopaf_ = valor.size() >= kTamanho ? valor : std::string(kTamanho - valor.size(), '0') + valor;
}

void TAgendamentoSolicitacao::SetMecanicoId(int valor) {
    MecanicoId = valor;
    // Keeps the text copy in step with the number, so MecanicoIdStr always matches MecanicoId.
    mecanicoIdStr_ = std::to_string(valor);
}

TAgendamentoSolicitacao TAgendamentoSolicitacao::DoJson(const platform::json::Value& elemento) {
    TAgendamentoSolicitacao s;
    s.Tipo = platform::text::upperAscii(TextoDaChave(elemento, "tipo"));
    s.Codigo = TextoDaChave(elemento, "codigo");
    s.Descricao = TextoDaChave(elemento, "descricao");
    s.Kit = TextoDaChave(elemento, "kit");
    s.ServicoId = TextoDaChave(elemento, "servicoId");
    s.TipoServico = TextoDaChave(elemento, "tipoServico", "NULL");
    s.TipoServicoOs = TextoDaChave(elemento, "tipoServicoOs", "NULL");
    s.Condicao = TextoDaChave(elemento, "condicao", "NULL");
    s.Frequencia = TextoDaChave(elemento, "frequencia", "NULL");
    s.Fator = TextoDaChave(elemento, "fator", "NULL");
    const long long mecanico = InteiroDaChave(elemento, "mecanicoId", 0);
    // A mechanic id outside the 32-bit range is stored as 0 rather than truncated by the cast.
    s.SetMecanicoId(mecanico >= INT32_MIN && mecanico <= INT32_MAX ? static_cast<int>(mecanico) : 0);
    return s;
}

}  // namespace korvane::scheduling
