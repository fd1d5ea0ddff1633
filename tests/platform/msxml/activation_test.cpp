// The document class found through the class table.
#include "dom_fixture.h"

namespace msxml_test {
namespace {

TEST_F(Dom, CreatedThroughTheClassTableAnswersItsInterfaces)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(doc);
    Ptr<IXMLDOMDocument> plain;
    EXPECT_EQ(doc->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(plain.out())), S_OK);
    Ptr<IXMLDOMElement> notElement;
    EXPECT_EQ(doc->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(notElement.out())), E_NOINTERFACE);
    // Registration is idempotent, and aggregation is refused.
    EXPECT_EQ(msxml::RegisterClasses(), S_OK);
    Ptr<IUnknown> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, doc.get(), CLSCTX_INPROC_SERVER, IUnknown::kIID,
                               reinterpret_cast<void**>(aggregated.out())),
              CLASS_E_NOAGGREGATION);
}

}  // namespace
}  // namespace msxml_test
