/*
 * Implements the value side of the library. Each TJsonObject adds itself to a process-wide live
 * counter when built and removes itself when deleted. The last Release hands a value to Destroy,
 * which queues nested values on a thread-local list instead of freeing them recursively. The As*
 * conversions map any kind to the requested one without failing, and the path accessors all
 * forward to ParseString with different option flags. Clear, Pack, Clone and Merge walk containers
 * recursively and mark each value with ProcessingGuard, so meeting a marked value again, or going
 * past kMaxWalkDepth, ends that branch.
 */
#include "json_object.h"

#include <cstdio>
#include <vector>

#include "json_parser.h"
#include "json_text.h"

namespace jsonobject {

namespace {

// Raised in the constructor and lowered in the destructor, so it counts values built but not yet
// deleted; JsonLiveObjects reads it.
std::atomic<std::int64_t> gLiveObjects{0};

#ifndef NDEBUG
// In debug builds its static destructor runs at program exit and reports when values are still
// alive.
struct LeakReport {
    ~LeakReport() {
        if (gLiveObjects.load() > 0) std::fputs("Memory leak\n", stderr);
    }
} gLeakReport;
#endif

// Values freed while another value is being destroyed wait here, so that freeing a deeply
// nested value never recurses.
thread_local bool tDestroying = false;
// Points at the local list of the outermost Destroy on this thread while tDestroying is set; null
// otherwise.
thread_local std::vector<TJsonObject*>* tPending = nullptr;

// Marks a value as being walked and unmarks it on every way out.
class ProcessingGuard {
public:
    explicit ProcessingGuard(TJsonObject* o) : o_(o) { o_->SetProcessing(true); }
    ~ProcessingGuard() { o_->SetProcessing(false); }
    ProcessingGuard(const ProcessingGuard&) = delete;
    ProcessingGuard& operator=(const ProcessingGuard&) = delete;

private:
    TJsonObject* o_;
};

}  // namespace

// An empty handle reports stNull, so callers can test kinds without checking for null first.
TJsonType JsonKindOf(const IJsonObject& v) { return v ? v->DataType() : stNull; }
bool IsJsonKind(const IJsonObject& v, TJsonType kind) { return JsonKindOf(v) == kind; }
std::int64_t JsonLiveObjects() { return gLiveObjects.load(); }

TJsonObject::TJsonObject(TJsonType kind) : FDataType(kind) {
    // Zeroes the payload first so scalar kinds start from zero; only containers allocate, and the
    // object owns that allocation.
    FO.i = 0;
    if (kind == stObject) FO.o = new TJsonTableString();
    else if (kind == stArray) FO.a = new TJsonArray();
    else if (kind == stMethod) FO.m = nullptr;
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

// Only the container kinds own a heap payload; the text member frees itself.
TJsonObject::~TJsonObject() {
    if (FDataType == stObject) delete FO.o;
    else if (FDataType == stArray) delete FO.a;
    gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

void TJsonObject::Release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
    // acquire-release makes other holders' writes visible before deletion.
    if (FRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy(this);
}

// Deleting a container releases its children, and their last Release re-enters here; with
// tDestroying set they are only queued. The outer call then deletes queued values one by one, and
// their own children are queued in turn, so the stack stays flat however deeply the value is
// nested.
void TJsonObject::Destroy(TJsonObject* obj) noexcept {
    if (tDestroying) {
        tPending->push_back(obj);
        return;
    }
    std::vector<TJsonObject*> pending;
    tDestroying = true;
    tPending = &pending;
    delete obj;
    while (!pending.empty()) {
        TJsonObject* o = pending.back();
        pending.pop_back();
        delete o;
    }
    tPending = nullptr;
    tDestroying = false;
}

// Values start with a count of 0; wrapping one in IJsonObject adds the first reference, so
// dropping the returned handle frees the value.
IJsonObject TJsonObject::Create(TJsonType kind) { return IJsonObject(new TJsonObject(kind)); }
IJsonObject TJsonObject::Create(bool b) {
    auto* o = new TJsonObject(stBoolean);
    o->FO.b = b;
    return IJsonObject(o);
}
IJsonObject TJsonObject::Create(std::int64_t i) {
    auto* o = new TJsonObject(stInt);
    o->FO.i = i;
    return IJsonObject(o);
}
IJsonObject TJsonObject::Create(double d) {
    auto* o = new TJsonObject(stDouble);
    o->FO.d = d;
    return IJsonObject(o);
}
IJsonObject TJsonObject::CreateCurrency(Currency c) {
    auto* o = new TJsonObject(stCurrency);
    o->FO.i = c.raw;
    return IJsonObject(o);
}
IJsonObject TJsonObject::Create(std::u16string s) {
    auto* o = new TJsonObject(stString);
    o->FOString = std::move(s);
    return IJsonObject(o);
}
IJsonObject TJsonObject::Create(TJsonMethod m) {
    auto* o = new TJsonObject(stMethod);
    o->FO.m = m;
    return IJsonObject(o);
}

// ---- conversions ----

bool TJsonObject::AsBoolean() const {
    // Containers and methods count as true whatever they hold; null and unknown kinds are false.
    switch (FDataType) {
        case stBoolean: return FO.b;
        case stDouble: return FO.d != 0;
        case stCurrency:
        case stInt: return FO.i != 0;
        case stString: return !FOString.empty();
        case stObject:
        case stArray:
        case stMethod: return true;
        default: return false;
    }
}

std::int64_t TJsonObject::AsInteger() const {
    switch (FDataType) {
        case stBoolean: return FO.b ? 1 : 0;
        case stDouble: return RoundToInt64(FO.d);
        case stCurrency: {
            // Round half to even on the scaled integer, without going through a double.
            std::int64_t q = FO.i / Currency::kScale, r = FO.i % Currency::kScale;
            // C++ division truncates toward zero, so r carries the sign of the raw value. Raw
            // 25000 gives q 2, r 5000 and stays 2; 35000 gives 4; -35000 gives q -3, r -5000 and
            // becomes -4.
            if (r > 5000 || (r == 5000 && (q & 1))) ++q;
            else if (r < -5000 || (r == -5000 && (q & 1))) --q;
            return q;
        }
        case stInt: return FO.i;
        // Text that does not parse as an integer gives 0.
        case stString: return TextToInt64(FOString).value_or(0);
        default: return 0;
    }
}

double TJsonObject::AsDouble() const {
    switch (FDataType) {
        case stBoolean: return FO.b ? 1 : 0;
        case stDouble: return FO.d;
        case stCurrency: return static_cast<double>(FO.i) / Currency::kScale;
        case stInt: return static_cast<double>(FO.i);
        case stString: return TextToDouble(FOString).value_or(0);
        default: return 0;
    }
}

Currency TJsonObject::AsCurrency() const {
    switch (FDataType) {
        case stBoolean: return Currency::FromRaw(FO.b ? Currency::kScale : 0);
        case stDouble: return Currency::FromDouble(FO.d);
        case stCurrency: return Currency::FromRaw(FO.i);
        case stInt: {
            std::int64_t r;
            // Scales by 10,000, so 2 becomes raw 20,000; a product past the int64 range saturates
            // to the bound with the input's sign.
            if (__builtin_mul_overflow(FO.i, Currency::kScale, &r))
                r = FO.i < 0 ? INT64_MIN : INT64_MAX;
            return Currency::FromRaw(r);
        }
        case stString: return Currency::FromDouble(TextToDouble(FOString).value_or(0));
        default: return Currency{};
    }
}

std::u16string TJsonObject::AsString() const {
    switch (FDataType) {
        case stBoolean: return FO.b ? u"true" : u"false";
        case stInt: {
            // to_string yields ASCII digits and a sign, so widening each byte gives the same text.
            std::string s = std::to_string(FO.i);
            return std::u16string(s.begin(), s.end());
        }
        case stString: return FOString;
        case stDouble:
        case stCurrency:
        case stObject:
        // These kinds are rendered by the writer as compact, unescaped JSON; const_cast is needed
        // because AsJSon is not const. Null and method kinds give empty text.
        case stArray: return const_cast<TJsonObject*>(this)->AsJSon(false, false);
        default: return std::u16string();
    }
}

// ---- paths ----

IJsonObject TJsonObject::GetO(std::u16string_view path) { return ParseString(path, false, true, this); }
void TJsonObject::PutO(std::u16string_view path, const IJsonObject& value) {
    ParseString(path, true, false, this, foCreatePath | foPutValue, value);
}
// The getters return 0, false, empty text or null when the path finds nothing.
bool TJsonObject::GetB(std::u16string_view path) { auto o = GetO(path); return o ? o->AsBoolean() : false; }
void TJsonObject::PutB(std::u16string_view path, bool v) { PutO(path, Create(v)); }
std::int64_t TJsonObject::GetI(std::u16string_view path) { auto o = GetO(path); return o ? o->AsInteger() : 0; }
void TJsonObject::PutI(std::u16string_view path, std::int64_t v) { PutO(path, Create(v)); }
double TJsonObject::GetD(std::u16string_view path) { auto o = GetO(path); return o ? o->AsDouble() : 0; }
void TJsonObject::PutD(std::u16string_view path, double v) { PutO(path, Create(v)); }
Currency TJsonObject::GetC(std::u16string_view path) { auto o = GetO(path); return o ? o->AsCurrency() : Currency{}; }
void TJsonObject::PutC(std::u16string_view path, Currency v) { PutO(path, CreateCurrency(v)); }
std::u16string TJsonObject::GetS(std::u16string_view path) { auto o = GetO(path); return o ? o->AsString() : std::u16string(); }
void TJsonObject::PutS(std::u16string_view path, std::u16string v) { PutO(path, Create(std::move(v))); }
TJsonMethod TJsonObject::GetM(std::u16string_view path) { auto o = GetO(path); return o ? o->AsMethod() : nullptr; }
void TJsonObject::PutM(std::u16string_view path, TJsonMethod m) {
    ParseString(path, false, true, this, foCreatePath | foPutValue, Create(m));
}
TJsonArray* TJsonObject::GetA(std::u16string_view path) { auto o = GetO(path); return o ? o->AsArray() : nullptr; }
// Unlike GetO, a missing path yields a fresh stNull value, never an empty handle.
IJsonObject TJsonObject::GetN(std::u16string_view path) {
    auto o = GetO(path);
    return o ? o : Create(stNull);
}
void TJsonObject::PutN(std::u16string_view path, const IJsonObject& value) {
    // An empty handle is replaced by a stNull value, so the member is stored as an explicit null.
    ParseString(path, false, true, this, foCreatePath | foPutValue, value ? value : Create(stNull));
}
IJsonObject TJsonObject::ForcePath(std::u16string_view path, TJsonType dataType) {
    return ParseString(path, false, true, this, foCreatePath, nullptr, dataType);
}
IJsonObject TJsonObject::Delete(std::u16string_view path) { return ParseString(path, false, true, this, foDelete); }
IJsonObject TJsonObject::call(std::u16string_view path, const IJsonObject& param) {
    return ParseString(path, false, true, this, foCallMethod, param);
}
IJsonObject TJsonObject::call(std::u16string_view path, std::u16string_view param) {
    return call(path, ParseJsonText(param));
}

// Replaces each BeginSep...EndSep span with GetS of the path inside it; with the default
// separators, "a%x%b" where x holds "1" gives "a1b".
std::u16string TJsonObject::Format(std::u16string_view str, char16_t BeginSep, char16_t EndSep) {
    std::u16string out;
    std::size_t i = 0;
    while (i < str.size()) {
        std::size_t b = str.find(BeginSep, i);
        if (b == std::u16string_view::npos) {
            out.append(str.substr(i));
            break;
        }
        out.append(str.substr(i, b - i));
        std::size_t e = str.find(EndSep, b + 1);
        if (e == std::u16string_view::npos) break;  // no closing separator: the rest is dropped
        out += GetS(str.substr(b + 1, e - b - 1));
        i = e + 1;
    }
    return out;
}

// ---- clear, pack, clone, merge, compare ----

void TJsonObject::Clear(bool all) {
    // A value already being walked has been reached again through a cycle, so the walk stops
    // there. Scalars reset to their zero value, and the kind never changes.
    if (FProcessing) return;
    ProcessingGuard g(this);
    switch (FDataType) {
        case stBoolean: FO.b = false; break;
        case stDouble: FO.d = 0; break;
        case stCurrency:
        case stInt: FO.i = 0; break;
        case stString: FOString.clear(); break;
        case stMethod: FO.m = nullptr; break;
        case stObject: FO.o->Clear(all); break;
        case stArray: FO.a->Clear(all); break;
        default: break;
    }
}

void TJsonObject::Pack(bool all) {
    if (FProcessing) return;
    ProcessingGuard g(this);
    if (FDataType == stObject) FO.o->Pack(all);
    else if (FDataType == stArray) FO.a->Pack(all);
}

IJsonObject TJsonObject::Clone() { return CloneAt(0); }

IJsonObject TJsonObject::CloneAt(int depth) {
    // A value met again inside itself, or too deep, is cut.
    if (FProcessing || depth > kMaxWalkDepth) return nullptr;
    switch (FDataType) {
        // Cloning null gives no value, so a cloned container stores an empty entry there.
        case stNull: return nullptr;
        case stBoolean: return Create(FO.b);
        case stDouble: return Create(FO.d);
        case stCurrency: return CreateCurrency(Currency::FromRaw(FO.i));
        case stInt: return Create(FO.i);
        case stString: return Create(FOString);
        case stMethod: return Create(FO.m);
        case stObject: {
            ProcessingGuard g(this);
            IJsonObject r = Create(stObject);
            auto& dst = r->FO.o->Entries();
            // Source entries arrive in map order, so each copy belongs at the end and the hint
            // makes each insert amortized constant time; a child cut by the cycle or depth check
            // is stored as an empty entry.
            for (const auto& [k, v] : FO.o->Entries())
                dst.emplace_hint(dst.end(), k, v ? v->CloneAt(depth + 1) : IJsonObject());
            return r;
        }
        case stArray: {
            ProcessingGuard g(this);
            IJsonObject r = Create(stArray);
            auto& dst = r->FO.a->FItems;
            dst.reserve(FO.a->Length());
            for (const auto& v : FO.a->FItems) dst.push_back(v ? v->CloneAt(depth + 1) : IJsonObject());
            return r;
        }
    }
    return nullptr;
}

void TJsonObject::Merge(const IJsonObject& obj, bool reference) { MergeAt(obj, reference, 0); }

// Parsed text is held by nobody else, so its members are taken by reference rather than cloned.
void TJsonObject::Merge(std::u16string_view text) { Merge(ParseJsonText(text), true); }

void TJsonObject::MergeAt(const IJsonObject& obj, bool reference, int depth) {
    // Only equal kinds merge. An empty obj counts as stNull, so it passes this test for a null
    // target and is then stopped by the !obj check. Either side already being walked, or too much
    // depth, also ends the merge.
    if (JsonKindOf(obj) != FDataType) return;
    if (!obj || FProcessing || obj->FProcessing || depth > kMaxWalkDepth) return;
    switch (FDataType) {
        case stBoolean: FO.b = obj->FO.b; break;
        case stDouble: FO.d = obj->FO.d; break;
        case stCurrency:
        case stInt: FO.i = obj->FO.i; break;
        case stString: FOString = obj->FOString; break;
        case stMethod: FO.m = obj->FO.m; break;
        case stObject: {
            ProcessingGuard g1(this), g2(obj.get());
            // Snapshot: merging may add to either table.
            std::vector<std::pair<std::u16string, IJsonObject>> incoming;
            for (const auto& [k, v] : obj->FO.o->Entries()) incoming.emplace_back(k.name, v);
            // Members present on both sides with the same kind merge in place; nested calls always
            // pass reference as false, so members added inside nested objects are cloned whatever
            // the caller passed.
            for (auto& [name, v] : incoming) {
                IJsonObject mine = FO.o->GetO(name);
                if (mine && v && mine->DataType() == v->DataType()) {
                    mine->MergeAt(v, false, depth + 1);
                } else {
                    // Otherwise the incoming value replaces this member: it is shared when
                    // reference is set and cloned when not, and an empty incoming value stays
                    // empty.
                    FO.o->PutO(name, !v ? IJsonObject() : reference ? v : v->CloneAt(depth + 1));
                }
            }
            break;
        }
        case stArray: {
            ProcessingGuard g1(this), g2(obj.get());
            std::vector<IJsonObject> incoming = obj->FO.a->FItems;
            for (std::size_t i = 0; i < incoming.size(); ++i) {
                const IJsonObject& v = incoming[i];
                IJsonObject mine = FO.a->GetO(static_cast<std::int64_t>(i));
                if (mine && v && mine->DataType() == v->DataType()) {
                    mine->MergeAt(v, false, depth + 1);
                } else {
                    FO.a->PutO(static_cast<std::int64_t>(i), !v ? IJsonObject() : reference ? v : v->CloneAt(depth + 1));
                }
            }
            break;
        }
        default: break;
    }
}

TJsonCompareResult TJsonObject::Compare(const IJsonObject& obj) {
    if (!obj) return cpError;
    auto numeric = [](TJsonType t) { return t == stBoolean || t == stDouble || t == stCurrency || t == stInt; };
    const TJsonType a = FDataType, b = obj->FDataType;
    if (numeric(a) && numeric(b)) {
        auto exact = [](TJsonType t) { return t == stInt || t == stBoolean; };
        // Integer and Boolean pairs compare as int64 so large values keep full precision:
        // 9007199254740993 and 9007199254740992 differ here but are equal as doubles.
        if (exact(a) && exact(b)) {
            std::int64_t x = AsInteger(), y = obj->AsInteger();
            return x < y ? cpLess : x == y ? cpEqu : cpGreat;
        }
        double x = AsDouble(), y = obj->AsDouble();
        double d = x - y;
        if (d < 0) return cpLess;
        if (d > 0) return cpGreat;
        if (d == 0) return cpEqu;
        return cpError;  // NaN
    }
    // Text compares with text or numbers by the ordinal code units of AsString, so 10 against "9"
    // gives cpLess, since '1' < '9'.
    if ((a == stString && (numeric(b) || b == stString)) || (b == stString && numeric(a))) {
        std::u16string x = AsString(), y = obj->AsString();
        int c = x.compare(y);
        return c < 0 ? cpLess : c == 0 ? cpEqu : cpGreat;
    }
    // Any pair involving a container, null or method gives cpError.
    return cpError;
}

TJsonCompareResult TJsonObject::Compare(std::u16string_view text) { return Compare(ParseJsonText(text)); }

// Wrapping this in a handle adds a reference, so the enumerator keeps the value alive while it
// runs.
TJsonEnumerator TJsonObject::GetEnumerator() { return TJsonEnumerator(IJsonObject(this)); }

}  // namespace jsonobject
