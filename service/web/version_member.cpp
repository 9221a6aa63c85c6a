#include "web/version_member.h"

#include <utility>
#include <vector>

#include "json/parser.h"

namespace korvane {

namespace {

constexpr const char* kBrancos = " \t\r\n";
constexpr std::size_t kNada = std::string_view::npos;

// The walks below run over text already known to be one JSON object.

// Past the string that opens at i.
std::size_t FimDoTexto(std::string_view t, std::size_t i) {
    for (++i; t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
    return i + 1;
}

// Past the value that starts at i.
std::size_t FimDoValor(std::string_view t, std::size_t i) {
    if (t[i] == '"') return FimDoTexto(t, i);
    if (t[i] != '{' && t[i] != '[') return t.find_first_of(",}] \t\r\n", i);
    int nivel = 0;
    do {
        if (t[i] == '"') {
            i = FimDoTexto(t, i);
            continue;
        }
        if (t[i] == '{' || t[i] == '[') ++nivel;
        if (t[i] == '}' || t[i] == ']') --nivel;
        ++i;
    } while (nivel > 0);
    return i;
}

bool NomeDaVersao(std::string_view nome) {
    // A name may spell its letters as escapes.
    if (nome.find('\\') == kNada) return nome == "\"DSversion\"";
    return platform::json::parse(nome).asString() == "DSversion";
}

// The object's text without its top-level "DSversion" members, each taken with one comma.
std::string SemMembrosDaVersao(std::string_view t, std::size_t abre) {
    std::vector<std::pair<std::size_t, std::size_t>> cortes;
    std::size_t corteAberto = kNada;  // first member of a run being cut
    std::size_t fimMantido = kNada;   // end of the last member kept
    std::size_t fimUltimo = kNada;
    for (std::size_t i = t.find_first_not_of(kBrancos, abre + 1); t[i] == '"';) {
        const std::size_t nome = i;
        const std::size_t fimNome = FimDoTexto(t, i);
        const std::size_t fim = FimDoValor(t, t.find_first_not_of(kBrancos, t.find(':', fimNome) + 1));
        if (NomeDaVersao(t.substr(nome, fimNome - nome))) {
            if (corteAberto == kNada) corteAberto = nome;
        } else {
            if (corteAberto != kNada) cortes.emplace_back(corteAberto, nome);  // up to the next name
            corteAberto = kNada;
            fimMantido = fim;
        }
        fimUltimo = fim;
        i = t.find_first_not_of(kBrancos, fim);
        if (t[i] == ',') i = t.find_first_not_of(kBrancos, i + 1);
    }
    // A run at the end goes with the comma after the last member kept.
    if (corteAberto != kNada) cortes.emplace_back(fimMantido != kNada ? fimMantido : corteAberto, fimUltimo);
    std::string out;
    std::size_t de = 0;
    for (const auto& [inicio, fim] : cortes) {
        out.append(t.substr(de, inicio - de));
        de = fim;
    }
    return out.append(t.substr(de));
}

}  // namespace

std::string ComMembroVersao(const std::string& original, std::string_view versao) {
    const std::size_t abre = original.find_first_not_of(kBrancos);
    if (abre == kNada || original[abre] != '{' || !platform::json::isOneValue(original)) return original;
    const std::string texto = SemMembrosDaVersao(original, abre);
    const std::string membro = "\"DSversion\":\"" + std::string(versao) + "\"";
    const std::size_t fim = texto.find_last_not_of(kBrancos);
    if (texto.find_first_not_of(kBrancos, abre + 1) == fim) return "{" + membro + "}";
    return texto.substr(0, fim) + ", " + membro + " }";
}

}  // namespace korvane
