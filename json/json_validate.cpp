/*
 * Checks a JSON value against a rule tree and reports each failure through a callback, with a path
 * such as ".items[2].id". Validate first registers every named rule from the defs array and from
 * the rules, so that "inherit" names resolve. Check then walks value and rule together,
 * dispatching on the rule's type to the map, sequence or scalar checks. Rule members are looked up
 * along the inherit chain, capped at kMaxInheritChain steps. Processing flags on rules and values,
 * and the kMaxWalkDepth cap, stop the walks on cyclic trees.
 */
#include "json_validate.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json_parser.h"

namespace jsonobject {

namespace {

// rtNone stands for a missing or unknown type, which Check reports as a malformed rule.
enum RuleType { rtNone, rtStr, rtInt, rtFloat, rtNumber, rtText, rtBool, rtMap, rtSeq, rtScalar, rtAny };

// Inherit chains longer than this are taken as loops.
constexpr int kMaxInheritChain = 64;

class Validator {
public:
    // cb_ is a reference to the callback, so a Validator must not outlive it; Validate keeps both
    // within one call.
    Validator(const TJsonOnValidateError& cb, void* sender) : cb_(cb), sender_(sender) {}

    void Report(TJsonValidateError e, const std::u16string& path) {
        if (cb_) cb_(sender_, e, path);
    }

    // The rule's own member, else the inherited rules' one.
    IJsonObject RuleMember(const IJsonObject& rule, std::u16string_view name) {
        // Each step asks one rule, then moves to the rule named by its "inherit". For example,
        // rule A with inherit "B" and no "type" takes B's type. A chain that ends, names an
        // unknown rule or runs 64 steps gives nullptr.
        IJsonObject r = rule;
        for (int step = 0; step < kMaxInheritChain && IsJsonKind(r, stObject); ++step) {
            IJsonObject m = r->AsObject()->GetO(name);
            if (m) return m;
            r = Inherited(r);
        }
        return nullptr;
    }

    IJsonObject Inherited(const IJsonObject& rule) {
        IJsonObject inh = rule->AsObject()->GetO(u"inherit");
        // A non-string "inherit", or one naming no registered rule, ends the chain.
        if (!IsJsonKind(inh, stString)) return nullptr;
        auto it = names_.find(inh->RawString());
        return it == names_.end() ? IJsonObject() : it->second;
    }

    RuleType TypeOf(const IJsonObject& rule) {
        IJsonObject t = RuleMember(rule, u"type");
        if (!IsJsonKind(t, stString)) return rtNone;
        static const std::map<std::u16string, RuleType> kTypes = {
            {u"str", rtStr}, {u"int", rtInt}, {u"float", rtFloat}, {u"number", rtNumber}, {u"text", rtText},
            {u"bool", rtBool}, {u"map", rtMap}, {u"seq", rtSeq}, {u"scalar", rtScalar}, {u"any", rtAny}};
        auto it = kTypes.find(t->RawString());
        return it == kTypes.end() ? rtNone : it->second;
    }

    // A flag that IsJsonKind sees as stNull reads false. Any non-boolean value is reported as
    // malformed, with the flag's name as path, and also reads false.
    bool Flag(const IJsonObject& rule, std::u16string_view name) {
        IJsonObject f = RuleMember(rule, name);
        if (IsJsonKind(f, stNull)) return false;
        if (f->IsType(stBoolean)) return f->RawBool();
        Report(veRuleMalformated, std::u16string(name));
        return false;
    }

    // Mapping entry of a member name: own mapping first, then the inherited ones.
    IJsonObject MappingEntry(const IJsonObject& rule, std::u16string_view name) {
        IJsonObject r = rule;
        for (int step = 0; step < kMaxInheritChain && IsJsonKind(r, stObject); ++step) {
            IJsonObject map = r->AsObject()->GetO(u"mapping");
            if (IsJsonKind(map, stObject)) {
                IJsonObject e = map->AsObject()->GetO(name);
                if (e) return e;
            }
            r = Inherited(r);
        }
        return nullptr;
    }

    // All mapping entries, own ones winning over inherited ones.
    std::vector<std::pair<std::u16string, IJsonObject>> AllMappings(const IJsonObject& rule) {
        std::vector<std::pair<std::u16string, IJsonObject>> out;
        // The result keeps each map's own order: the rule's own mapping first, then each inherited
        // mapping in chain order.
        std::set<std::u16string> seen;
        IJsonObject r = rule;
        for (int step = 0; step < kMaxInheritChain && IsJsonKind(r, stObject); ++step) {
            IJsonObject map = r->AsObject()->GetO(u"mapping");
            if (IsJsonKind(map, stObject))
                for (const auto& [k, v] : map->AsObject()->Entries())
                    if (seen.insert(k.name).second) out.emplace_back(k.name, v);
            r = Inherited(r);
        }
        return out;
    }

    // Records each rule that has a string "name", then descends into mapping member rules and the
    // sequence item rule. The processing flag skips a rule already on the current path. A later
    // rule with the same name replaces an earlier one in names_.
    void Register(const IJsonObject& rule, int depth = 0) {
        if (!IsJsonKind(rule, stObject) || depth > kMaxWalkDepth || rule->GetProcessing()) return;
        IJsonObject name = rule->AsObject()->GetO(u"name");
        if (IsJsonKind(name, stString)) names_[name->RawString()] = rule;
        rule->SetProcessing(true);
        RuleType t = TypeOf(rule);
        if (t == rtMap) {
            IJsonObject map = RuleMember(rule, u"mapping");
            if (IsJsonKind(map, stObject)) {
                std::vector<IJsonObject> members;
                // Member rules are gathered before recursing, so no iterator into the mapping is
                // held while deeper rules are visited.
                for (const auto& [k, v] : map->AsObject()->Entries()) members.push_back(v);
                for (auto& m : members) Register(m, depth + 1);
            }
        } else if (t == rtSeq) {
            IJsonObject seq = RuleMember(rule, u"sequence");
            if (IsJsonKind(seq, stObject)) Register(seq, depth + 1);
        }
        rule->SetProcessing(false);
    }

    // Each bound is checked and reported on its own, and bounds are read through AsInteger.
    // Example: {"min":2,"maxex":5} with n 5 fails only maxex, since 5 >= 5.
    bool Length(const IJsonObject& rule, std::int64_t n, const std::u16string& path) {
        IJsonObject l = RuleMember(rule, u"length");
        if (IsJsonKind(l, stNull)) return true;
        if (!l->IsType(stObject)) {
            Report(veRuleMalformated, u"");
            return false;
        }
        bool ok = true;
        auto check = [&](std::u16string_view bound, auto fails) {
            IJsonObject b = l->AsObject()->GetO(bound);
            if (b && fails(b->AsInteger())) {
                Report(veInvalidLength, path);
                ok = false;
            }
        };
        check(u"min", [&](std::int64_t b) { return n < b; });
        check(u"max", [&](std::int64_t b) { return n > b; });
        check(u"minex", [&](std::int64_t b) { return n <= b; });
        check(u"maxex", [&](std::int64_t b) { return n >= b; });
        return ok;
    }

    bool Range(const IJsonObject& rule, const IJsonObject& v, const std::u16string& path) {
        IJsonObject r = RuleMember(rule, u"range");
        if (IsJsonKind(r, stNull)) return true;
        if (!r->IsType(stObject)) {
            Report(veRuleMalformated, u"");
            return false;
        }
        bool ok = true;
        // The bound is compared with the value. min fails on cpGreat and max on cpLess, while the
        // exclusive forms also fail on cpEqu. Each failing bound reports once.
        auto check = [&](std::u16string_view bound, std::initializer_list<TJsonCompareResult> failing) {
            IJsonObject b = r->AsObject()->GetO(bound);
            if (!b) return;
            TJsonCompareResult c = b->Compare(v);
            for (auto f : failing)
                if (c == f) {
                    Report(veInvalidRange, path);
                    ok = false;
                    return;
                }
        };
        check(u"min", {cpGreat});
        check(u"max", {cpLess});
        check(u"minex", {cpEqu, cpGreat});
        check(u"maxex", {cpLess, cpEqu});
        return ok;
    }

    bool Enum(const IJsonObject& rule, const IJsonObject& v, const std::u16string& path) {
        IJsonObject e = RuleMember(rule, u"enum");
        if (IsJsonKind(e, stNull)) return true;
        if (!e->IsType(stArray)) {
            Report(veRuleMalformated, u"");
            return false;
        }
        // Value and items are compared by their string forms, so any item whose AsString equals
        // the value's text matches.
        std::u16string text = v->AsString();
        for (std::size_t i = 0; i < e->AsArray()->Length(); ++i) {
            IJsonObject item = e->AsArray()->GetO(static_cast<std::int64_t>(i));
            if (item && item->AsString() == text) return true;
        }
        Report(veValueNotInEnum, path);
        return false;
    }

    bool Check(const IJsonObject& v, const std::u16string& path, const IJsonObject& rule, int depth) {
        // Past kMaxWalkDepth the rule tree is reported as malformed rather than walked further.
        if (depth > kMaxWalkDepth) {
            Report(veRuleMalformated, path);
            return false;
        }
        // An absent value passes unless its rule, or an inherited one, sets "required".
        if (!v) {
            if (Flag(rule, u"required")) {
                Report(veFieldIsRequired, path);
                return false;
            }
            return true;
        }
        const TJsonType k = v->DataType();
        const bool isNumber = k == stInt || k == stDouble || k == stCurrency;
        // Checks the kind first, then for string-like types the length of the value's string form,
        // then the range. Example: type "str" with length {"max":5} and value "abcdef" gives n 6
        // and veInvalidLength.
        auto typed = [&](bool fits, bool withLength) -> bool {
            if (!fits) {
                Report(veInvalidDataType, path);
                return false;
            }
            if (withLength && !Length(rule, static_cast<std::int64_t>(v->AsString().size()), path)) return false;
            return Range(rule, v, path);
        };
        bool ok;
        switch (TypeOf(rule)) {
            case rtStr: ok = typed(k == stString, true); break;
            case rtInt: ok = typed(k == stInt, false); break;
            case rtFloat: ok = typed(k == stDouble || k == stCurrency, false); break;
            case rtNumber: ok = typed(isNumber, false); break;
            case rtText: ok = typed(isNumber || k == stString, true); break;
            case rtBool: ok = typed(k == stBoolean, false); break;
            case rtScalar: ok = typed(isNumber || k == stString || k == stBoolean, true); break;
            // rtAny skips kind, length and range, but the enum check below still applies.
            case rtAny: ok = true; break;
            case rtMap: ok = CheckMap(v, path, rule, depth); break;
            case rtSeq: ok = CheckSeq(v, path, rule, depth); break;
            default:
                Report(veRuleMalformated, path);
                ok = false;
        }
        // A value that already failed gets no enum report.
        if (ok) ok = Enum(rule, v, path);
        return ok;
    }

    bool CheckMap(const IJsonObject& v, const std::u16string& path, const IJsonObject& rule, int depth) {
        // A null value passes as a map without any member checks.
        if (v->IsType(stNull)) return true;
        // A value already being checked higher up the path is reported as malformed instead of
        // walked again.
        if (!v->IsType(stObject) || v->GetProcessing()) {
            Report(veRuleMalformated, path);
            return false;
        }
        v->SetProcessing(true);
        bool ok = true;
        std::vector<std::pair<std::u16string, IJsonObject>> members;
        for (const auto& [key, val] : v->AsObject()->Entries()) members.emplace_back(key.name, val);
        for (auto& [name, val] : members) {
            std::u16string p = path + u"." + name;
            IJsonObject entry = MappingEntry(rule, name);
            if (!entry) {
                Report(veUnexpectedField, p);
                ok = false;
            } else if (!Check(val, p, entry, depth + 1)) {
                ok = false;
            }
        }
        // Every mapped name, own or inherited, must be present as a member. A missing one reports
        // veFieldNotFound whatever its required flag.
        for (auto& [name, entry] : AllMappings(rule))
            if (!v->AsObject()->Exists(name)) {
                Report(veFieldNotFound, path + u"." + name);
                ok = false;
            }
        v->SetProcessing(false);
        return ok;
    }

    bool CheckSeq(const IJsonObject& v, const std::u16string& path, const IJsonObject& rule, int depth) {
        if (!v->IsType(stArray) || v->GetProcessing()) {
            Report(veRuleMalformated, path);
            return false;
        }
        TJsonArray* a = v->AsArray();
        bool ok = true;
        IJsonObject item = RuleMember(rule, u"sequence");
        // Without a "sequence" rule the items are not checked and only the length applies.
        if (item) {
            if (!item->IsType(stObject)) {
                Report(veRuleMalformated, path);
                return false;
            }
            v->SetProcessing(true);
            std::vector<IJsonObject> items(a->Length());
            for (std::size_t i = 0; i < items.size(); ++i) items[i] = a->GetO(static_cast<std::int64_t>(i));
            auto itemPath = [&](std::size_t i) {
                std::string n = std::to_string(i);
                // Item paths append the index, so the third item under ".tags" is ".tags[2]".
                return path + u"[" + std::u16string(n.begin(), n.end()) + u"]";
            };
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!Check(items[i], itemPath(i), item, depth + 1)) ok = false;
            // unique on the item rule compares items by string form and skips empty ones. With
            // "a", "b", "a", the duplicate is reported at [2].
            if (Flag(item, u"unique")) {
                std::unordered_set<std::u16string> seen;
                for (std::size_t i = 0; i < items.size(); ++i) {
                    std::u16string t = items[i] ? items[i]->AsString() : std::u16string();
                    if (t.empty()) continue;
                    if (!seen.insert(t).second) {
                        Report(veDuplicateEntry, itemPath(i));
                        ok = false;
                    }
                }
            }
            // For map items, each member rule flagged unique must have a different string form in
            // every item. Items without that member, and empty values, are skipped.
            if (TypeOf(item) == rtMap) {
                for (auto& [name, memberRule] : AllMappings(item)) {
                    if (!IsJsonKind(memberRule, stObject) || !Flag(memberRule, u"unique")) continue;
                    std::unordered_set<std::u16string> seen;
                    for (std::size_t i = 0; i < items.size(); ++i) {
                        if (!IsJsonKind(items[i], stObject)) continue;
                        IJsonObject m = items[i]->AsObject()->GetO(name);
                        if (!m) continue;
                        std::u16string t = m->AsString();
                        if (t.empty()) continue;
                        if (!seen.insert(t).second) {
                            Report(veDuplicateEntry, itemPath(i) + u"." + name);
                            ok = false;
                        }
                    }
                }
            }
            v->SetProcessing(false);
        }
        // The sequence's own length is checked only when every item passed.
        if (ok) ok = Length(rule, static_cast<std::int64_t>(a->Length()), path);
        return ok;
    }

private:
    const TJsonOnValidateError& cb_;
    void* sender_;
    // Maps a rule name to its rule; Register fills it and Inherited reads it.
    std::unordered_map<std::u16string, IJsonObject> names_;
};

}  // namespace

bool Validate(const IJsonObject& value, const IJsonObject& rules, const IJsonObject& defs,
              const TJsonOnValidateError& callback, void* sender) {
    Validator v(callback, sender);
    // defs that are not an array are ignored. A non-object entry stops validation as malformed
    // before anything is checked.
    if (IsJsonKind(defs, stArray)) {
        for (std::size_t i = 0; i < defs->AsArray()->Length(); ++i) {
            IJsonObject d = defs->AsArray()->GetO(static_cast<std::int64_t>(i));
            if (!IsJsonKind(d, stObject)) {
                v.Report(veRuleMalformated, u"");
                return false;
            }
            v.Register(d);
        }
    }
    if (!IsJsonKind(rules, stObject)) {
        v.Report(veRuleMalformated, u"");
        return false;
    }
    // Registration must finish before Check, since TypeOf and RuleMember resolve "inherit" through
    // names_.
    v.Register(rules);
    return v.Check(value, u"", rules, 0);
}

bool Validate(const IJsonObject& value, std::u16string_view rules, std::u16string_view defs,
              const TJsonOnValidateError& callback, void* sender) {
    // Both texts are parsed and then go through the same checks, so a rule text that does not come
    // out as an object reports veRuleMalformated.
    return Validate(value, ParseJsonText(rules), ParseJsonText(defs), callback, sender);
}

}  // namespace jsonobject
