// Company and branch of a request: the key "empresaRevenda" as "company.branch", as a
// registration number (CNPJ) looked up in GER_REVENDA, or absent for the settings' pair.
#include <climits>
#include <cstddef>

#include "data_module.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "text_routines.h"

namespace korvane {

namespace {

// The placeholder CNPJ partner test suites send; it names no shop.
constexpr const char* kCnpjDeTeste = "12345678000110";

// A field as an integer, 0 when empty, not a number or out of the integer range.
int InteiroDoCampo(const std::string& pCampo) {
    long long valor = 0;
    if (!platform::text::tryToInt(platform::text::trim(pCampo), valor)) return 0;
    if (valor < INT_MIN || valor > INT_MAX) return 0;
    return static_cast<int>(valor);
}

// Characters, not bytes: the text is UTF-8.
std::size_t Caracteres(const std::string& pTexto) {
    std::size_t n = 0;
    for (unsigned char c : pTexto)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void TdmVeltraKorvane::SeparaEmpresaRevenda(const std::string& pTexto, int& pEmpresa, int& pRevenda) {
    pEmpresa = iPvEmpresa;
    pRevenda = iPvRevenda;
    if (pTexto.find('.') != std::string::npos) {
        pEmpresa = InteiroDoCampo(CampoDelimitado(1, pTexto, '.'));
        pRevenda = InteiroDoCampo(CampoDelimitado(2, pTexto, '.'));
    } else if (Caracteres(pTexto) == 14) {
        BuscaEmpresaRevendaPorCnpj(pTexto, pEmpresa, pRevenda);
    }
}

void TdmVeltraKorvane::BuscaEmpresaRevendaPorCnpj(const std::string& pCnpj, int& pEmpresa, int& pRevenda) {
    if (pCnpj == kCnpjDeTeste) return;
    platform::db::ResultSet rs =
        conVeltraKorvane().query("SELECT EMPRESA,REVENDA FROM GER_REVENDA WHERE CNPJ = " + TextoSQL(pCnpj, sPvBanco));
    if (rs.eof()) return;
    pEmpresa = static_cast<int>(rs.asInteger(0));
    pRevenda = static_cast<int>(rs.asInteger(1));
}

void TdmVeltraKorvane::GravaLogEmpresaRevenda() const {
    // The settings' pair, whatever the request resolved.
    if (bPvLogAtivo)
        GravaLogVeltraKorvane("Empresa e Revenda <" + std::to_string(iPvEmpresa) + "." +
                              std::to_string(iPvRevenda) + ">");
}

}  // namespace korvane
