// Administrator SQL: arbitrary statements, run unchanged in the configured dialect.
#include "data_module.h"
#include "operation_form.h"
#include "reply_output.h"
#include "text/encoding.h"
#include "time/datetime.h"

namespace korvane {

using platform::db::FieldType;

namespace {

// These are the output kinds for a column; kOutro sends the field type's name in place of the
// value.
enum TipoJson { kTexto = 0, kInteiro = 1, kFlutuante = 2, kDataHora = 3, kOutro = 4 };

// Characters, not bytes: a cut inside an accented letter would send broken text.
std::string CopiaCaracteres(const std::string& texto, std::size_t inicio, std::size_t quantidade) {
    // Moves pos on by n characters: one byte, then every continuation byte (10xxxxxx) after it. It
    // stops at the end of the text.
    auto avanca = [&texto](std::size_t pos, std::size_t n) {
        while (pos < texto.size() && n > 0) {
            ++pos;
            while (pos < texto.size() && (static_cast<unsigned char>(texto[pos]) & 0xC0) == 0x80) ++pos;
            --n;
        }
        return pos;
    };
    // For example, with "SELECT á" and inicio 6, the first six characters are six bytes, and
    // quantidade then counts the two-byte á as one.
    const std::size_t de = avanca(0, inicio);
    return texto.substr(de, avanca(de, quantidade) - de);
}

}  // namespace

// Boolean goes out as text, through asString.
int TdmVeltraKorvane::TipoJsonDoCampo(FieldType tipo) const {
    switch (tipo) {
        case FieldType::String: case FieldType::FixedChar: case FieldType::WideString:
        case FieldType::FixedWideChar: case FieldType::Memo: case FieldType::WideMemo:
        case FieldType::Boolean:
            return kTexto;
        case FieldType::ShortInt: case FieldType::SmallInt: case FieldType::Integer:
        case FieldType::LargeInt: case FieldType::Word: case FieldType::LongWord:
            return kInteiro;
        case FieldType::Float: case FieldType::Single: case FieldType::Extended:
        case FieldType::Currency: case FieldType::BCD: case FieldType::FMTBCD:
            return kFlutuante;
        case FieldType::Date: case FieldType::Time: case FieldType::DateTime: case FieldType::TimeStamp:
            return kDataHora;
        default:
            return kOutro;
    }
}

std::string TdmVeltraKorvane::SQLLimitado(const std::string& pSql, long long pLimite) const {
    // 0 and anything over 1000 fall back to 100. A negative limit leaves the statement unchanged;
    // RetornaSQLSelect passes one when "registros" is absent.
    if (pLimite == 0 || pLimite > 1000) pLimite = 100;
    if (pLimite < 0) return pSql;
    // Dialect 1 wraps the statement in a subquery filtered on ROWNUM.
    if (iPvBanco == 1) return "SELECT * FROM \r\n(" + pSql + ") WHERE ROWNUM <= " + std::to_string(pLimite) + "\r\n";
    std::string texto = platform::text::trim(pSql);
    // Otherwise the first six characters of the trimmed statement are replaced by "SELECT TOP n",
    // keeping at most 3000 characters after them. For example, "select a from t" with limit 5
    // becomes "SELECT TOP 5  a from t".
    return "SELECT TOP " + std::to_string(pLimite) + " " + CopiaCaracteres(texto, 6, 3000);
}

// Collects the streamed reply into one string.
std::string TdmVeltraKorvane::RetornaSQLSelect(const std::string& pParametros) {
    SaidaEmTexto saida;
    RetornaSQLSelect(pParametros, saida);
    return std::move(saida.texto);
}

void TdmVeltraKorvane::RetornaSQLSelect(const std::string& pParametros, SaidaDeResposta& pSaida) {
    Value parametros = LeParametros(pParametros);
    std::string sql = TextoDaChave(parametros, "sql");
    // An absent key gives -1, meaning no limit. A present key's value goes through SQLLimitado's
    // rules, so 0 becomes 100.
    long long registros = TemChave(parametros, "registros") ? InteiroDaChave(parametros, "registros", 0) : -1;
    Value resposta = Value::object();
    // With no statement, the reply is the empty object, without a "retornoSql" key.
    if (sql.empty()) return pSaida.Escreve(Serializa(resposta));
    try {
        // The reply of an empty result, split around its rows: the same bytes as one
        // serialised object, written row by row.
        resposta.add("retornoSql", Value::array());
        const std::string vazio = Serializa(resposta);
        // The last ']' is the empty array's closing bracket. Everything before it is written now,
        // the rows go in between, and the rest closes the reply.
        const std::size_t meio = vazio.rfind(']');
        pSaida.Escreve(std::string_view(vazio).substr(0, meio));
        bool primeira = true;
        // Each batch of up to kLinhasPorLote rows is serialised and written as it is read.
        conVeltraKorvane().queryBatches(SQLLimitado(sql, registros), kLinhasPorLote, [&](platform::db::ResultSet& rs) {
            for (; !rs.eof(); rs.next()) {
                Value linha = Value::object();
                for (std::size_t i = 0; i < rs.columnCount(); ++i) {
                    const std::string& nome = rs.columnName(i);
                    if (rs.isNull(i)) {
                        linha.add(nome, Value::null());
                        continue;
                    }
                    switch (TipoJsonDoCampo(rs.fieldType(i))) {
                        // 64-bit values are kept whole rather than cut to 32 bits.
                        case kInteiro: linha.add(nome, Value::integer(rs.asInteger(i))); break;
                        case kFlutuante: linha.add(nome, Value::number(rs.asFloat(i))); break;
                        case kOutro: linha.add(nome, std::string(platform::db::fieldTypeName(rs.fieldType(i)))); break;
                        // A time of day too: short date and long time, as every date-time kind.
                        case kDataHora: linha.add(nome, platform::time::toRegionalText(rs.asDateTime(i))); break;
                        default: linha.add(nome, rs.asString(i)); break;
                    }
                }
                // A comma goes before every row but the first, across batches too, since primeira
                // lives outside the callback.
                if (!primeira) pSaida.Escreve(",");
                primeira = false;
                pSaida.Escreve(Serializa(linha));
            }
        });
        // This is reached only if the query finished without throwing.
        pSaida.Escreve(std::string_view(vazio).substr(meio));
    } catch (const std::exception& e) {
        // Rows already sent cannot be taken back: only breaking the reply off tells the client.
        EscreveErroOuInterrompe(pSaida, e);
    }
}

std::string TdmVeltraKorvane::RetornaSQLUpdate(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    std::string sql = TextoDaChave(parametros, "sql");
    Value resposta = Value::object();
    if (sql.empty()) return Serializa(resposta);
    try {
        // The integer returned by execute is sent as "retornoUpdate".
        resposta.add("retornoUpdate", Value::integer(conVeltraKorvane().execute(sql)));
    } catch (const std::exception& e) {
        // The error goes into the same reply object, which is still serialised and returned.
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
