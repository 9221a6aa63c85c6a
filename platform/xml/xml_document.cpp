#include "xml/xml_document.h"

#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLException.h>


namespace platform::xml {

namespace {

// Builds the element tree from the parser's events.
class TreeBuilder final : public Poco::XML::DefaultHandler {
public:
    Element root;

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override {
        // Past the limit only the depth is counted: the parser keeps its own open tags off the
        // stack, and an exception is not thrown across its C frames.
        if (open_.size() >= kMaxDepth) {
            ++tooDeep_;
            refused_ = true;
            return;
        }
        Element element;
        element.localName = localName.empty() ? qname : localName;
        element.namespaceUri = uri;
        element.qualifiedName = qname;
        for (int i = 0; i < attributes.getLength(); ++i) {
            const std::string& local = attributes.getLocalName(i);
            element.attributes.push_back(
                {local.empty() ? attributes.getQName(i) : local, attributes.getURI(i), attributes.getValue(i)});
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

    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {
        if (tooDeep_ > 0) {
            --tooDeep_;
            return;
        }
        open_.pop_back();
    }

    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        if (tooDeep_ == 0 && !open_.empty()) open_.back()->text.append(ch + start, static_cast<std::size_t>(length));
    }

    bool tooDeep() const { return refused_; }

private:
    // Pointers stay valid: a parent's children only grow while the last child is open,
    // and no element deeper than the open path is ever added to.
    std::vector<Element*> open_;
    std::size_t tooDeep_ = 0;  // open elements below the deepest one kept
    bool refused_ = false;
};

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
    TreeBuilder builder;
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setContentHandler(&builder);
    try {
        parser.parseMemoryNP(document.data(), document.size());
    } catch (const Poco::Exception& e) {
        throw XmlError(e.displayText());
    }
    if (builder.tooDeep())
        throw XmlError("elementos aninhados em mais de " + std::to_string(kMaxDepth) + " níveis");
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
