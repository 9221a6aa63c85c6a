/*
 * A TJsonObject stores its kind, a union payload chosen by that kind, a text member and an atomic
 * reference count. Each IJsonObject handle owns one count, and the value is destroyed when the
 * last handle lets go. Arrays and member tables hold IJsonObject handles, so values form a shared
 * graph that can contain cycles; the processing flag and kMaxWalkDepth let recursive walks stop on
 * them. TJsonTableOrder fixes the map order that member iteration and the enumerators see, and
 * Currency keeps money values as scaled integers.
 */
#pragma once
// The value model of the system's own JSON library: reference-counted values of nine
// kinds, arrays and member tables ordered by name hash.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jsonobject {

enum TJsonType : std::uint8_t {
    stNull, stBoolean, stDouble, stCurrency, stInt, stObject, stArray, stString, stMethod
};

// cpError marks pairs with no order, including NaN against anything.
enum TJsonCompareResult { cpLess, cpEqu, cpGreat, cpError };

// Bit flags, combined with | as in foCreatePath | foPutValue, and passed as the plain unsigned
// TJsonFindOptions.
enum TJsonFindOption : unsigned {
    foCreatePath = 1, foPutValue = 2, foDelete = 4, foCallMethod = 8
};
using TJsonFindOptions = unsigned;

// A 64-bit integer scaled by 10,000.
struct Currency {
    // The value times kScale: raw 25000 is 2.5, and raw -1 is -0.0001.
    std::int64_t raw = 0;
    static constexpr std::int64_t kScale = 10000;
    static constexpr Currency FromRaw(std::int64_t r) { return Currency{r}; }
    // Rounds half to even at the fourth decimal; saturates; NaN gives 0.
    static Currency FromDouble(double d);
    double ToDouble() const { return static_cast<double>(raw) / kScale; }
    // Equality compares raw, so two amounts are equal only when their scaled integers match.
    friend constexpr bool operator==(Currency, Currency) = default;
};

// Items beyond the end of an array may be stored at most this far past it, so that
// an index read from text cannot make the library allocate without bound.
constexpr std::size_t kMaxArrayGap = 1u << 16;
// Recursive walks (writing, cloning, merging, validation, mapping) stop this deep.
constexpr int kMaxWalkDepth = 1000;

class TJsonObject;
class TJsonArray;
class TJsonTableString;

// A counted reference to a value; empty means "no value".
class IJsonObject {
public:
    IJsonObject() noexcept = default;
    // Lets nullptr stand for no value, as in default arguments and returns.
    IJsonObject(std::nullptr_t) noexcept {}
    // Adds a reference; a value fresh from new has a count of 0, so this handle becomes its only
    // owner. Explicit, so raw pointers never turn into owning handles by accident.
    explicit IJsonObject(TJsonObject* p) noexcept;
    IJsonObject(const IJsonObject& o) noexcept;
    IJsonObject(IJsonObject&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // Adds the new reference before releasing the old one, so assigning a handle to itself never
    // lets the count reach zero in between.
    IJsonObject& operator=(const IJsonObject& o) noexcept;
    // Moves take over the pointer without touching counts; the self check keeps x = std::move(x)
    // from releasing the value.
    IJsonObject& operator=(IJsonObject&& o) noexcept;
    ~IJsonObject();

    TJsonObject* operator->() const noexcept { return p_; }
    TJsonObject& operator*() const noexcept { return *p_; }
    TJsonObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Empties the handle before releasing, so code run by the destruction already sees this handle
    // as empty.
    void reset() noexcept;
    // Compares identity, not content: two equal JSON values in different objects compare unequal.
    friend bool operator==(const IJsonObject& a, const IJsonObject& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const IJsonObject& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    TJsonObject* p_ = nullptr;
};

// This: the value that holds the method member; Params: the argument or no value.
using TJsonMethod = void (*)(const IJsonObject& This, const IJsonObject& Params, IJsonObject& Result);

// No value counts as stNull wherever a kind is tested.
TJsonType JsonKindOf(const IJsonObject& v);
bool IsJsonKind(const IJsonObject& v, TJsonType kind);

// Number of live values (for leak checks in tests).
std::int64_t JsonLiveObjects();

class TJsonWriter;
class TJsonEnumerator;

// The constructor and destructor are private: values are made only through Create, which returns a
// counted handle, and deleted only through Destroy, called by the last Release. Copying is
// disabled; Clone builds a deep copy.
class TJsonObject {
public:
    static IJsonObject Create(TJsonType kind = stObject);
    static IJsonObject Create(bool b);
    static IJsonObject Create(std::int64_t i);
    // Gives int its own overload, so Create(5) does not have to choose between the int64, double
    // and bool versions.
    static IJsonObject Create(int i) { return Create(static_cast<std::int64_t>(i)); }
    static IJsonObject Create(double d);
    static IJsonObject CreateCurrency(Currency c);
    static IJsonObject Create(std::u16string s);
    static IJsonObject Create(std::u16string_view s) { return Create(std::u16string(s)); }
    // A text pointer must not turn into a Boolean; a null pointer gives an empty text.
    static IJsonObject Create(const char16_t* s) { return Create(std::u16string(s ? s : u"")); }
    static IJsonObject Create(TJsonMethod m);

    TJsonObject(const TJsonObject&) = delete;
    TJsonObject& operator=(const TJsonObject&) = delete;

    // Relaxed ordering is enough for an increment, since the caller already holds a reference
    // keeping the value alive.
    void AddRef() noexcept { FRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
    // Only a snapshot; other threads may change it right after.
    std::int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }

    TJsonType DataType() const { return FDataType; }
    bool IsType(TJsonType kind) const { return FDataType == kind; }
    // Set by ProcessingGuard while Clear, Pack, Clone or Merge walks the value; a walk that meets
    // a set flag stops, which ends cycles.
    bool GetProcessing() const { return FProcessing; }
    void SetProcessing(bool v) { FProcessing = v; }
    // An opaque pointer the value only stores; the destructor never frees it.
    void* DataPtr() const { return FDataPtr; }
    void SetDataPtr(void* p) { FDataPtr = p; }

    // Conversions; never raise.
    bool AsBoolean() const;
    std::int64_t AsInteger() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    std::u16string AsString() const;
    // These return null when the kind differs, never converting.
    TJsonArray* AsArray() const { return FDataType == stArray ? FO.a : nullptr; }
    TJsonTableString* AsObject() const { return FDataType == stObject ? FO.o : nullptr; }
    TJsonMethod AsMethod() const { return FDataType == stMethod ? FO.m : nullptr; }

    // Path operations.
    IJsonObject GetO(std::u16string_view path);
    void PutO(std::u16string_view path, const IJsonObject& value);
    bool GetB(std::u16string_view path);
    void PutB(std::u16string_view path, bool v);
    std::int64_t GetI(std::u16string_view path);
    void PutI(std::u16string_view path, std::int64_t v);
    double GetD(std::u16string_view path);
    void PutD(std::u16string_view path, double v);
    Currency GetC(std::u16string_view path);
    void PutC(std::u16string_view path, Currency v);
    std::u16string GetS(std::u16string_view path);
    void PutS(std::u16string_view path, std::u16string v);
    TJsonMethod GetM(std::u16string_view path);
    void PutM(std::u16string_view path, TJsonMethod m);
    TJsonArray* GetA(std::u16string_view path);
    IJsonObject GetN(std::u16string_view path);
    void PutN(std::u16string_view path, const IJsonObject& value);
    IJsonObject ForcePath(std::u16string_view path, TJsonType dataType = stObject);
    IJsonObject Delete(std::u16string_view path);
    IJsonObject call(std::u16string_view path, const IJsonObject& param = nullptr);
    IJsonObject call(std::u16string_view path, std::u16string_view param);
    std::u16string Format(std::u16string_view str, char16_t BeginSep = u'%', char16_t EndSep = u'%');

    // Writing (json_writer.cpp).
    std::int64_t SerializeTo(TJsonWriter& writer, bool indent, bool escape, int level);
    std::u16string AsJSon(bool indent = false, bool escape = true);
    std::string AsJSonUtf8(bool indent = false, bool escape = true);
    std::int64_t SaveTo(std::ostream& stream, bool indent = false, bool escape = true);
    std::int64_t SaveTo(const std::string& fileName, bool indent = false, bool escape = true);
    std::int64_t SaveToSocket(int socket, bool indent = false, bool escape = true);
    std::int64_t CalcSize(bool indent = false, bool escape = true);

    // Value operations.
    void Clear(bool all = false);
    void Pack(bool all = false);
    IJsonObject Clone();
    void Merge(const IJsonObject& obj, bool reference = false);
    void Merge(std::u16string_view text);
    TJsonCompareResult Compare(const IJsonObject& obj);
    TJsonCompareResult Compare(std::u16string_view text);

    // Enumeration of member values (objects, table order) or items (arrays).
    TJsonEnumerator GetEnumerator();

    // Raw payload access for the library's own units.
    bool RawBool() const { return FO.b; }
    // RawBool and these read the union without checking FDataType, so confirm the kind first.
    double RawDouble() const { return FO.d; }
    std::int64_t RawInt() const { return FO.i; }
    const std::u16string& RawString() const { return FOString; }

private:
    explicit TJsonObject(TJsonType kind);
    ~TJsonObject();
    static void Destroy(TJsonObject* obj) noexcept;
    IJsonObject CloneAt(int depth);
    void MergeAt(const IJsonObject& obj, bool reference, int depth);

    // Starts at 0; the handle from Create raises it to 1, and Release deletes the value when it
    // returns to 0.
    std::atomic<std::int32_t> FRefCount{0};
    bool FProcessing = false;
    TJsonType FDataType;
    void* FDataPtr = nullptr;
    // Only the member matching FDataType is meaningful; o and a point to heap containers that the
    // value owns and frees in its destructor, and stNull uses none.
    union Payload {
        bool b;
        double d;
        std::int64_t i;  // stInt and stCurrency (scaled)
        TJsonTableString* o;
        TJsonArray* a;
        TJsonMethod m;
    } FO;
    // Kept outside the union, where a std::u16string would need manual construction and
    // destruction; only stString uses it.
    std::u16string FOString;

    friend class TJsonArray;
    friend class TJsonTableString;
};

inline IJsonObject::IJsonObject(TJsonObject* p) noexcept : p_(p) { if (p_) p_->AddRef(); }
inline IJsonObject::IJsonObject(const IJsonObject& o) noexcept : p_(o.p_) { if (p_) p_->AddRef(); }
inline IJsonObject& IJsonObject::operator=(const IJsonObject& o) noexcept {
    if (o.p_) o.p_->AddRef();
    TJsonObject* old = p_;
    p_ = o.p_;
    if (old) old->Release();
    return *this;
}
inline IJsonObject& IJsonObject::operator=(IJsonObject&& o) noexcept {
    if (this != &o) {
        TJsonObject* old = p_;
        p_ = o.p_;
        o.p_ = nullptr;
        if (old) old->Release();
    }
    return *this;
}
inline IJsonObject::~IJsonObject() { if (p_) p_->Release(); }
inline void IJsonObject::reset() noexcept {
    TJsonObject* old = p_;
    p_ = nullptr;
    if (old) old->Release();
}

// Items are IJsonObject handles in a vector; an empty handle is an empty slot, and the owning
// TJsonObject frees the array.
class TJsonArray {
public:
    TJsonArray() = default;
    TJsonArray(const TJsonArray&) = delete;
    TJsonArray& operator=(const TJsonArray&) = delete;

    std::size_t Length() const { return FItems.size(); }
    std::size_t Capacity() const { return FItems.capacity(); }

    std::int64_t Add(const IJsonObject& v);
    std::int64_t Add(std::int64_t v) { return Add(TJsonObject::Create(v)); }
    std::int64_t Add(int v) { return Add(TJsonObject::Create(v)); }
    std::int64_t Add(double v) { return Add(TJsonObject::Create(v)); }
    std::int64_t Add(bool v) { return Add(TJsonObject::Create(v)); }
    std::int64_t Add(std::u16string v) { return Add(TJsonObject::Create(std::move(v))); }
    std::int64_t Add(const char16_t* s) { return Add(TJsonObject::Create(s)); }
    std::int64_t Add(std::nullptr_t) { return Add(IJsonObject()); }  // an empty slot
    std::int64_t AddC(Currency c) { return Add(TJsonObject::CreateCurrency(c)); }

    IJsonObject GetO(std::int64_t index) const;
    bool GetB(std::int64_t index) const;
    std::int64_t GetI(std::int64_t index) const;
    double GetD(std::int64_t index) const;
    Currency GetC(std::int64_t index) const;
    std::u16string GetS(std::int64_t index) const;
    TJsonMethod GetM(std::int64_t index) const;
    IJsonObject GetN(std::int64_t index) const;

    // Returns false when nothing was stored (negative index, or too far past the end).
    bool PutO(std::int64_t index, const IJsonObject& v);
    bool PutB(std::int64_t index, bool v) { return PutO(index, TJsonObject::Create(v)); }
    bool PutI(std::int64_t index, std::int64_t v) { return PutO(index, TJsonObject::Create(v)); }
    bool PutD(std::int64_t index, double v) { return PutO(index, TJsonObject::Create(v)); }
    bool PutC(std::int64_t index, Currency v) { return PutO(index, TJsonObject::CreateCurrency(v)); }
    bool PutS(std::int64_t index, std::u16string v) { return PutO(index, TJsonObject::Create(std::move(v))); }
    bool PutM(std::int64_t index, TJsonMethod m) { return PutO(index, TJsonObject::Create(m)); }
    bool PutN(std::int64_t index, const IJsonObject& v);

    void Insert(std::int64_t index, const IJsonObject& v);
    IJsonObject Delete(std::int64_t index);
    void Clear(bool all = false);
    void Pack(bool all = false);

private:
    friend class TJsonObject;
    bool Grow(std::size_t index);
    // TJsonObject, a friend, reads and fills this directly when cloning and merging.
    std::vector<IJsonObject> FItems;
};

// Name hash that fixes member order.
std::uint32_t JsonNameHash(std::u16string_view name);

// Stores the hash with the name so ordering never recomputes it; TJsonTableKeyView carries the
// same pair without owning the text.
struct TJsonTableKey {
    std::uint32_t hash;
    std::u16string name;
};
struct TJsonTableKeyView {
    std::uint32_t hash;
    std::u16string_view name;
};
// Greater hash first; equal hashes by ordinal name.
struct TJsonTableOrder {
    using is_transparent = void;
    // Transparent, so a map keyed by TJsonTableKey can be searched with a TJsonTableKeyView
    // without building a string. Hash 7 sorts before hash 3; with equal hashes, "a" comes before
    // "b".
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        if (a.hash != b.hash) return a.hash > b.hash;
        return std::u16string_view(a.name) < std::u16string_view(b.name);
    }
};

// Flags combined into TJsonAvlSearchTypes for Search.
enum TJsonAvlSearchType : unsigned { stEQual = 1, stLess = 2, stGreater = 4 };
using TJsonAvlSearchTypes = unsigned;

// One std::map entry per member name, so a name appears at most once.
class TJsonTableString {
public:
    using Map = std::map<TJsonTableKey, IJsonObject, TJsonTableOrder>;

    TJsonTableString() = default;
    TJsonTableString(const TJsonTableString&) = delete;
    TJsonTableString& operator=(const TJsonTableString&) = delete;

    void PutO(std::u16string_view name, const IJsonObject& v);
    void PutS(std::u16string_view name, std::u16string v) { PutO(name, TJsonObject::Create(std::move(v))); }
    void PutI(std::u16string_view name, std::int64_t v) { PutO(name, TJsonObject::Create(v)); }
    void PutD(std::u16string_view name, double v) { PutO(name, TJsonObject::Create(v)); }
    void PutC(std::u16string_view name, Currency v) { PutO(name, TJsonObject::CreateCurrency(v)); }
    void PutB(std::u16string_view name, bool v) { PutO(name, TJsonObject::Create(v)); }
    void PutM(std::u16string_view name, TJsonMethod m) { PutO(name, TJsonObject::Create(m)); }
    void PutN(std::u16string_view name, const IJsonObject& v);

    IJsonObject GetO(std::u16string_view name) const;
    std::u16string GetS(std::u16string_view name) const;
    std::int64_t GetI(std::u16string_view name) const;
    double GetD(std::u16string_view name) const;
    Currency GetC(std::u16string_view name) const;
    bool GetB(std::u16string_view name) const;
    TJsonMethod GetM(std::u16string_view name) const;
    IJsonObject GetN(std::u16string_view name) const;

    bool Find(std::u16string_view name, IJsonObject& value) const;
    bool Exists(std::u16string_view name) const;
    IJsonObject Delete(std::u16string_view name);
    IJsonObject GetNames() const;
    IJsonObject GetValues() const;
    bool IsEmpty() const { return FMap.empty(); }
    std::size_t count() const { return FMap.size(); }
    void Clear(bool all = false);
    void Pack(bool all = false);

    // Exposes the map itself to library code; Clone fills a new table through it directly.
    const Map& Entries() const { return FMap; }
    Map& Entries() { return FMap; }

private:
    Map FMap;
};

// Position in a member table; empty while not positioned.
class TJsonAvlIterator {
public:
    // Keeps a raw pointer, so the table must outlive the iterator.
    explicit TJsonAvlIterator(TJsonTableString& tree) : FTree(&tree) {}
    void First();
    void Last();
    void Next();
    void Prior();
    bool Positioned() const { return FPositioned; }
    // Current entry or nullptr.
    const TJsonTableString::Map::value_type* GetIter() const;
    bool MoveNext();
    void Search(std::u16string_view key, TJsonAvlSearchTypes types = stEQual);

private:
    TJsonTableString* FTree;
    // A std::map iterator stays valid across inserts, but not when its own entry is erased.
    TJsonTableString::Map::iterator FIt;
    bool FPositioned = false;
    bool FStarted = false;
};

// Yields member values of an object (table order), items of an array (empty slots as
// no value), nothing for other kinds.
class TJsonEnumerator {
public:
    // Holds its own reference, so the value stays alive while enumeration runs.
    explicit TJsonEnumerator(IJsonObject obj) : FObj(std::move(obj)) {}
    bool MoveNext();
    IJsonObject GetCurrent() const;

private:
    IJsonObject FObj;
    std::ptrdiff_t FCount = -1;
    bool FStarted = false;
    TJsonTableString::Map::iterator FObjEnum;
};

struct TJsonObjectIter {
    std::u16string key;
    IJsonObject val;
    TJsonAvlIterator* Ite = nullptr;
};
bool FirstMember(const IJsonObject& obj, TJsonObjectIter& iter);
bool NextMember(TJsonObjectIter& iter);
void CloseMembers(TJsonObjectIter& iter);

// An empty handle is stored as a fresh stNull value, making the null explicit rather than an empty
// entry or slot.
inline void TJsonTableString::PutN(std::u16string_view name, const IJsonObject& v) {
    PutO(name, v ? v : TJsonObject::Create(stNull));
}
inline bool TJsonArray::PutN(std::int64_t index, const IJsonObject& v) {
    return PutO(index, v ? v : TJsonObject::Create(stNull));
}

}  // namespace jsonobject
