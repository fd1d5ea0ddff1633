// The document class found through the registry, as an installed system class.
#include "dom_fixture.h"

namespace msxml_test {
namespace {

TEST_F(Dom, CreatedThroughTheRegistryAnswersItsInterfaces)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(doc);
    Ptr<IXMLDOMDocument> plain;
    EXPECT_EQ(doc->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(plain.out())), S_OK);
    Ptr<IXMLDOMElement> notElement;
    EXPECT_EQ(doc->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(notElement.out())), E_NOINTERFACE);
    // Aggregation is refused.
    Ptr<IUnknown> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, doc.get(), CLSCTX_INPROC_SERVER, IUnknown::kIID,
                               reinterpret_cast<void**>(aggregated.out())),
              CLASS_E_NOAGGREGATION);
}

}  // namespace
}  // namespace msxml_test
