// The text of nodes.
#include "dom_fixture.h"

namespace msxml_test {
namespace {

// Checks that a node's text joins the character data of all its descendants: in the cases,
// whitespace runs collapse to one space and are trimmed, CDATA and entities are expanded, and
// comments and processing instructions add nothing. It then checks that put_text replaces an
// element's text.
TEST_F(Dom, TextConcatenatesDescendantText)
{
    struct Case {
        const char* xml;
        const char* text;
    };
    for (const Case& c : {Case{"<a>foo<b>bar</b></a>", "foobar"}, Case{"<a>  x  <b> y </b>  </a>", "x y"},
                          Case{"<a><![CDATA[<raw>]]> &amp; <!-- no --><?pi no?>end</a>", "<raw> & end"},
                          Case{"<!DOCTYPE a [<!ENTITY e \"entity text\">]><a>[&e;]</a>", "[entity text]"},
                          Case{"<a/>", ""}}) {
        Ptr<IXMLDOMDocument2> doc = Parse(c.xml);
        EXPECT_EQ(Text(doc.get()), c.text) << c.xml;
    }
    Ptr<IXMLDOMDocument2> doc = Parse("<Errors><Error>one</Error><Warning>two</Warning></Errors>");
    Ptr<IXMLDOMElement> warning = Element(doc.get(), "//Warning");
    // The new text is read back from the same element only; the text of the document around it is
    // not checked.
    warning->put_text(B("changed"));
    EXPECT_EQ(Text(warning.get()), "changed");
}

}  // namespace
}  // namespace msxml_test
