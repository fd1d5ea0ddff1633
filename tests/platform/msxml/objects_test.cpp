// The objects behind the interfaces: which interfaces a node answers by its kind, and COM identity.
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

// The interfaces that a node answers, as a string of letters: N node, E element, A attribute, D document.
std::string Answers(IUnknown* object)
{
    std::string answers;
    const std::pair<char, IID> interfaces[] = {{'N', IXMLDOMNode::kIID},
                                               {'E', IXMLDOMElement::kIID},
                                               {'A', IXMLDOMAttribute::kIID},
                                               {'D', IXMLDOMDocument::kIID}};
    for (const auto& [letter, iid] : interfaces) {
        Ptr<IUnknown> answer;
        if (object->QueryInterface(iid, reinterpret_cast<void**>(answer.out())) == S_OK && answer) answers += letter;
    }
    return answers;
}

Ptr<IUnknown> Identity(IUnknown* object)
{
    Ptr<IUnknown> identity;
    EXPECT_EQ(object->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(identity.out())), S_OK);
    return identity;
}

TEST_F(Dom, ANodeAnswersTheInterfacesOfItsKindWithOneIdentity)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<r a='1'>text<!--note--><?pi data?><![CDATA[raw]]><e/></r>");
    struct Case {
        const char* path;
        const char* answers;
    };
    for (const Case& c : {Case{"/r", "NE"}, Case{"/r/@a", "NA"}, Case{"/r/text()", "N"}, Case{"/r/comment()", "N"},
                          Case{"/r/processing-instruction()", "N"}, Case{"/r/e", "NE"}}) {
        Ptr<IXMLDOMNode> node;
        ASSERT_EQ(doc->selectSingleNode(B(c.path), node.out()), S_OK) << c.path;
        EXPECT_EQ(Answers(node.get()), c.answers) << c.path;
        // Every interface of the object gives the same IUnknown, and the same node gives the same object.
        Ptr<IUnknown> identity = Identity(node.get());
        for (const IID& iid : {IXMLDOMNode::kIID, IXMLDOMElement::kIID, IXMLDOMAttribute::kIID}) {
            Ptr<IUnknown> other;
            if (node->QueryInterface(iid, reinterpret_cast<void**>(other.out())) == S_OK) {
                EXPECT_EQ(Identity(other.get()).get(), identity.get()) << c.path;
            }
        }
        Ptr<IXMLDOMNode> again;
        ASSERT_EQ(doc->selectSingleNode(B(c.path), again.out()), S_OK);
        EXPECT_EQ(again.get(), node.get()) << c.path;
    }
    EXPECT_EQ(Answers(doc.get()), "ND");
    Ptr<IXMLDOMNode> root;
    ASSERT_EQ(doc->selectSingleNode(B("/r"), root.out()), S_OK);
    Ptr<IXMLDOMDocument> owner;
    ASSERT_EQ(root->get_ownerDocument(owner.out()), S_OK);
    EXPECT_EQ(Identity(owner.get()).get(), Identity(doc.get()).get());
}

// The siblings of a node are the nodes next to it under its parent, of every kind, in document order both ways;
// at either end, and for attributes and documents, there is none. A node removed has none either.
TEST_F(Dom, SiblingsAreTheNeighboursUnderTheSameParent)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<r a='1' b='2'>text<!--note--><?pi data?><e/><![CDATA[raw]]><f><g/></f></r>");
    const auto walk = [](IXMLDOMNode* from, bool next) {
        std::string seen;
        Ptr<IXMLDOMNode> node;
        from->QueryInterface(IXMLDOMNode::kIID, reinterpret_cast<void**>(node.out()));
        for (;;) {
            Ptr<IXMLDOMNode> sibling;
            const HRESULT hr = next ? node->get_nextSibling(sibling.out()) : node->get_previousSibling(sibling.out());
            if (hr != S_OK) {
                EXPECT_EQ(hr, S_FALSE);
                EXPECT_FALSE(sibling);
                return seen;
            }
            Bstr name;
            sibling->get_nodeName(name.out());
            seen += name.utf8() + " ";
            node = std::move(sibling);
        }
    };
    Ptr<IXMLDOMNode> first, root, g;
    ASSERT_EQ(doc->selectSingleNode(B("/r/text()"), first.out()), S_OK);
    EXPECT_EQ(walk(first.get(), true), "#comment pi e #cdata-section f ");
    ASSERT_EQ(doc->selectSingleNode(B("/r/f"), root.out()), S_OK);
    EXPECT_EQ(walk(root.get(), false), "#cdata-section e pi #comment #text ");
    // The sibling is the object of that node.
    Ptr<IXMLDOMNode> next, e;
    ASSERT_EQ(first->get_nextSibling(next.out()), S_OK);
    ASSERT_EQ(doc->selectSingleNode(B("/r/comment()"), e.out()), S_OK);
    EXPECT_TRUE(SameObject(next.get(), e.get()));
    for (const char* path : {"/r", "/r/@a", "/r/f/g"}) {
        Ptr<IXMLDOMNode> node;
        ASSERT_EQ(doc->selectSingleNode(B(path), node.out()), S_OK);
        EXPECT_EQ(walk(node.get(), true) + walk(node.get(), false), "") << path;
    }
    EXPECT_EQ(walk(doc.get(), true) + walk(doc.get(), false), "");
    // Taken out, a node has no siblings; those it had are each other's.
    Ptr<IXMLDOMElement> r = Element(doc.get(), "/r");
    ASSERT_EQ(doc->selectSingleNode(B("/r/e"), g.out()), S_OK);
    ASSERT_EQ(r->removeChild(g.get(), nullptr), S_OK);
    EXPECT_EQ(walk(g.get(), true) + walk(g.get(), false), "");
    EXPECT_EQ(walk(first.get(), true), "#comment pi #cdata-section f ");
}

TEST_F(Dom, AttributeItemsGiveTheirNameAndValue)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<Properties link_url='/x/' AppID='7' test='true'/>");
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
    Ptr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(root->get_attributes(attributes.out()), S_OK);
    LONG length = 0;
    ASSERT_EQ(attributes->get_length(&length), S_OK);
    std::string seen;
    for (LONG i = 0; i < length; ++i) {
        Ptr<IXMLDOMNode> item;
        ASSERT_EQ(attributes->get_item(i, item.out()), S_OK);
        Ptr<IXMLDOMAttribute> attribute;
        ASSERT_EQ(item->QueryInterface(IXMLDOMAttribute::kIID, reinterpret_cast<void**>(attribute.out())), S_OK);
        Bstr name;
        Variant value;
        ASSERT_EQ(attribute->get_name(name.out()), S_OK);
        ASSERT_EQ(attribute->get_value(&value.v), S_OK);
        seen += name.utf8() + "=" + value.text() + ";";
    }
    EXPECT_EQ(seen, "link_url=/x/;AppID=7;test=true;");
    Ptr<IXMLDOMNode> past;
    EXPECT_EQ(attributes->get_item(length, past.out()), S_FALSE);
    EXPECT_FALSE(past);
}

}  // namespace
}  // namespace msxml_test
