/*
 * Parses comma-separated code lists into sorted, distinct ints, and joins such ints back into the
 * body of an SQL IN list.
 */
#include "scheduling/channel_list.h"

#include <algorithm>
#include <limits>

#include "text/encoding.h"

namespace korvane::scheduling {

std::vector<int> CodigosDaLista(std::string_view lista) {
    std::vector<int> codigos;
    std::size_t inicio = 0;
    // Using <= reads the item after the last comma too; an empty string is read as one empty item,
    // which parses to nothing.
    while (inicio <= lista.size()) {
        std::size_t fim = lista.find(',', inicio);
        if (fim == std::string_view::npos) fim = lista.size();
        long long valor = 0;
        const std::string item = platform::text::trim(lista.substr(inicio, fim - inicio));
        // Values outside int, such as 99999999999, are dropped rather than narrowed.
        if (platform::text::tryToInt(item, valor) && valor >= std::numeric_limits<int>::min() &&
            valor <= std::numeric_limits<int>::max())
            codigos.push_back(static_cast<int>(valor));
        inicio = fim + 1;
    }
    std::sort(codigos.begin(), codigos.end());
    codigos.erase(std::unique(codigos.begin(), codigos.end()), codigos.end());
    return codigos;
}

std::string ListaSQL(const std::vector<int>& codigos) {
    std::string sql;
    for (int c : codigos) {
        if (!sql.empty()) sql += ',';
        sql += std::to_string(c);
    }
    return sql;
}

}  // namespace korvane::scheduling
