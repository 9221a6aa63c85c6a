#include "xml/xml_document.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/encoding.h"

namespace platform::xml {

namespace {

// Splits the names expat reports into namespace, local name and prefix: no XML 1.0 text can
// hold this character, not even as a character reference.
constexpr XML_Char kSeparator = '\x01';
// The document goes to expat in pieces of this size, so its own buffer never copies the whole.
constexpr std::size_t kPiece = 64 * 1024;

struct Name {
    std::string uri;
    std::string local;
    std::string qualified;
};

// "uri<sep>local<sep>prefix", "uri<sep>local" (default namespace) or "local".
Name SplitName(std::string_view raw) {
    const std::size_t first = raw.find(kSeparator);
    if (first == std::string_view::npos) return {{}, std::string(raw), std::string(raw)};
    Name name;
    name.uri = raw.substr(0, first);
    const std::string_view rest = raw.substr(first + 1);
    const std::size_t second = rest.find(kSeparator);
    name.local = rest.substr(0, second);
    name.qualified = second == std::string_view::npos ? name.local
                                                      : std::string(rest.substr(second + 1)) + ":" + name.local;
    return name;
}

// Builds the element tree from expat's events. A refusal stops the parse itself: from then
// on expat reads no further, and the few events it may still deliver are ignored.
class TreeBuilder {
public:
    explicit TreeBuilder(XML_Parser parser) : parser_(parser) {}

    Element root;
    std::string refusal;  // the reason, when the document was refused
    XML_Size line = 0;
    XML_Size column = 0;
    std::exception_ptr failure;  // thrown inside a handler, rethrown after expat returned

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<TreeBuilder*>(self)->guarded([&](TreeBuilder& b) { b.start(name, attributes); });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*) {
        static_cast<TreeBuilder*>(self)->guarded([](TreeBuilder& b) { b.open_.pop_back(); });
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
        static_cast<TreeBuilder*>(self)->guarded([&](TreeBuilder& b) { b.characters(text, length); });
    }
    // Outside XML carries no document type: refused before any declaration in it is read.
    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<TreeBuilder*>(self)->refuse("declaração de tipo de documento (DOCTYPE) não aceita");
    }
    static void XMLCALL OnEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<TreeBuilder*>(self)->refuse("declaração de entidade não aceita");
    }

private:
    // No exception may cross expat's C frames.
    template <typename F>
    void guarded(F&& handle) {
        if (stopped()) return;
        try {
            handle(*this);
        } catch (...) {
            failure = std::current_exception();
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    bool stopped() const { return !refusal.empty() || failure; }

    void refuse(std::string reason) {
        if (stopped()) return;
        refusal = std::move(reason);
        line = XML_GetCurrentLineNumber(parser_);
        column = XML_GetCurrentColumnNumber(parser_);
        XML_StopParser(parser_, XML_FALSE);
    }

    // Counts what the tree will hold; false (the parse refused) past kMaxTreeBytes.
    bool spend(std::size_t bytes) {
        if (bytes > kMaxTreeBytes - spent_) {
            refuse("árvore do documento além de " + std::to_string(kMaxTreeBytes) + " bytes");
            return false;
        }
        spent_ += bytes;
        return true;
    }

    void start(const XML_Char* rawName, const XML_Char** rawAttributes) {
        if (open_.size() >= kMaxDepth)
            return refuse("elementos aninhados em mais de " + std::to_string(kMaxDepth) + " níveis");
        std::size_t count = 0;
        while (rawAttributes[2 * count]) ++count;
        Name name = SplitName(rawName);
        if (!spend(sizeof(Element) + count * sizeof(Attribute) + name.uri.size() + name.local.size() +
                   name.qualified.size()))
            return;
        Element element;
        element.localName = std::move(name.local);
        element.namespaceUri = std::move(name.uri);
        element.qualifiedName = std::move(name.qualified);
        element.attributes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Name attribute = SplitName(rawAttributes[2 * i]);
            const std::string_view value = rawAttributes[2 * i + 1];
            if (!spend(attribute.uri.size() + attribute.local.size() + value.size())) return;
            element.attributes.push_back({std::move(attribute.local), std::move(attribute.uri), std::string(value)});
        }
        if (open_.empty()) {
            root = std::move(element);
            open_.push_back(&root);
        } else {
            Element* parent = open_.back();
            parent->children.push_back(std::move(element));
            open_.push_back(&parent->children.back());
        }
    }

    void characters(const XML_Char* text, int length) {
        if (open_.empty() || length <= 0 || !spend(static_cast<std::size_t>(length))) return;
        open_.back()->text.append(text, static_cast<std::size_t>(length));
    }

    XML_Parser parser_;
    // Pointers stay valid: a parent's children only grow while the last child is open,
    // and no element deeper than the open path is ever added to.
    std::vector<Element*> open_;
    std::size_t spent_ = 0;
};

// A one-byte encoding as expat wants it: the character of each byte.
using ByteMap = std::array<int, 256>;

const ByteMap& Windows1252() {
    static const ByteMap map = [] {
        ByteMap m{};
        for (int byte = 0; byte < 256; ++byte) {
            const std::u16string unit = text::utf8ToUtf16(text::cp1252ToUtf8(std::string(1, static_cast<char>(byte))));
            m[static_cast<std::size_t>(byte)] = unit.size() == 1 ? unit[0] : -1;
        }
        return m;
    }();
    return map;
}

// ISO-8859-1 with eight places changed (the euro sign among them).
const ByteMap& Latin9() {
    static const ByteMap map = [] {
        ByteMap m{};
        for (int byte = 0; byte < 256; ++byte) m[static_cast<std::size_t>(byte)] = byte;
        for (auto [byte, character] : {std::pair{0xA4, 0x20AC}, {0xA6, 0x160}, {0xA8, 0x161}, {0xB4, 0x17D},
                                       {0xB8, 0x17E}, {0xBC, 0x152}, {0xBD, 0x153}, {0xBE, 0x178}})
            m[static_cast<std::size_t>(byte)] = character;
        return m;
    }();
    return map;
}

// Western one-byte encodings a dealership's systems may declare, besides those expat knows
// itself (UTF-8, UTF-16, ISO-8859-1, US-ASCII).
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    const ByteMap* map = nullptr;
    for (const char* known : {"windows-1252", "cp1252"})
        if (text::equalsNoCase(name, known)) map = &Windows1252();
    for (const char* known : {"ISO-8859-15", "Latin9", "Latin-9"})
        if (text::equalsNoCase(name, known)) map = &Latin9();
    if (!map) return XML_STATUS_ERROR;
    std::copy(map->begin(), map->end(), info->map);
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

std::string Position(XML_Size line, XML_Size column) {
    return " in line " + std::to_string(line) + " column " + std::to_string(column);
}

// Moves every descendant into one flat list before it is destroyed, so each element dies with
// no children left and no destructor calls another one's.
void dismantle(std::vector<Element>& children) {
    if (children.empty()) return;
    std::vector<Element> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        Element last = std::move(pending.back());
        pending.pop_back();
        for (Element& child : last.children) pending.push_back(std::move(child));
        last.children.clear();
    }
}

}  // namespace

Element::~Element() { dismantle(children); }

Element& Element::operator=(Element&& other) noexcept {
    if (this == &other) return *this;
    dismantle(children);
    localName = std::move(other.localName);
    namespaceUri = std::move(other.namespaceUri);
    qualifiedName = std::move(other.qualifiedName);
    attributes = std::move(other.attributes);
    children = std::move(other.children);
    text = std::move(other.text);
    return *this;
}

const Attribute* Element::attribute(std::string_view name) const {
    for (const Attribute& a : attributes)
        if (a.localName == name) return &a;
    return nullptr;
}

std::string Element::attributeOr(std::string_view name, std::string fallback) const {
    const Attribute* a = attribute(name);
    return a ? a->value : std::move(fallback);
}

const Element* Element::child(std::string_view name) const {
    for (const Element& c : children)
        if (c.localName == name) return &c;
    return nullptr;
}

const Element* Element::find(std::string_view name) const {
    if (localName == name) return this;
    for (const Element& c : children)
        if (const Element* found = c.find(name)) return found;
    return nullptr;
}

Element parse(std::string_view document) {
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kSeparator), &XML_ParserFree);
    if (!parser) throw std::bad_alloc();
    XML_Parser p = parser.get();
    XML_SetReturnNSTriplet(p, XML_TRUE);
    TreeBuilder builder(p);
    XML_SetUserData(p, &builder);
    XML_SetElementHandler(p, &TreeBuilder::OnStart, &TreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(p, &TreeBuilder::OnText);
    XML_SetStartDoctypeDeclHandler(p, &TreeBuilder::OnDoctype);
    XML_SetEntityDeclHandler(p, &TreeBuilder::OnEntity);
    XML_SetUnknownEncodingHandler(p, &OnUnknownEncoding, nullptr);
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(kPiece, document.size() - offset);
        const bool last = offset + length == document.size();
        const XML_Status status = XML_Parse(p, document.data() + offset, static_cast<int>(length), last);
        if (builder.failure) std::rethrow_exception(builder.failure);
        if (!builder.refusal.empty()) throw XmlError(builder.refusal + Position(builder.line, builder.column));
        if (status != XML_STATUS_OK)
            throw XmlError(XML_ErrorString(XML_GetErrorCode(p)) +
                           Position(XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p)));
        offset += length;
    } while (offset < document.size());
    if (builder.root.qualifiedName.empty()) throw XmlError("no root element");
    return std::move(builder.root);
}

namespace {

std::string escapeWith(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotes ? "&quot;" : "\""; break;
        case '\'': out += quotes ? "&apos;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string escape(std::string_view text) { return escapeWith(text, true); }

std::string escapeText(std::string_view text) { return escapeWith(text, false); }

}  // namespace platform::xml
