// A saved view opened for viewing: merged with its report's connection,
// marked SaveDisabled and renamed to a report document; and the publishing
// setting read from a platform object.
#include "olapdoc/SavedViewDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BstrText.h"
#include "CountingDom.h"
#include "PageText.h"
#include "server/PublishSettings.h"
#include "atl/atl.h"
#include "msxml/msxml.h"
#include "reportserver/platform.h"

namespace saved_view_document_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

reportserver::UserData Administrator()
{
    reportserver::UserData user;
    user.id = 1;
    user.name = u"admin";
    user.administrator = true;
    return user;
}

using testsupport::Text;

// Creates an empty document and loads the text into it. The checks use EXPECT rather than ASSERT,
// so a document that fails to load is reported and still returned to the caller.
CComPtr<IXMLDOMDocument> Parse(const std::u16string& xml)
{
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    document->loadXML(CComBSTR(xml.c_str()), &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << "test document does not parse";
    return document;
}

// Serializes a node with get_xml. A whole document's text can end in line breaks, so those are
// removed; that lets documents and single nodes be compared against the same literals.
std::u16string Xml(IXMLDOMNode* node)
{
    CComBSTR xml;
    EXPECT_EQ(node->get_xml(&xml), S_OK);
    std::u16string text = Text(xml);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
    return text;
}

// Holds two connections with a Grid between them. Only Sales carries UriIncludesCredentials and a
// child element. Stock has neither, which lets the tests show which view attributes survive the
// merge.
const std::u16string kReport =
    u"<OLAPApplication Version=\"3\"><Components>"
    u"<CubeWrapper Name=\"Sales\" EncryptedURI=\"zzSALES\" UriIncludesCredentials=\"True\"><Cube>Sales</Cube></CubeWrapper>"
    u"<Grid Name=\"Grid1\"/>"
    u"<CubeWrapper Name=\"Stock\" EncryptedURI=\"zzSTOCK\"/>"
    u"</Components></OLAPApplication>";

// The view has no CubeWrapper, so each CubeWrapper of the report is copied to the end of the
// view's Components, in report order and with its children. The report's Grid is not copied. The
// root is renamed, its existing attributes keep their order, and SaveDisabled is appended last.
TEST(SavedViewDocumentTest, ViewWithoutConnectionReceivesEveryReportConnection)
{
    auto report = Parse(kReport);
    const std::u16string reportBefore = Xml(report);
    auto view = Parse(u"<OLAPSavedView Author=\"ann\" Version=\"3\"><Components><Grid Name=\"G\"/></Components>"
                      u"<Pages><Page No=\"1\"/></Pages></OLAPSavedView>");

    ASSERT_EQ(ConvertSavedViewToApplication(report, view), S_OK);
    EXPECT_EQ(Xml(view),
              u"<OLAPApplication Author=\"ann\" Version=\"3\" SaveDisabled=\"True\"><Components><Grid Name=\"G\"/>"
              u"<CubeWrapper Name=\"Sales\" EncryptedURI=\"zzSALES\" UriIncludesCredentials=\"True\"><Cube>Sales</Cube></CubeWrapper>"
              u"<CubeWrapper Name=\"Stock\" EncryptedURI=\"zzSTOCK\"/></Components>"
              u"<Pages><Page No=\"1\"/></Pages></OLAPApplication>");
    // The report is compared with its own earlier text, which proves its connections were copied
    // rather than moved out of it.
    EXPECT_EQ(Xml(report), reportBefore);
}

// The view's wrappers are matched to the report's by Name, not by position, so Stock first and
// Sales second keeps that order. Only EncryptedURI and UriIncludesCredentials come from the
// report. The Cube child stays "View", and no wrapper is added or removed.
TEST(SavedViewDocumentTest, ViewWithConnectionKeepsItsComponentsAndGetsTheReportUris)
{
    auto report = Parse(kReport);
    auto view = Parse(u"<OLAPSavedView><Components>"
                      u"<CubeWrapper Name=\"Stock\" EncryptedURI=\"old2\" UriIncludesCredentials=\"False\"/>"
                      u"<CubeWrapper Name=\"Sales\" EncryptedURI=\"old1\" UriIncludesCredentials=\"False\"><Cube>View</Cube></CubeWrapper>"
                      u"</Components></OLAPSavedView>");

    ASSERT_EQ(ConvertSavedViewToApplication(report, view), S_OK);
    // Stock's report element has no UriIncludesCredentials: the view's own stays.
    EXPECT_EQ(Xml(view),
              u"<OLAPApplication SaveDisabled=\"True\"><Components>"
              u"<CubeWrapper Name=\"Stock\" EncryptedURI=\"zzSTOCK\" UriIncludesCredentials=\"False\"/>"
              u"<CubeWrapper Name=\"Sales\" EncryptedURI=\"zzSALES\" UriIncludesCredentials=\"True\"><Cube>View</Cube></CubeWrapper>"
              u"</Components></OLAPApplication>");
}

// After parsing, the Name attribute holds literal quote and bracket characters. If the name were
// spliced into a query expression, it could also select the Grid named "b". The expected output
// leaves that Grid untouched and updates only the wrapper with the identical name.
TEST(SavedViewDocumentTest, ComponentNamesAreComparedAsTextNotAsAnExpression)
{
    // A name with quotes and brackets matches exactly the component of that name.
    const std::u16string odd = u"a&quot;]|//*[@Name=&quot;b";
    auto report = Parse(u"<OLAPApplication><Components><CubeWrapper Name=\"" + odd +
                        u"\" EncryptedURI=\"zzNEW\"/></Components></OLAPApplication>");
    auto view = Parse(u"<OLAPSavedView><Components><Grid Name=\"b\"/><CubeWrapper Name=\"" + odd +
                      u"\" EncryptedURI=\"old\"/></Components></OLAPSavedView>");
    ASSERT_EQ(ConvertSavedViewToApplication(report, view), S_OK);
    EXPECT_EQ(Xml(view), u"<OLAPApplication SaveDisabled=\"True\"><Components><Grid Name=\"b\"/><CubeWrapper Name=\"" +
                             odd + u"\" EncryptedURI=\"zzNEW\"/></Components></OLAPApplication>");
}

// The report has Sales and Stock, but the view has only Sales. Report connections are taken in
// document order, so Sales gains the report's EncryptedURI and UriIncludesCredentials before the
// missing Stock yields E_FAIL.
TEST(SavedViewDocumentTest, UnmatchedConnectionFailsAfterTheOnesBeforeIt)
{
    auto report = Parse(kReport);
    auto view = Parse(u"<OLAPSavedView><Components><CubeWrapper Name=\"Sales\" EncryptedURI=\"old\"/>"
                      u"</Components></OLAPSavedView>");
    EXPECT_EQ(ConvertSavedViewToApplication(report, view), E_FAIL);
    // Sales was refreshed before Stock failed; the root was not touched.
    EXPECT_EQ(Xml(view), u"<OLAPSavedView><Components><CubeWrapper Name=\"Sales\" EncryptedURI=\"zzSALES\" "
                         u"UriIncludesCredentials=\"True\"/></Components></OLAPSavedView>");
}

// With no report connection there is nothing to merge. An existing SaveDisabled="False" is
// overwritten in place, still ahead of A, rather than appended.
TEST(SavedViewDocumentTest, ReportWithoutConnectionStillDisablesSavingAndRenames)
{
    auto report = Parse(u"<OLAPApplication><Components/></OLAPApplication>");
    auto view = Parse(u"<OLAPSavedView SaveDisabled=\"False\" A=\"1\"><Components><Grid Name=\"G\"/></Components></OLAPSavedView>");
    ASSERT_EQ(ConvertSavedViewToApplication(report, view), S_OK);
    EXPECT_EQ(Xml(view),
              u"<OLAPApplication SaveDisabled=\"True\" A=\"1\"><Components><Grid Name=\"G\"/></Components></OLAPApplication>");
}

// For each failure case, the view's text must be unchanged afterwards. Success cases are only
// checked for their HRESULT.
TEST(SavedViewDocumentTest, MalformedDocumentsFailAndLeaveTheViewAsItWas)
{
    const std::u16string goodView = u"<OLAPSavedView><Components/></OLAPSavedView>";
    struct Case {
        const char* name;
        // The cases use an empty string to stand for a document that failed to parse.
        std::u16string report;  // empty: a document that did not parse
        std::u16string view;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"view already a report document", kReport, u"<OLAPApplication><Components/></OLAPApplication>", E_FAIL},
        {"view without Components", kReport, u"<OLAPSavedView><Pages/></OLAPSavedView>", E_FAIL},
        {"view that did not parse", kReport, u"", E_FAIL},
        // A report document that holds nothing has no connection to give: the view is still converted.
        {"report that did not parse", u"", goodView, S_OK},
        {"report with another root", u"<Report><Components><CubeWrapper Name=\"x\"/></Components></Report>", goodView,
         S_OK},
        {"report connection without a name", u"<OLAPApplication><Components><CubeWrapper EncryptedURI=\"u\"/></Components></OLAPApplication>",
         u"<OLAPSavedView><Components><CubeWrapper Name=\"\"/></Components></OLAPSavedView>", E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IXMLDOMDocument> report;
        CComPtr<IXMLDOMDocument> view;
        ASSERT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&report)), S_OK);
        ASSERT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&view)), S_OK);
        VARIANT_BOOL ok = VARIANT_FALSE;
        // The text "<broken" is meant to fail to parse, so ok is not checked here; the document is
        // left holding nothing.
        report->loadXML(CComBSTR(c.report.empty() ? u"<broken" : c.report.c_str()), &ok);
        view->loadXML(CComBSTR(c.view.empty() ? u"<broken" : c.view.c_str()), &ok);
        const std::u16string before = Xml(view);
        EXPECT_EQ(ConvertSavedViewToApplication(report, view), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_EQ(Xml(view), before);
        }
    }
    auto view = Parse(goodView);
    // Either null document pointer gives E_POINTER before any other check. The second call passes
    // the view as the report only to make the report argument non-null.
    EXPECT_EQ(ConvertSavedViewToApplication(nullptr, view), E_POINTER);
    EXPECT_EQ(ConvertSavedViewToApplication(view, nullptr), E_POINTER);
}

// The method is true only when at least one CubeWrapper sits under OLAPSavedView/Components. A
// CubeWrapper placed directly under the root, or under an OLAPApplication root, does not count,
// and a null document gives false.
TEST(SavedViewDocumentTest, HasSavedViewCubeWrapperLooksBelowTheSavedViewRoot)
{
    struct Case {
        std::u16string xml;
        bool expected;
    };
    const std::vector<Case> cases = {
        {u"<OLAPSavedView><Components><CubeWrapper/></Components></OLAPSavedView>", true},
        {u"<OLAPSavedView><Components><Grid/><CubeWrapper/><CubeWrapper/></Components></OLAPSavedView>", true},
        {u"<OLAPSavedView><Components><Grid/></Components></OLAPSavedView>", false},
        {u"<OLAPSavedView><CubeWrapper/></OLAPSavedView>", false},
        {u"<OLAPApplication><Components><CubeWrapper/></Components></OLAPApplication>", false},
    };
    for (const Case& c : cases) {
        // The case text is ASCII, so narrowing each UTF-16 unit to a char gives a readable trace
        // label.
        SCOPED_TRACE(std::string(c.xml.begin(), c.xml.end()));
        EXPECT_EQ(HasSavedViewCubeWrapper(Parse(c.xml)), c.expected);
    }
    EXPECT_FALSE(HasSavedViewCubeWrapper(nullptr));
}

// The copy keeps the attribute order and every child, including text and comments. It has no
// parent, belongs to the source's document, and leaves that document's text unchanged.
TEST(SavedViewDocumentTest, CopyXmlElementMakesADetachedCopyUnderTheNewName)
{
    auto document = Parse(u"<Root><Source b=\"2\" a=\"1\">text<Child c=\"3\"><Leaf/></Child><!--note--></Source></Root>");
    CComPtr<IXMLDOMNode> node;
    ASSERT_EQ(document->selectSingleNode(CComBSTR(u"Root/Source"), &node), S_OK);
    CComPtr<IXMLDOMElement> source;
    ASSERT_EQ(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&source)), S_OK);
    const std::u16string before = Xml(document);

    CComPtr<IXMLDOMNode> copy;
    ASSERT_EQ(CopyXmlElement(source, u"Target", &copy), S_OK);
    EXPECT_EQ(Xml(copy), u"<Target b=\"2\" a=\"1\">text<Child c=\"3\"><Leaf/></Child><!--note--></Target>");
    CComPtr<IXMLDOMNode> parent;
    copy->get_parentNode(&parent);
    EXPECT_EQ(parent, nullptr);
    CComPtr<IXMLDOMDocument> owner;
    ASSERT_EQ(copy->get_ownerDocument(&owner), S_OK);
    EXPECT_EQ(owner.p, document.p);
    EXPECT_EQ(Xml(document), before);

    // Every kind of child is copied, in order.
    auto kinds = Parse(u"<!DOCTYPE Root [<!ENTITY e \"ee\">]><Root><Source x=\"&e;\">a&e;<![CDATA[<b>]]><?pi data?>"
                       u"<C/>z</Source></Root>");
    node.Release();
    ASSERT_EQ(kinds->selectSingleNode(CComBSTR(u"Root/Source"), &node), S_OK);
    CComPtr<IXMLDOMElement> mixed;
    ASSERT_EQ(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&mixed)), S_OK);
    CComPtr<IXMLDOMNode> mixedCopy;
    ASSERT_EQ(CopyXmlElement(mixed, u"Target", &mixedCopy), S_OK);
    EXPECT_EQ(Xml(mixedCopy), u"<Target x=\"ee\">a&e;<![CDATA[<b>]]><?pi data?><C/>z</Target>");

    CComPtr<IXMLDOMNode> none;
    // Each null argument gives E_POINTER. In the cases checked, none is left null when the call
    // fails.
    EXPECT_EQ(CopyXmlElement(nullptr, u"T", &none), E_POINTER);
    EXPECT_EQ(CopyXmlElement(source, nullptr, &none), E_POINTER);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CopyXmlElement(source, u"T", nullptr), E_POINTER);
    // A name that is no element name fails with the document's answer.
    EXPECT_TRUE(FAILED(CopyXmlElement(source, u"not a name", &none)));
    EXPECT_EQ(none, nullptr);
}

// The attributes and children of a large element are each read once, not by
// walking the element's live lists from their first for each of them.
TEST(SavedViewDocumentTest, CopyXmlElementReadsALargeElementInOnePass)
{
    constexpr int kChildren = 3000;
    constexpr int kAttributes = 300;
    std::u16string xml = u"<Root><Source";
    for (int i = 0; i < kAttributes; ++i) xml += u" a" + testsupport::Widen(std::to_string(i)) + u"=\"v\"";
    xml += u">";
    for (int i = 0; i < kChildren; ++i) xml += i % 3 == 0 ? u"<C/>" : i % 3 == 1 ? u"<!--c-->" : u"<D/>";
    xml += u"</Source></Root>";
    auto document = Parse(xml);
    CComPtr<IXMLDOMNode> node;
    ASSERT_EQ(document->selectSingleNode(CComBSTR(u"Root/Source"), &node), S_OK);
    CComPtr<IXMLDOMElement> source;
    ASSERT_EQ(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&source)), S_OK);

    testsupport::DomVisits visits;
    CComPtr<IXMLDOMNode> copy;
    // CountingElement wraps the source so that each DOM node reached through it adds one to
    // visits.nodes.
    ASSERT_EQ(CopyXmlElement(testsupport::CountingElement(source, visits), u"Target", &copy), S_OK);
    const std::u16string text = Xml(source);
    // "<Source" is 7 characters and "</Source>" is 9. Cutting both from the source's text leaves
    // its attributes and content, which the copy must reproduce between Target tags.
    EXPECT_EQ(Xml(copy), u"<Target" + text.substr(7, text.size() - 7 - 9) + u"</Target>");
    // The bound is 4 × (3000 + 300) = 13,200 visits. That allows a few reads per node, while a
    // rescan from the first child for each child would take on the order of 3000 × 3000 / 2 =
    // 4,500,000.
    EXPECT_LE(visits.nodes.load(), 4L * (kChildren + kAttributes));
}

// A view of many components takes the connections of a report of many
// connections reading each component once, not once for every connection.
TEST(SavedViewDocumentTest, ManyConnectionsOfAViewOfManyComponentsInOnePass)
{
    // The first 40 components are connections present in both documents. The remaining 2,960 are
    // Grids that only the view has.
    constexpr int kConnections = 40;
    constexpr int kComponents = 3000;
    std::u16string report = u"<OLAPApplication><Components>";
    std::u16string view = u"<OLAPSavedView><Components>";
    for (int i = 0; i < kComponents; ++i) {
        const std::u16string name = u"C" + testsupport::Widen(std::to_string(i));
        if (i < kConnections) {
            report += u"<CubeWrapper Name=\"" + name + u"\" EncryptedURI=\"uri" + name + u"\"/>";
            view += u"<CubeWrapper Name=\"" + name + u"\" EncryptedURI=\"old\"/>";
        } else {
            view += u"<Grid Name=\"" + name + u"\"/>";
        }
    }
    report += u"</Components></OLAPApplication>";
    view += u"</Components></OLAPSavedView>";

    testsupport::DomVisits visits;
    CComPtr<IXMLDOMDocument> reportDocument = testsupport::CountingDocument(visits);
    CComPtr<IXMLDOMDocument> viewDocument = testsupport::CountingDocument(visits);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(reportDocument->loadXML(CComBSTR(report.c_str()), &loaded), S_OK);
    ASSERT_EQ(viewDocument->loadXML(CComBSTR(view.c_str()), &loaded), S_OK);
    // The counter is reset after loading, so only the conversion's visits are measured against the
    // bound of 4 × (40 + 3000) = 12,160.
    visits.nodes = 0;
    ASSERT_EQ(ConvertSavedViewToApplication(reportDocument, viewDocument), S_OK);
    EXPECT_LE(visits.nodes.load(), 4L * (kConnections + kComponents));

    CComPtr<IXMLDOMNodeList> wrappers;
    ASSERT_EQ(viewDocument->selectNodes(CComBSTR(u"OLAPApplication/Components/CubeWrapper"), &wrappers), S_OK);
    LONG count = 0;
    wrappers->get_length(&count);
    // Exactly 40 wrappers remain after the conversion, so none was added or lost.
    ASSERT_EQ(count, kConnections);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> wrapper;
        wrappers->get_item(i, &wrapper);
        // The view lists its wrappers in report order, so item i must hold uriC followed by i. The
        // closing quote in the searched text keeps uriC1 from matching inside uriC10.
        EXPECT_NE(Xml(wrapper).find(u"EncryptedURI=\"uriC" + testsupport::Widen(std::to_string(i)) + u"\""),
                  std::u16string::npos);
    }
}

// ---------------------------------------------------------------------------
// PublishSettings

class PublishSettingsTest : public ::testing::Test {
protected:
    // Object reads objects as user 1, so that user has to exist before any test runs.
    void SetUp() override { m_platform.AddUser(Administrator()); }

    // An object, with the property when value is not empty.
    CComPtr<ISInfoObject> Object(const CComVariant& value)
    {
        reportserver::ObjectData data;
        if (value.vt != VT_EMPTY) data.properties->Set(kEnablePublishProperty, value);
        const LONG id = m_platform.AddObject(std::move(data));
        // The first argument is the user id 1 that SetUp registered through Administrator.
        return m_platform.GetInfoObject(1, id);
    }

    reportserver::Platform m_platform;
};

// Booleans and the integers 0 and 1 are all converted to a VARIANT_BOOL. When the property is
// missing, the platform's failure HRESULT is returned and the value is still VARIANT_TRUE.
TEST_F(PublishSettingsTest, ReadsTheStoredValueAndStaysTrueWithoutOne)
{
    struct Case {
        const char* name;
        CComVariant stored;
        HRESULT expectedHr;
        VARIANT_BOOL expected;
    };
    const std::vector<Case> cases = {
        {"true", CComVariant(true), S_OK, VARIANT_TRUE},
        {"false", CComVariant(false), S_OK, VARIANT_FALSE},
        {"integer 0", CComVariant(0), S_OK, VARIANT_FALSE},
        {"integer 1", CComVariant(1), S_OK, VARIANT_TRUE},
        // The platform answers a missing property with a failure; the value stays true.
        {"missing", CComVariant(), SI_E_PROPERTY_NOT_FOUND, VARIANT_TRUE},
    };
    PublishSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so each case proves that the
        // method writes the output itself.
        VARIANT_BOOL enabled = 7;
        EXPECT_EQ(settings.GetEnablePublish(&enabled, Object(c.stored)), c.expectedHr);
        EXPECT_EQ(enabled, c.expected);
    }
}

TEST_F(PublishSettingsTest, FailuresAreReturnedWithTheValueStillTrue)
{
    PublishSettings settings;
    auto object = Object(CComVariant(false));
    struct Case {
        const char* failing;
        HRESULT hr;
    };
    for (const Case& c : {Case{"ISInfoObject::get_PropertyBag", E_ACCESSDENIED}, Case{"PropertyBag::get_Item", E_UNEXPECTED},
                          Case{"Property::get_Value", E_OUTOFMEMORY}}) {
        SCOPED_TRACE(c.failing);
        // The injected fault makes the named platform call return hr. Clearing it at the end of
        // each loop pass keeps exactly one call failing per case.
        m_platform.faults().FailCall(c.failing, c.hr);
        VARIANT_BOOL enabled = VARIANT_FALSE;
        // Whichever of the three calls fails, its HRESULT is returned unchanged, and the output is
        // reset to true.
        EXPECT_EQ(settings.GetEnablePublish(&enabled, object), c.hr);
        EXPECT_EQ(enabled, VARIANT_TRUE);
        m_platform.faults().ClearFailures();
    }

    VARIANT_BOOL enabled = VARIANT_FALSE;
    // A null output pointer gives E_FAIL, not E_POINTER. A null object gives E_POINTER and still
    // sets the output to true.
    EXPECT_EQ(settings.GetEnablePublish(nullptr, object), E_FAIL);
    EXPECT_EQ(settings.GetEnablePublish(&enabled, nullptr), E_POINTER);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    // An object that is no info object has no properties to read.
    enabled = VARIANT_FALSE;
    // The desktop action exposes no ISInfoObject, so the interface query returns E_NOINTERFACE.
    EXPECT_EQ(settings.GetEnablePublish(&enabled, m_platform.NewDesktopAction()), E_NOINTERFACE);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    // A text that is no boolean.
    enabled = VARIANT_FALSE;
    // A string that cannot convert to a boolean fails, and the output is still set to true.
    EXPECT_TRUE(FAILED(settings.GetEnablePublish(&enabled, Object(CComVariant(u"maybe")))));
    EXPECT_EQ(enabled, VARIANT_TRUE);
}

}  // namespace saved_view_document_test
