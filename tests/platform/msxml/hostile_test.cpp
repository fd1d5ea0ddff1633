// Hostile documents and bad arguments.
#include "dom_fixture.h"

namespace msxml_test {
namespace {

TEST_F(Dom, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    TempDir dir;
    std::string secret = dir.Write("secret.txt", "SECRET-CONTENT");
    std::string dtd = dir.Write("evil.dtd", "<!ENTITY leak SYSTEM \"file://" + secret + "\"><!ATTLIST a d CDATA \"DTD-DEFAULT\">");
    const std::string documents[] = {
        "<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><a>&xxe;</a>",
        "<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]><a>&xxe;</a>",
        "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&leak;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a>&leak;</a>",
        "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a/>",
    };
    for (const std::string& xml : documents) {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        doc->put_resolveExternals(VARIANT_TRUE);
        doc->put_validateOnParse(VARIANT_TRUE);
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = doc->loadXML(B(xml), &ok);
        // S_FALSE counts as well: refusing the document is as good an answer as loading it without
        // its external parts.
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << xml;
        if (ok == VARIANT_TRUE) {
            std::string text = Text(doc.get());
            // "root:" stands for text of /etc/passwd reaching the tree; "SECRET" for the file
            // written above.
            EXPECT_EQ(text.find("root:"), std::string::npos) << xml;
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << xml;
            Ptr<IXMLDOMElement> root;
            doc->get_documentElement(root.out());
            // d could only come from the ATTLIST default in evil.dtd, so it must read as "<null>"
            // and not as DTD-DEFAULT.
            EXPECT_EQ(Attribute(root.get(), "d"), "<null>") << xml;
            // Nor does a transformation of it reach the file.
            std::string out = Transform(doc.get(), R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="."/></xsl:template></xsl:stylesheet>)");
            EXPECT_EQ(out.find("SECRET"), std::string::npos) << xml;
            EXPECT_EQ(out.find("root:"), std::string::npos) << xml;
        }
    }
}

// Nine levels, each naming the level below ten times: lol9 would expand to 10^9 copies of "lol",
// about 3e9 characters.
TEST_F(Dom, EntityExpansionBombsAreRefused)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        std::string prev = "&lol" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += prev;
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + body + "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";

    // Quadratic blow-up: one large entity referenced many times.
    std::string big(50000, 'x');
    std::string quadratic = "<!DOCTYPE q [<!ENTITY big \"" + big + "\">]><q>";
    // 5000 references to a 50,000-character entity would give 250,000,000 characters from a
    // document of about 75 KB.
    for (int i = 0; i < 5000; ++i) quadratic += "&big;";
    quadratic += "</q>";

    for (const std::string& xml : {laughs, quadratic}) {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        // ok starts as VARIANT_TRUE so the check below proves that loadXML set it to false.
        VARIANT_BOOL ok = VARIANT_TRUE;
        // A refused document is S_FALSE, not a failing HRESULT, and the reason is in parseError
        // with a negative code.
        EXPECT_EQ(doc->loadXML(B(xml), &ok), S_FALSE);
        EXPECT_EQ(ok, VARIANT_FALSE);
        Ptr<IXMLDOMParseError> error;
        doc->get_parseError(error.out());
        LONG code = 0;
        error->get_errorCode(&code);
        EXPECT_LT(code, 0);
        // The same text again through load, as a VARIANT from Bytes, so that entry point refuses
        // too; VariantClear frees it afterwards.
        VARIANT bytes = Bytes(xml);
        EXPECT_EQ(doc->load(bytes, &ok), S_FALSE);
        VariantClear(&bytes);
    }
}

// Each call is refused with its own HRESULT: null children, removing a node that is not a child of
// the caller, an empty attribute name, an unknown property, an XSLPattern selection language, a
// null output and a null stylesheet.
TEST_F(Dom, BadArgumentsGiveErrorsAndLoseNothing)
{
    Ptr<IXMLDOMDocument2> doc = Parse(kReport);
    Ptr<IXMLDOMElement> root;
    doc->get_documentElement(root.out());
    EXPECT_EQ(root->appendChild(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(root->removeChild(root.get(), nullptr), E_INVALIDARG);
    Ptr<IXMLDOMElement> page = Element(doc.get(), "//Page");
    EXPECT_EQ(doc->removeChild(page.get(), nullptr), E_INVALIDARG);
    Variant value("v");
    EXPECT_EQ(root->setAttribute(B(""), value.v), E_INVALIDARG);
    Variant unknown("x");
    EXPECT_EQ(doc->setProperty(B("NoSuchProperty"), unknown.v), E_INVALIDARG);
    Variant pattern("XSLPattern");
    EXPECT_EQ(doc->setProperty(B("SelectionLanguage"), pattern.v), E_INVALIDARG);
    EXPECT_EQ(doc->get_xml(nullptr), E_POINTER);
    Bstr out;
    EXPECT_EQ(doc->transformNode(nullptr, out.out()), E_INVALIDARG);
    // The document is unchanged by the refused calls.
    Ptr<IXMLDOMDocument2> fresh = Parse(kReport);
    // Compared with a fresh parse of the same text, so any partial effect of a refused call shows
    // in the serialization.
    EXPECT_EQ(Xml(doc.get()), Xml(fresh.get()));
}

}  // namespace
}  // namespace msxml_test
