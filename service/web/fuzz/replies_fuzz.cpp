// Every reply the service builds itself, whatever the request: any action of the table with
// any body and query fields, on a database that finds nothing or fails at every statement,
// must answer nothing or JSON in which no object holds a member name twice (a parser keeps one
// of them and hides the other). The information page is left out: its text was never JSON.
// The first byte picks the action, the second whether the token is good and whether the
// database fails; the rest is the query fields (split at '&') up to a line feed, then the body.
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
#include "test_support.h"
#include "text/encoding.h"
#include "web/fuzz/settings_folder.h"
#include "web/web_module.h"

namespace {

void Exige(bool condicao) {
    if (!condicao) std::abort();
}

const std::string& Pasta() { return korvane::fuzz::PastaDoAlvo(); }

bool BancoFalha = false;

korvane::testkit::RecordingFactory& Banco() {
    static korvane::testkit::RecordingFactory banco;
    return banco;
}

// JSON whose objects each name a member once.
bool JsonSemMembroRepetido(const std::string& texto) {
    std::vector<std::set<std::string>> nomes;
    bool repetido = false;
    const auto json = nlohmann::json::parse(
        texto,
        [&](int, nlohmann::json::parse_event_t evento, nlohmann::json& valor) {
            using E = nlohmann::json::parse_event_t;
            if (evento == E::object_start) nomes.emplace_back();
            if (evento == E::object_end) nomes.pop_back();
            if (evento == E::key && !nomes.back().insert(valor.get<std::string>()).second) repetido = true;
            return true;
        },
        false);
    return !json.is_discarded() && !repetido;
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

    // The host hands the operations decoded text.
    const std::string resto = platform::text::cp1252ToUtf8(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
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
    Exige(rs.content.empty() || JsonSemMembroRepetido(rs.content));
    return 0;
}
