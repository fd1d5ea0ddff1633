// Attributes of elements.
#include "dom_fixture.h"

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

}  // namespace
}  // namespace msxml_test
