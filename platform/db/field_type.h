#pragma once
#include <string_view>

namespace platform::db {

// Field types as the data layer reports them; the names ("ftString", "ftBlob", ...) are
// what the administrator query shows for the kinds it cannot render.
enum class FieldType {
    Unknown, String, FixedChar, WideString, FixedWideChar, Memo, WideMemo, Boolean,
    ShortInt, SmallInt, Integer, LargeInt, Word, LongWord,
    Float, Single, Extended, Currency, BCD, FMTBCD,
    Date, Time, DateTime, TimeStamp,
    Bytes, VarBytes, Blob, Guid,
    AutoInc,  // an integer column the server numbers itself (identity, auto-increment)
};

std::string_view fieldTypeName(FieldType type);

}  // namespace platform::db
