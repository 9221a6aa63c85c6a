/*
 * Implements the growable array of JSON values: items live in FItems as shared handles, and an
 * empty handle is a hole left by growing past the end. Index reads give null or a zero value when
 * out of range; writes past the end pad with empty handles, up to kMaxArrayGap beyond the current
 * size. Clear and Pack recurse into children only when asked.
 */
#include "json_object.h"

#include <algorithm>

namespace jsonobject {

std::int64_t TJsonArray::Add(const IJsonObject& v) {
    // Doubles capacity, starting from at least 32, before push_back; returns the new item's index,
    // e.g. 0 for the first Add.
    if (FItems.size() == FItems.capacity()) FItems.reserve(std::max<std::size_t>(32, FItems.capacity() * 2));
    FItems.push_back(v);
    return static_cast<std::int64_t>(FItems.size()) - 1;
}

bool TJsonArray::Grow(std::size_t index) {
    if (index < FItems.size()) return true;
    // Rejects an index more than kMaxArrayGap past the end; an index within that range is padded
    // by resize with empty handles.
    if (index > FItems.size() + kMaxArrayGap) return false;
    if (index >= FItems.capacity()) FItems.reserve(std::max({FItems.capacity() * 2, index + 1, std::size_t{32}}));
    FItems.resize(index + 1);
    return true;
}

IJsonObject TJsonArray::GetO(std::int64_t index) const {
    // Negative or past-end indexes give null instead of throwing; the typed getters below rely on
    // that to return their default.
    if (index < 0 || static_cast<std::uint64_t>(index) >= FItems.size()) return nullptr;
    return FItems[static_cast<std::size_t>(index)];
}
bool TJsonArray::GetB(std::int64_t index) const { auto o = GetO(index); return o ? o->AsBoolean() : false; }
std::int64_t TJsonArray::GetI(std::int64_t index) const { auto o = GetO(index); return o ? o->AsInteger() : 0; }
double TJsonArray::GetD(std::int64_t index) const { auto o = GetO(index); return o ? o->AsDouble() : 0; }
Currency TJsonArray::GetC(std::int64_t index) const { auto o = GetO(index); return o ? o->AsCurrency() : Currency{}; }
std::u16string TJsonArray::GetS(std::int64_t index) const { auto o = GetO(index); return o ? o->AsString() : std::u16string(); }
TJsonMethod TJsonArray::GetM(std::int64_t index) const { auto o = GetO(index); return o ? o->AsMethod() : nullptr; }
IJsonObject TJsonArray::GetN(std::int64_t index) const {
    auto o = GetO(index);
    // A missing index or a hole yields a fresh null object, never an empty handle.
    return o ? o : TJsonObject::Create(stNull);
}

bool TJsonArray::PutO(std::int64_t index, const IJsonObject& v) {
    if (index < 0) return false;
    if (static_cast<std::uint64_t>(index) > FItems.size() + kMaxArrayGap) return false;
    const auto i = static_cast<std::size_t>(index);
    if (!Grow(i)) return false;
    FItems[i] = v;
    return true;
}

void TJsonArray::Insert(std::int64_t index, const IJsonObject& v) {
    if (index < 0) return;
    // At or past the end an insert is a plain put, so it may leave a gap instead of shifting
    // anything.
    if (static_cast<std::uint64_t>(index) >= FItems.size()) {
        PutO(index, v);
        return;
    }
    if (FItems.size() == FItems.capacity()) FItems.reserve(std::max<std::size_t>(32, FItems.capacity() * 2));
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), v);
}

IJsonObject TJsonArray::Delete(std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= FItems.size()) return nullptr;
    // The removed item is returned so the caller can keep it; later items shift down by one.
    IJsonObject r = std::move(FItems[static_cast<std::size_t>(index)]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    return r;
}

void TJsonArray::Clear(bool all) {
    // Move the items out first: clearing one may reach this array again.
    std::vector<IJsonObject> items;
    items.swap(FItems);
    if (all)
        for (auto& it : items)
            if (it) it->Clear(true);
    // Keeps the old capacity for refilling; the old items are released only after FItems is
    // already empty.
    FItems.reserve(items.capacity());
    items.clear();
}

void TJsonArray::Pack(bool all) {
    // Drops the holes left by Grow and PutO, so later items move to lower indexes.
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [](const IJsonObject& o) { return !o; }),
                 FItems.end());
    if (all) {
        // The copy holds references while children pack; after the erase above, no item here is
        // null.
        std::vector<IJsonObject> items = FItems;  // keep them alive while packing
        for (auto& it : items) it->Pack(true);
    }
}

}  // namespace jsonobject
