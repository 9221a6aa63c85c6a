// The statements of a booking, run inside its transaction once the validation passed: the
// contact, the attendance, the requests with their parts and services, the mechanic's
// programme, the counters of the next request, part and service, and the follow-up note.
#include <string>
#include <utility>
#include <vector>

#include "date_routines.h"
#include "records/sql_values.h"
#include "scheduling/agendamento_agendar.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/linhas_agendamento.h"

namespace korvane::scheduling {

namespace {

// The moment of inclusion of a dry run, so that its statements are the same every time.
const DateTime kInclusaoTeste = DateTime::encodeDateTime(2021, 3, 1, 18, 0, 0);

}  // namespace

// In a dry run (TesteUnit) each statement is appended to TesteSQL as it stands, so the dry-run
// text is every statement concatenated in call order; otherwise the statement is executed on the
// connection immediately.
void TAgendamentoAgendar::Executa(const std::string& sql) {
    if (TesteUnit)
        TesteSQL += sql;
    else
        Conexao().execute(sql);
}

// The key shared by the contact, attendance, request, programme and follow-up rows: company,
// branch and contact, taken as the strings already held in the sPv fields.
Campos TAgendamentoAgendar::Chave() const {
    return {{"EMPRESA", sPvEmpresa}, {"REVENDA", sPvRevenda}, {"CONTATO", sPvContatoId}};
}

// Extends the common key with the current request number (iPvNumSol), the given item number and
// SITUACAO 1, in that order. SITUACAO must stay last because InserePecasSolicitadas inserts
// REVENDA_ESTOQUE just before the last field. The result is only right while GravaSolicitacoes has
// iPvNumSol set to the request being written.
Campos TAgendamentoAgendar::ChaveItem(int lancamento) const {
    Campos c = Chave();
    c.insert(c.end(), {{"NRO_SOLICITACAO", std::to_string(iPvNumSol)},
                       {"NRO_LANCAMENTO", std::to_string(lancamento)},
                       {"SITUACAO", "1"}});
    return c;
}

// The service's own mechanic wins when positive; zero or a negative number falls back to the
// booking's mechanic. For example, MecanicoId 0 with FMecanicoId 12 gives 12.
int TAgendamentoAgendar::MecanicoDoServico(const TSolicitacaoServico& servico) const {
    return servico.MecanicoId > 0 ? servico.MecanicoId : FMecanicoId;
}

// The contact id must be set before Chave() is read. The inclusion date stored here is reused by
// every request row and by the follow-up note, so this must run before GravaSolicitacoes and
// InsereProvidencia. A dry run uses the fixed moment so repeated runs produce identical text.
void TAgendamentoAgendar::InsereContato(int contato) {
    SetContatoId(contato);
    sPvDataInclusao = Data(TesteUnit ? kInclusaoTeste : Agora());
    Executa(Insercao("CAC_CONTATO", Chave(), CamposContato(sPvDataInclusao, sPvClienteId, Canal())));
    Mensagem += "Contato inserido! ";
}

// The three variants differ only in a few fields. Toyota takes the seller from the reception
// consultant number and adds the expected delivery date and the consulted-orders text. Consultor
// dates the attendance by DataHoraAgendar, and the other variants use the reception moment.
void TAgendamentoAgendar::InsereAtendimento(Variante v) {
    LinhaAtendimento l;
    l.km = FKm;
    l.cliente = sPvClienteId;
    l.chassi = Chassi;
    l.vendedor = v == Variante::Toyota ? std::to_string(iPvToyotaConsultorRecepcao) : Vendedor;
    l.modelo = ModeloVeiculo;
    l.placa = Placa;
    l.politicaPreco = PoliticaPadrao;
    l.observacao = Observacao;
    l.parceiro = Parceiro;
    l.dtaAgendamento = Data(v == Variante::Consultor ? DataHoraAgendar : FDataHoraRecepcao);
    l.dtaTermino = Data(DataTermino);
    l.aguarda = AguardaNaLoja;
    l.transporte = PrecisaTransporte;
    l.lavar = DesejaLavagemCortesia;
    // The key comes first and the attendance fields follow it, so the column order is the key's
    // and then CamposAtendimento's.
    Campos campos = Chave();
    const Campos linha = CamposAtendimento(l, Canal(), Conexao().kind());
    campos.insert(campos.end(), linha.begin(), linha.end());
    if (v == Variante::Toyota) {
        campos.emplace_back("DTA_PREVISTA", Data(FDataHoraEntrega));
        campos.emplace_back("OSS_CONSULTADAS", TextoSQL("Agendamento:Cliente\u2013FlyChats", Conexao().kind()));
    }
    Executa(Insercao("OFI_ATENDIMENTO", campos));
    Mensagem += "Atendimento inserido! ";
}

// Requests are numbered from 1 in list order. For each request, the part and service counters
// restart at 0 so its item numbers begin at 1. Three requests leave iPvNumSol at 3, so
// PROXIMA_SOLICITACAO becomes 4; an empty list leaves it at 1.
void TAgendamentoAgendar::GravaSolicitacoes(Variante v) {
    iPvNumSol = 0;
    for (const TAgendamentoSolicitacao& s : Solicitacoes) {
        ++iPvNumSol;
        InsereSolicitacao(s);
        iPvNumSolPecas = 0;
        iPvNumSolServ = 0;
        // Parts are written only for an element with a kit.
        if (!s.Kit.empty()) InserePecasSolicitadas(s);
        // The services list holds the kit's services and the element's own: written once,
        // even when the element names both a kit and a service.
        if (!s.Kit.empty() || !s.ServicoId.empty()) InsereServicosSolicitacao(v, s);
        // This runs after the items, so the row's next numbers are the counts plus one. For
        // example, two parts and no services give PROXIMA_PECA 3 and PROXIMO_SERVICO 1.
        AtualizaProximosItens();
    }
    AtualizaProximaSolicitacao();
}

// The row is created with next part and next service at 1. AtualizaProximosItens corrects them
// once the request's items are written.
void TAgendamentoAgendar::InsereSolicitacao(const TAgendamentoSolicitacao& s) {
    const std::string banco = Conexao().kind();
    Executa(Insercao("OFI_SOLICITACAO", Chave(), {
                                            {"NRO_SOLICITACAO", std::to_string(iPvNumSol)},
                                            {"SITUACAO", "1"},
                                            {"PROXIMA_PECA", "1"},
                                            {"PROXIMO_SERVICO", "1"},
                                            {"TIPO_SERVICO_OS", TextoOuNull(s.TipoServicoOs, banco)},
                                            {"TIPO_SERVICO", TextoOuNull(s.TipoServico, banco)},
                                            {"DES_SOLICITACAO", TextoSQL(s.Descricao, banco)},
                                            {"DTA_INCLUSAO", sPvDataInclusao},
                                            {"QUANDO_OCORREM", TextoOuNull(s.Condicao, banco)},
                                            {"FREQ_OCORREM", TextoOuNull(s.Frequencia, banco)},
                                            {"ONDE_OCORREM", TextoOuNull(s.Fator, banco)},
                                        }));
    Mensagem += "Solicitacao " + std::to_string(iPvNumSol) + " inserida! ";
}

// The kit text is converted once and shared by all of the request's parts. Each part takes the
// next part number, and the stock branch is the booking's own branch.
void TAgendamentoAgendar::InserePecasSolicitadas(const TAgendamentoSolicitacao& s) {
    const std::string kit = InteiroDoTexto(s.Kit);
    for (const TSolicitacaoPeca& p : s.Pecas) {
        ++iPvNumSolPecas;
        Campos chave = ChaveItem(iPvNumSolPecas);
        chave.insert(chave.end() - 1, {"REVENDA_ESTOQUE", sPvRevenda});
        Executa(Insercao("OFI_PECA_SOLICITADA", chave, {
                                                    {"KIT", kit},
                                                    {"ITEM_ESTOQUE", std::to_string(p.ItemId)},
                                                    {"QUANTIDADE", std::to_string(p.Quantidade)},
                                                    {"VAL_UNITARIO", FormataValorSQL(p.ValorUnitario)},
                                                    {"TIPO_DESCONTO", "'N'"},
                                                }));
    }
}

// The Consultor variant writes each service as a kit line that is not scheduled and has no
// workshop programme. Every other variant writes a scheduled service line followed by its
// programme entry, and adds one message per service.
void TAgendamentoAgendar::InsereServicosSolicitacao(Variante v, const TAgendamentoSolicitacao& s) {
    for (const TSolicitacaoServico& servico : s.Servicos) {
        if (v == Variante::Consultor) {
            InsereServicoKitSolicitado(s, servico);
            continue;
        }
        // This must come before the programme entry, which reads iPvNumSolServ as the service line
        // it belongs to.
        InsereServicoSolicitado(s, servico);
        InsereProgramacaoOficina(s, servico);
        Mensagem += "Programação oficina inserida! ";
    }
}

// The counter is incremented before the insert, so the first service line is number 1. The same
// number then links InsereProgramacaoOficina to this line.
void TAgendamentoAgendar::InsereServicoSolicitado(const TAgendamentoSolicitacao&, const TSolicitacaoServico& servico) {
    const std::string banco = Conexao().kind();
    ++iPvNumSolServ;
    Executa(Insercao("OFI_SERVICO_SOLICITADO", ChaveItem(iPvNumSolServ), {
                                                   {"MECANICO", std::to_string(MecanicoDoServico(servico))},
                                                   {"SERVICO", std::to_string(servico.ServicoId)},
                                                   {"QUANTIDADE", FormataValorSQL(servico.Tempo)},
                                                   {"VAL_UNITARIO", FormataValorSQL(servico.ValorUnitario)},
                                                   {"TIPO_DESCONTO", "'N'"},
                                                   {"AGENDADO", "'S'"},
                                                   {"MAODEOBRA_PAF", TextoOuNull(servico.MOPAF(), banco)},
                                                   {"DESCRICAO", TextoOuNull(servico.Descricao, banco)},
                                               }));
}

// The programme row carries only the common key. It is tied to its request and service line
// through NRO_SOLICITACAO and NRO_LANCAMENTO, and its mechanic is resolved the same way as the
// service line's.
void TAgendamentoAgendar::InsereProgramacaoOficina(const TAgendamentoSolicitacao& s,
                                                   const TSolicitacaoServico& servico) {
    const std::string banco = Conexao().kind();
    Executa(Insercao("OFI_PROGRAMACAO_OFICINA", Chave(),
                     {
                         {"MECANICO", std::to_string(MecanicoDoServico(servico))},
                         {"DTA_AGENDAMENTO", Data(servico.DataInicio)},
                         {"DTA_ENCERRAMENTO", Data(servico.DataFim)},
                         {"TEMPO", FormataValorSQL(servico.Tempo)},
                         {"SITUACAO", "'A'"},
                         {"TIPO", "'A'"},
                         {"TIPO_SERVICO", TextoOuNull(s.TipoServico, banco)},
                         {"NRO_SOLICITACAO", std::to_string(iPvNumSol)},
                         {"NRO_LANCAMENTO", std::to_string(iPvNumSolServ)},
                         {"SECAO_OFICINA", NumeroDoBanco(servico.SecaoOficina, "SECAO_OFICINA")},
                         {"AD_LQS", "'N'"},
                         {"TIPO_RE", "'N'"},
                         {"AGENDAMENTO_FLYCHAT", "'S'"},
                         {"PARCEIRO_FLYCHAT", TextoOuNull(Parceiro, banco)},
                         {"MAODEOBRA", TextoOuNull(servico.MaoDeObra, banco)},
                         {"VENDEDOR", std::to_string(iPvToyotaConsultorEntrega)},
                         {"REVISAO_EXPRESSA", TextoOuNull(sPvBoxExpressa, banco)},
                     }));
}

// KIT is NULL when the element names only a service. Otherwise it is the kit text converted by
// InteiroDoTexto, as for the parts.
void TAgendamentoAgendar::InsereServicoKitSolicitado(const TAgendamentoSolicitacao& s,
                                                     const TSolicitacaoServico& servico) {
    ++iPvNumSolServ;
    Executa(Insercao("OFI_SERVICO_SOLICITADO", ChaveItem(iPvNumSolServ), {
                                                   {"KIT", s.Kit.empty() ? "NULL" : InteiroDoTexto(s.Kit)},
                                                   {"SERVICO", std::to_string(servico.ServicoId)},
                                                   {"QUANTIDADE", FormataValorSQL(servico.Tempo)},
                                                   {"VAL_UNITARIO", FormataValorSQL(servico.ValorUnitario)},
                                                   {"TIPO_DESCONTO", "'N'"},
                                                   {"AGENDADO", "'N'"},
                                                   {"DESCRICAO", TextoSQL(servico.Descricao, Conexao().kind())},
                                               }));
}

// Only the current request of this contact is updated, with the part and service counters as they
// stand after its items.
void TAgendamentoAgendar::AtualizaProximosItens() {
    Executa(" update OFI_SOLICITACAO  set PROXIMA_PECA = " + std::to_string(iPvNumSolPecas + 1) +
            " , PROXIMO_SERVICO = " + std::to_string(iPvNumSolServ + 1) + " where EMPRESA = " + Escopo() +
            " AND CONTATO = " + sPvContatoId + " AND NRO_SOLICITACAO = " + std::to_string(iPvNumSol));
}

// Called once after all requests, so the attendance points one past the last request number.
void TAgendamentoAgendar::AtualizaProximaSolicitacao() {
    Executa(" update OFI_ATENDIMENTO  set PROXIMA_SOLICITACAO = " + std::to_string(iPvNumSol + 1) +
            " where EMPRESA = " + Escopo() + " AND CONTATO = " + sPvContatoId);
}

// The note number is read from the database before the insert. The inclusion date comes from
// InsereContato, which must have run first.
void TAgendamentoAgendar::InsereProvidencia() {
    const long long providencia = ProximaProvidencia(Conexao(), sPvEmpresa, sPvRevenda, sPvContatoId);
    Executa(Insercao("CAC_PROVIDENCIA", Chave(),
                     CamposProvidencia(providencia, Canal(), sPvDataInclusao, "'CONTATO CRIADO ATRAVÉS FLYCHATS'", "O")));
}

// Bundles the user, department, contact type and subtype, traffic origin and contact form given to
// the contact, attendance and note field builders.
CanalAgendamento TAgendamentoAgendar::Canal() const {
    return {Usuario, Departamento, TipoContato, SubTipoContato, OrigemTrafego, FormaContato};
}

}  // namespace korvane::scheduling
