// Every reply the service builds itself, whatever the request: any action of the table with
// any body and query fields, on a database that finds nothing or fails at every statement,
// must answer nothing or JSON in which no object holds a member name twice (a parser keeps one
// of them and hides the other), and whose top object, when an action adds the version, names
// the service's version once. The information page is left out: its text was never JSON.
// The DMS REST API is a stand-in on loopback that echoes each call, or, in the API mode,
// answers every call with bytes of the input, whatever their shape: the reply must still be
// one JSON value naming the version as above, though what the API sent, which may be the top
// object of an error reply, may repeat names of its own.
// The first byte picks the action, the second whether the token is good, whether the
// database fails and the API mode. In that mode the third byte picks the API's status and
// charset and the fourth the length of the API's body, which follows. The rest is the query
// fields (split at '&') up to a line feed, then the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "build_secrets.h"
#include "dms_api/dms_api_standin.h"
#include "test_support.h"
#include "text/encoding.h"
#include "version.h"
#include "web/fuzz/settings_folder.h"
#include "web/web_module.h"

namespace {

void Exige(bool condicao) {
    if (!condicao) std::abort();
}

standins::DmsApiStandin& Api() {
    static standins::DmsApiStandin api([] {
        standins::OpcoesDmsApi o;
        o.tls = false;
        o.threads = 2;
        o.registra = false;
        return o;
    }());
    return api;
}

const std::string& Pasta() {
    return korvane::fuzz::PastaDoAlvo("LinkPag=" + Api().UrlBase() + "\nTempoLimite=2000\nTempoLimiteAcao=3000\n");
}

bool BancoFalha = false;

korvane::testkit::RecordingFactory& Banco() {
    static korvane::testkit::RecordingFactory banco;
    return banco;
}

// One JSON value whose objects each name a member once (unchecked when the API's names may
// be in it). The version members of the top object are counted; each must be the service's.
bool JsonSemMembroRepetido(const std::string& texto, bool nomesDaApi, int& versoes) {
    // The parser would take a NUL as the end of the text.
    if (texto.find('\0') != std::string::npos) return false;
    std::vector<std::set<std::string>> nomes;
    bool repetido = false;
    bool versaoAlheia = false;
    bool valorDaVersao = false;  // the next event is the value of a top "DSversion"
    versoes = 0;
    const auto json = nlohmann::json::parse(
        texto,
        [&](int, nlohmann::json::parse_event_t evento, nlohmann::json& valor) {
            using E = nlohmann::json::parse_event_t;
            if (valorDaVersao) {
                versaoAlheia = versaoAlheia || evento != E::value || valor != korvane::VersaoSistema;
                valorDaVersao = false;
            }
            if (evento == E::object_start) nomes.emplace_back();
            if (evento == E::object_end) nomes.pop_back();
            if (evento == E::key) {
                const bool topo = nomes.size() == 1;
                const std::string nome = valor.get<std::string>();
                if (!nomes.back().insert(nome).second && !nomesDaApi) repetido = true;
                valorDaVersao = topo && nome == "DSversion";
                versoes += valorDaVersao;
            }
            return true;
        },
        false);
    return !json.is_discarded() && !repetido && !versaoAlheia;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto& tabela = korvane::TabelaDeAcoes();
    const korvane::ItemDeAcao& item = tabela[data[0] % tabela.size()];
    if (item.variante == korvane::Variante::Informacao) return 0;

    static const bool instalado = [] {
        Banco().shared().setResponder([](const std::string&) -> std::optional<platform::db::ResultSet> {
            if (BancoFalha) throw std::runtime_error("ORA-03113: end-of-file on communication channel");
            return std::nullopt;
        });
        platform::db::setCurrentFactory(&Banco());
        return true;
    }();
    (void)instalado;
    BancoFalha = (data[1] & 2) != 0;
    const bool modoApi = (data[1] & 4) != 0;
    std::size_t lido = 2;
    if (modoApi) {
        if (size < 4) return 0;
        static constexpr int kStatus[] = {200, 200, 400, 404, 422, 500, 502, 200};
        static constexpr const char* kTipos[] = {"application/json; charset=utf-8", "application/json",
                                                 "application/json; charset=windows-1252", "text/html"};
        const std::size_t n = std::min<std::size_t>(data[3], size - 4);
        Api().RespondeDemais(kStatus[data[2] & 7], std::string(reinterpret_cast<const char*>(data + 4), n),
                             kTipos[(data[2] >> 3) & 3]);
        lido = 4 + n;
    } else {
        Api().DesfazDemais();
    }

    // The host hands the operations decoded text.
    const std::string resto =
        platform::text::cp1252ToUtf8(std::string(reinterpret_cast<const char*>(data + lido), size - lido));
    const auto quebra = resto.find('\n');
    korvane::Request rq;
    rq.method = item.metodo == korvane::Metodo::Get ? "GET" : item.metodo == korvane::Metodo::Put ? "PUT" : "POST";
    rq.path = item.caminho;
    if (quebra != std::string::npos) {
        for (std::size_t inicio = 0; inicio <= quebra;) {
            const std::size_t fim = std::min(resto.find('&', inicio), quebra);
            if (fim > inicio) rq.queryFields.push_back(resto.substr(inicio, fim - inicio));
            inicio = fim + 1;
        }
        rq.body = resto.substr(quebra + 1);
    } else {
        rq.body = resto;
    }
    if (data[1] & 1) rq.headers = {{"Token", korvane::secrets::kMasterToken}};

    korvane::Response rs;
    try {
        korvane::TWM(Pasta()).Despacha(rq, rs);
    } catch (const std::exception&) {
        // The host answers with its own error page.
        Banco().shared().clear();
        return 0;
    }
    Banco().shared().clear();
    // "/v2" hands on the API's reply as it is, status and all: not a text of the service's.
    if (rs.content.empty() || (modoApi && item.variante == korvane::Variante::Relay)) return 0;
    int versoes = 0;
    Exige(JsonSemMembroRepetido(rs.content, modoApi, versoes));
    // The version goes into every object reply of an action that adds it, once.
    const bool objeto = rs.content[rs.content.find_first_not_of(" \t\r\n")] == '{';
    Exige(versoes == (item.comVersao && objeto ? 1 : 0));
    return 0;
}
