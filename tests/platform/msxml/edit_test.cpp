// Changing trees: inserting, removing, replacing and cloning nodes, nodes outliving their documents, and
// documents used from several threads.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

TEST_F(Dom, EditingChangesTheSerialisation)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(doc->createElement(B("SavedViews"), root.out()), S_OK);
    Ptr<IXMLDOMNode> appended;
    ASSERT_EQ(doc->appendChild(root.get(), appended.out()), S_OK);
    Variant id("42"), quote("a\"b<c>&d");
    root->setAttribute(B("ID"), id.v);
    root->setAttribute(B("Lang"), quote.v);
    for (const char* name : {"Strings", "OLAPView", "OLAPView"}) {
        Ptr<IXMLDOMElement> child;
        doc->createElement(B(name), child.out());
        root->appendChild(child.get(), nullptr);
    }
    EXPECT_EQ(Xml(doc.get()),
              "<SavedViews ID=\"42\" Lang=\"a&quot;b&lt;c&gt;&amp;d\"><Strings/><OLAPView/><OLAPView/></SavedViews>\r\n");

    // A second document element is refused, and so is a cycle.
    Ptr<IXMLDOMElement> second;
    doc->createElement(B("Other"), second.out());
    EXPECT_EQ(doc->appendChild(second.get(), nullptr), E_FAIL);
    Ptr<IXMLDOMElement> strings = Element(doc.get(), "SavedViews/Strings");
    EXPECT_EQ(strings->appendChild(root.get(), nullptr), E_FAIL);
    EXPECT_EQ(doc->createElement(B("not a name"), second.out()), E_INVALIDARG);

    // removeChild, replaceChild, cloneNode, insertBefore, text.
    Ptr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(strings.get(), removed.out()), S_OK);
    EXPECT_EQ(removed.get(), static_cast<IXMLDOMNode*>(strings.get()));
    Ptr<IXMLDOMElement> view = Element(doc.get(), "SavedViews/OLAPView");
    Variant name("Q1");
    view->setAttribute(B("Name"), name.v);
    Ptr<IXMLDOMNode> clone;
    ASSERT_EQ(view->cloneNode(VARIANT_TRUE, clone.out()), S_OK);
    Ptr<IXMLDOMNode> old;
    ASSERT_EQ(root->replaceChild(strings.get(), view.get(), old.out()), S_OK);
    VARIANT before;
    VariantInit(&before);
    before.vt = VT_UNKNOWN;
    before.punkVal = strings.get();
    ASSERT_EQ(root->insertBefore(clone.get(), before, nullptr), S_OK);
    Ptr<IXMLDOMElement> error;
    doc->createElement(B("Error"), error.out());
    error->put_text(B("x < y & \"z\""));
    root->appendChild(error.get(), nullptr);
    EXPECT_EQ(Xml(root.get()),
              "<SavedViews ID=\"42\" Lang=\"a&quot;b&lt;c&gt;&amp;d\"><OLAPView Name=\"Q1\"/><Strings/><OLAPView/>"
              "<Error>x &lt; y &amp; \"z\"</Error></SavedViews>");
    // The replaced node lives on outside the tree.
    EXPECT_EQ(Xml(old.get()), "<OLAPView Name=\"Q1\"/>");
    Ptr<IXMLDOMNode> parent;
    EXPECT_EQ(old->get_parentNode(parent.out()), S_FALSE);

    // Replacing the document element, as the saved-view conversion does.
    Ptr<IXMLDOMElement> application;
    doc->createElement(B("OLAPApplication"), application.out());
    ASSERT_EQ(doc->replaceChild(application.get(), root.get(), old.out()), S_OK);
    EXPECT_EQ(Xml(doc.get()), "<OLAPApplication/>\r\n");
}

TEST_F(Dom, PuttingTheDocumentElementSetsOrReplacesIt)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    Ptr<IXMLDOMElement> errors;
    ASSERT_EQ(doc->createElement(B("Errors"), errors.out()), S_OK);
    // An empty document takes the element; putting it again changes nothing.
    ASSERT_EQ(doc->putref_documentElement(errors.get()), S_OK);
    ASSERT_EQ(doc->putref_documentElement(errors.get()), S_OK);
    EXPECT_EQ(Xml(doc.get()), "<Errors/>\r\n");
    // Another element of the document takes the old one's place.
    Ptr<IXMLDOMElement> views;
    ASSERT_EQ(doc->createElement(B("SavedViews"), views.out()), S_OK);
    ASSERT_EQ(doc->putref_documentElement(views.get()), S_OK);
    EXPECT_EQ(Xml(doc.get()), "<SavedViews/>\r\n");
    Ptr<IXMLDOMNode> parent;
    EXPECT_EQ(errors->get_parentNode(parent.out()), S_FALSE);
    // An element of another document is copied in.
    Ptr<IXMLDOMDocument2> other = Parse("<ObjectParams Name='x'/>");
    Ptr<IXMLDOMElement> params;
    ASSERT_EQ(other->get_documentElement(params.out()), S_OK);
    ASSERT_EQ(doc->putref_documentElement(params.get()), S_OK);
    EXPECT_EQ(Xml(doc.get()), "<ObjectParams Name=\"x\"/>\r\n");
    EXPECT_EQ(Xml(other.get()), "<ObjectParams Name=\"x\"/>\r\n");
    EXPECT_EQ(doc->putref_documentElement(nullptr), E_INVALIDARG);
}

TEST_F(Dom, NodesOfAnotherDocumentAreInsertedAsCopies)
{
    Ptr<IXMLDOMDocument2> report = Parse(kReport);
    Ptr<IXMLDOMDocument2> view = Parse("<OLAPSavedView><Components/></OLAPSavedView>");
    Ptr<IXMLDOMElement> cube = Element(report.get(), "OLAPApplication/Components/CubeWrapper");
    Ptr<IXMLDOMElement> target = Element(view.get(), "OLAPSavedView/Components");
    Ptr<IXMLDOMNode> inserted;
    ASSERT_EQ(target->appendChild(cube.get(), inserted.out()), S_OK);
    EXPECT_NE(inserted.get(), static_cast<IXMLDOMNode*>(cube.get()));
    EXPECT_EQ(Xml(view.get()),
              "<OLAPSavedView><Components><CubeWrapper Name=\"Cube1\" EncryptedURI=\"abc\"/></Components>"
              "</OLAPSavedView>\r\n");
    Ptr<IXMLDOMNode> stillThere;
    EXPECT_EQ(report->selectSingleNode(B("//CubeWrapper"), stillThere.out()), S_OK);
}

// One element of a document, taken alone into an empty clone of that document: what a caller does to render one
// definition of a report without touching the report (nor, for a copy that shares the cached report, making that
// copy a tree of its own).
TEST_F(Dom, AnElementGoesAloneIntoAnEmptyCloneOfItsDocument)
{
    const std::string kShared =
        "<r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><e n=\"1\" p:a=\"x\"><!--note--><c>t &amp; <![CDATA[<raw>]]></c>"
        "<p:q/><?pi data?></e><other/></r>";
    struct Case {
        const char* name;
        bool fromCopy;  // the element of a copy that shares its source's tree, or of the parsed document itself
    };
    for (const Case& c : {Case{"from a copy sharing its source", true}, Case{"from a document of its own", false}}) {
        SCOPED_TRACE(c.name);
        Ptr<IXMLDOMDocument2> source = Parse(kShared);
        Ptr<IXMLDOMDocument2> shared;
        if (c.fromCopy) shared = LoadFrom(source.get());
        IXMLDOMDocument2* holder = c.fromCopy ? shared.get() : source.get();
        Ptr<IXMLDOMNode> element;
        ASSERT_EQ(holder->get_firstChild(element.out()), S_OK);
        Ptr<IXMLDOMNode> e;
        ASSERT_EQ(element->get_firstChild(e.out()), S_OK);
        const std::string before = Xml(holder);

        Ptr<IXMLDOMNode> emptyNode;
        ASSERT_EQ(holder->cloneNode(VARIANT_FALSE, emptyNode.out()), S_OK);
        Ptr<IXMLDOMDocument> empty;
        ASSERT_EQ(emptyNode->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(empty.out())), S_OK);
        Ptr<IXMLDOMNode> placed;
        ASSERT_EQ(empty->appendChild(e.get(), placed.out()), S_OK);
        // The namespaces it uses come along (declared where it now stands); attributes, comments, text, CDATA
        // and processing instructions are kept, and nothing else of the document.
        const std::string alone = "<e xmlns=\"urn:d\" xmlns:p=\"urn:p\" n=\"1\" p:a=\"x\"><!--note-->"
                                  "<c>t &amp; <![CDATA[<raw>]]></c><p:q/><?pi data?></e>";
        EXPECT_EQ(Xml(placed.get()), alone);
        EXPECT_EQ(Xml(empty.get()), alone + "\r\n");
        Ptr<IXMLDOMElement> copy;
        ASSERT_EQ(placed->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(copy.out())), S_OK);
        EXPECT_EQ(Transform(empty.get(),
                            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                            "xmlns:d=\"urn:d\" xmlns:p=\"urn:p\"><xsl:output method=\"text\"/>"
                            "<xsl:template match=\"/\"><xsl:value-of select=\"concat(name(/*), '|', "
                            "count(/*/preceding-sibling::node() | /*/following-sibling::node()), '|', /d:e/@p:a, '|', "
                            "/d:e/d:c)\"/></xsl:template></xsl:stylesheet>"),
                  "e|0|x|t & <raw>");

        // Either side changes without the other seeing it.
        Variant value("2");
        ASSERT_EQ(copy->setAttribute(B("n"), value.v), S_OK);
        Variant added("yes");
        ASSERT_EQ(copy->setAttribute(B("render"), added.v), S_OK);
        EXPECT_EQ(Xml(holder), before);
        EXPECT_EQ(Xml(source.get()), before);
        Ptr<IXMLDOMElement> original;
        ASSERT_EQ(e->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(original.out())), S_OK);
        Variant changed("3");
        ASSERT_EQ(original->setAttribute(B("n"), changed.v), S_OK);
        EXPECT_EQ(Attribute(copy.get(), "n"), "2");
        EXPECT_EQ(Attribute(copy.get(), "render"), "yes");
        EXPECT_EQ(Attribute(original.get(), "render"), "<null>");
        // The copy's owner is the new document; the element is still the holder's.
        Ptr<IXMLDOMDocument> owner;
        ASSERT_EQ(placed->get_ownerDocument(owner.out()), S_OK);
        Ptr<IUnknown> ownerIdentity, emptyIdentity;
        owner->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(ownerIdentity.out()));
        empty->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(emptyIdentity.out()));
        EXPECT_EQ(ownerIdentity.get(), emptyIdentity.get());
        Ptr<IXMLDOMNode> parent;
        ASSERT_EQ(e->get_parentNode(parent.out()), S_OK);
        EXPECT_EQ(Xml(parent.get()).rfind("<r ", 0), 0u);
        if (c.fromCopy) {
            // The source never sees what happened to the copy.
            EXPECT_EQ(Xml(source.get()), before);
        }
    }
}

TEST_F(Dom, NodesOutliveTheirDocumentsLastDirectReference)
{
    Ptr<IXMLDOMElement> element;
    Ptr<IXMLDOMNode> removed;
    {
        Ptr<IXMLDOMDocument2> doc = Parse(kReport);
        element = Element(doc.get(), "//Label");
        Ptr<IXMLDOMElement> components = Element(doc.get(), "//Components");
        components->removeChild(element.get(), removed.out());
        // The document is reloaded: its earlier tree stays alive for the nodes taken from it.
        VARIANT_BOOL ok;
        doc->loadXML(B("<other/>"), &ok);
    }
    EXPECT_EQ(Attribute(element.get(), "BorderStyle"), "1");
    Variant value("2");
    EXPECT_EQ(element->setAttribute(B("BorderStyle"), value.v), S_OK);
    EXPECT_EQ(Xml(element.get()), "<Label Name=\"L1\" BorderStyle=\"2\"/>");
    Ptr<IXMLDOMDocument> owner;
    ASSERT_EQ(element->get_ownerDocument(owner.out()), S_OK);
    Ptr<IXMLDOMElement> root;
    owner->get_documentElement(root.out());
    Bstr name;
    root->get_nodeName(name.out());
    EXPECT_EQ(name.utf8(), "other");

    // An attribute removed from its element stays readable while it is referenced.
    Ptr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(element->get_attributes(attributes.out()), S_OK);
    Ptr<IXMLDOMNode> item;
    ASSERT_EQ(attributes->get_item(0, item.out()), S_OK);
    Ptr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(item->QueryInterface(IXMLDOMAttribute::kIID, reinterpret_cast<void**>(attribute.out())), S_OK);
    Bstr attributeName;
    ASSERT_EQ(attribute->get_name(attributeName.out()), S_OK);
    EXPECT_EQ(attributeName.utf8(), "Name");
    element->removeAttribute(B("Name"));
    attributes.reset();
    item.reset();
    element.reset();
    removed.reset();
    owner.reset();
    root.reset();
    Variant attributeValue;
    attribute->get_value(&attributeValue.v);
    EXPECT_EQ(attributeValue.text(), "L1");
}

TEST_F(Dom, MovingNodesBetweenTwoDocumentsBothWaysAtOnceFinishes)
{
    Ptr<IXMLDOMDocument2> first = Parse("<a><x/></a>");
    Ptr<IXMLDOMDocument2> second = Parse("<b><y/></b>");
    // Each thread copies the other document's node into its own document before its first child, then
    // replaces that copy with another and removes it, so that the trees keep their size.
    auto mover = [](IXMLDOMDocument2* into, IXMLDOMDocument2* from) {
        Ptr<IXMLDOMElement> root, foreignRoot;
        into->get_documentElement(root.out());
        from->get_documentElement(foreignRoot.out());
        Ptr<IXMLDOMNode> foreign;
        foreignRoot->get_firstChild(foreign.out());
        for (int i = 0; i < 3000; ++i) {
            Ptr<IXMLDOMNode> firstChild, inserted, replaced, removed;
            root->get_firstChild(firstChild.out());
            VARIANT before;
            VariantInit(&before);
            before.vt = VT_UNKNOWN;
            before.punkVal = firstChild.get();
            if (root->insertBefore(foreign.get(), before, inserted.out()) != S_OK) return false;
            if (root->replaceChild(foreign.get(), inserted.get(), replaced.out()) != S_OK) return false;
            Ptr<IXMLDOMNode> copy;
            root->get_firstChild(copy.out());
            if (root->removeChild(copy.get(), removed.out()) != S_OK) return false;
        }
        return true;
    };
    auto one = std::async(std::launch::async, mover, first.get(), second.get());
    auto other = std::async(std::launch::async, mover, second.get(), first.get());
    // A deadlock cannot be undone from here: report it and end the program rather than hang.
    for (auto* result : {&one, &other}) {
        if (result->wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "the two movers deadlocked\n");
            std::_Exit(1);
        }
    }
    EXPECT_TRUE(one.get());
    EXPECT_TRUE(other.get());
    EXPECT_EQ(Xml(first.get()), "<a><x/></a>\r\n");
    EXPECT_EQ(Xml(second.get()), "<b><y/></b>\r\n");
}

TEST_F(Dom, ObjectsOfTheSameNodesTakenAndDroppedOnManyThreadsStayValid)
{
    // Each thread finds the same nodes and lets their objects go at once, so that the last reference of an object
    // often goes on one thread while another finds the node: it must get a live object, never the dying one.
    Ptr<IXMLDOMDocument2> doc = Parse(kReport);
    auto finder = [&doc] {
        for (int i = 0; i < 2000; ++i) {
            Ptr<IXMLDOMNode> node;
            if (doc->selectSingleNode(B(i % 2 == 0 ? "//Label" : "//Label/@Name"), node.out()) != S_OK) return false;
            Bstr name;
            if (node->get_nodeName(name.out()) != S_OK) return false;
        }
        return true;
    };
    std::vector<std::future<bool>> finders;
    for (int t = 0; t < 8; ++t) finders.push_back(std::async(std::launch::async, finder));
    for (auto& f : finders) EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace msxml_test
