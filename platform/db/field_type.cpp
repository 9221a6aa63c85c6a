/*
 * Maps each FieldType enumerator to its display name through one switch with a case per
 * enumerator. The returned views point at string literals, so they stay valid for the life of the
 * program.
 */
#include "db/field_type.h"

namespace platform::db {

std::string_view fieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::Unknown: return "ftUnknown";
        case FieldType::String: return "ftString";
        case FieldType::FixedChar: return "ftFixedChar";
        case FieldType::WideString: return "ftWideString";
        case FieldType::FixedWideChar: return "ftFixedWideChar";
        case FieldType::Memo: return "ftMemo";
        case FieldType::WideMemo: return "ftWideMemo";
        case FieldType::Boolean: return "ftBoolean";
        // The names do not follow the enumerators' spelling: SmallInt gives "ftSmallint" and
        // FMTBCD gives "ftFMTBcd". Each name is therefore written out rather than derived from the
        // enumerator.
        case FieldType::ShortInt: return "ftShortint";
        case FieldType::SmallInt: return "ftSmallint";
        case FieldType::Integer: return "ftInteger";
        case FieldType::LargeInt: return "ftLargeint";
        case FieldType::Word: return "ftWord";
        case FieldType::LongWord: return "ftLongWord";
        case FieldType::Float: return "ftFloat";
        case FieldType::Single: return "ftSingle";
        case FieldType::Extended: return "ftExtended";
        case FieldType::Currency: return "ftCurrency";
        case FieldType::BCD: return "ftBCD";
        case FieldType::FMTBCD: return "ftFMTBcd";
        case FieldType::Date: return "ftDate";
        case FieldType::Time: return "ftTime";
        case FieldType::DateTime: return "ftDateTime";
        case FieldType::TimeStamp: return "ftTimeStamp";
        case FieldType::Bytes: return "ftBytes";
        case FieldType::VarBytes: return "ftVarBytes";
        case FieldType::Blob: return "ftBlob";
        case FieldType::Guid: return "ftGuid";
        case FieldType::AutoInc: return "ftAutoInc";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to FieldType,
    // which falls back to the Unknown name.
    return "ftUnknown";
}

}  // namespace platform::db
