#include "xml/xml_document.h"

#include <gtest/gtest.h>

namespace platform::xml {
namespace {

TEST(XmlDocumentTest, ReadsNamespacesAttributesChildrenAndText) {
    const Element root = parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><NS1:Resp xmlns:NS1=\"urn:x\" a=\"1 &amp; 2\" NS1:b=\"\xC3\xA7\">"
        "<return>ok &lt;sim&gt;</return><return>second</return></NS1:Resp></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>");
    EXPECT_EQ(root.localName, "Envelope");
    EXPECT_EQ(root.qualifiedName, "SOAP-ENV:Envelope");
    EXPECT_EQ(root.namespaceUri, "http://schemas.xmlsoap.org/soap/envelope/");
    const Element* body = root.child("Body");
    ASSERT_NE(body, nullptr);
    const Element* resp = body->child("Resp");
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->namespaceUri, "urn:x");
    EXPECT_EQ(resp->attributeOr("a"), "1 & 2");
    ASSERT_NE(resp->attribute("b"), nullptr);
    EXPECT_EQ(resp->attribute("b")->namespaceUri, "urn:x");
    EXPECT_EQ(resp->attribute("b")->value, "\xC3\xA7");
    EXPECT_EQ(resp->attributeOr("missing", "none"), "none");
    ASSERT_EQ(resp->children.size(), 2u);
    EXPECT_EQ(resp->children[0].text, "ok <sim>");
    EXPECT_EQ(resp->children[1].text, "second");
    EXPECT_EQ(root.find("return"), &resp->children[0]);
    EXPECT_EQ(root.find("absent"), nullptr);
}

TEST(XmlDocumentTest, KeepsEveryElementOfAWideTree) {
    std::string document = "<rows>";
    for (int i = 0; i < 500; ++i) document += "<row n=\"" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></row>";
    document += "</rows>";
    const Element root = parse(document);
    ASSERT_EQ(root.children.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(root.children[i].attributeOr("n"), std::to_string(i));
        ASSERT_NE(root.children[i].child("v"), nullptr);
        EXPECT_EQ(root.children[i].child("v")->text, std::to_string(i));
    }
}

TEST(XmlDocumentTest, RefusesWhatIsNotWellFormed) {
    for (const char* bad : {"", "<a>", "<a></b>", "text", "<a x=1/>", "<p:a/>"}) {
        EXPECT_THROW(parse(bad), XmlError) << bad;
    }
}

TEST(XmlDocumentTest, EscapedTextReadsBackUnchanged) {
    const std::string text = "a & b < c > d \"e\" 'f' \xC3\xA7";
    EXPECT_EQ(escape(text), "a &amp; b &lt; c &gt; d &quot;e&quot; &apos;f&apos; \xC3\xA7");
    const Element root = parse("<t v=\"" + escape(text) + "\">" + escape(text) + "</t>");
    EXPECT_EQ(root.attributeOr("v"), text);
    EXPECT_EQ(root.text, text);
    EXPECT_EQ(escapeText(text), "a &amp; b &lt; c &gt; d \"e\" 'f' \xC3\xA7");
    EXPECT_EQ(parse("<t>" + escapeText(text) + "</t>").text, text);
}

}  // namespace
}  // namespace platform::xml
