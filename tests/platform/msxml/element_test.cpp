// Attributes of elements.
#include "dom_fixture.h"
#include "msxml/faults.h"

namespace msxml_test {
namespace {

TEST_F(Dom, MissingAttributeIsNullAndRemovalWorks)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<Item paramName='USER' value=''/>");
    Ptr<IXMLDOMElement> item;
    doc->get_documentElement(item.out());
    Variant missing;
    EXPECT_EQ(item->getAttribute(B("nothere"), &missing.v), S_FALSE);
    EXPECT_EQ(missing.v.vt, VT_NULL);
    Variant empty;
    EXPECT_EQ(item->getAttribute(B("value"), &empty.v), S_OK);
    EXPECT_EQ(empty.v.vt, VT_BSTR);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(item->removeAttribute(B("value")), S_OK);
    EXPECT_EQ(item->removeAttribute(B("value")), S_FALSE);
    EXPECT_EQ(Attribute(item.get(), "value"), "<null>");
    EXPECT_EQ(Xml(doc.get()), "<Item paramName=\"USER\"/>\r\n");
}

// A test can make an attribute write fail with a chosen HRESULT: the failed write changes nothing, the writes
// after it succeed, and each write is recorded with the attribute's name.
TEST_F(Dom, AnAttributeWriteFailsAsATestChooses)
{
    struct HooksOff {
        ~HooksOff() { msxml::testing::Faults().Reset(); }
    } off;
    com::TestHooks& faults = msxml::testing::Faults();
    Ptr<IXMLDOMDocument2> doc = Parse("<Item kept='old'/>");
    Ptr<IXMLDOMElement> item;
    doc->get_documentElement(item.out());
    faults.StartRecording();
    faults.FailCall("IXMLDOMElement::setAttribute", E_OUTOFMEMORY);
    const Variant fresh("new");
    EXPECT_EQ(item->setAttribute(B("kept"), fresh.v), E_OUTOFMEMORY);
    EXPECT_EQ(Xml(doc.get()), "<Item kept=\"old\"/>\r\n");
    EXPECT_EQ(item->setAttribute(B("kept"), fresh.v), S_OK);
    EXPECT_EQ(item->setAttribute(B("added"), fresh.v), S_OK);
    EXPECT_EQ(Xml(doc.get()), "<Item kept=\"new\" added=\"new\"/>\r\n");
    EXPECT_EQ(faults.CallTexts("IXMLDOMElement::setAttribute"),
              (std::vector<std::u16string>{u"kept", u"kept", u"added"}));
}

}  // namespace
}  // namespace msxml_test
