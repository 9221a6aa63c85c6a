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

namespace korvane::scheduling {

namespace {

using Campos = std::vector<std::pair<const char*, std::string>>;

std::string Insercao(const char* tabela, Campos campos, const Campos& mais = {}) {
    campos.insert(campos.end(), mais.begin(), mais.end());
    std::string colunas, valores;
    for (const auto& [coluna, valor] : campos) {
        if (!colunas.empty()) {
            colunas += ", ";
            valores += ", ";
        }
        colunas += coluna;
        valores += valor;
    }
    return std::string("INSERT INTO ") + tabela + " (" + colunas + ") VALUES (" + valores + ")";
}

const char* SimNao(bool b) { return b ? "'S'" : "'N'"; }

// The moment of inclusion of a dry run, so that its statements are the same every time.
const DateTime kInclusaoTeste = DateTime::encodeDateTime(2021, 3, 1, 18, 0, 0);

}  // namespace

void TAgendamentoAgendar::Executa(const std::string& sql) {
    if (TesteUnit)
        TesteSQL += sql;
    else
        Conexao().execute(sql);
}

Campos TAgendamentoAgendar::Chave() const {
    return {{"EMPRESA", sPvEmpresa}, {"REVENDA", sPvRevenda}, {"CONTATO", sPvContatoId}};
}

Campos TAgendamentoAgendar::ChaveItem(int lancamento) const {
    Campos c = Chave();
    c.insert(c.end(), {{"NRO_SOLICITACAO", std::to_string(iPvNumSol)},
                       {"NRO_LANCAMENTO", std::to_string(lancamento)},
                       {"SITUACAO", "1"}});
    return c;
}

int TAgendamentoAgendar::MecanicoDoServico(const TSolicitacaoServico& servico) const {
    return servico.MecanicoId > 0 ? servico.MecanicoId : FMecanicoId;
}

void TAgendamentoAgendar::InsereContato(int contato) {
    SetContatoId(contato);
    sPvDataInclusao = Data(TesteUnit ? kInclusaoTeste : Agora());
    const std::string usuario = NumeroDoBanco(Usuario, "USUARIO_FLYCHAT");
    Executa(Insercao("CAC_CONTATO", Chave(), {
                                        {"DTA_CONTATO", sPvDataInclusao},
                                        {"SITUACAO", "'A'"},
                                        {"DES_CONTATO", "'ATENDIMENTO NA OFICINA'"},
                                        {"ATIVO_PASSIVO", "'P'"},
                                        {"DEPARTAMENTO", NumeroDoBanco(Departamento, "DEPARTAMENTO_FLYCHAT")},
                                        {"TIPO_CONTATO", NumeroDoBanco(TipoContato, "TIPO_CONTATO_FLYCHAT")},
                                        {"SUB_TIPO_CONTATO", NumeroDoBanco(SubTipoContato, "SUB_TIPO_CONTATO_FLYCHAT")},
                                        {"USUARIO_ABRIU", usuario},
                                        {"USUARIO_ENCAMINHADO_ORIGINAL", usuario},
                                        {"USUARIO_ENCAMINHADO", usuario},
                                        {"CLIENTE", sPvClienteId},
                                        {"FORMA_CONTATO", NumeroDoBanco(FormaContato, "FORMA_CONTATO")},
                                        {"ORIGEM", "'O'"},
                                        {"ORIGEM_TRAFEGO", NumeroDoBanco(OrigemTrafego, "ORIGEM_TRAFEGO_FLYCHAT")},
                                    }));
    Mensagem += "Contato inserido! ";
}

void TAgendamentoAgendar::InsereAtendimento(Variante v) {
    const DateTime agendamento = v == Variante::Consultor ? DataHoraAgendar : FDataHoraRecepcao;
    const std::string vendedor = v == Variante::Toyota ? std::to_string(iPvToyotaConsultorRecepcao)
                                                       : NumeroDoBanco(Vendedor, "VENDEDOR");
    Campos campos = Chave();
    campos.insert(campos.end(), {
        {"ORIGEM", "'O'"},
        {"SITUACAO", "0"},
        {"KILOMETRAGEM", std::to_string(FKm)},
        {"USUARIO", NumeroDoBanco(Usuario, "USUARIO_FLYCHAT")},
        {"CLIENTE_EMISSAO_NF", sPvClienteId},
        {"CLIENTE_FATURAMENTO", sPvClienteId},
        {"CHASSI", Chassi.empty() ? "NULL" : TextoSQL(Chassi)},
        {"VENDEDOR", vendedor},
        {"DEPARTAMENTO", NumeroDoBanco(Departamento, "DEPARTAMENTO_FLYCHAT")},
        {"MODELO", TextoOuNull(ModeloVeiculo)},
        {"PLACA", TextoSQL(Placa)},
        {"POLITICA_PRECO", NumeroDoBanco(PoliticaPadrao, "POLITICA_PADRAO")},
        {"PROXIMA_SOLICITACAO", "2"},
        {"DTA_AGENDAMENTO", Data(agendamento)},
        {"DTA_TERMINO", Data(DataTermino)},
        {"OBSERVACAO", TextoSQL(Observacao)},
        {"VENDEDOR_AGENDADO", vendedor},
        {"AGENDAMENTO_FLYCHAT", "'S'"},
        {"CLIENTE_AGUARDA", SimNao(AguardaNaLoja)},
        {"TRANSPORTE_ALTERNATIVO", SimNao(PrecisaTransporte)},
        {"LAVAR_CARRO", SimNao(DesejaLavagemCortesia)},
        {"PARCEIRO_FLYCHAT", TextoSQL(Parceiro)},
        {"AGENDA_FORD_ENVIADA", "'N'"},
    });
    if (v == Variante::Toyota) {
        campos.emplace_back("DTA_PREVISTA", Data(FDataHoraEntrega));
        campos.emplace_back("OSS_CONSULTADAS", TextoSQL("Agendamento:Cliente\u2013FlyChats"));
    }
    Executa(Insercao("OFI_ATENDIMENTO", campos));
    Mensagem += "Atendimento inserido! ";
}

void TAgendamentoAgendar::GravaSolicitacoes(Variante v) {
    iPvNumSol = 0;
    for (const TAgendamentoSolicitacao& s : Solicitacoes) {
        ++iPvNumSol;
        InsereSolicitacao(s);
        iPvNumSolPecas = 0;
        iPvNumSolServ = 0;
        if (!s.Kit.empty()) InserePecasSolicitadas(s);
        // The services list holds the kit's services and the element's own: written once,
        // even when the element names both a kit and a service.
        if (!s.Kit.empty() || !s.ServicoId.empty()) InsereServicosSolicitacao(v, s);
        AtualizaProximosItens();
    }
    AtualizaProximaSolicitacao();
}

void TAgendamentoAgendar::InsereSolicitacao(const TAgendamentoSolicitacao& s) {
    Executa(Insercao("OFI_SOLICITACAO", Chave(), {
                                            {"NRO_SOLICITACAO", std::to_string(iPvNumSol)},
                                            {"SITUACAO", "1"},
                                            {"PROXIMA_PECA", "1"},
                                            {"PROXIMO_SERVICO", "1"},
                                            {"TIPO_SERVICO_OS", TextoOuNull(s.TipoServicoOs)},
                                            {"TIPO_SERVICO", TextoOuNull(s.TipoServico)},
                                            {"DES_SOLICITACAO", TextoSQL(s.Descricao)},
                                            {"DTA_INCLUSAO", sPvDataInclusao},
                                            {"QUANDO_OCORREM", TextoOuNull(s.Condicao)},
                                            {"FREQ_OCORREM", TextoOuNull(s.Frequencia)},
                                            {"ONDE_OCORREM", TextoOuNull(s.Fator)},
                                        }));
    Mensagem += "Solicitacao " + std::to_string(iPvNumSol) + " inserida! ";
}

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

void TAgendamentoAgendar::InsereServicosSolicitacao(Variante v, const TAgendamentoSolicitacao& s) {
    for (const TSolicitacaoServico& servico : s.Servicos) {
        if (v == Variante::Consultor) {
            InsereServicoKitSolicitado(s, servico);
            continue;
        }
        InsereServicoSolicitado(s, servico);
        InsereProgramacaoOficina(s, servico);
        Mensagem += "Programação oficina inserida! ";
    }
}

void TAgendamentoAgendar::InsereServicoSolicitado(const TAgendamentoSolicitacao&, const TSolicitacaoServico& servico) {
    ++iPvNumSolServ;
    Executa(Insercao("OFI_SERVICO_SOLICITADO", ChaveItem(iPvNumSolServ), {
                                                   {"MECANICO", std::to_string(MecanicoDoServico(servico))},
                                                   {"SERVICO", std::to_string(servico.ServicoId)},
                                                   {"QUANTIDADE", FormataValorSQL(servico.Tempo)},
                                                   {"VAL_UNITARIO", FormataValorSQL(servico.ValorUnitario)},
                                                   {"TIPO_DESCONTO", "'N'"},
                                                   {"AGENDADO", "'S'"},
                                                   {"MAODEOBRA_PAF", TextoOuNull(servico.MOPAF())},
                                                   {"DESCRICAO", TextoOuNull(servico.Descricao)},
                                               }));
}

void TAgendamentoAgendar::InsereProgramacaoOficina(const TAgendamentoSolicitacao& s,
                                                   const TSolicitacaoServico& servico) {
    Executa(Insercao("OFI_PROGRAMACAO_OFICINA", Chave(),
                     {
                         {"MECANICO", std::to_string(MecanicoDoServico(servico))},
                         {"DTA_AGENDAMENTO", Data(servico.DataInicio)},
                         {"DTA_ENCERRAMENTO", Data(servico.DataFim)},
                         {"TEMPO", FormataValorSQL(servico.Tempo)},
                         {"SITUACAO", "'A'"},
                         {"TIPO", "'A'"},
                         {"TIPO_SERVICO", TextoOuNull(s.TipoServico)},
                         {"NRO_SOLICITACAO", std::to_string(iPvNumSol)},
                         {"NRO_LANCAMENTO", std::to_string(iPvNumSolServ)},
                         {"SECAO_OFICINA", NumeroDoBanco(servico.SecaoOficina, "SECAO_OFICINA")},
                         {"AD_LQS", "'N'"},
                         {"TIPO_RE", "'N'"},
                         {"AGENDAMENTO_FLYCHAT", "'S'"},
                         {"PARCEIRO_FLYCHAT", TextoOuNull(Parceiro)},
                         {"MAODEOBRA", TextoOuNull(servico.MaoDeObra)},
                         {"VENDEDOR", std::to_string(iPvToyotaConsultorEntrega)},
                         {"REVISAO_EXPRESSA", TextoOuNull(sPvBoxExpressa)},
                     }));
}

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
                                                   {"DESCRICAO", TextoSQL(servico.Descricao)},
                                               }));
}

void TAgendamentoAgendar::AtualizaProximosItens() {
    Executa(" update OFI_SOLICITACAO  set PROXIMA_PECA = " + std::to_string(iPvNumSolPecas + 1) +
            " , PROXIMO_SERVICO = " + std::to_string(iPvNumSolServ + 1) + " where EMPRESA = " + Escopo() +
            " AND CONTATO = " + sPvContatoId + " AND NRO_SOLICITACAO = " + std::to_string(iPvNumSol));
}

void TAgendamentoAgendar::AtualizaProximaSolicitacao() {
    Executa(" update OFI_ATENDIMENTO  set PROXIMA_SOLICITACAO = " + std::to_string(iPvNumSol + 1) +
            " where EMPRESA = " + Escopo() + " AND CONTATO = " + sPvContatoId);
}

void TAgendamentoAgendar::InsereProvidencia() {
    platform::db::ResultSet rs = Conexao().query("Select MAX(PROVIDENCIA)   from CAC_PROVIDENCIA  where EMPRESA = " +
                                                 sPvEmpresa + "   and REVENDA = " + sPvRevenda +
                                                 "   and CONTATO = " + sPvContatoId);
    const long long providencia = (rs.eof() || rs.isNull(0) ? 0 : rs.asInteger(0)) + 1;
    const std::string usuario = NumeroDoBanco(Usuario, "USUARIO_FLYCHAT");
    Executa(Insercao("CAC_PROVIDENCIA", Chave(), {
                                            {"PROVIDENCIA", std::to_string(providencia)},
                                            {"USUARIO", usuario},
                                            {"FORMA_CONTATO", NumeroDoBanco(FormaContato, "FORMA_CONTATO")},
                                            {"TIPO_PROVIDENCIA", "'C'"},
                                            {"SUB_TIPO_PROVIDENCIA", "'N'"},
                                            {"DTA_PROVIDENCIA", sPvDataInclusao},
                                            {"DES_PROVIDENCIA", "'CONTATO CRIADO ATRAVÉS FLYCHATS'"},
                                            {"ATIVO_PASSIVO", "'P'"},
                                            {"USUARIO_ENCAMINHADO", usuario},
                                            {"POSSIBILIDADE_FECHAR", "0"},
                                            {"TIPO_ATENDIMENTO", "0"},
                                            {"AGENDA_TIPO_PROV", "'O'"},
                                            {"TENTATIVA_VALIDA", "'N'"},
                                        }));
}

}  // namespace korvane::scheduling
