/*
 * Defines a tagged value whose payload lives in an integer, a double or a UTF-16 text field; which
 * field holds it depends on the tag. Factories set the tag together with the matching field, and
 * UnsupportedVariantError is what VariantToJson throws.
 */
#pragma once
// A small Variant: a value tagged with the platform's variant type numbers.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "json_datetime.h"
#include "json_object.h"

namespace jsonobject {

// The numbers follow the platform's variant codes and are not contiguous; the string tags start at
// 0x100.
enum TVarType : std::uint16_t {
    varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5,
    varCurrency = 6, varDate = 7, varOleStr = 8, varDispatch = 9, varError = 10, varBoolean = 11,
    varVariant = 12, varUnknown = 13, varShortInt = 16, varByte = 17, varWord = 18, varLongWord = 19,
    varInt64 = 20, varUInt64 = 21, varString = 0x100, varUString = 0x102
};

class Variant {
public:
    Variant() = default;
    static Variant Null() { Variant v; v.FType = varNull; return v; }
    // Of stores the integer in FInt whatever the tag, so a tag whose readers use FDouble or FText
    // sees only zero or empty text.
    static Variant Of(TVarType type, std::int64_t i) { Variant v; v.FType = type; v.FInt = i; return v; }
    static Variant OfDouble(double d, TVarType type = varDouble) { Variant v; v.FType = type; v.FDouble = d; return v; }
    static Variant OfCurrency(Currency c) { Variant v; v.FType = varCurrency; v.FInt = c.raw; return v; }
    static Variant OfDate(TDateTime d) { Variant v; v.FType = varDate; v.FDouble = d.value; return v; }
    static Variant OfBool(bool b) { Variant v; v.FType = varBoolean; v.FInt = b ? 1 : 0; return v; }
    static Variant OfText(std::u16string s, TVarType type = varUString) {
        Variant v; v.FType = type; v.FText = std::move(s); return v;
    }

    TVarType VarType() const { return FType; }
    std::int64_t IntValue() const { return FInt; }
    double DoubleValue() const { return FDouble; }
    const std::u16string& TextValue() const { return FText; }
    // The value as text (empty for empty and null).
    std::u16string ToText() const;
    // The defaulted equality compares all four fields, so values with the same tag still differ if
    // their unused fields differ.
    friend bool operator==(const Variant&, const Variant&) = default;

private:
    // Only the field matching FType carries data; the others keep their defaults.
    TVarType FType = varEmpty;
    std::int64_t FInt = 0;
    double FDouble = 0;
    std::u16string FText;
};

class UnsupportedVariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No value for empty and null; raises UnsupportedVariantError for types it cannot write.
IJsonObject VariantToJson(const Variant& v);

}  // namespace jsonobject
