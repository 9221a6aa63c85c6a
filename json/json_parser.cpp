/*
 * Turns UTF-16 text into JSON values with a resumable character-by-character state machine, and
 * reuses that machine to evaluate paths on a receiver value for reads, stores, deletes, creation
 * and method calls. ParseEx keeps one state record per nesting level in the tokenizer: a nested
 * value pushes a level through enter, and when it finishes it leaves its result in tok.finished
 * for the parent level's state to collect. ParseString feeds the whole text once, followed by a
 * zero terminator. ParseStream keeps one tokenizer across chunks fed with final false, then ends
 * with an empty final call. FinishNumber decides whether number text becomes an integer, a
 * four-decimal currency value or a double.
 */
#include "json_parser.h"

#include <cfloat>
#include <charconv>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>

#include "json_text.h"

namespace jsonobject {

// Returns one level to its start state (eat blanks, then tsStart) and drops every value it holds,
// so a reused level keeps no stale parent or name.
void TJsonTokenizer::ResetLevel(int adepth) {
    TJsonTokenerSrec& r = stack[adepth];
    r.state = tsEatws;
    r.saved_state = tsStart;
    r.obj.reset();
    r.current.reset();
    r.field_name.clear();
    r.parent.reset();
    r.gparent.reset();
}

// Clears from the current depth down to level 0, so every level in use is released.
void TJsonTokenizer::Reset() {
    for (int i = depth; i >= 0; --i) ResetLevel(i);
    depth = 0;
    err = teSuccess;
    evalstack = 0;
    finished.reset();
}

namespace {

// Characters that end a step name or bare word; 0 is the terminator ParseEx delivers after the
// last real character.
inline bool IsDelimiter(char16_t c) {
    switch (c) {
        case 0: case 8: case 9: case 10: case 12: case 13: case u' ': case u'"': case u'(':
        case u')': case u',': case u'.': case u':': case u'[': case u']': case u'{': case u'}':
            return true;
        default:
            return false;
    }
}

inline bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
// Expects a character already accepted by IsHex.
inline unsigned HexValue(char16_t c) {
    if (c <= u'9') return c - u'0';
    if (c >= u'a') return c - u'a' + 10;
    return c - u'A' + 10;
}

// A keyword followed by one of these goes on as a word (nullable, true_x).
inline bool ContinuesWord(char16_t c) {
    return c == u'.' || c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 255;
}

// Leading integer part (optional sign, digits); sets overflow instead of wrapping.
std::int64_t LeadingInt(const std::string& s, bool& overflow) {
    // Checks before each digit so the value never wraps: for "9223372036854775808", v =
    // 922337203685477580 and d = 8 exceed (limit - 8) / 10, so it overflows; with a minus sign the
    // limit is one higher and the same digits give INT64_MIN through 0 - v. Parsing stops at the
    // first non-digit, and empty text gives 0.
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) { neg = s[i] == '-'; ++i; }
    std::uint64_t v = 0;
    const std::uint64_t limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        if (v > (limit - d) / 10) { overflow = true; return 0; }
        v = v * 10 + d;
    }
    return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// Reads the leading number; an out-of-range result is saturated, with a negative exponent taken as
// underflow to signed zero, and any other failure gives 0.
double LeadingDouble(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Saturate to the largest finite value, so that the text written back stays JSON.
        bool neg = !s.empty() && s[0] == '-';
        bool tiny = s.find("e-") != std::string::npos || s.find("E-") != std::string::npos;
        if (tiny) return neg ? -0.0 : 0.0;
        return neg ? -DBL_MAX : DBL_MAX;
    }
    if (r.ec != std::errc()) return 0;
    return v;
}

// The number buffer holds only ASCII sign, digit, point and exponent characters, so narrowing each
// unit to char loses nothing.
IJsonObject FinishNumber(const TJsonTokenizer& tok) {
    std::string a;
    a.reserve(tok.pb.size());
    for (char16_t c : tok.pb) a.push_back(static_cast<char>(c));
    bool overflow = false;
    // No point or exponent: an integer, or a double when it does not fit in 64 bits.
    if (tok.is_double == 0) {
        std::int64_t i = LeadingInt(a, overflow);
        if (!overflow) return TJsonObject::Create(i);
        return TJsonObject::Create(LeadingDouble(a));
    }
    // Up to four decimals become currency by removing the point and scaling: "2.5" has floatcount
    // 1, so digits "25" times 1000 give raw 25000. More decimals, an exponent or an overflow fall
    // back to a double.
    if (tok.floatcount >= 0 && tok.floatcount <= 4) {
        std::string digits = a;
        auto p = digits.find('.');
        if (p != std::string::npos) digits.erase(p, 1);
        std::int64_t i = LeadingInt(digits, overflow);
        static const std::int64_t kPow[] = {10000, 1000, 100, 10, 1};
        std::int64_t scaled = 0;
        if (!overflow && !__builtin_mul_overflow(i, kPow[tok.floatcount], &scaled))
            return TJsonObject::CreateCurrency(Currency::FromRaw(scaled));
    }
    return TJsonObject::Create(LeadingDouble(a));
}

}  // namespace

// Runs the state machine over len characters, plus one zero terminator when final is set. With
// This, the text is a path evaluated on that value, and options choose store (put), delete, create
// (dataType for the last step) or call. Returns the top level's value, or null on error; a
// non-final run that stops inside a value sets teContinue and keeps its state in tok for the next
// chunk.
IJsonObject ParseEx(TJsonTokenizer& tok, const char16_t* str, std::size_t len, bool final, bool strict,
                    TJsonObject* This, TJsonFindOptions options, const IJsonObject& put, TJsonType dataType) {
    // Offsets restart for each chunk, but the per-level states and the partial buffer carry over.
    tok.char_offset = 0;
    tok.err = teSuccess;
    const std::size_t total = len + (final ? 1 : 0);
    std::u16string& pb = tok.pb;
    TJsonTokenerSrec* rec = &tok.stack[tok.depth];
    // Blanks between tokens are eaten before the next state runs.
    auto skipWhitespaceThen = [&rec](auto next) {
        rec->saved_state = next;
        rec->state = tsEatws;
    };
    char16_t v = 0;
    const bool creating = (options & foCreatePath) != 0;

    // Pushes a level for a nested value, recording in the current level the state that collects
    // its result; depth is capped one below kJsonMaxDepth, beyond which parsing fails with
    // teDepth.
    auto enter = [&](TJsonTokenerState ret) -> bool {
        if (tok.depth >= kJsonMaxDepth - 1) {
            tok.err = teDepth;
            return false;
        }
        rec->state = ret;
        ++tok.depth;
        tok.ResetLevel(tok.depth);
        return true;
    };

    for (;;) {
    next_char:
        // Reached only when a chunk runs out. This is success only when the top level has a
        // finished value waiting for its final blanks; a final run ends earlier, at consume, once
        // the terminator is taken.
        if (tok.char_offset == total) {
            rec = &tok.stack[tok.depth];
            tok.err = (tok.depth == 0 && rec->state == tsEatws && rec->saved_state == tsFinish) ? teSuccess
                                                                                               : teContinue;
            goto out;
        }
        // Past the real characters, the terminator 0 is delivered.
        v = tok.char_offset < len ? str[tok.char_offset] : 0;
    redo:
        // Entry point for handing the same character to a new state without consuming it.
        rec = &tok.stack[tok.depth];
        switch (rec->state) {
            case tsEatws:
                if (v == 8 || v == 9 || v == 10 || v == 12 || v == 13 || v == 32) break;
                // A slash is only valid here, between tokens, as the start of a comment.
                if (v == u'/') {
                    pb.clear();
                    pb.push_back(v);
                    rec->state = tsCommentStart;
                    break;
                }
                rec->state = rec->saved_state;
                goto redo;

            case tsStart:
                switch (v) {
                    case u'"':
                    case u'\'':
                        tok.quote_char = v;
                        pb.clear();
                        rec->state = tsString;
                        goto consume;
                    // The sign is not consumed here; tsNumber adds it on redo.
                    case u'-':
                        pb.clear();
                        tok.is_double = 0;
                        tok.floatcount = -1;
                        rec->state = tsNumber;
                        goto redo;
                    case u'0': case u'1': case u'2': case u'3': case u'4':
                    case u'5': case u'6': case u'7': case u'8': case u'9':
                        pb.clear();
                        // At top level on an object receiver a leading digit starts a member name,
                        // so "123" reads member "123".
                        if (tok.depth == 0 && This && This->IsType(stObject)) {
                            rec->current = IJsonObject(This);
                            rec->state = tsIdentifier;
                            goto redo;
                        }
                        tok.is_double = 0;
                        tok.floatcount = -1;
                        rec->state = tsNumber;
                        goto redo;
                    case u'N': case u'n':
                        pb.clear();
                        tok.st_pos = 0;
                        rec->state = tsNull;
                        goto redo;
                    case u'T': case u't': case u'F': case u'f':
                        pb.clear();
                        tok.st_pos = 0;
                        rec->state = tsBoolean;
                        goto redo;
                    case u'[':
                        // The container is created at once; its items or members are added as
                        // their levels finish.
                        rec->current = TJsonObject::Create(stArray);
                        skipWhitespaceThen(tsArray);
                        goto consume;
                    case u'{':
                        rec->current = TJsonObject::Create(stObject);
                        skipWhitespaceThen(tsObjectFieldStart);
                        goto consume;
                    // '(' only starts a call at top level on a method receiver; otherwise it is
                    // skipped and tsStart stays.
                    case u'(':
                        if (tok.depth == 0 && This && This->IsType(stMethod)) {
                            rec->current = IJsonObject(This);
                            rec->state = tsEvalMethod;
                        }
                        goto consume;
                    default:
                        pb.clear();
                        rec->state = tsIdentifier;
                        goto redo;
                }

            // At top level the run stops with the current character unconsumed, which lets
            // ParseString check for trailing text. Deeper, the value moves to tok.finished, the
            // level is popped, and the parent state sees the same character, such as ',' or ']'.
            case tsFinish:
                if (tok.depth == 0) goto out;
                tok.finished = std::move(rec->current);
                tok.ResetLevel(tok.depth);
                --tok.depth;
                goto redo;

            // Matched case-sensitively after the first character, so "Null" falls to tsIdentifier;
            // a word going on after "null", like "nullable", does too.
            case tsNull: {
                static constexpr std::u16string_view kw = u"null";
                if (tok.st_pos < 4) {
                    if (v == kw[static_cast<std::size_t>(tok.st_pos)]) {
                        pb.push_back(v);
                        ++tok.st_pos;
                        break;
                    }
                    rec->state = tsIdentifier;
                    goto redo;
                }
                if (ContinuesWord(v)) {
                    rec->state = tsIdentifier;
                    goto redo;
                }
                rec->current = TJsonObject::Create(stNull);
                skipWhitespaceThen(tsFinish);
                goto redo;
            }

            // Characters collect while they are still a prefix of "true" or "false"; on a full
            // match the next character decides between a boolean and a longer word.
            case tsBoolean: {
                std::u16string_view cur(pb);
                if (cur == u"true" || cur == u"false") {
                    if (ContinuesWord(v)) {
                        rec->state = tsIdentifier;
                        goto redo;
                    }
                    rec->current = TJsonObject::Create(cur == u"true");
                    skipWhitespaceThen(tsFinish);
                    goto redo;
                }
                pb.push_back(v);
                cur = pb;
                if (std::u16string_view(u"true").starts_with(cur) || std::u16string_view(u"false").starts_with(cur)) {
                    ++tok.st_pos;
                    break;
                }
                pb.pop_back();
                rec->state = tsIdentifier;
                goto redo;
            }

            case tsCommentStart:
                if (v == u'*') { rec->state = tsComment; break; }
                if (v == u'/') { rec->state = tsCommentEol; break; }
                // A slash not followed by '*' or '/' is an error.
                tok.err = teParseComment;
                goto out;
            case tsComment:
                if (v == u'*') rec->state = tsCommentEnd;
                break;
            case tsCommentEnd:
                if (v == u'/') rec->state = tsEatws;
                else if (v != u'*') rec->state = tsComment;
                break;
            // Line comments end only at a line feed; a final run that ends inside one finishes
            // through consume with teParseEof.
            case tsCommentEol:
                if (v == 10) rec->state = tsEatws;
                break;

            // Copies a run of ordinary characters in one step and skips to the next character; the
            // quote, backslash or zero that stopped the run is handled on that next pass.
            case tsString: {
                std::size_t i = tok.char_offset;
                const char16_t q = tok.quote_char;
                while (i < len) {
                    char16_t c = str[i];
                    if (c == q || c == u'\\' || c == 0) break;
                    ++i;
                }
                if (i > tok.char_offset) {
                    pb.append(str + tok.char_offset, i - tok.char_offset);
                    tok.char_offset = i;
                    goto next_char;
                }
                if (v == q) {
                    // The closing quote is consumed here, unlike the character after a number or
                    // keyword.
                    rec->current = TJsonObject::Create(pb);
                    skipWhitespaceThen(tsFinish);
                    break;
                }
                if (v == u'\\') {
                    rec->saved_state = tsString;
                    rec->state = tsStringEscape;
                    break;
                }
                // A zero reaching this point is buffered, and consume then ends the run with
                // teParseEof.
                pb.push_back(v);
                break;
            }

            case tsStringEscape:
                switch (v) {
                    case u'b': pb.push_back(8); rec->state = rec->saved_state; break;
                    case u'f': pb.push_back(12); rec->state = rec->saved_state; break;
                    case u'n': pb.push_back(10); rec->state = rec->saved_state; break;
                    case u'r': pb.push_back(13); rec->state = rec->saved_state; break;
                    case u't': pb.push_back(9); rec->state = rec->saved_state; break;
                    case u'u':
                        tok.ucs_char = 0;
                        tok.st_pos = 0;
                        rec->state = tsEscapeUnicode;
                        break;
                    case u'x':
                        tok.ucs_char = 0;
                        tok.st_pos = 0;
                        rec->state = tsEscapeHexadecimal;
                        break;
                    default:
                        pb.push_back(v);
                        rec->state = rec->saved_state;
                        break;
                }
                break;

            case tsEscapeUnicode:
            case tsEscapeHexadecimal: {
                if (!IsHex(v)) {
                    tok.err = teParseString;
                    goto out;
                }
                const int digits = rec->state == tsEscapeUnicode ? 4 : 2;
                tok.ucs_char = static_cast<char16_t>(tok.ucs_char + (HexValue(v) << (4 * (digits - 1 - tok.st_pos))));
                if (++tok.st_pos == digits) {
                    pb.push_back(tok.ucs_char);
                    rec->state = rec->saved_state;
                }
                break;
            }

            // floatcount counts digits after the point and turns to -1 past the fourth or after an
            // exponent, which steers FinishNumber away from currency.
            case tsNumber:
                if (v == u'.') {
                    tok.is_double = 1;
                    tok.floatcount = 0;
                    pb.push_back(v);
                    break;
                }
                if (v >= u'0' && v <= u'9') {
                    if (tok.floatcount >= 0 && ++tok.floatcount > 4) tok.floatcount = -1;
                    pb.push_back(v);
                    break;
                }
                if (v == u'e' || v == u'E') {
                    tok.is_double = 1;
                    tok.floatcount = -1;
                    pb.push_back(v);
                    break;
                }
                // Signs are taken anywhere inside the number; the conversion routines read only
                // the valid leading part.
                if (v == u'+' || v == u'-') {
                    pb.push_back(v);
                    break;
                }
                {
                    IJsonObject num = FinishNumber(tok);
                    // A bare integer on an array receiver indexes it, so "[4,5,6]" with path "2"
                    // yields 6. evalstack 0 keeps stores and deletes to the outer path, not to a
                    // nested index or argument.
                    if (tok.depth == 0 && This && This->IsType(stArray) && num->IsType(stInt)) {
                        // A bare integer on an array receiver selects an item.
                        TJsonArray* arr = This->AsArray();
                        std::int64_t numi = num->AsInteger();
                        if ((options & foPutValue) && tok.evalstack == 0) {
                            rec->current = arr->PutO(numi, put) ? put : IJsonObject();
                        } else if ((options & foDelete) && tok.evalstack == 0) {
                            rec->current = arr->Delete(numi);
                        } else {
                            rec->current = arr->GetO(numi);
                        }
                    } else {
                        rec->current = std::move(num);
                    }
                }
                skipWhitespaceThen(tsFinish);
                goto redo;

            case tsIdentifier:
                // Without a receiver, a bare word becomes an unquoted string in non-strict mode;
                // at top level only the terminator ends it, so inner blanks stay.
                if (!This) {
                    bool ends;
                    if (v == 0) {
                        ends = true;
                    } else if (tok.depth == 0) {
                        ends = false;
                    } else {
                        TJsonTokenerState up = tok.stack[tok.depth - 1].state;
                        if (up == tsArrayAdd) ends = v == u',' || v == u']';
                        else if (up == tsObjectValueAdd) ends = v == u',' || v == u'}';
                        else ends = false;
                    }
                    if (ends) {
                        if (strict) {
                            tok.err = teParseString;
                            goto out;
                        }
                        while (!pb.empty() && (pb.back() == 10 || pb.back() == 13 || pb.back() == 32)) pb.pop_back();
                        rec->current = TJsonObject::Create(pb);
                        skipWhitespaceThen(tsFinish);
                        goto redo;
                    }
                    if (v == u'\\') {
                        rec->saved_state = tsIdentifier;
                        rec->state = tsStringEscape;
                        break;
                    }
                    pb.push_back(v);
                    break;
                }
                if (v == u'\\') {
                    rec->saved_state = tsIdentifier;
                    rec->state = tsStringEscape;
                    break;
                }
                // Non-ASCII characters always join the name, even if they match no delimiter.
                if (v >= 128 || !IsDelimiter(v)) {
                    pb.push_back(v);
                    break;
                }
                // End of a step name.
                rec->gparent = rec->parent;
                rec->parent = rec->current ? rec->current : IJsonObject(This);
                switch (JsonKindOf(rec->parent)) {
                    case stObject: {
                        TJsonTableString* tbl = rec->parent->AsObject();
                        // A name followed by a path delimiter is only fetched here; tsEvalProperty
                        // or tsEvalArray then checks the kind and creates the member if needed.
                        if (v == u'.' || v == u'[' || v == u'(') {
                            // An empty name fetches nothing: ".a" asks for member "" first.
                            if (!pb.empty()) rec->current = tbl->GetO(pb);
                            rec->state = v == u'.' ? tsEvalProperty : v == u'[' ? tsEvalArray : tsEvalMethod;
                            break;
                        }
                        if ((options & foPutValue) && tok.evalstack == 0) {
                            tbl->PutO(pb, put);
                            rec->current = put;
                        } else if ((options & foDelete) && tok.evalstack == 0) {
                            rec->current = tbl->Delete(pb);
                        } else {
                            rec->current = tbl->GetO(pb);
                            // Only the final step of a creating path uses dataType, so ForcePath
                            // gets a leaf of the requested kind.
                            if (!rec->current && creating && tok.evalstack == 0) {
                                rec->current = TJsonObject::Create(dataType);
                                tbl->PutO(pb, rec->current);
                            }
                        }
                        rec->state = tsFinish;
                        goto redo;
                    }
                    case stArray: {
                        TJsonArray* arr = rec->parent->AsArray();
                        const bool storing = (options & foPutValue) && tok.evalstack == 0;
                        // obj holds the bracket index computed by tsParamPut; it must be a
                        // non-negative integer, so "[a.x]" or "[-1]" fail with teEvalInt.
                        if (rec->obj) {
                            IJsonObject idx = std::move(rec->obj);
                            rec->obj.reset();
                            if (!idx->IsType(stInt) || idx->AsInteger() < 0) {
                                tok.err = teEvalInt;
                                goto out;
                            }
                            const std::int64_t numi = idx->AsInteger();
                            rec->current = arr->GetO(numi);
                            if (v == u'.' || v == u'[') {
                                const bool dot = v == u'.';
                                if (!rec->current) {
                                    if (creating && tok.evalstack == 0) {
                                        rec->current = TJsonObject::Create(dot ? stObject : stArray);
                                        // PutO refuses indexes past the gap limit, which aborts
                                        // creation with an error.
                                        if (!arr->PutO(numi, rec->current)) {
                                            tok.err = dot ? teEvalObject : teEvalArray;
                                            goto out;
                                        }
                                    } else {
                                        tok.err = dot ? teEvalObject : teEvalArray;
                                        goto out;
                                    }
                                }
                                rec->state = dot ? tsEvalProperty : tsEvalArray;
                                break;
                            }
                            if (v == u'(') {
                                rec->state = tsEvalMethod;
                                break;
                            }
                            if (storing) {
                                rec->current = arr->PutO(numi, put) ? put : IJsonObject();
                            } else if ((options & foDelete) && tok.evalstack == 0) {
                                rec->current = arr->Delete(numi);
                            }
                            rec->state = tsFinish;
                            goto redo;
                        }
                        // Without an index the last item is meant; on an empty array that is -1,
                        // which reads as no value.
                        const std::int64_t last = static_cast<std::int64_t>(arr->Length()) - 1;
                        if (v == u'.' || v == u'[') {
                            const bool dot = v == u'.';
                            // Storing through "[]." or "[][" appends a new container instead of
                            // entering the last item.
                            if (storing) {
                                rec->current = TJsonObject::Create(dot ? stObject : stArray);
                                arr->Add(rec->current);
                            } else {
                                rec->current = arr->GetO(last);
                            }
                            rec->state = dot ? tsEvalProperty : tsEvalArray;
                            break;
                        }
                        if (v == u'(') {
                            // Storing is refused by giving no current value, which tsEvalMethod
                            // then rejects.
                            rec->current = storing ? IJsonObject() : arr->GetO(last);
                            rec->state = tsEvalMethod;
                            break;
                        }
                        if (storing) {
                            arr->Add(put);
                            rec->current = put;
                        } else {
                            rec->current = arr->GetO(last);  // whatever the name
                        }
                        rec->state = tsFinish;
                        goto redo;
                    }
                    // Reached after a call's closing parenthesis hands control back here. The
                    // callback gets the holding object as self and the collected arguments; a
                    // store into a call's result fails with teEvalMethod.
                    case stMethod: {
                        TJsonMethod m = rec->parent->AsMethod();
                        const bool chained = v == u'.' || v == u'[' || v == u'(';
                        if (!m || (!chained && (options & foPutValue) && tok.evalstack == 0)) {
                            tok.err = teEvalMethod;
                            goto out;
                        }
                        IJsonObject result;
                        IJsonObject holder = rec->gparent;
                        IJsonObject param = std::move(rec->obj);
                        rec->obj.reset();
                        m(holder, param, result);
                        rec->current = std::move(result);
                        if (!chained) {
                            rec->state = tsFinish;
                            goto redo;
                        }
                        rec->state = v == u'.' ? tsEvalProperty : v == u'[' ? tsEvalArray : tsEvalMethod;
                        break;
                    }
                    default:
                        break;  // a step through a scalar reads nothing
                }
                break;

            case tsEvalProperty:
            case tsEvalArray: {
                const bool prop = rec->state == tsEvalProperty;
                const TJsonType want = prop ? stObject : stArray;
                // A missing value can only be created when its parent is an object; pb still holds
                // the step name to store it under.
                if (!rec->current) {
                    if (creating && tok.evalstack == 0 && IsJsonKind(rec->parent, stObject)) {
                        rec->current = TJsonObject::Create(want);
                        rec->parent->AsObject()->PutO(pb, rec->current);
                    } else {
                        tok.err = prop ? teEvalObject : teEvalArray;
                        goto out;
                    }
                } else if (!rec->current->IsType(want)) {
                    tok.err = prop ? teEvalObject : teEvalArray;
                    goto out;
                }
                pb.clear();
                // A property goes on to the next name; an array step goes on to the bracket
                // contents.
                rec->state = prop ? tsIdentifier : tsParamValue;
                goto redo;
            }

            case tsParamValue:
                // Empty brackets leave no index, which later selects the last item.
                if (v == u']') {
                    pb.clear();
                    rec->state = tsIdentifier;
                    break;
                }
                // The index is parsed as a full expression on its own level; raising evalstack
                // keeps it from storing, deleting or creating, and names in it are looked up on
                // the receiver.
                if (!enter(tsParamPut)) goto out;
                ++tok.evalstack;
                goto redo;

            case tsParamPut:
                --tok.evalstack;
                rec->obj = std::move(tok.finished);
                tok.finished.reset();
                // Only one expression may stand between the brackets.
                if (v != u']') {
                    tok.err = teEvalArray;
                    goto out;
                }
                pb.clear();
                rec->state = tsIdentifier;
                break;

            case tsEvalMethod:
                // Both a non-method value and a method without a callback reject the call.
                if (!IsJsonKind(rec->current, stMethod) || !rec->current->AsMethod()) {
                    tok.err = teEvalMethod;
                    goto out;
                }
                pb.clear();
                // Arguments collect in an array; "()" leaves it empty.
                rec->obj = TJsonObject::Create(stArray);
                rec->state = tsMethodValue;
                goto redo;

            case tsMethodValue:
                if (v == u')') {
                    pb.clear();
                    rec->state = tsIdentifier;
                    break;
                }
                if (!enter(tsMethodPut)) goto out;
                ++tok.evalstack;
                goto redo;

            case tsMethodPut:
                --tok.evalstack;
                rec->obj->AsArray()->Add(std::move(tok.finished));
                tok.finished.reset();
                if (v == u',') {
                    rec->state = tsMethodValue;
                    break;
                }
                if (v == u')') {
                    // A single argument is unwrapped, so twice(21) receives 21 itself; several
                    // arguments arrive as an array.
                    if (rec->obj->AsArray()->Length() == 1) rec->obj = rec->obj->AsArray()->GetO(0);
                    pb.clear();
                    rec->state = tsIdentifier;
                    break;
                }
                tok.err = teEvalMethod;
                goto out;

            case tsArray:
                // ']' here closes an empty array, or one with a trailing comma.
                if (v == u']') {
                    skipWhitespaceThen(tsFinish);
                    break;
                }
                if (!enter(tsArrayAdd)) goto out;
                goto redo;

            case tsArrayAdd:
                rec->current->AsArray()->Add(std::move(tok.finished));
                tok.finished.reset();
                skipWhitespaceThen(tsArraySep);
                goto redo;

            case tsArraySep:
                if (v == u']') {
                    skipWhitespaceThen(tsFinish);
                    break;
                }
                if (v == u',') {
                    skipWhitespaceThen(tsArray);
                    break;
                }
                tok.err = teParseArray;
                goto out;

            case tsObjectFieldStart:
                if (v == u'}') {
                    skipWhitespaceThen(tsFinish);
                    break;
                }
                if (v == u'"' || v == u'\'') {
                    tok.quote_char = v;
                    pb.clear();
                    rec->state = tsObjectField;
                    break;
                }
                // Strict mode accepts only quoted names, and a delimiter cannot start an unquoted
                // one.
                if (strict || (v < 128 && IsDelimiter(v))) {
                    tok.err = teParseObjectKeyName;
                    goto out;
                }
                pb.clear();
                rec->state = tsObjectUnquotedField;
                goto redo;

            case tsObjectField: {
                std::size_t i = tok.char_offset;
                const char16_t q = tok.quote_char;
                while (i < len) {
                    char16_t c = str[i];
                    if (c == q || c == u'\\' || c == 0) break;
                    ++i;
                }
                if (i > tok.char_offset) {
                    pb.append(str + tok.char_offset, i - tok.char_offset);
                    tok.char_offset = i;
                    goto next_char;
                }
                if (v == q) {
                    rec->field_name = pb;
                    skipWhitespaceThen(tsObjectFieldEnd);
                    break;
                }
                if (v == u'\\') {
                    rec->saved_state = tsObjectField;
                    rec->state = tsStringEscape;
                    break;
                }
                pb.push_back(v);
                break;
            }

            case tsObjectUnquotedField:
                // An unquoted name ends only at ':' or the terminator, so blanks before the colon
                // become part of the name.
                if (v == 0 || v == u':') {
                    rec->field_name = pb;
                    skipWhitespaceThen(tsObjectFieldEnd);
                    goto redo;
                }
                if (v == u'\\') {
                    rec->saved_state = tsObjectUnquotedField;
                    rec->state = tsStringEscape;
                    break;
                }
                pb.push_back(v);
                break;

            case tsObjectFieldEnd:
                if (v == u':') {
                    skipWhitespaceThen(tsObjectValue);
                    break;
                }
                tok.err = teParseObjectKeySep;
                goto out;

            case tsObjectValue:
                if (!enter(tsObjectValueAdd)) goto out;
                goto redo;

            case tsObjectValueAdd:
                // The name goes through PutO, so a repeated name replaces the earlier member.
                rec->current->AsObject()->PutO(rec->field_name, tok.finished);
                tok.finished.reset();
                rec->field_name.clear();
                skipWhitespaceThen(tsObjectSep);
                goto redo;

            case tsObjectSep:
                if (v == u'}') {
                    skipWhitespaceThen(tsFinish);
                    break;
                }
                if (v == u',') {
                    skipWhitespaceThen(tsObjectFieldStart);
                    break;
                }
                tok.err = teParseObjectValueSep;
                goto out;
        }
    consume:
        // A consumed terminator always ends the run, successfully only if the top value is
        // finished or about to finish.
        ++tok.char_offset;
        if (v == 0) {
            rec = &tok.stack[tok.depth];
            if (rec->state != tsFinish && rec->saved_state != tsFinish) tok.err = teParseEof;
            goto out;
        }
    }

out:
    if (tok.err != teSuccess) return nullptr;
    rec = &tok.stack[tok.depth];
    // With foCallMethod, a path ending on a method calls it, with the step's parent as self and
    // put as argument, and returns that result.
    if ((options & foCallMethod) && IsJsonKind(rec->current, stMethod) && rec->current->AsMethod()) {
        IJsonObject result;
        rec->current->AsMethod()(rec->parent, put, result);
        return result;
    }
    return rec->current;
}

// Feeds the whole text once with the terminator. Unless partial, anything left after the value
// other than a zero makes the result null.
IJsonObject ParseString(std::u16string_view s, bool strict, bool partial, TJsonObject* This,
                        TJsonFindOptions options, const IJsonObject& put, TJsonType dataType) {
    TJsonTokenizer tok;
    IJsonObject r = ParseEx(tok, s.data(), s.size(), true, strict, This, options, put, dataType);
    if (tok.err != teSuccess) return nullptr;
    if (!partial && tok.char_offset < s.size() && s[tok.char_offset] != 0) return nullptr;
    return r;
}

// Chooses the encoding from the first two bytes: FF FE means UTF-16LE with the mark skipped, a
// nonzero byte followed by zero means UTF-16LE without a mark, and anything else is widened one
// byte per character with no UTF-8 decoding.
IJsonObject ParseStream(std::istream& stream, bool strict, bool partial, TJsonObject* This,
                        TJsonFindOptions options, const IJsonObject& put, TJsonType dataType) {
    TJsonTokenizer tok;
    char head[2] = {0, 0};
    stream.read(head, 2);
    std::streamsize got = stream.gcount();
    bool utf16 = false;
    bool skipBom = false;
    if (got == 2) {
        unsigned char b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            utf16 = true;
            skipBom = true;
        } else if (b0 != 0 && b1 == 0) {
            utf16 = true;  // the library's own UTF-16 files carry no byte-order mark
        }
    }
    std::u16string chunk;
    IJsonObject result;
    bool stoppedEarly = false;
    // Bytes read ahead for the detection that still have to be parsed.
    std::string pending;
    // The two bytes read for detection are put back in front of the first chunk, except a
    // byte-order mark.
    if (!skipBom) pending.assign(head, static_cast<std::size_t>(got));
    // A stream shorter than two bytes has set end-of-file; clearing it lets the read loop run.
    stream.clear();
    for (;;) {
        char buf[2048];
        // Each chunk holds 1024 characters in UTF-16 or 1024 bytes otherwise; in UTF-16 a lone
        // trailing byte is dropped.
        std::size_t want = utf16 ? 2048 : 1024;
        std::size_t have = pending.size();
        std::memcpy(buf, pending.data(), have);
        pending.clear();
        if (have < want) {
            stream.read(buf + have, static_cast<std::streamsize>(want - have));
            have += static_cast<std::size_t>(stream.gcount());
        }
        if (have == 0) break;
        chunk.clear();
        if (utf16) {
            for (std::size_t i = 0; i + 1 < have; i += 2)
                chunk.push_back(static_cast<char16_t>(static_cast<unsigned char>(buf[i]) |
                                                      (static_cast<unsigned char>(buf[i + 1]) << 8)));
        } else {
            for (std::size_t i = 0; i < have; ++i) chunk.push_back(static_cast<unsigned char>(buf[i]));
        }
        if (chunk.empty()) break;
        result = ParseEx(tok, chunk.data(), chunk.size(), false, strict, This, options, put, dataType);
        if (tok.err != teSuccess && tok.err != teContinue) return nullptr;
        // Leaving characters unread means the top-level value finished inside this chunk, so later
        // input is not read.
        if (tok.char_offset < chunk.size()) {
            stoppedEarly = true;
            break;
        }
    }
    if (stoppedEarly) {
        if (tok.err != teSuccess) return nullptr;
        if (!partial && chunk[tok.char_offset] != 0) return nullptr;
        return result;
    }
    // The end of the stream ends the text, as the terminator ends a string.
    const char16_t term = 0;
    // An empty final call delivers only the terminator, which ends whatever value is still open.
    result = ParseEx(tok, &term, 0, true, strict, This, options, put, dataType);
    if (tok.err != teSuccess) return nullptr;
    return result;
}

IJsonObject ParseFile(const std::string& fileName, bool strict, bool partial, TJsonObject* This,
                      TJsonFindOptions options, const IJsonObject& put, TJsonType dataType) {
    // Opened in binary mode so the bytes reach the encoding check unchanged; a file that cannot be
    // opened gives null.
    std::ifstream f(fileName, std::ios::binary);
    if (!f) return nullptr;
    return ParseStream(f, strict, partial, This, options, put, dataType);
}

// Relaxed parsing: non-strict, with trailing text allowed; the UTF-8 overload converts to UTF-16
// first.
IJsonObject ParseJsonText(std::u16string_view text) { return ParseString(text, false, true); }
IJsonObject ParseJsonText(std::string_view utf8) { return ParseJsonText(Utf8ToUtf16(utf8)); }

}  // namespace jsonobject
