// XPath selections, node lists and the live child and attribute lists.
#include "dom_fixture.h"

namespace msxml_test {
namespace {

TEST_F(Dom, SelectsRelativeAndAbsolutePathsFromDocumentAndElement)
{
    Ptr<IXMLDOMDocument2> doc = Parse(kReport);

    // The path has no leading slash, so it is taken from the document node; the predicate keeps
    // only the Page whose Position attribute is "2".
    Ptr<IXMLDOMElement> page = Element(doc.get(), "OLAPApplication/Pages/Page[@Position=\"2\"]");
    ASSERT_TRUE(page);
    EXPECT_EQ(Attribute(page.get(), "Title"), "Second");

    Ptr<IXMLDOMElement> components = Element(doc.get(), "/OLAPApplication/Components");
    ASSERT_TRUE(components);
    // Relative to the element, and absolute from it.
    Ptr<IXMLDOMElement> label = Element(components.get(), "*[@Name =\"L1\"]");
    ASSERT_TRUE(label);
    Bstr base;
    // The label was found through the wildcard `*`, so its base name shows which element the
    // attribute predicate picked.
    label->get_baseName(base.out());
    EXPECT_EQ(base.utf8(), "Label");
    // A leading // searches the whole document whatever the context node is, so this finds the
    // same CubeWrapper as a search from the document would.
    Ptr<IXMLDOMElement> again = Element(components.get(), "//Components/CubeWrapper");
    ASSERT_TRUE(again);
    EXPECT_EQ(Attribute(again.get(), "EncryptedURI"), "abc");

    // The same node gives the same object.
    Ptr<IXMLDOMElement> cube = Element(doc.get(), "//CubeWrapper");
    // These are raw IXMLDOMElement pointers, so the test needs the very same interface pointer
    // from both lookups, not just the same IUnknown.
    EXPECT_EQ(cube.get(), again.get());

    // No match: S_FALSE and null; an attribute node is a node without the element interface.
    Ptr<IXMLDOMNode> none;
    // No match is not an error: the call gives S_FALSE and leaves the out pointer null.
    EXPECT_EQ(doc->selectSingleNode(B("OLAPApplication/Pages/Page[@Position=\"9\"]"), none.out()), S_FALSE);
    EXPECT_FALSE(none);
    Ptr<IXMLDOMNode> web;
    ASSERT_EQ(doc->selectSingleNode(B("/OLAPApplication/Style/@WebGenerated"), web.out()), S_OK);
    Variant value;
    EXPECT_EQ(web->get_nodeValue(&value.v), S_OK);
    EXPECT_EQ(value.text(), "True");
    Ptr<IXMLDOMElement> notElement;
    // E_NOINTERFACE is the COM answer for an interface the object does not implement.
    EXPECT_EQ(web->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(notElement.out())), E_NOINTERFACE);

    // A bad expression fails with an HRESULT and an error description.
    Ptr<IXMLDOMNode> bad;
    // The predicate is cut off after "=", so the expression cannot be parsed.
    EXPECT_EQ(doc->selectSingleNode(B("//Page[@Position="), bad.out()), E_FAIL);
    Ptr<IErrorInfo> info;
    // The error object is read straight after the failing call, since a later call on the thread
    // may replace it.
    ASSERT_EQ(GetErrorInfo(0, info.out()), S_OK);
    Bstr description;
    info->GetDescription(description.out());
    EXPECT_FALSE(description.utf8().empty());
}

TEST_F(Dom, NodeListsIterateAndIndex)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<r><language code='en'/><x/><language code='de'/><language/></r>");
    Ptr<IXMLDOMNodeList> list;
    // The name matches elements at any depth; x is skipped, so three elements are listed.
    ASSERT_EQ(doc->getElementsByTagName(B("language"), list.out()), S_OK);
    LONG length = 0;
    list->get_length(&length);
    EXPECT_EQ(length, 3);
    std::string codes;
    Ptr<IXMLDOMNode> node;
    while (list->nextNode(node.out()) == S_OK) {
        Ptr<IXMLDOMElement> element;
        node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
        // The third language has no code attribute; the expected "<null>" is how Attribute reports
        // that.
        codes += Attribute(element.get(), "code") + ";";
    }
    EXPECT_EQ(codes, "en;de;<null>;");
    Ptr<IXMLDOMNode> past;
    // Index 3 equals the length, one past the end; it and -1 both give S_FALSE rather than an
    // error.
    EXPECT_EQ(list->get_item(3, past.out()), S_FALSE);
    EXPECT_EQ(list->get_item(-1, past.out()), S_FALSE);

    // selectNodes and the attribute map.
    Ptr<IXMLDOMNodeList> selected;
    // The document has no OLAPApplication element, so nothing matches; selectNodes still succeeds
    // and hands back an empty list.
    ASSERT_EQ(doc->selectNodes(B("OLAPApplication/Components/CubeWrapper"), selected.out()), S_OK);
    selected->get_length(&length);
    EXPECT_EQ(length, 0);
    Ptr<IXMLDOMElement> root;
    doc->get_documentElement(root.out());
    Ptr<IXMLDOMNodeList> children;
    root->get_childNodes(children.out());
    children->get_length(&length);
    // Four children: the three language elements and x.
    EXPECT_EQ(length, 4);
    Ptr<IXMLDOMNode> first;
    children->get_item(0, first.out());
    Ptr<IXMLDOMNamedNodeMap> attributes;
    // The first child is the language with code='en', so its map holds one attribute.
    ASSERT_EQ(first->get_attributes(attributes.out()), S_OK);
    attributes->get_length(&length);
    EXPECT_EQ(length, 1);
    Ptr<IXMLDOMNode> code;
    attributes->get_item(0, code.out());
    Bstr name;
    code->get_nodeName(name.out());
    EXPECT_EQ(name.utf8(), "code");
    Ptr<IXMLDOMNamedNodeMap> noAttributes;
    // The document node has no attribute map and answers S_FALSE.
    EXPECT_EQ(doc->get_attributes(noAttributes.out()), S_FALSE);
}

TEST_F(Dom, ChildNodesAndAttributesAreLiveAndWalkable)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<r><a/><b/></r>");
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
    Ptr<IXMLDOMNodeList> children;
    ASSERT_EQ(root->get_childNodes(children.out()), S_OK);
    Ptr<IXMLDOMNamedNodeMap> attributes;
    // Both lists are taken before any change below is made.
    ASSERT_EQ(root->get_attributes(attributes.out()), S_OK);

    // Both are read again on every call: what is added afterwards shows.
    Variant one("1"), two("2");
    ASSERT_EQ(root->setAttribute(B("x"), one.v), S_OK);
    ASSERT_EQ(root->setAttribute(B("y"), two.v), S_OK);
    Ptr<IXMLDOMElement> c;
    ASSERT_EQ(doc->createElement(B("c"), c.out()), S_OK);
    Ptr<IXMLDOMNode> appended;
    ASSERT_EQ(root->appendChild(c.get(), appended.out()), S_OK);

    // auto* lets the lambda take any list type that has nextNode.
    auto names = [](auto* list) {
        std::string seen;
        Ptr<IXMLDOMNode> node;
        while (list->nextNode(node.out()) == S_OK) {
            Bstr name;
            node->get_nodeName(name.out());
            seen += name.utf8() + ";";
        }
        // Once the cursor is past the last node, nextNode leaves the out pointer null.
        EXPECT_FALSE(node);
        return seen;
    };
    LONG length = 0;
    EXPECT_EQ(children->get_length(&length), S_OK);
    // Three: a and b, plus c, which was appended after the list was taken.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(names(children.get()), "a;b;c;");
    EXPECT_EQ(names(children.get()), "");  // the cursor stays at the end
    // reset moves the cursor back before the first child.
    EXPECT_EQ(children->reset(), S_OK);
    EXPECT_EQ(names(children.get()), "a;b;c;");

    EXPECT_EQ(attributes->get_length(&length), S_OK);
    // Two: x and y, both set after the map was taken.
    EXPECT_EQ(length, 2);

    Ptr<IXMLDOMNode> none;
    // Index 3 here and index 2 for the attributes are one past the end.
    EXPECT_EQ(children->get_item(3, none.out()), S_FALSE);
    EXPECT_FALSE(none);
    EXPECT_EQ(children->get_item(-1, none.out()), S_FALSE);
    EXPECT_EQ(attributes->get_item(2, none.out()), S_FALSE);
    EXPECT_EQ(attributes->get_item(-1, none.out()), S_FALSE);
    EXPECT_FALSE(none);
    Ptr<IXMLDOMNode> y;
    // Attributes keep the order they were set in: x at 0, y at 1.
    ASSERT_EQ(attributes->get_item(1, y.out()), S_OK);
    Bstr yName;
    y->get_nodeName(yName.out());
    EXPECT_EQ(yName.utf8(), "y");

    // A text node has no children of its own.
    Ptr<IXMLDOMNode> text;
    ASSERT_EQ(Parse("<t>words</t>")->selectSingleNode(B("/t/text()"), text.out()), S_OK);
    ASSERT_TRUE(text);
    Ptr<IXMLDOMNodeList> noChildren;
    // A text node still gives a child list, which is empty, rather than failing.
    ASSERT_EQ(text->get_childNodes(noChildren.out()), S_OK);
    EXPECT_EQ(noChildren->get_length(&length), S_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(noChildren->nextNode(none.out()), S_FALSE);
}

TEST_F(Dom, FirstChildAndNextSiblingWalkEveryChildOnce)
{
    // Every kind of child, an entity reference included, in the order of the child list.
    Ptr<IXMLDOMDocument2> doc =
        Parse("<!DOCTYPE r [<!ENTITY e \"ee\">]><r a='1'>t&e;<![CDATA[<c>]]><?pi d?><!--n--><x/></r><!--after-->");
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
    Ptr<IXMLDOMNodeList> children;
    ASSERT_EQ(root->get_childNodes(children.out()), S_OK);
    Ptr<IXMLDOMNode> child;
    // The first child is the text "t".
    ASSERT_EQ(root->get_firstChild(child.out()), S_OK);
    LONG index = 0;
    while (child) {
        Ptr<IXMLDOMNode> listed;
        // index counts the children walked; each one must be the same object as the list item at
        // that position.
        ASSERT_EQ(children->get_item(index++, listed.out()), S_OK);
        EXPECT_EQ(child.get(), listed.get());
        Ptr<IXMLDOMNode> next;
        const HRESULT hr = child->get_nextSibling(next.out());
        // S_OK while a sibling exists; at the last child the call gives S_FALSE with a null node,
        // which ends the loop.
        EXPECT_EQ(hr, next ? S_OK : S_FALSE);
        child = std::move(next);
    }
    LONG length = 0;
    children->get_length(&length);
    EXPECT_EQ(index, length);
    // Six: the text t, the reference to e kept as its own node, the CDATA section, the pi, the
    // comment and x; the attribute is not a child.
    EXPECT_EQ(index, 6);

    // The root's next sibling is the comment after it; an attribute and the document have none.
    Ptr<IXMLDOMNode> after;
    // The root is a child of the document, so the comment after it is its next sibling.
    ASSERT_EQ(root->get_nextSibling(after.out()), S_OK);
    Bstr name;
    after->get_nodeName(name.out());
    EXPECT_EQ(name.utf8(), "#comment");
    Ptr<IXMLDOMNode> attribute, none;
    ASSERT_EQ(doc->selectSingleNode(B("/r/@a"), attribute.out()), S_OK);
    EXPECT_EQ(attribute->get_nextSibling(none.out()), S_FALSE);
    EXPECT_FALSE(none);
    EXPECT_EQ(doc->get_nextSibling(none.out()), S_FALSE);
    EXPECT_FALSE(none);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(root->get_nextSibling(nullptr), E_POINTER);
}

}  // namespace
}  // namespace msxml_test
