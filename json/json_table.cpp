/*
 * Stores named JSON members in an ordered map keyed by a name hash plus the name, and gives typed,
 * iterator and enumerator access to them. Every lookup builds the same hash-and-name key, and the
 * typed getters fall back to a default when the name is missing. TJsonAvlIterator and the
 * FirstMember/NextMember/CloseMembers cursor both walk FMap in its own order. The cursor owns a
 * heap iterator that CloseMembers must free. TJsonEnumerator walks either an object's entries or
 * an array's indexes.
 */
#include "json_object.h"

namespace jsonobject {

// Folds each UTF-16 unit into a 32-bit value with unsigned wraparound: multiply by 129, add the
// unit, subtract a fixed constant. Equal names give equal hashes, but different names may collide,
// which is why lookups also compare the name.
std::uint32_t JsonNameHash(std::u16string_view name) {
    std::uint32_t h = 0;
    for (char16_t c : name) h = h * 129u + static_cast<std::uint32_t>(c) - 0x61c8ffffu;
    return h;
}

void TJsonTableString::PutO(std::u16string_view name, const IJsonObject& v) {
    TJsonTableKeyView key{JsonNameHash(name), name};
    // lower_bound both finds an existing entry and gives the insertion point, so adding a new
    // member costs one search through emplace_hint.
    auto it = FMap.lower_bound(key);
    if (it != FMap.end() && it->first.hash == key.hash && it->first.name == name) {
        // Replace in place: the member keeps its entry; the old value goes after the swap.
        IJsonObject old = std::move(it->second);
        it->second = v;
        return;
    }
    FMap.emplace_hint(it, TJsonTableKey{key.hash, std::u16string(name)}, v);
}

IJsonObject TJsonTableString::GetO(std::u16string_view name) const {
    auto it = FMap.find(TJsonTableKeyView{JsonNameHash(name), name});
    return it == FMap.end() ? IJsonObject() : it->second;
}
std::u16string TJsonTableString::GetS(std::u16string_view name) const { auto o = GetO(name); return o ? o->AsString() : std::u16string(); }
std::int64_t TJsonTableString::GetI(std::u16string_view name) const { auto o = GetO(name); return o ? o->AsInteger() : 0; }
double TJsonTableString::GetD(std::u16string_view name) const { auto o = GetO(name); return o ? o->AsDouble() : 0; }
Currency TJsonTableString::GetC(std::u16string_view name) const { auto o = GetO(name); return o ? o->AsCurrency() : Currency{}; }
bool TJsonTableString::GetB(std::u16string_view name) const { auto o = GetO(name); return o ? o->AsBoolean() : false; }
TJsonMethod TJsonTableString::GetM(std::u16string_view name) const { auto o = GetO(name); return o ? o->AsMethod() : nullptr; }
// Unlike GetO, a missing name gives a fresh stNull object rather than an empty handle.
IJsonObject TJsonTableString::GetN(std::u16string_view name) const {
    auto o = GetO(name);
    return o ? o : TJsonObject::Create(stNull);
}

bool TJsonTableString::Find(std::u16string_view name, IJsonObject& value) const {
    auto it = FMap.find(TJsonTableKeyView{JsonNameHash(name), name});
    // A miss also empties value, so the caller never keeps a result from an earlier call.
    if (it == FMap.end()) {
        value.reset();
        return false;
    }
    value = it->second;
    return true;
}

bool TJsonTableString::Exists(std::u16string_view name) const {
    return FMap.find(TJsonTableKeyView{JsonNameHash(name), name}) != FMap.end();
}

IJsonObject TJsonTableString::Delete(std::u16string_view name) {
    auto it = FMap.find(TJsonTableKeyView{JsonNameHash(name), name});
    if (it == FMap.end()) return nullptr;
    IJsonObject r = std::move(it->second);
    FMap.erase(it);
    return r;
}

IJsonObject TJsonTableString::GetNames() const {
    IJsonObject a = TJsonObject::Create(stArray);
    for (const auto& [k, v] : FMap) a->AsArray()->Add(TJsonObject::Create(k.name));
    return a;
}

IJsonObject TJsonTableString::GetValues() const {
    IJsonObject a = TJsonObject::Create(stArray);
    for (const auto& [k, v] : FMap) a->AsArray()->Add(v);
    return a;
}

// The swap empties FMap before any child is touched, so a child that reaches back into this table
// during Clear(true) finds no members. The detached entries are released together at the end.
void TJsonTableString::Clear(bool all) {
    Map entries;
    entries.swap(FMap);
    if (all)
        for (auto& [k, v] : entries)
            if (v) v->Clear(true);
    entries.clear();
}

// Drops members whose value handle is empty. With all set, it then packs each remaining value from
// a gathered list, so the recursive calls never run while FMap is being iterated.
void TJsonTableString::Pack(bool all) {
    for (auto it = FMap.begin(); it != FMap.end();) {
        if (!it->second) it = FMap.erase(it);
        else ++it;
    }
    if (all) {
        std::vector<IJsonObject> values;
        values.reserve(FMap.size());
        for (auto& [k, v] : FMap) values.push_back(v);
        for (auto& v : values) v->Pack(true);
    }
}

void TJsonAvlIterator::First() {
    FIt = FTree->Entries().begin();
    FPositioned = FIt != FTree->Entries().end();
    FStarted = true;
}

void TJsonAvlIterator::Last() {
    auto& m = FTree->Entries();
    FPositioned = !m.empty();
    if (FPositioned) FIt = std::prev(m.end());
    FStarted = true;
}

// Next and Prior do nothing once unpositioned, so stepping past either end stays past it; Prior
// from the first entry does not wrap.
void TJsonAvlIterator::Next() {
    if (!FPositioned) return;
    ++FIt;
    FPositioned = FIt != FTree->Entries().end();
}

void TJsonAvlIterator::Prior() {
    if (!FPositioned) return;
    if (FIt == FTree->Entries().begin()) {
        FPositioned = false;
        return;
    }
    --FIt;
}

const TJsonTableString::Map::value_type* TJsonAvlIterator::GetIter() const {
    return FPositioned ? &*FIt : nullptr;
}

bool TJsonAvlIterator::MoveNext() {
    if (!FStarted) First();
    else Next();
    return FPositioned;
}

// Takes the exact key if stEQual is set, else the nearest key below if stLess is set, else the
// nearest above if stGreater is set. Example: with A and C in map order and B between them,
// stLess|stGreater lands on A, stGreater alone on C, and stEQual alone on nothing.
void TJsonAvlIterator::Search(std::u16string_view key, TJsonAvlSearchTypes types) {
    auto& m = FTree->Entries();
    TJsonTableKeyView k{JsonNameHash(key), key};
    FStarted = true;
    FPositioned = false;
    auto lb = m.lower_bound(k);
    const bool exact = lb != m.end() && !TJsonTableOrder()(k, lb->first);
    if (exact && (types & stEQual)) {
        FIt = lb;
        FPositioned = true;
        return;
    }
    if (types & stLess) {
        if (lb != m.begin()) {
            FIt = std::prev(lb);
            FPositioned = true;
            return;
        }
    }
    if (types & stGreater) {
        auto ub = m.upper_bound(k);
        if (ub != m.end()) {
            FIt = ub;
            FPositioned = true;
        }
    }
}

// Any iterator already in iter is closed first. The emptiness check guarantees GetIter is not null
// below.
bool FirstMember(const IJsonObject& obj, TJsonObjectIter& iter) {
    CloseMembers(iter);
    if (!IsJsonKind(obj, stObject) || obj->AsObject()->IsEmpty()) return false;
    iter.Ite = new TJsonAvlIterator(*obj->AsObject());
    iter.Ite->First();
    const auto* e = iter.Ite->GetIter();
    iter.key = e->first.name;
    iter.val = e->second;
    return true;
}

// At the end it returns false but leaves key and val at the last member, and the iterator stays
// allocated until CloseMembers.
bool NextMember(TJsonObjectIter& iter) {
    if (!iter.Ite) return false;
    iter.Ite->Next();
    const auto* e = iter.Ite->GetIter();
    if (!e) return false;
    iter.key = e->first.name;
    iter.val = e->second;
    return true;
}

void CloseMembers(TJsonObjectIter& iter) {
    delete iter.Ite;
    iter.Ite = nullptr;
    iter.val.reset();
}

// For an object, the first call starts at the first entry and later calls advance, stopping at
// end. For an array, each call bumps FCount and succeeds while FCount is below Length.
bool TJsonEnumerator::MoveNext() {
    if (!FObj) return false;
    if (TJsonTableString* t = FObj->AsObject()) {
        if (!FStarted) {
            FObjEnum = t->Entries().begin();
            FStarted = true;
        } else if (FObjEnum != t->Entries().end()) {
            ++FObjEnum;
        }
        return FObjEnum != t->Entries().end();
    }
    if (TJsonArray* a = FObj->AsArray()) {
        ++FCount;
        return static_cast<std::size_t>(FCount) < a->Length();
    }
    return false;
}

IJsonObject TJsonEnumerator::GetCurrent() const {
    if (!FObj) return nullptr;
    if (TJsonTableString* t = FObj->AsObject()) {
        if (!FStarted || FObjEnum == t->Entries().end()) return nullptr;
        return FObjEnum->second;
    }
    if (TJsonArray* a = FObj->AsArray()) return a->GetO(FCount);
    return nullptr;
}

}  // namespace jsonobject
