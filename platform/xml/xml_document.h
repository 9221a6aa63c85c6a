#pragma once
// XML read into a small tree of elements (SOAP replies, data packets) and the escaping of
// text written into XML. Texts are UTF-8.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::xml {

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Attribute {
    std::string localName;
    std::string namespaceUri;  // empty for an attribute without prefix
    std::string value;
};

struct Element {
    Element() = default;
    Element(const Element&) = default;
    Element(Element&&) noexcept = default;
    Element& operator=(const Element&) = default;
    Element& operator=(Element&&) noexcept;
    // Frees the subtree without recursion, so no tree's depth can exhaust the stack.
    ~Element();

    std::string localName;
    std::string namespaceUri;
    std::string qualifiedName;        // as written, prefix included
    std::vector<Attribute> attributes;  // in document order
    std::vector<Element> children;      // child elements in document order
    std::string text;                   // the element's own character data, joined

    // The first attribute with that local name (any namespace), or nullptr.
    const Attribute* attribute(std::string_view localName) const;
    // The attribute's value, or fallback when absent.
    std::string attributeOr(std::string_view localName, std::string fallback = {}) const;
    // The first child element with that local name (any namespace), or nullptr.
    const Element* child(std::string_view localName) const;
    // The first element of this subtree (itself included) with that local name, or nullptr.
    const Element* find(std::string_view localName) const;
};

// Deepest nesting of elements that parse accepts: far beyond any reply the system reads, and
// shallow enough that walking a tree recursively stays cheap.
inline constexpr std::size_t kMaxDepth = 256;

// Most that one document may make the tree hold: each element and attribute counted at its
// size in memory plus its names, values and text. Far beyond any reply the system reads; it
// keeps what a hostile document of the outside-reply size can cost to a few tens of MB.
inline constexpr std::size_t kMaxTreeBytes = 8 * 1024 * 1024;

// Parses a whole document and returns its root element. Throws XmlError with the reason and
// its position ("... in line L column C") when the document is not well-formed, carries a
// document type declaration (and so any entity declaration), nests elements deeper than
// kMaxDepth or would build more than kMaxTreeBytes; the parse ends right there, so nothing
// past that point is read. Encodings: UTF-8, UTF-16, ISO-8859-1, ISO-8859-15, US-ASCII and
// Windows-1252.
Element parse(std::string_view document);

// Text escaped for character data and attribute values: & < > " ' as entity references.
std::string escape(std::string_view text);
// Text escaped for character data only: & < > as entity references, quotes as they are.
std::string escapeText(std::string_view text);

}  // namespace platform::xml
