#pragma once
// The character-driven reader of JSON text and of path expressions. It reads a superset of
// JSON (comments, single quotes, unquoted names and, unless strict, unquoted words) and
// can stop at the end of a chunk and go on with the next one.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "json_object.h"

namespace jsonobject {

enum TJsonTokenerState : std::uint8_t {
    tsEatws, tsStart, tsFinish, tsNull, tsCommentStart, tsComment, tsCommentEol, tsCommentEnd,
    tsString, tsStringEscape, tsIdentifier, tsEscapeUnicode, tsEscapeHexadecimal, tsBoolean,
    tsNumber, tsArray, tsArrayAdd, tsArraySep, tsObjectFieldStart, tsObjectField,
    tsObjectUnquotedField, tsObjectFieldEnd, tsObjectValue, tsObjectValueAdd, tsObjectSep,
    tsEvalProperty, tsEvalArray, tsEvalMethod, tsParamValue, tsParamPut, tsMethodValue,
    tsMethodPut
};

enum TJsonTokenizerError : std::uint8_t {
    teSuccess, teContinue, teDepth, teParseEof, teParseUnexpected, teParseNull, teParseBoolean,
    teParseNumber, teParseArray, teParseObjectKeyName, teParseObjectKeySep,
    teParseObjectValueSep, teParseString, teParseComment, teEvalObject, teEvalArray,
    teEvalMethod, teEvalInt
};

struct TJsonTokenerSrec {
    TJsonTokenerState state = tsEatws;
    TJsonTokenerState saved_state = tsStart;
    IJsonObject obj;
    IJsonObject current;
    std::u16string field_name;
    IJsonObject parent;
    IJsonObject gparent;
};

constexpr int kJsonMaxDepth = 32;

struct TJsonTokenizer {
    std::u16string pb;  // token buffer
    int depth = 0;
    int is_double = 0;
    int floatcount = -1;
    int st_pos = 0;
    std::size_t char_offset = 0;
    TJsonTokenizerError err = teSuccess;
    char16_t ucs_char = 0;
    char16_t quote_char = 0;
    int evalstack = 0;
    IJsonObject finished;  // value handed up by a finished level
    TJsonTokenerSrec stack[kJsonMaxDepth];

    void ResetLevel(int adepth);
    void Reset();
};

// Runs the machine over str[0..len). With final set, an end-of-text character follows the
// chunk. Returns the value, or no value on error or while the text is incomplete (err
// then tells which).
IJsonObject ParseEx(TJsonTokenizer& tok, const char16_t* str, std::size_t len, bool final, bool strict,
                    TJsonObject* This = nullptr, TJsonFindOptions options = 0,
                    const IJsonObject& put = nullptr, TJsonType dataType = stNull);

IJsonObject ParseString(std::u16string_view s, bool strict, bool partial = true, TJsonObject* This = nullptr,
                        TJsonFindOptions options = 0, const IJsonObject& put = nullptr,
                        TJsonType dataType = stNull);
// Reads a stream: FF FE starts UTF-16 little-endian; so does a first character whose
// second byte is 0 (the library's own UTF-16 files); otherwise one byte per character.
IJsonObject ParseStream(std::istream& stream, bool strict, bool partial = true, TJsonObject* This = nullptr,
                        TJsonFindOptions options = 0, const IJsonObject& put = nullptr,
                        TJsonType dataType = stNull);
IJsonObject ParseFile(const std::string& fileName, bool strict, bool partial = true, TJsonObject* This = nullptr,
                      TJsonFindOptions options = 0, const IJsonObject& put = nullptr,
                      TJsonType dataType = stNull);

// The lenient reader of every text parameter in the library.
IJsonObject ParseJsonText(std::u16string_view text);
IJsonObject ParseJsonText(std::string_view utf8);

}  // namespace jsonobject
