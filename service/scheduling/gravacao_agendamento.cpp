// The appointment writer: validation (nothing written, every problem a message), then one
// transaction with the contact, the attendance, the requests with their kit and portal
// items, and the note; the GM notice after the commit.
#include "scheduling/gravacao_agendamento.h"

#include <exception>
#include <vector>

#include "date_routines.h"
#include "httpc/url_redaction.h"
#include "log/log_excerpt.h"
#include "operation_form.h"
#include "records/sql_values.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/linhas_agendamento.h"
#include "scheduling/trava_agenda.h"
#include "text/encoding.h"

namespace korvane::scheduling {

namespace {

using platform::db::Connection;
using platform::db::ResultSet;
using platform::json::Value;

// This busy-moment message contains "Erro", so Grava's check treats it as blocking. Escreve uses
// it on its own when the recheck inside the transaction finds the moment taken.
const char* const kHorarioOcupado = "Erro horario agendamanto ocupado! ";
// Used instead of the clock for inclusion moments in a dry run, so the statements collected in
// r_.testeSQL do not depend on when the run happens.
const DateTime kInclusaoTeste = DateTime::encodeDateTime(2021, 3, 1, 18, 0, 0);

// A request element with what the writer computes for it. The computed codes are the
// writer's own; the request's members of the same names are never read.
struct Elemento {
    // Points into d_.solicitacoes, which the writer holds by reference, so it is valid only while
    // the caller's request data lives.
    const Value* json = nullptr;
    std::optional<std::string> descricao;  // the partner's, or the writer's when it sent none
    // Filled from lookups, and left empty when a lookup finds no row; an empty one is written as
    // NULL.
    std::optional<std::string> tipoServico, tipoServicoOs, idVwb, catServ;
    // The portal's answer for the vehicle. It is fetched only for revision elements and only when
    // the portal switch is on.
    std::optional<Value> sarvo;
    // An empty kit or servicoId means the element has none. The numeric fields already hold text
    // normalized for unquoted SQL.
    std::string kit, servicoId, servicoQtd, servicoValUnit, servicoDescricao, servicoMOPAF;
};

// A decimal read from a text that a statement writes unquoted.
std::string DecimalDoTexto(const std::string& texto) {
    // Trims the text and turns commas into points, so " 12,5 " becomes "12.5". The parsed double
    // is only a check and is thrown away; the normalized text is what goes into the statement.
    // Text that does not parse throws ConvertError.
    double valor = 0;
    const std::string t = platform::text::replaceAll(platform::text::trim(texto), ",", ".");
    if (!platform::text::tryToDouble(t, valor))
        throw platform::time::ConvertError("'" + texto + "' is not a valid floating point value");
    return t;
}

// An absent value becomes the SQL keyword NULL. A present one goes in unchanged, so it must
// already be SQL-ready.
std::string OuNull(const std::optional<std::string>& v) { return v ? *v : "NULL"; }

// Holds all the state of one booking. GravaAgendamentoOficina builds a new one for each call and
// calls Grava once.
class Gravador {
public:
    // Company and branch are kept as text because almost every statement splices them in.
    Gravador(const ContextoGravacao& ctx, const DadosAgendamentoOficina& d) : ctx_(ctx), d_(d) {
        emp_ = std::to_string(d.empresa);
        rev_ = std::to_string(d.revenda);
    }

    // Validation appends problems instead of stopping. Any message containing "Erro" returns
    // before anything is written. Writing follows only then, and the notice is sent only when a
    // contact number was stored.
    ResultadoGravacao Grava() {
        fim_ = d_.dataHora;
        // A km below 1 becomes 1, and larger values are capped to the int range: 0 gives 1, and
        // 5000000000 gives INT32_MAX.
        km_ = d_.km < 1 ? 1 : static_cast<int>(std::min<long long>(d_.km, INT32_MAX));
        cliente_ = d_.cliente;
        try {
            Valida();
        } catch (const std::exception& e) {
            // Replaces the messages gathered so far. The text contains "Erro", so the check below
            // returns without writing.
            r_.mensagens = "Erro exception ao validar agendamento [" + std::string(e.what()) + "]";
        }
        Log("pMensagem " + TrechoParaLog(r_.mensagens));
        // Logs only the last element's JSON, and only when validation got as far as preparing
        // elements.
        if (!elementos_.empty()) Log("oLcSolicitacao " + TrechoParaLog(*elementos_.back().json));
        // A case-sensitive substring test: any message containing "Erro" blocks the booking,
        // including one appended by the customer check.
        if (r_.mensagens.find("Erro") != std::string::npos) return r_;
        Escreve();
        // r_.contato stays 0 after any failure in Escreve, so no notice follows a rollback or a
        // dry run.
        if (r_.contato > 0) NotificaGM();
        return r_;
    }

private:
    // The context's connection pointer is dereferenced without a check, so it must be set.
    Connection& Con() { return *ctx_.conexao; }
    void Log(const std::string& s) {
        if (ctx_.log) ctx_.log(s);
    }
    // Formats a date literal for the context's database kind.
    std::string Data(DateTime d) const { return DataSQLPorBanco(ctx_.banco, d); }

    // Parameters for the customer helpers. The new customer's number is drawn with company and
    // branch arguments of 1, not the request's.
    RegistroCliente Registro() const {
        RegistroCliente reg;
        reg.conexao = ctx_.conexao;
        reg.banco = ctx_.bancoTexto;
        reg.empresa = d_.empresa;
        reg.revenda = d_.revenda;
        reg.testeUnit = ctx_.modoDebug;
        reg.proximoNumero = [this] { return ctx_.proximoNumero(1, 1, "CLIENTE", "FAT_CLIENTE"); };
        reg.buscaDocumento = ctx_.clientePorDocumento;
        return reg;
    }

    // Runs its numbered steps in order because later steps read what earlier ones set. The brand
    // from step 3 drives step 4 and the revision lookups. The tower flag from step 6 is used in
    // step 8. The chassis is set before the vehicle-record query. Each problem is appended to
    // r_.mensagens and ends in a space.
    void Valida() {
        // 1. Vehicle.
        chassi_ = ctx_.chassiDoVeiculo(!d_.chassi.empty() ? d_.chassi : d_.placa);
        placa_ = d_.placa;
        // Fails only when both are missing; a plate alone lets validation go on.
        if (placa_.empty() && chassi_.empty()) r_.mensagens += "Erro chassi nao encontrado e placa nao informada!";
        // 2. Customer: one with the document is used; a new one is only checked here and
        // registered inside the transaction.
        if (cliente_ < 1 && !d_.registraCliente) {
            // A customer found by document is reused, and the new-customer check below is skipped.
            if (!d_.novoCliente.documento.empty()) cliente_ = ctx_.clientePorDocumento(d_.novoCliente.documento);
            // Receives r_.mensagens so its problems join the others. The parameters it returns are
            // registered later, inside the transaction.
            if (cliente_ < 1) parametrosCliente_ = ConfereClienteDoGravador(Registro(), d_.novoCliente, r_.mensagens);
        }
        // 3. Channel parameters and brand.
        ResultSet canal = Con().query(
            " SELECT USUARIO_FLYCHAT, DEPARTAMENTO_FLYCHAT,  MOTIVO_FLYCHAT, ORIGEM_TRAFEGO_FLYCHAT, TIPO_CONTATO_FLYCHAT, "
            "SUB_TIPO_CONTATO_FLYCHAT, MARCA ,MARCA FROM GER_REVENDA WHERE EMPRESA = " +
            emp_ + " AND REVENDA = " + rev_);
        // Pairs each required channel column with the field it fills and the message used when it
        // is missing.
        struct Coluna {
            const char* nome;
            std::string* destino;
            const char* mensagem;
        };
        const Coluna colunas[] = {
            {"USUARIO_FLYCHAT", &canal_.usuario,
             "Erro Usuário em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
            {"DEPARTAMENTO_FLYCHAT", &canal_.departamento,
             "Erro Departamento em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
            {"ORIGEM_TRAFEGO_FLYCHAT", &canal_.origemTrafego,
             "Erro Origem Tráfego em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
            {"TIPO_CONTATO_FLYCHAT", &canal_.tipoContato,
             "Erro Tipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
            {"SUB_TIPO_CONTATO_FLYCHAT", &canal_.subTipoContato,
             "Erro SubTipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
            {"MARCA", &marca_, "Erro Marca em branco Empresa/Revenda! "},
        };
        // No row adds every message at once; a NULL column adds only its own.
        for (const Coluna& c : colunas) {
            if (canal.eof() || canal.isNull(c.nome))
                r_.mensagens += c.mensagem;
            else
                *c.destino = canal.asString(c.nome);
        }
        // 4. Portal switch of a VW dealership.
        if (marca_ == "VW") {
            ResultSet sarv = Con().query(" SELECT UTILIZA_SARV FROM GER_PARAMETRO_SARV WHERE EMPRESA = " + emp_ +
                                         " AND REVENDA = " + rev_);
            // The switch is on only for an exact "S". No row, or any other value, leaves it off,
            // and other brands never query it.
            portal_ = !sarv.eof() && sarv.asString("UTILIZA_SARV") == "S";
        }
        // 5. Consultant.
        if (d_.consultorId > 0) CarregaConsultor();
        // 6. Workshop parameters.
        ResultSet oficina = Con().query(
            "select TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO, ORIGEM_TRAFEGO, POLITICA_PADRAO, "
            "CONSIDERAR_SERVICO_TORRE from OFI_PARAMETRO where EMPRESA = " +
            emp_ + " and REVENDA = " + rev_);
        // Without a workshop row, the contact form, price policy and tower flag stay empty. An
        // empty tower flag selects the category table for revisions, and the policy goes through
        // NumeroDoBanco in every request row.
        if (!oficina.eof()) {
            canal_.formaContato = oficina.asString("FORMA_CONTATO");
            politica_ = oficina.asString("POLITICA_PADRAO");
            torre_ = oficina.asString("CONSIDERAR_SERVICO_TORRE");
        }
        // 7. Vehicle record.
        ResultSet ficha = Con().query("select PLACA, MODELO, KM_ATUAL  from OFI_FICHA_SEGUIMENTO where CHASSI = " +
                                      TextoSQL(chassi_, Con().kind()));
        // A stored record replaces the plate with the stored one, even when the request sent a
        // plate.
        if (!ficha.eof()) {
            placa_ = ficha.asString("PLACA");
            if (!ficha.isNull("MODELO")) modelo_ = ficha.asString("MODELO");
            // The km only rises: a stored 42000 against a reported 30000 gives 42000, while a
            // reported 50000 is kept.
            if (!ficha.isNull("KM_ATUAL") && ficha.asInteger("KM_ATUAL") > km_)
                km_ = static_cast<int>(ficha.asInteger("KM_ATUAL"));
        }
        // 8. Request elements.
        for (std::size_t i = 0; i < d_.solicitacoes.size(); ++i) PreparaElemento(d_.solicitacoes.at(i));
        // 9. The consultant's moment.
        if (d_.validaHorario && ConsultorOcupado()) r_.mensagens += kHorarioOcupado;
    }

    // Sets the consultant's name and the appointment's end. A request duration other than "00:00"
    // wins: a start of 08:00 with "01:30" ends at 09:30. Otherwise the grid's attendance time is
    // added, using the SABADO column when dayOfWeek() is 7 and DIA_UTIL otherwise. When that
    // column is NULL, fim_ stays at the start. An unknown consultant leaves both untouched and
    // adds no message.
    void CarregaConsultor() {
        ResultSet rs = Con().query(
            " select FVD.VENDEDOR, FVD.NOME , OHR.TEMPO_ATENDIMENTO DIA_UTIL, OHRS.TEMPO_ATENDIMENTO SABADO  from "
            "FAT_VENDEDOR FVD  left join OFI_HORARIO_RECEPCAO OHR on (OHR.HORARIO_RECEPCAO = FVD.HORARIO_RECEPCAO and  "
            "OHR.EMPRESA = FVD.EMPRESA  and OHR.REVENDA = FVD.REVENDA  )  left join OFI_HORARIO_RECEPCAO OHRS on "
            "(OHRS.HORARIO_RECEPCAO = FVD.HORARIO_RECEPCAO_SABADO  and OHRS.EMPRESA = FVD.EMPRESA  and OHRS.REVENDA = "
            "FVD.REVENDA )  where FVD.EMPRESA = " +
            emp_ + " and FVD.REVENDA = " + rev_ + " and FVD.VENDEDOR = " + std::to_string(d_.consultorId));
        if (rs.eof()) return;
        r_.consultorNome = rs.asString("NOME");
        if (d_.tempo != "00:00") {
            fim_ = d_.dataHora.addMs(ConverteHoraTexto(d_.tempo).ms());
            return;
        }
        const char* coluna = d_.dataHora.dayOfWeek() == 7 ? "SABADO" : "DIA_UTIL";
        // Only the time of day of the stored value counts, so an attendance time stored as 00:45
        // on any date adds 45 minutes.
        if (!rs.isNull(coluna)) fim_ = d_.dataHora.addMs(rs.asDateTime(coluna).timePart().ms());
    }

    // Returns the first row's column as text. No row and NULL both give nullopt, which OuNull
    // later writes as NULL.
    std::optional<std::string> Primeira(const std::string& sql, const char* coluna) {
        ResultSet rs = Con().query(sql);
        if (rs.eof() || rs.isNull(coluna)) return std::nullopt;
        return rs.asString(coluna);
    }

    // Keeps every element, even one without a description, but only described elements write
    // request rows. The type and code pair drives the lookups: washing only with code "S",
    // revision by number, a plain request by service-type code, and a kit revision by a default
    // description only.
    void PreparaElemento(const Value& json) {
        Elemento e;
        e.json = &json;
        // A description the partner sent is kept, even where a type below would supply a default.
        if (TemChave(json, "descricao")) e.descricao = TextoDaChave(json, "descricao");
        if (TemChave(json, "tipo") && TemChave(json, "codigo")) {
            const std::string tipo = TextoDaChave(json, "tipo");
            const std::string codigo = TextoDaChave(json, "codigo");
            if (tipo == "lavagem" && codigo == "S") {
                if (!e.descricao) e.descricao = "Cliente solicita lavagem";
                ResultSet rs = Con().query(
                    "SELECT TIPO_SERVICO, TIPO_SERVICO_OS FROM OFI_TIPO_SERVICO WHERE EMPRESA = " + emp_ +
                    " AND REVENDA = " + rev_ + " AND TIPO_SERVICO_OS  = 'E' AND DES_TIPO_SERVICO LIKE '%LAVAGEM%' ");
                // Takes the first matching washing type. When none is found, both codes stay empty
                // and are written as NULL, with no message.
                if (!rs.eof()) TiposDaLinha(e, rs);
            } else if (tipo == "revisao") {
                PreparaRevisao(e, codigo);
            } else if (tipo == "solicitacao") {
                ResultSet rs = Con().query("select TIPO_SERVICO, TIPO_SERVICO_OS  from OFI_TIPO_SERVICO where EMPRESA = " +
                                           emp_ + " and REVENDA = " + rev_ + " and TIPO_SERVICO = " + TextoSQL(codigo, Con().kind()));
                // Unlike the other types, an unknown service-type code is an error and blocks the
                // booking.
                if (rs.eof()) {
                    r_.mensagens += "Erro Tipo de Servico " + codigo + " nao encontrado! ";
                } else {
                    e.tipoServico = codigo;
                    // A NULL OS type becomes an empty text, which is then written through TextoSQL
                    // rather than as NULL.
                    e.tipoServicoOs = rs.isNull("TIPO_SERVICO_OS") ? std::string() : rs.asString("TIPO_SERVICO_OS");
                }
            } else if (tipo == "kitrevisao") {
                if (!e.descricao) e.descricao = "Cliente solicita kit revisão código " + codigo;
            }
        }
        // Written unquoted, and only with the element's request row (an element without a
        // description writes nothing): codes must be integers, quantity and price numbers.
        if (e.descricao) {
            // Kit and service fields are read only for described elements, because only those
            // write rows. A decimal that does not parse throws, and Grava's catch turns that into
            // a blocking "Erro" message.
            e.kit = TextoDaChave(json, "kit");
            if (!e.kit.empty()) e.kit = InteiroDoTexto(e.kit);
            e.servicoId = TextoDaChave(json, "servicoId");
            if (!e.servicoId.empty()) {
                // Quantity, price, description and labour flag are read and converted only when a
                // service id is given.
                e.servicoId = InteiroDoTexto(e.servicoId);
                e.servicoQtd = DecimalDoTexto(TextoDaChave(json, "servicoQtd"));
                e.servicoValUnit = DecimalDoTexto(TextoDaChave(json, "servicoValUnit"));
                e.servicoDescricao = TextoDaChave(json, "servicoDescricao");
                e.servicoMOPAF = TextoDaChave(json, "servicoMOPAF");
            }
        }
        // Moved into the list; e.json still points into the request data.
        elementos_.push_back(std::move(e));
    }

    // Copies both codes from the current row, turning NULL into an empty text.
    static void TiposDaLinha(Elemento& e, const ResultSet& rs) {
        e.tipoServico = rs.isNull("TIPO_SERVICO") ? std::string() : rs.asString("TIPO_SERVICO");
        e.tipoServicoOs = rs.isNull("TIPO_SERVICO_OS") ? std::string() : rs.asString("TIPO_SERVICO_OS");
    }

    // Besides the type codes, takes the first color-service id and category whose description
    // starts with "REVIS". The category comes from the section table when the tower flag is "S"
    // and from the category table otherwise. A revision element is the only kind that fetches
    // portal packages.
    void PreparaRevisao(Elemento& e, const std::string& codigo) {
        // The revision code goes unquoted: a code that is no number finds no revision.
        if (const std::optional<std::string> numero = NumeroSQL(codigo)) {
            ResultSet rs = Con().query(
                " select OTS.TIPO_SERVICO, OTS.TIPO_SERVICO_OS, ORS.DES_REVISAO_SERVICO, ORS.TIPO_REVISAO_SERVICO  from "
                "OFI_TIPO_SERVICO OTS  inner join OFI_REVISAO_SERVICO ORS on (ORS.TIPO_SERVICO = OTS.TIPO_SERVICO)  where "
                "OTS.EMPRESA = " +
                emp_ + " and OTS.REVENDA = " + rev_ + " and ORS.TIPO_REVISAO_SERVICO = " + *numero);
            // No revision row leaves the codes empty; the element is still written with its
            // description.
            if (!rs.eof()) TiposDaLinha(e, rs);
        }
        if (marca_ == "VW")
            e.idVwb = Primeira("select ID from VWB_CORES_SERVICO where DESCRICAO LIKE " + TextoSQL("REVIS%", Con().kind()), "ID");
        if (torre_ == "S")
            e.catServ = Primeira("Select SECAO_OFICINA CATEGORIA_SERVICO, DES_SECAO DES_CATEGORIA    FROM OFI_SECAO where "
                                 "EMPRESA = " +
                                     emp_ + " and   REVENDA = " + rev_ + " and DES_SECAO like " + TextoSQL("REVIS%", Con().kind()),
                                 "CATEGORIA_SERVICO");
        else
            e.catServ = Primeira("Select CATEGORIA_SERVICO, DES_CATEGORIA from OFI_CATEGORIA_SERVICO  where EMPRESA = " +
                                     emp_ + " and DES_CATEGORIA like " + TextoSQL("REVIS%", Con().kind()),
                                 "CATEGORIA_SERVICO");
        // These database texts go into statements unquoted, so NumeroDoBanco converts them first.
        if (e.idVwb) e.idVwb = NumeroDoBanco(*e.idVwb, "ID_VWB");
        if (e.catServ) e.catServ = NumeroDoBanco(*e.catServ, "CATEGORIA_SERVICO");
        // Needs both the portal switch and a context callback; without either, sarvo stays empty
        // and no portal items are written.
        if (portal_ && ctx_.pacotesPortal) e.sarvo = ctx_.pacotesPortal(d_.empresa, d_.revenda, chassi_);
    }

    // Busy means some attendance of this consultant starts at exactly this moment, with a
    // situation other than E or O, or with no situation. Only an exact start match counts.
    bool ConsultorOcupado() {
        return !Con()
                    .query(" select CONTATO from OFI_ATENDIMENTO  where EMPRESA = " + emp_ + " and REVENDA =  " + rev_ +
                           " and VENDEDOR_AGENDADO = " + std::to_string(d_.consultorId) +
                           " and DTA_AGENDAMENTO = " + Data(d_.dataHora) +
                           " AND (SITUACAO_AGENDAMENTO not in ('E', 'O') OR SITUACAO_AGENDAMENTO IS NULL) ")
                    .eof();
    }

    // In debug mode statements are collected in r_.testeSQL instead of run, so a dry run writes
    // nothing. Queries still run in both modes.
    void Executa(const std::string& sql) {
        if (ctx_.modoDebug)
            r_.testeSQL += sql;
        else
            Con().execute(sql);
    }

    // Key columns of every row of the contact. contato_ must be set first, which Escreve does
    // before the first write.
    Campos Chave() const { return {{"EMPRESA", emp_}, {"REVENDA", rev_}, {"CONTATO", contato_}}; }
    // The contact key plus the current request number and the item number. Callers pass
    // post-incremented counters, so items number from 1.
    Campos ChaveItem(int lancamento) const {
        Campos c = Chave();
        c.insert(c.end(), {{"NRO_SOLICITACAO", std::to_string(nroSol_)}, {"NRO_LANCAMENTO", std::to_string(lancamento)}});
        return c;
    }

    // In a dry run the contact number and inclusion moment are fixed and no numbering is drawn.
    // One transaction covers the lock, the recheck, customer registration and every row. Any
    // exception ends in one of the catches, which clear r_.contato and replace the messages.
    void Escreve() {
        // Used only in a dry run; a live run replaces it from numbering.
        long long numero = 919191;
        DateTime inclusao = kInclusaoTeste;
        try {
            if (!ctx_.modoDebug) {
                numero = ctx_.proximoNumero(d_.empresa, d_.revenda, "CONTATO", "CAC_CONTATO");
                inclusao = ctx_.agora();
            }
            contato_ = std::to_string(numero);
            inclusao_ = Data(inclusao);
            // Opened only after the contact number is known, because every row's key includes it.
            platform::db::Transaction t(Con());
            // With the lock held, the busy check runs again against bookings that have since
            // committed.
            if (d_.validaHorario) {
                // The check of the consultant's moment again, behind the consultant's row lock:
                // a booking of the same moment that held the lock has committed by now.
                TravaRecursos(Con(), ctx_.banco, d_.empresa, d_.revenda, {}, {d_.consultorId});
                // On a taken moment the messages become the busy text alone and nothing is
                // written. r_.contato stays 0, so Grava sends no notice.
                if (ConsultorOcupado()) {
                    t.rollback();
                    r_.mensagens = kHorarioOcupado;
                    return;
                }
            }
            // A caller-supplied registration wins when no customer is known. Otherwise the new
            // customer checked during validation is registered here, inside the same transaction.
            if (cliente_ < 1 && d_.registraCliente)
                cliente_ = d_.registraCliente();
            else if (parametrosCliente_)
                cliente_ = RegistraClienteDoGravador(Registro(), *parametrosCliente_, d_.novoCliente, r_.mensagens,
                                                     r_.testeSQL);
            EscreveLinhas();
            // ContatoGravado checks for the contact on a connection from novaConexao. A
            // GravacaoIncerta caught below gets its own message, separate from other failures.
            ConfirmaCommit(t, ctx_.novaConexao,
                           [&](Connection& c) { return ContatoGravado(c, emp_, rev_, contato_); });
            // Set only after the commit call returns, so a failure anywhere before it leaves 0.
            r_.contato = numero;
        } catch (const GravacaoIncerta& e) {
            r_.mensagens = TextoGravacaoIncerta("agendamento", "o contato " + contato_, e.what());
            r_.contato = 0;
        } catch (const std::exception& e) {
            r_.mensagens = "Exception ao gravar agendamento [" + std::string(e.what()) + "]";
            r_.contato = 0;
        }
    }

    // Writes in this order: the contact, the attendance, each described request with its items,
    // the attendance's next-request counter, then the note. Each insert appends a progress
    // message.
    void EscreveLinhas() {
        Executa(Insercao("CAC_CONTATO", Chave(), CamposContato(inclusao_, std::to_string(cliente_), canal_)));
        r_.mensagens += "Contato inserido! ";
        LinhaAtendimento l;
        l.km = km_;
        l.cliente = std::to_string(cliente_);
        l.chassi = chassi_;
        l.vendedor = std::to_string(d_.consultorId);
        l.modelo = modelo_;
        l.placa = placa_;
        l.politicaPreco = politica_;
        l.observacao = d_.observacao;
        l.parceiro = d_.parceiro;
        l.dtaAgendamento = Data(d_.dataHora);
        l.dtaTermino = Data(fim_);
        l.aguarda = d_.aguardaNaLoja;
        l.transporte = d_.precisaTransporte;
        l.lavar = d_.desejaLavagemCortesia;
        Executa(Insercao("OFI_ATENDIMENTO", Chave(), CamposAtendimento(l, canal_, Con().kind())));
        r_.mensagens += "Atendimento inserido! ";
        // Undescribed elements are skipped here as well, so request numbers have no gaps.
        for (const Elemento& e : elementos_) {
            if (!e.descricao) continue;
            EscreveSolicitacao(e);
        }
        // Stores the next free request number: with two described elements nroSol_ is 2 and 3 is
        // stored.
        Executa(" update OFI_ATENDIMENTO  set PROXIMA_SOLICITACAO = " + std::to_string(nroSol_ + 1) +
                " where EMPRESA = " + emp_ + " AND REVENDA = " + rev_ + " AND CONTATO = " + contato_);
        const long long providencia = ProximaProvidencia(Con(), emp_, rev_, contato_);
        const std::string descricao =
            "CONTATO CRIADO ATRAVÉS FLYCHATS. AGENDADO PARA " +
            platform::time::formatDateTime("DD-MM-YYYY HH:NN", d_.dataHora) + "  PLACA [" + placa_ + "]  CHASSI [" +
            chassi_ + "]  MODELO CODIGO [" + modelo_ + "]  VENDEDOR [" + r_.consultorNome + "] CóDIGO [" +
            std::to_string(d_.consultorId) + "] ";
        // The note is written with situation "A" and with an inclusion moment read from the clock
        // again, not the one kept in inclusao_.
        Executa(Insercao("CAC_PROVIDENCIA", Chave(),
                         CamposProvidencia(providencia, canal_, Data(ctx_.modoDebug ? kInclusaoTeste : ctx_.agora()),
                                           TextoSQL(descricao, Con().kind()), "A")));
    }

    // The part and service counters are members and are never reset, so item numbers keep rising
    // across all requests of one contact.
    void EscreveSolicitacao(const Elemento& e) {
        ++nroSol_;
        Executa(Insercao("OFI_SOLICITACAO", Chave(),
                         {
                             {"NRO_SOLICITACAO", std::to_string(nroSol_)},
                             {"SITUACAO", "1"},
                             {"PROXIMA_PECA", "1"},
                             {"PROXIMO_SERVICO", "1"},
                             {"TIPO_SERVICO_OS", e.tipoServicoOs ? TextoSQL(*e.tipoServicoOs, Con().kind()) : "NULL"},
                             {"TIPO_SERVICO", e.tipoServico ? TextoSQL(*e.tipoServico, Con().kind()) : "NULL"},
                             {"DES_SOLICITACAO", TextoSQL(*e.descricao, Con().kind())},
                             {"DTA_INCLUSAO", Data(ctx_.modoDebug ? kInclusaoTeste : ctx_.agora())},
                             {"ID_VWB_COR_SERVICO", OuNull(e.idVwb)},
                             {"CATEGORIA_SERVICO", OuNull(e.catServ)},
                             {"POLITICA_PRECO_PECA", NumeroDoBanco(politica_, "POLITICA_PADRAO")},
                         }));
        r_.mensagens += "Solicitacao " + std::to_string(nroSol_) + " inserida! ";
        // kit already holds integer text from validation, so it can be spliced unquoted.
        if (!e.kit.empty()) EscreveKit(e.kit);
        // The requested service goes to the request's mechanic and is marked scheduled 'S'. Kit
        // and portal services are marked 'N'.
        if (!e.servicoId.empty())
            Executa(Insercao("OFI_SERVICO_SOLICITADO", ChaveItem(proxServico_++),
                             {
                                 {"SITUACAO", "1"},
                                 {"MECANICO", std::to_string(d_.mecanicoId)},
                                 {"SERVICO", e.servicoId},
                                 {"QUANTIDADE", e.servicoQtd},
                                 {"VAL_UNITARIO", e.servicoValUnit},
                                 {"TIPO_DESCONTO", "'N'"},
                                 {"AGENDADO", "'S'"},
                                 {"MAODEOBRA_PAF", TextoSQL(e.servicoMOPAF, Con().kind())},
                                 {"DESCRICAO", TextoSQL(e.servicoDescricao, Con().kind())},
                             }));
        Log("Antes if SARVOITENS");
        // Portal items need the switch on and an answer that is an array.
        if (portal_ && e.sarvo && e.sarvo->isArray()) EscreveItensPortal(*e.sarvo);
        // Stores the counters after all items: a first request with a 3-part kit leaves
        // PROXIMA_PECA at 4.
        Executa(" update OFI_SOLICITACAO  set PROXIMA_PECA = " + std::to_string(proxPeca_) +
                " , PROXIMO_SERVICO = " + std::to_string(proxServico_) + " where EMPRESA = " + emp_ +
                " AND REVENDA = " + rev_ + " AND CONTATO = " + contato_ + " AND NRO_SOLICITACAO = " +
                std::to_string(nroSol_));
    }

    // The kit is written unquoted: the request's integer text, or the keyword NULL for portal
    // items. A quantity or price that does not parse throws, and Escreve's catch then reports the
    // whole booking as failed.
    void InserePeca(const std::string& kit, const std::string& item, const std::string& quantidade,
                    const std::string& valor) {
        Executa(Insercao("OFI_PECA_SOLICITADA", ChaveItem(proxPeca_++),
                         {
                             {"REVENDA_ESTOQUE", rev_},
                             {"SITUACAO", "1"},
                             {"KIT", kit},
                             {"ITEM_ESTOQUE", NumeroDoBanco(item, "ITEM_ESTOQUE")},
                             {"QUANTIDADE", DecimalDoTexto(quantidade)},
                             {"VAL_UNITARIO", DecimalDoTexto(valor)},
                             {"TIPO_DESCONTO", "'N'"},
                         }));
    }

    // Same rules as InserePeca. Quantity is a time unit for kit services and the labour time for
    // portal services.
    void InsereServicoConsultor(const std::string& kit, const std::string& servico, const std::string& quantidade,
                                const std::string& valor, const std::string& descricao) {
        Executa(Insercao("OFI_SERVICO_SOLICITADO", ChaveItem(proxServico_++),
                         {
                             {"SITUACAO", "1"},
                             {"KIT", kit},
                             {"SERVICO", NumeroDoBanco(servico, "SERVICO")},
                             {"QUANTIDADE", DecimalDoTexto(quantidade)},
                             {"VAL_UNITARIO", DecimalDoTexto(valor)},
                             {"TIPO_DESCONTO", "'N'"},
                             {"AGENDADO", "'N'"},
                             {"DESCRICAO", TextoSQL(descricao, Con().kind())},
                         }));
    }

    // The parts and services queries each splice the kit text in unquoted.
    void EscreveKit(const std::string& kit) {
        // The kit is joined within the company: the same kit number elsewhere is another kit.
        ResultSet pecas = Con().query(
            " select PPK.ITEM_ESTOQUE, PPK.QUANTIDADE, PPK.VAL_UNITARIO  from PEC_PECAS_KIT PPK  inner join PEC_KIT PK on "
            "(PK.EMPRESA = PPK.EMPRESA AND PK.KIT = PPK.KIT)  where  PK.EMPRESA = " +
            emp_ + " and PK.KIT = " + kit);
        // One part row per kit part, in the order the query returns them.
        for (; !pecas.eof(); pecas.next())
            InserePeca(kit, pecas.asString("ITEM_ESTOQUE"), pecas.asString("QUANTIDADE"), pecas.asString("VAL_UNITARIO"));
        // The inner joins drop any kit service that has no service or labour row in the company,
        // so no row is written for it.
        ResultSet servicos = Con().query(
            " select PKS.SERVICO, PKS.UNIDADE_TEMPO, PKS.VAL_UNITARIO, OMO.DES_RESUMIDA  from PEC_KIT_SERVICO PKS  inner "
            "join PEC_KIT PK on (PK.EMPRESA = PKS.EMPRESA AND PK.KIT = PKS.KIT)  inner join OFI_SERVICO OSV on "
            "(OSV.EMPRESA = PK.EMPRESA and OSV.SERVICO = PKS.SERVICO)  inner join OFI_MAODEOBRA OMO on (OMO.EMPRESA = "
            "PK.EMPRESA and OMO.MAODEOBRA = OSV.MAODEOBRA)  where  PK.EMPRESA = " +
            emp_ + " and PK.KIT = " + kit);
        for (; !servicos.eof(); servicos.next())
            InsereServicoConsultor(kit, servicos.asString("SERVICO"), servicos.asString("UNIDADE_TEMPO"),
                                   servicos.asString("VAL_UNITARIO"), servicos.asString("DES_RESUMIDA"));
    }

    // Reads only the first package's "Itens". Items of other types, or with no matching service or
    // stock item, are skipped without a message.
    void EscreveItensPortal(const Value& pacotes) {
        Log("oLcSARVOPacotes = " + TrechoParaLog(pacotes));
        if (pacotes.size() == 0) return;
        const Value* itens = pacotes.at(0).find("Itens");
        if (!itens || !itens->isArray()) return;
        Log("oLcPacoteItens = " + TrechoParaLog(*itens));
        for (std::size_t i = 0; i < itens->size(); ++i) {
            const Value& item = itens->at(i);
            Log("oLcItemPacote = " + TrechoParaLog(item));
            const std::string tipo = TextoDaChave(item, "TIPO");
            if (tipo == "SERVICO") {
                Log("entrou if SERVICO");
                ResultSet rs = Con().query(" select SERVICO from OFI_SERVICO  where EMPRESA = " + emp_ +
                                           " and MAODEOBRA = " + TextoSQL(TextoDaChave(item, "CODIGO_TERMIK"), Con().kind()) +
                                           " and MODELO_SERVICO = " + TextoSQL(TextoDaChave(item, "MOD_SERV"), Con().kind()));
                if (rs.eof()) continue;
                Log("entrou gravar SERVICO");
                // A portal service takes its labour time as the quantity and has no kit.
                InsereServicoConsultor("NULL", rs.asString("SERVICO"), TextoDaChave(item, "TEMPO_MO"),
                                       TextoDaChave(item, "VAL_UNITARIO"), TextoDaChave(item, "DESCRICAO"));
            } else if (tipo == "PECA" || tipo == "OLEO") {
                Log("entrou if PECA/OLEO");
                // A part without a code is skipped before any query.
                if (!TemChave(item, "CODIGO_TERMIK")) continue;
                ResultSet rs = Con().query(" select ITEM_ESTOQUE from PEC_ITEM_ESTOQUE  where ITEM_ESTOQUE_PUB = " +
                                           TextoSQL(TextoDaChave(item, "CODIGO_TERMIK"), Con().kind()) + " and  EMPRESA = " + emp_);
                if (rs.eof()) continue;
                Log("entrou gravar PECAS");
                InserePeca("NULL", rs.asString("ITEM_ESTOQUE"), TextoDaChave(item, "QUANTIDADE"),
                           TextoDaChave(item, "VAL_UNITARIO"));
            }
        }
    }

    void NotificaGM() {
        // After the commit, so a notice never announces a booking that was rolled back; none
        // in a dry run. A notice that fails leaves the booking standing and says so.
        if (marca_ != "GM" || ctx_.modoDebug) return;
        // A false return and an exception are both recorded in falhaNotificacaoGM and added to the
        // messages, while r_.contato stays set.
        try {
            ResultSet rs = Con().query(" select URL_OSS_ZEPHRA  from GMC_PARAMETRO  where EMPRESA = " + emp_ +
                                       " and REVENDA = " + rev_);
            // No row or an empty URL sends nothing and records no failure.
            const std::string url = rs.eof() ? std::string() : rs.asString(0);
            if (url.empty()) return;
            if (!ctx_.notificaOssGM(url, d_.empresa, d_.revenda, static_cast<int>(r_.contato), "I"))
                r_.falhaNotificacaoGM = "BODFailureMessage";
        } catch (const std::exception& e) {
            // URLs in the exception text are redacted before the text reaches the result.
            r_.falhaNotificacaoGM = platform::httpc::RedactUrlsIn(e.what());
        }
        if (!r_.falhaNotificacaoGM.empty())
            r_.mensagens += "Falha ao notificar OSS GM [" + r_.falhaNotificacaoGM + "]! ";
    }

    // Both are references, so the context and the request data must outlive the writer.
    const ContextoGravacao& ctx_;
    const DadosAgendamentoOficina& d_;
    ResultadoGravacao r_;
    std::string emp_, rev_, contato_, inclusao_;
    // modelo_ starts as the text "NULL", so the note shows [NULL] when no vehicle record gave a
    // model.
    std::string chassi_, placa_, modelo_ = "NULL", marca_, politica_, torre_;
    CanalAgendamento canal_;
    long long cliente_ = 0;
    int km_ = 1;
    // The appointment's end. Grava sets it to the start, and only CarregaConsultor moves it.
    DateTime fim_;
    bool portal_ = false;
    std::optional<ParametrosDoCliente> parametrosCliente_;  // the writer's own new customer, checked
    std::vector<Elemento> elementos_;
    // The last request number written; 0 until the first described element is written.
    int nroSol_ = 0;
    // The next part and service item numbers, shared by every request of the contact.
    int proxPeca_ = 1;
    int proxServico_ = 1;
};

}  // namespace

// Entry point: a new Gravador per call, which only borrows the context and the data for the
// duration of the call.
ResultadoGravacao GravaAgendamentoOficina(const ContextoGravacao& ctx, const DadosAgendamentoOficina& dados) {
    return Gravador(ctx, dados).Grava();
}

}  // namespace korvane::scheduling
