#pragma once
// Checks a value against a rule tree written in JSON and reports each violation.
#include <functional>
#include <string>
#include <string_view>

#include "json_object.h"

namespace jsonobject {

enum TJsonValidateError {
    veRuleMalformated, veFieldIsRequired, veInvalidDataType, veFieldNotFound, veUnexpectedField,
    veDuplicateEntry, veValueNotInEnum, veInvalidLength, veInvalidRange
};

// objpath: "" for the value itself, ".name" for a member, "[i]" for an item.
using TJsonOnValidateError = std::function<void(void* sender, TJsonValidateError error, const std::u16string& objpath)>;

// True when value satisfies rules. defs, when an array, holds rule objects that are only
// registered under their "name". Every member and item is checked; the callback may be empty.
bool Validate(const IJsonObject& value, const IJsonObject& rules, const IJsonObject& defs,
              const TJsonOnValidateError& callback = nullptr, void* sender = nullptr);
// Rules and definitions as text, read leniently.
bool Validate(const IJsonObject& value, std::u16string_view rules, std::u16string_view defs,
              const TJsonOnValidateError& callback = nullptr, void* sender = nullptr);

}  // namespace jsonobject
