/*
 * Drives the portal library for one chassis: it reads the branch's portal settings and the
 * chassis's pending revision from the DMS database, then calls the library in order (start, update
 * settings, chassis query, update again, XML to data packet, finish). The packet's lines become
 * one package object with its item list and rounded totals. Tsarvo::DoModulo fills the client with
 * the module's connection, library path, debug log path and deadline, and every step is logged
 * before it runs. Checks made before the library is loaded throw; any std::exception from loading
 * onward becomes the single string element "Erro <reason>". FinalizaAoSair finishes the library on
 * every way out.
 */
#include "integration/portal_client.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "data_module.h"
#include "integration/data_packet.h"
#include "integration/portal_library.h"
#include "integration/portal_settings.h"
#include "log/log_excerpt.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "log/text_log.h"
#include "utility_routines.h"

namespace korvane {

namespace {

// Handed to the library's Inicializa call in IniciaBiblioteca.
constexpr const char* kVersaoBiblioteca = "1.0.0.0";
// File name only: DoModulo puts it in the service log's folder, or uses it as a relative path when
// that log path has no folder.
constexpr const char* kArquivoLogDebug = "sarvoDebug.log";
// Compared byte for byte with CATEGORIA in LinhasDaRevisao, so any difference in accents or
// spacing drops the line.
constexpr const char* kCategoriaRevisao = "2 - Revisão plano 10.000 km/ 12 meses";
// The type texts are compared as the packet gives them, accented; RemoveAcentos applies only to
// what goes into the JSON.
constexpr const char* kServico = "SERVIÇO";
constexpr const char* kPeca = "PEÇA";
constexpr const char* kOleo = "ÓLEO";

// Multiply by 100, round half to even, divide by 100.
double Arredonda2(double pValor) { return std::nearbyint(pValor * 100.0) / 100.0; }

std::string Maiusculas(const std::string& pTexto) { return platform::text::upperAscii(pTexto); }

// Characters (not bytes) pInicio (from 0) to pInicio + pQuantidade of a UTF-8 text.
std::string Trecho(const std::string& pTexto, std::size_t pInicio, std::size_t pQuantidade) {
    // Positions count UTF-16 units, so a character outside the Basic Multilingual Plane takes two.
    const std::u16string unidades = platform::text::utf8ToUtf16(pTexto);
    // A start past the end gives an empty text, so a short restriction yields "" and nothing is
    // thrown.
    if (pInicio >= unidades.size()) return {};
    return platform::text::utf16ToUtf8(unidades.substr(pInicio, pQuantidade));
}

// The three characters after the first "Modelo: ", else characters 8 to 10.
std::string ModeloDoServico(const std::string& pRestricao) {
    const std::u16string unidades = platform::text::utf8ToUtf16(pRestricao);
    const std::u16string marcador = u"Modelo: ";
    const std::size_t posicao = unidades.find(marcador);
    // Example: "... Modelo: 377 ..." starts just after the marker and gives "377"; without the
    // marker the start is index 7.
    const std::size_t inicio = posicao == std::u16string::npos ? 7 : posicao + marcador.size();
    return Trecho(pRestricao, inicio, 3);
}

// One package line as the client reads it from the data packet.
struct LinhaPacote {
    std::string categoria;
    double nroPacote = 0;
    double ordem = 0;
    std::string descPacote;
    std::string tipo;
    std::string codigo;
    std::string descricao;
    double quantidade = 0;
    double tempo = 0;
    double unitario = 0;
    double total = 0;
    std::string restricao;
};

// Turns each row of the packet's result set into a LinhaPacote. It keeps only a reference, so the
// ResultSet must outlive the reader; BuscaChassiSarvo uses it at once.
class LeitorDeLinhas {
public:
    explicit LeitorDeLinhas(const platform::db::ResultSet& pDados) : dados_(pDados) {}

    std::vector<LinhaPacote> Linhas() const {
        std::vector<LinhaPacote> linhas;
        for (std::size_t r = 0; r < dados_.rowCount(); ++r) {
            // Both lambdas capture the row index r by reference, so each push reads the current
            // row.
            const auto texto = [&](const char* pNome) { return Texto(r, Coluna(pNome)); };
            const auto numero = [&](const char* pNome) { return Numero(r, Coluna(pNome)); };
            linhas.push_back({texto("CATEGORIA"), numero("NRO_PACOTE"), numero("ORDEM"), texto("DESC_PACOTE"),
                              texto("TIPO"), texto("CODIGO_TERMIK"), texto("DESCRICAO"), numero("QUANTIDADE"),
                              numero("TEMPO_MO"), numero("VAL_UNITARIO"), numero("VAL_TOTAL"),
                              texto("OUTRA_RESTRICAO")});
        }
        return linhas;
    }

private:
    // Columns are looked up by name for every cell, so their order in the packet does not matter.
    std::size_t Coluna(const char* pNome) const { return dados_.columnIndex(pNome); }
    std::string Texto(std::size_t pLinha, std::size_t pColuna) const {
        // A null text cell becomes "".
        return dados_.cell(pLinha, pColuna).value_or(std::string());
    }
    double Numero(std::size_t pLinha, std::size_t pColuna) const {
        const platform::db::Cell& valor = dados_.cell(pLinha, pColuna);
        // A null or empty numeric cell counts as 0, so a missing price or time adds nothing to the
        // totals.
        if (!valor || valor->empty()) return 0;
        double numero = 0;
        // Inside BuscaChassiSarvo's try, this becomes the "Erro ..." element naming the bad value
        // and its column.
        if (!platform::text::tryToDouble(*valor, numero))
            throw std::runtime_error("'" + *valor + "' não é um valor numérico válido para o campo '" +
                                     dados_.columnName(pColuna) + "'");
        return numero;
    }

    const platform::db::ResultSet& dados_;
};

// Ordered by CATEGORIA;NRO_PACOTE;ORDEM and filtered to the 10,000 km revision plan.
std::vector<LinhaPacote> LinhasDaRevisao(std::vector<LinhaPacote> pLinhas) {
    // The sort is stable, so lines with equal category, package and order keep the order the
    // packet gave them.
    std::stable_sort(pLinhas.begin(), pLinhas.end(), [](const LinhaPacote& a, const LinhaPacote& b) {
        if (a.categoria != b.categoria) return a.categoria < b.categoria;
        if (a.nroPacote != b.nroPacote) return a.nroPacote < b.nroPacote;
        return a.ordem < b.ordem;
    });
    // The removal runs after the sort and keeps the remaining order; only lines whose category is
    // exactly kCategoriaRevisao stay.
    std::erase_if(pLinhas, [](const LinhaPacote& l) { return l.categoria != kCategoriaRevisao; });
    return pLinhas;
}

// A package text with "(" but never two blanks right before one is a variant the partner
// does not get.
bool LinhaIgnorada(const std::string& pDescPacote) {
    // Examples: "Kit (B)" is skipped, while "Kit  (B)" and "Kit B" are kept.
    return pDescPacote.find('(') != std::string::npos && pDescPacote.find("  (") == std::string::npos;
}

// Filled from the first row of the chassis's cycle query; amarok picks the flag passed to the
// library's chassis query.
struct RevisaoDoChassi {
    bool amarok = false;
    std::string codigo;
    std::string descricao;
    std::string modelo;
    std::string descricaoModelo;
};

// Ends the library's work once more on every way out, whatever happened inside.
class FinalizaAoSair {
public:
    explicit FinalizaAoSair(std::optional<BibliotecaSarvo>& pBiblioteca) : biblioteca_(pBiblioteca) {}
    // Finaliza runs only if the optional holds a library, meaning loading got that far, and
    // Dispensa was not called. A failed load leaves nothing to finish.
    ~FinalizaAoSair() {
        if (!biblioteca_ || dispensado_) return;
        try {
            biblioteca_->Finaliza();
        } catch (...) {
            // The answer is already decided; a failing finish changes nothing in it.
        }
    }
    // The work already ended normally: nothing more to do on the way out.
    void Dispensa() { dispensado_ = true; }
    // Copies are deleted because a copy would call Finaliza a second time.
    FinalizaAoSair(const FinalizaAoSair&) = delete;
    FinalizaAoSair& operator=(const FinalizaAoSair&) = delete;

private:
    // Callers declare the optional before the guard, so the guard is destroyed first and finishes
    // while the library is still loaded.
    std::optional<BibliotecaSarvo>& biblioteca_;
    bool dispensado_ = false;
};

// Key=value pairs of an ODBC connection string; a braced value may hold ';' ("}}" is "}").
std::string ValorDaChave(const std::string& pConexao, std::initializer_list<const char*> pChaves) {
    std::size_t inicio = 0;
    while (inicio < pConexao.size()) {
        const std::size_t igual = pConexao.find('=', inicio);
        if (igual == std::string::npos) break;
        // Keys are trimmed and upper-cased, so " server =x" matches SERVER.
        const std::string chave = Maiusculas(platform::text::trim(pConexao.substr(inicio, igual - inicio)));
        std::size_t fim = igual + 1;
        std::string valor;
        // A braced value runs to its closing '}'. For example, DATABASE={D;MS} gives "D;MS" and is
        // not split at ';'.
        if (fim < pConexao.size() && pConexao[fim] == '{') {
            ++fim;
            while (fim < pConexao.size()) {
                if (pConexao[fim] == '}') {
                    // A doubled "}}" adds one '}' and the scan goes on: {a}}b} gives "a}b".
                    if (fim + 1 < pConexao.size() && pConexao[fim + 1] == '}') {
                        valor += '}';
                        fim += 2;
                        continue;
                    }
                    ++fim;
                    break;
                }
                valor += pConexao[fim++];
            }
            // Any text between the closing brace and the next ';' is dropped. Without a ';', fim
            // becomes the size and the loop ends.
            fim = std::min(pConexao.find(';', fim), pConexao.size());
        } else {
            // An unbraced value runs to the next ';', or to the end, and is trimmed.
            fim = std::min(pConexao.find(';', fim), pConexao.size());
            valor = platform::text::trim(pConexao.substr(igual + 1, fim - igual - 1));
        }
        // The first pair in string order that matches any listed key wins, not the first key in
        // the list.
        for (const char* procurada : pChaves)
            if (chave == procurada) return valor;
        inicio = fim + 1;
    }
    // With no '=' left, or no matching key, the value is "".
    return {};
}

}  // namespace

std::string LimpaDescricaoRevisao(const std::string& pTexto) {
    // Only the first '-' splits the text: "A-B-C" keeps "B-C", which reduces to "BC".
    const std::size_t traco = pTexto.find('-');
    const std::string resto = traco == std::string::npos ? pTexto : pTexto.substr(traco + 1);
    std::string limpo;
    for (char c : resto)
        if (c == ' ' || (c >= 'A' && c <= 'Z')) limpo += c;
    return platform::text::trim(limpo);
}

void ParametrosConexaoPortal(const std::string& pBanco, const std::string& pConexao, std::string& pHostName,
                             std::string& pDataBase) {
    const std::string maiusculas = Maiusculas(pConexao);
    // The upper-cased copy makes the key test case-insensitive. Either key anywhere marks a whole
    // ODBC string, and only these keys are taken from it, so PWD never reaches HostName or
    // DataBase.
    if (maiusculas.find("DRIVER=") != std::string::npos || maiusculas.find("DSN=") != std::string::npos) {
        pHostName = ValorDaChave(pConexao, {"SERVER", "HOST", "SOCKET"});
        pDataBase = ValorDaChave(pConexao, {"DATABASE", "DBQ", "DSN"});
    } else if (pBanco == "SQLSERVER") {
        const std::size_t doisPontos = pConexao.find(':');
        // "dbserver01:DMS" gives host "dbserver01" and database "DMS". Without ':', substr to npos
        // keeps the whole text as host and leaves the database empty.
        pHostName = pConexao.substr(0, doisPontos);
        pDataBase = doisPontos == std::string::npos ? std::string() : pConexao.substr(doisPontos + 1);
    } else {
        // Any other kind takes the whole text as the database name, with no host.
        pHostName.clear();
        pDataBase = pConexao;
    }
}

Tsarvo Tsarvo::DoModulo(TdmVeltraKorvane& pModulo) {
    Tsarvo sarvo;
    sarvo.Empresa = pModulo.Empresa();
    sarvo.Revenda = pModulo.Revenda();
    sarvo.BancoDados = pModulo.BancoTexto();
    // A borrowed pointer: the module must outlive the client.
    sarvo.Conexao = &pModulo.conSQLConnetion();
    ParametrosConexaoPortal(sarvo.BancoDados, pModulo.ConexaoBanco(), sarvo.HostName, sarvo.DataBase);
    sarvo.BibliotecaPortal = pModulo.BibliotecaPortal();
    sarvo.TamanhoMaximoResposta = pModulo.TamanhoMaximoResposta();
    const std::filesystem::path pasta = std::filesystem::path(pModulo.ArquivoLog()).parent_path();
    sarvo.ArquivoLogDebug = (pasta.empty() ? std::filesystem::path(kArquivoLogDebug) : pasta / kArquivoLogDebug).string();
    sarvo.RetencaoLogDebug = pModulo.RetencaoDoLog();
    // Captures the module by reference and is called in CarregaBiblioteca, so the module must
    // still exist when the library is loaded.
    sarvo.PrazoDaAcao = [&pModulo] { return platform::sys::Deadline(pModulo.PrazoChamadasExternas()); };
    return sarvo;
}

void Tsarvo::Log(const std::string& pTexto) const {
    // An empty path turns the debug log off.
    if (!ArquivoLogDebug.empty()) GravaLogArquivo(ArquivoLogDebug, pTexto, RetencaoLogDebug);
}

void Tsarvo::LogConexao() const {
    Log("HostName: " + HostName);
    Log("DataBase: " + DataBase);
    Log("Banco de Dados: " + BancoDados);
}

platform::db::Connection& Tsarvo::Banco() const {
    if (!Conexao) throw std::runtime_error("Conexão com o banco de dados não informada ao cliente Sarvo.");
    return *Conexao;
}

BibliotecaSarvo& Tsarvo::CarregaBiblioteca(std::optional<BibliotecaSarvo>& pBiblioteca) const {
    // Emplacing destroys any library already in the optional. The deadline is taken now, once per
    // load; with no PrazoDaAcao a default Deadline is used.
    return pBiblioteca.emplace(BibliotecaPortal, TamanhoMaximoResposta,
                               PrazoDaAcao ? PrazoDaAcao() : platform::sys::Deadline());
}

void Tsarvo::IniciaBiblioteca(BibliotecaSarvo& pBiblioteca, TAplicacao& pAplicacao, SarvoConexao& pConexao) const {
    // The log line comes before each call, so after a hang the last line names the call that did
    // not return.
    Log("Antes DLL_Inicializa_VeltraSarvo");
    pBiblioteca.Inicializa(kVersaoBiblioteca);
    Log("Antes DLL_AtualizaTAplicacao_VeltraSarvo");
    pBiblioteca.AtualizaTAplicacao(pAplicacao, pConexao);
}

platform::json::Value Tsarvo::BuscaChassiSarvo(const std::string& pChassi, const std::string& pDescricaoServico) {
    using platform::json::Value;
    Value resultado = Value::array();
    std::string mensagem;
    // Only integers are concatenated into this filter; the chassis goes through TextoSQL.
    const std::string filtro =
        "   where EMPRESA = " + std::to_string(Empresa) + "  and REVENDA = " + std::to_string(Revenda);

    Log("Inicio BuscaSarvo");
    Log("sPfChassi=" + TrechoParaLog(pChassi));
    Log("Antes CoInitialize");

    {
        platform::db::ResultSet usa = Banco().query("select UTILIZA_SARV from GER_PARAMETRO_SARV" + filtro);
        // Only an exact "S" passes, so "s", NULL or no row throw at once, before the other checks
        // run.
        if (usa.eof() || usa.isNull(0) || usa.asString(0) != "S") throw std::runtime_error(" Revenda não usa Sarvo. ");
    }
    Log("Inicio utiliza Sarvo");

    TAplicacao aplicacao;
    aplicacao.Marca = "VW";
    aplicacao.Empresa = Empresa;
    aplicacao.Revenda = Revenda;
    LogConexao();
    aplicacao.BancoDados = BancoDados;

    {
        platform::db::ResultSet politica = Banco().query("select POLITICA_PADRAO from OFI_PARAMETRO" + filtro);
        // A missing row only adds to the message, so a missing chassis is reported in the same
        // exception.
        if (politica.eof())
            mensagem += " Erro ao buscar politica padrao! ";
        else
            aplicacao.Politica_Atual = static_cast<int>(politica.asInteger(0));
    }
    bool precoPortal = false;
    {
        platform::db::ResultSet preco = Banco().query("select USA_PRECO_SITE_SARVO from GER_PARAMETRO_SARV" + filtro);
        // A missing row or NULL turns portal prices off without an error.
        precoPortal = !preco.eof() && !preco.isNull(0) && preco.asString(0) == "S";
    }

    RevisaoDoChassi revisao;
    std::string descricaoServico = pDescricaoServico;
    {
        platform::db::ResultSet ciclo = Banco().query(
            " SELECT OFP.CHASSI , ORS.DES_REVISAO_SERVICO , ORS.TIPO_SERVICO , ORS.TIPO_REVISAO_SERVICO,  OFS.MODELO , "
            "VM.DES_MODELO  FROM OFI_FICHA_PERIODICOS OFP  INNER JOIN OFI_REVISAO_SERVICO ORS ON "
            "(ORS.TIPO_REVISAO_SERVICO = OFP.TIPO_REVISAO)  INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON (OFS.CHASSI = "
            "OFP.CHASSI )  INNER JOIN VEI_MODELO VM ON (OFS.EMPRESA = VM.EMPRESA AND OFS.MODELO = VM.MODELO)  WHERE "
            "OFP.CHASSI = " +
            TextoSQL(pChassi, Banco().kind()) + " AND OFP.STATUS = " + TextoSQL("P", Banco().kind()) +
            " ORDER BY ORS.TIPO_REVISAO_SERVICO ");
        // Only the first row is read; with ORDER BY it is the lowest TIPO_REVISAO_SERVICO among
        // the periodic entries with status P.
        if (ciclo.eof()) {
            mensagem += " Erro chassi inexistente no ciclo periodicos! ";
        } else {
            revisao.descricaoModelo = Maiusculas(ciclo.asString("DES_MODELO"));
            // The search runs on the upper-cased model description.
            revisao.amarok = revisao.descricaoModelo.find("AMAROK") != std::string::npos;
            revisao.codigo = Maiusculas(ciclo.asString("TIPO_REVISAO_SERVICO"));
            revisao.descricao = LimpaDescricaoRevisao(Maiusculas(ciclo.asString("DES_REVISAO_SERVICO")));
            revisao.modelo = Maiusculas(ciclo.asString("MODELO"));
            // A non-empty description from the caller takes precedence over the chassis's own.
            if (descricaoServico.empty()) descricaoServico = revisao.descricao;
            Log("sLcDescricaoServico= " + TrechoParaLog(descricaoServico));
        }
    }
    Log("sLcMensagem= " + mensagem);
    // Both messages can join, giving " Erro ao buscar politica padrao!  Erro chassi inexistente no
    // ciclo periodicos! ". The throw comes before any library load.
    if (!mensagem.empty()) throw std::runtime_error(mensagem);

    // Declared outside the guard's block, so the library stays loaded until the guard has run.
    std::optional<BibliotecaSarvo> biblioteca;
    {
        FinalizaAoSair finaliza(biblioteca);
        // From here on, every std::exception (loading, library calls, packet parsing, bad numbers)
        // becomes the error element instead of propagating.
        try {
            // Holds c_str pointers into this client's members, which must not change while the
            // library uses them.
            SarvoConexao conexao{BancoDados.c_str(), HostName.c_str(), DataBase.c_str(), Conexao};
            IniciaBiblioteca(CarregaBiblioteca(biblioteca), aplicacao, conexao);
            Log("Antes DLL_ConsultaChassiWebService_VeltraSarvo");
            std::string xml, chassi = pChassi, texto;
            biblioteca->ConsultaChassiWebService(xml, chassi, texto, -1, -1, revisao.amarok ? 1 : 0, -1,
                                                 descricaoServico, 0, precoPortal ? 1 : 0);
            Log("Antes DLL_AtualizaTAplicacao_VeltraSarvo");
            biblioteca->AtualizaTAplicacao(aplicacao, conexao);
            Log("Antes DLL_XMLToDataset_VeltraSarvo");
            std::string pacote;
            biblioteca->XMLToDataset(pacote, xml);
            // The packet text is parsed before the library is finished.
            const platform::db::ResultSet dados = LePacoteDeDados(pacote);
            Log("Antes DLL_Finaliza_VeltraSarvo");
            // Dispensa is not called on this path, so the guard calls Finaliza once more at the
            // end of the block.
            biblioteca->Finaliza();
            Log("Antes abre cds");
            const std::vector<LinhaPacote> linhas = LinhasDaRevisao(LeitorDeLinhas(dados).Linhas());
            Log("Antes leitura cds");

            // With no revision lines, resultado stays [].
            if (!linhas.empty()) {
                double pecas = 0, servicos = 0, tempo = 0;
                Value itens = Value::array();
                std::string modeloServico;
                for (const LinhaPacote& l : linhas) {
                    // A skipped line adds to no total, gives no item and does not change
                    // modeloServico.
                    if (LinhaIgnorada(l.descPacote)) continue;
                    // Lines of other types, such as "LAVAGEM", still get an item but add nothing
                    // to valor.
                    if (l.tipo == kServico) {
                        servicos += l.total;
                        tempo += l.tempo;
                        // The model carries over to every later item until the next service line;
                        // items before the first service get "".
                        modeloServico = ModeloDoServico(l.restricao);
                    } else if (l.tipo == kPeca || l.tipo == kOleo) {
                        pecas += l.total;
                    }
                    Value item = Value::object();
                    item.add("TIPO", RemoveAcentos(l.tipo));
                    item.add("CODIGO_TERMIK", l.codigo);
                    item.add("DESCRICAO", RemoveAcentos(l.descricao));
                    // Half-to-even rounding at two places: 0.125 → 12.5 → 12 → 0.12, and 0.375 →
                    // 37.5 → 38 → 0.38.
                    item.add("QUANTIDADE", Value::number(Arredonda2(l.quantidade)));
                    item.add("TEMPO_MO", Value::number(Arredonda2(l.tempo)));
                    item.add("VAL_UNITARIO", Value::number(Arredonda2(l.unitario)));
                    item.add("VAL_TOTAL", Value::number(Arredonda2(l.total)));
                    item.add("MOD_SERV", modeloServico);
                    itens.push(std::move(item));
                }
                Value pacoteRevisao = Value::object();
                // Company 1, branch 1 gives "1.1".
                pacoteRevisao.add("idLoja", std::to_string(Empresa) + "." + std::to_string(Revenda));
                pacoteRevisao.add("codigo", revisao.codigo);
                pacoteRevisao.add("descricao", revisao.descricao);
                pacoteRevisao.add("codigoModeloVeiculo", revisao.modelo);
                pacoteRevisao.add("descricaoModeloVeiculo", revisao.descricaoModelo);
                // Sums are kept unrounded and rounded once: services 270 + 60 = 330, parts 89.9 +
                // 199.6 = 289.5, valor 619.5.
                pacoteRevisao.add("valor", Value::number(Arredonda2(pecas + servicos)));
                pacoteRevisao.add("tempo", Value::number(Arredonda2(tempo)));
                pacoteRevisao.add("valorPecas", Value::number(Arredonda2(pecas)));
                pacoteRevisao.add("valorServico", Value::number(Arredonda2(servicos)));
                pacoteRevisao.add("Itens", std::move(itens));
                resultado.push(std::move(pacoteRevisao));
            }
        } catch (const std::exception& e) {
            // Only std::exception is caught, and its what() follows "Erro ".
            resultado.push(Value::string(std::string("Erro ") + e.what()));
        }
    }
    Log("Final BuscaSarvo");
    return resultado;
}

// Skips the database checks, uses fixed policy 1 and has no catch, so every error reaches the
// caller.
platform::json::Value Tsarvo::TestaSarvo() {
    platform::json::Value resultado = platform::json::Value::array();
    TAplicacao aplicacao;
    aplicacao.Marca = "VW";
    aplicacao.Empresa = Empresa;
    aplicacao.Revenda = Revenda;
    aplicacao.BancoDados = BancoDados;
    aplicacao.Politica_Atual = 1;
    LogConexao();

    std::optional<BibliotecaSarvo> biblioteca;
    std::string resposta;
    {
        FinalizaAoSair finaliza(biblioteca);
        SarvoConexao conexao{BancoDados.c_str(), HostName.c_str(), DataBase.c_str(), Conexao};
        IniciaBiblioteca(CarregaBiblioteca(biblioteca), aplicacao, conexao);
        Log("Antes DLL_TestaComunicacao_VeltraSarvo");
        biblioteca->TestaComunicacao(resposta);
        Log("Antes DLL_Finaliza_VeltraSarvo");
        biblioteca->Finaliza();
        // After a normal Finaliza the guard is dismissed so the call is not repeated; if anything
        // throws earlier, the guard still finishes the library.
        finaliza.Dispensa();
        Log("Antes Result");
    }
    // The portal answers UTF-8 bytes; anything else is read as Windows-1252.
    resultado.push(platform::json::Value::string(
        platform::text::isValidUtf8(resposta) ? std::move(resposta) : platform::text::cp1252ToUtf8(resposta)));
    // Logged only when the communication test returns normally.
    Log("Finalizado TestaSarvo");
    return resultado;
}

}  // namespace korvane
