// The saved-views page (999): the deletion it runs first, the list document
// it builds, and the page that the stylesheet makes of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "com/comerror.h"

namespace saved_views_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop_fixture::Text;
using desktop_fixture::Thrown;
using desktop_fixture::kReportXml;
using desktop_fixture::kSavedViewXml;
using desktop_fixture::kOtherUserId;

// Body compares the start of every page with this text and cuts it off, so the rest can be parsed
// as XML on its own.
constexpr const char16_t* kPrefix =
    u"<% @language=JavaScript codepage=65001%><% Response.Expires = 0;Session.CodePage = 65001;  "
    u"Response.ContentType=\"text/html; charset=utf-8\" %>";

// Writes the list document itself, so that a test reads what the page transforms.
constexpr const char* kIdentityStylesheet = R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" indent="no"/>
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
)XSL";

// A careless stylesheet: HTML output with the names raw in attribute values and in a script.
constexpr const char* kCarelessStylesheet = R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html"/>
  <xsl:template match="/SavedViews">
    <html lang="{@Lang}"><head><script>var names = ['<xsl:for-each select="OLAPView"><xsl:value-of select="@Name"/>',
    '</xsl:for-each>'];</script></head>
    <body><xsl:for-each select="OLAPView"><a title="{@Name}" href="x?{@Name}"><xsl:value-of select="@Name"/></a></xsl:for-each></body></html>
  </xsl:template>
</xsl:stylesheet>
)XSL";

using testsupport::Narrow;

// Collects attribute names in the order the DOM reports them; the tests compare whole ordered
// vectors, so both the order and the exact set of attributes the page writes are checked.
std::vector<std::u16string> AttributeNames(IXMLDOMNode* node)
{
    std::vector<std::u16string> names;
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    node->get_attributes(&attributes);
    LONG count = 0;
    // If no attribute map comes back, count stays zero and the result is an empty vector.
    if (attributes) attributes->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> attribute;
        attributes->get_item(i, &attribute);
        CComBSTR name;
        attribute->get_nodeName(&name);
        names.push_back(Text(name));
    }
    return names;
}

std::u16string AttributeOf(IXMLDOMNode* node, const OLECHAR* name)
{
    CComPtr<IXMLDOMElement> element;
    node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
    CComVariant value;
    // Anything other than S_OK with a string value falls to the marker, so a missing attribute
    // never reads as an empty one.
    if (!element || element->getAttribute(CComBSTR(name), &value) != S_OK || value.vt != VT_BSTR) return u"<none>";
    return Text(value.bstrVal);
}

// Keeps only element children, so text or comment nodes between elements do not shift the indexes
// the tests use, such as children[0] for Strings.
std::vector<CComPtr<IXMLDOMNode>> ChildElements(IXMLDOMNode* parent)
{
    std::vector<CComPtr<IXMLDOMNode>> result;
    CComPtr<IXMLDOMNodeList> list;
    parent->get_childNodes(&list);
    LONG count = 0;
    list->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        list->get_item(i, &node);
        DOMNodeType type = NODE_INVALID;
        node->get_nodeType(&type);
        if (type == NODE_ELEMENT) result.push_back(node);
    }
    return result;
}

// Returns the node's name as the DOM spells it.
std::u16string NameOf(IXMLDOMNode* node)
{
    CComBSTR name;
    node->get_nodeName(&name);
    return Text(name);
}

// Gives each test its own temporary directory, which holds the stylesheet that the plug-in is
// pointed at.
class SavedViewsTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // The process id and test name keep runs in parallel processes and successive tests apart.
        // Removing the directory first clears anything left by a run that stopped early.
        directory = std::filesystem::temp_directory_path() /
                    ("savedviews-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory / "Application");
    }

    // The directory is removed before the base fixture tears down, mirroring the order in SetUp.
    void TearDown() override
    {
        std::filesystem::remove_all(directory);
        DesktopFixture::TearDown();
    }

    // Points the plug-in at a stylesheet directory whose SavedViews section is this text.
    void UseStylesheet(const char* text)
    {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the plug-in is pointed at the directory.
        std::ofstream(directory / "Application" / "SavedViews.xslt") << text;
        desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(directory.string()));
    }

    // Registers a user on the platform so that an id such as kOtherUserId resolves to a name.
    void AddUser(LONG id, std::u16string name)
    {
        reportserver::UserData user;
        user.id = id;
        user.name = std::move(name);
        platform.AddUser(user);
    }

    // A null language is allowed; the language test passes nullptr to check that the attribute is
    // then written empty.
    static void SetLanguage(const desktop_fixture::PluginHold& plugin, const OLECHAR* language)
    {
        plugin->PageLanguage = language;
    }

    // The page text without its script prefix (which the page must start with).
    static std::u16string Body(const std::u16string& page)
    {
        // This is an expectation rather than an assertion, so a wrong prefix is reported and the
        // caller still gets a body to check.
        EXPECT_EQ(page.substr(0, std::u16string(kPrefix).size()), kPrefix);
        // A page shorter than the prefix would make substr start past the end, so an empty body is
        // returned instead.
        return page.size() < std::u16string(kPrefix).size() ? std::u16string() : page.substr(std::u16string(kPrefix).size());
    }

    // The list document that the page transforms (through the identity stylesheet).
    CComPtr<IXMLDOMDocument> ListDocument(const desktop_fixture::PluginHold& plugin, LONG objectId)
    {
        UseStylesheet(kIdentityStylesheet);
        auto request = NewRequest(objectId);
        CComBSTR page;
        // Thrown runs the build, and the expectation is that it reports S_OK.
        EXPECT_EQ(Thrown([&] { plugin->BuildSavedViewsPage(request->Object(), &page); }), S_OK);
        CComPtr<IXMLDOMDocument> document;
        EXPECT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)), S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document->loadXML(CComBSTR(Body(Text(page)).c_str()), &loaded);
        // The raw page is printed on a failed parse, since the DOM then holds nothing useful.
        EXPECT_EQ(loaded, VARIANT_TRUE) << Narrow(Text(page));
        return document;
    }

    // A null document gives a null root, which callers catch with ASSERT_TRUE.
    static CComPtr<IXMLDOMElement> Root(IXMLDOMDocument* document)
    {
        CComPtr<IXMLDOMElement> root;
        if (document) document->get_documentElement(&root);
        return root;
    }

    std::filesystem::path directory;
};

// ---------------------------------------------------------------------------
// The list document.

TEST_F(SavedViewsTest, ListDocumentHoldsTheReportTheLabelsAndEachView)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    const LONG north = AddSavedView(report, u"North", kSavedViewXml);
    const LONG south = AddSavedView(report, u"South", kSavedViewXml);
    reportserver::ObjectData described = *platform.Find(south);
    described.properties->Set(reportserver::kSI_DESCRIPTION, CComVariant(u"the south"));
    platform.Store(described);
    // A view under a different report must not appear; the child count of 3 below proves this.
    AddSavedView(AddReport(u"Costs", kReportXml), u"Elsewhere", kSavedViewXml);
    auto plugin = NewPlugin(report);
    SetLanguage(plugin, u"de");

    CComPtr<IXMLDOMElement> root = Root(ListDocument(plugin, report));
    ASSERT_TRUE(root);
    EXPECT_EQ(NameOf(root), u"SavedViews");
    // Exactly these three attributes, in this order.
    EXPECT_EQ(AttributeNames(root), (std::vector<std::u16string>{u"ID", u"Lang", u"HasDeleteRight"}));
    EXPECT_EQ(AttributeOf(root, u"ID"), ToText(report));
    EXPECT_EQ(AttributeOf(root, u"Lang"), u"de");
    // For the plug-in's default user the attribute is present, and its value is its own name.
    EXPECT_EQ(AttributeOf(root, u"HasDeleteRight"), u"HasDeleteRight");

    const auto children = ChildElements(root);
    // Three children: Strings plus North and South. Costs' view "Elsewhere" is excluded.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(NameOf(children[0]), u"Strings");
    // The attribute name and its text differ in places: "Name" carries "Title", and "description"
    // is lowercase in both the labels and the views.
    const std::vector<std::pair<std::u16string, std::u16string>> labels = {
        {u"Title", u"Quenvari - Saved Views"}, {u"SubTitle", u"Saved Views"}, {u"Refresh", u"Refresh"},
        {u"Cancel", u"Cancel"},                 {u"Back", u"Back"},          {u"Name", u"Title"},
        {u"CreatedOn", u"Created On"},          {u"SavedBy", u"Saved By"},   {u"View", u"View"},
        {u"description", u"Description"},
    };
    std::vector<std::u16string> labelNames;
    for (const auto& [name, text] : labels) {
        labelNames.push_back(name);
        // The label name is printed so that a failing row is identifiable.
        EXPECT_EQ(AttributeOf(children[0], name.c_str()), text) << Narrow(name);
    }
    // Beyond each value, the label attributes must be exactly these ten, in this order.
    EXPECT_EQ(AttributeNames(children[0]), labelNames);

    // The creation time as the platform's text conversion writes it.
    CComVariant created(46000.5, VT_DATE);
    // Converting here with the same variant conversion avoids fixing a locale-dependent date
    // format in the test.
    ASSERT_EQ(VariantChangeType(&created, &created, 0, VT_BSTR), S_OK);
    const std::pair<LONG, std::u16string> views[] = {{north, u""}, {south, u"the south"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The + 1 skips the Strings element at index 0.
        const auto& view = children[i + 1];
        EXPECT_EQ(NameOf(view), u"OLAPView");
        EXPECT_EQ(AttributeNames(view),
                  (std::vector<std::u16string>{u"ID", u"Created", u"Name", u"Owner", u"description"}));
        EXPECT_EQ(AttributeOf(view, u"ID"), ToText(views[i].first));
        EXPECT_EQ(AttributeOf(view, u"Name"), i == 0 ? u"North" : u"South");
        EXPECT_EQ(AttributeOf(view, u"Created"), Text(created.bstrVal));
        // The owner is written as a user name, not an id.
        EXPECT_EQ(AttributeOf(view, u"Owner"), u"ann");
        EXPECT_EQ(AttributeOf(view, u"description"), views[i].second);
    }
}

// With no views, the root holds only the labels element.
TEST_F(SavedViewsTest, ReportWithoutViewsListsOnlyTheLabels)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    CComPtr<IXMLDOMElement> root = Root(ListDocument(plugin, report));
    ASSERT_TRUE(root);
    const auto children = ChildElements(root);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(NameOf(children[0]), u"Strings");
}

TEST_F(SavedViewsTest, PageLanguageJpIsWrittenAsJa)
{
    // Only lowercase "jp" is rewritten: "JP" stays as it is, and a null language gives an empty
    // attribute rather than a missing one.
    const std::pair<const OLECHAR*, std::u16string> cases[] = {
        {u"jp", u"ja"}, {u"ja", u"ja"}, {u"en", u"en"}, {u"de", u"de"},
        {u"chs", u"chs"}, {u"JP", u"JP"}, {nullptr, u""},
    };
    const LONG report = AddReport(u"Sales", kReportXml);
    for (const auto& [language, written] : cases) {
        SCOPED_TRACE(Narrow(written));
        // A fresh plug-in per case keeps one case's language from carrying into the next.
        auto plugin = NewPlugin(report);
        SetLanguage(plugin, language);
        EXPECT_EQ(AttributeOf(Root(ListDocument(plugin, report)), u"Lang"), written);
    }
}

TEST_F(SavedViewsTest, DeleteRightComesFromTheReportsSecurity)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    AddSavedView(report, u"North", kSavedViewXml);
    AddUser(kOtherUserId, u"bob");

    // The other user has no grant yet, so the attribute must be absent altogether, not empty.
    auto without = NewPlugin(report, kOtherUserId);
    EXPECT_EQ(AttributeOf(Root(ListDocument(without, report)), u"HasDeleteRight"), u"<none>");

    platform.Grant(kOtherUserId, report, -1);
    // A new plug-in for the same user is made after the grant, and its list carries the attribute.
    auto with = NewPlugin(report, kOtherUserId);
    EXPECT_EQ(AttributeOf(Root(ListDocument(with, report)), u"HasDeleteRight"), u"HasDeleteRight");
}

// ---------------------------------------------------------------------------
// The page.

TEST_F(SavedViewsTest, PageIsThePrefixAndTheRenderedListWithLinksAndDeleteForm)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    const LONG north = AddSavedView(report, u"North", kSavedViewXml);
    const LONG south = AddSavedView(report, u"South", kSavedViewXml);
    auto plugin = NewPlugin(report);
    auto request = NewRequest(report);

    // Page 999 runs the whole path (deletion, list document, stylesheet) and writes its output
    // into the request.
    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 999, 0), S_OK);

    const std::u16string body = Body(request->Text());
    EXPECT_NE(body.find(u"<title>Quenvari - Saved Views</title>"), std::u16string::npos) << Narrow(body);
    for (const LONG view : {north, south}) {
        // The ampersand appears as &amp; because the body must also parse as XML. Each view id
        // shows up both in its view link and as a checkbox value.
        EXPECT_NE(body.find(u"href=\"infoobject.zpg?action=0&amp;id=" + ToText(view) + u"\""), std::u16string::npos);
        EXPECT_NE(body.find(u"value=\"" + ToText(view) + u"\""), std::u16string::npos);
    }
    EXPECT_NE(body.find(u">North</a>"), std::u16string::npos);
    // The form posts back to page 999 for this report, so submitting it runs the deletion step of
    // the same page.
    EXPECT_NE(body.find(u"action=\"infoobject.zpg?action=999&amp;id=" + ToText(report) + u"\""), std::u16string::npos);
    EXPECT_NE(body.find(u"type=\"checkbox\""), std::u16string::npos);
    EXPECT_NE(body.find(u"name=\"delete\""), std::u16string::npos);
    EXPECT_NE(body.find(u"value=\"Refresh\""), std::u16string::npos);
    EXPECT_NE(body.find(u"value=\"Back\""), std::u16string::npos);
    EXPECT_NE(body.find(u"value=\"Cancel\""), std::u16string::npos);
    // The page parses as XML too, so no markup is left open.
    CComPtr<IXMLDOMDocument> parsed;
    ASSERT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&parsed)), S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Parsing the whole body catches any unclosed or stray markup the text searches would miss.
    parsed->loadXML(CComBSTR(body.c_str()), &loaded);
    EXPECT_EQ(loaded, VARIANT_TRUE);
}

TEST_F(SavedViewsTest, WithoutTheDeleteRightThePageOffersNoDeletion)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    AddSavedView(report, u"North", kSavedViewXml);
    AddUser(kOtherUserId, u"bob");
    auto plugin = NewPlugin(report, kOtherUserId);
    auto request = NewRequest(report);

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 999, 0), S_OK);

    const std::u16string body = Body(request->Text());
    // Without the right, neither the checkboxes, the delete field nor the delete button is
    // written, while refresh stays.
    EXPECT_EQ(body.find(u"checkbox"), std::u16string::npos);
    EXPECT_EQ(body.find(u"name=\"delete\""), std::u16string::npos);
    EXPECT_EQ(body.find(u"deleteButton"), std::u16string::npos);
    EXPECT_NE(body.find(u"value=\"Refresh\""), std::u16string::npos);
}

TEST_F(SavedViewsTest, NamedViewsAreDeletedBeforeTheListIsRead)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    const LONG north = AddSavedView(report, u"North", kSavedViewXml);
    const LONG south = AddSavedView(report, u"South", kSavedViewXml);
    auto plugin = NewPlugin(report);
    auto request = NewRequest(report);
    // "delete" switches the deletion on; each delete_entryN value names one view id to remove.
    request->SetPostValue(u"delete", u"1");
    request->SetPostValue(u"delete_entry0", ToText(north));

    // Recording starts only now, so the queries made while building the fixture are not counted.
    platform.faults().StartRecording();

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 999, 0), S_OK);

    EXPECT_FALSE(platform.Find(north).has_value());
    EXPECT_TRUE(platform.Find(south).has_value());
    // The deletion asks for the report's children, then the list for their properties: the report's id in
    // decimal right after the "=".
    const std::u16string id = ToText(report);
    // Exactly two queries, in this order: the deletion's child query comes before the list query.
    // The id follows "=" with no space, for example "SI_PARENTID =12" for report 12.
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              (std::vector<std::u16string>{
                  u"select SI_ID from CI_INFOOBJECTS where SI_PARENTID =" + id,
                  u"select SI_ID, SI_NAME, SI_CREATION_TIME, SI_OWNER, SI_DESCRIPTION from CI_INFOOBJECTS where "
                  u"SI_PARENTID =" + id}));
    const std::u16string body = Body(request->Text());
    // The deleted view is gone from the rendered page as well as from the platform.
    EXPECT_EQ(body.find(u"North"), std::u16string::npos);
    EXPECT_NE(body.find(u"South"), std::u16string::npos);
}

TEST_F(SavedViewsTest, OutsideTextIsShownInertAndNeverOpensAServerScript)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    // As a worked case, the name's "&amp;" must come out as "&amp;amp;": the ampersand escaped
    // once, with the rest of the entity text left as written.
    const LONG hostile = AddSavedView(report, u"<%=Response.Write(\"x\")%> <b>&amp;'\"", kSavedViewXml);
    reportserver::ObjectData view = *platform.Find(hostile);
    view.properties->Set(reportserver::kSI_DESCRIPTION, CComVariant(u"</td><script>alert(1)</script><%"));
    // The owner is set to raw text so the Owner column also carries markup that must be escaped.
    view.properties->Set(u"SI_OWNER", CComVariant(u"<% Session.Abandon() %>"));
    platform.Store(view);
    auto plugin = NewPlugin(report);
    // A page language taken from a browser header can be anything.
    SetLanguage(plugin, u"<%");
    auto request = NewRequest(report);

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 999, 0), S_OK);

    const std::u16string body = Body(request->Text());
    // No "<%" may appear anywhere in the body, whether in the name, the description, the owner or
    // the language.
    EXPECT_EQ(body.find(u"<%"), std::u16string::npos) << Narrow(body);
    EXPECT_EQ(body.find(u"<b>"), std::u16string::npos);
    EXPECT_EQ(body.find(u"<script>alert"), std::u16string::npos);
    EXPECT_EQ(body.find(u"lang="), std::u16string::npos);
    EXPECT_NE(body.find(u"&lt;%=Response.Write(\"x\")%&gt; &lt;b&gt;&amp;amp;'\""), std::u16string::npos)
        << Narrow(body);
    EXPECT_NE(body.find(u"&lt;/td&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;%"), std::u16string::npos);
    EXPECT_NE(body.find(u"&lt;% Session.Abandon() %&gt;"), std::u16string::npos);
}

TEST_F(SavedViewsTest, NoStylesheetCanLetAServerScriptOpenerThrough)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    AddSavedView(report, u"<%=Response.Write(1)%>", kSavedViewXml);
    auto plugin = NewPlugin(report);
    SetLanguage(plugin, u"<%");
    // This stylesheet writes names raw into attributes and a script with HTML output. It is set
    // after the plug-in, and the build below reads it.
    UseStylesheet(kCarelessStylesheet);
    auto request = NewRequest(report);
    CComBSTR page;

    ASSERT_EQ(Thrown([&] { plugin->BuildSavedViewsPage(request->Object(), &page); }), S_OK);

    const std::u16string body = Body(Text(page));
    EXPECT_EQ(body.find(u"<%"), std::u16string::npos) << Narrow(body);
    // The opener is gone, yet the text after it survives, so only "<%" itself is kept out of the
    // page.
    EXPECT_NE(body.find(u"Response.Write(1)"), std::u16string::npos) << Narrow(body);
}

TEST_F(SavedViewsTest, FailureWritesNoPage)
{
    struct Case {
        const char* name;
        std::function<void(reportserver::WebRequest&)> arrange;
    };
    // Each case makes a different dependency fail: the repository query, the security lookup, the
    // request's ErrorLog interface, or the stylesheet.
    const Case cases[] = {
        {"query", [this](reportserver::WebRequest&) { platform.faults().FailCall("IDepotix::Query", E_ACCESSDENIED); }},
        {"security", [this](reportserver::WebRequest&) {
             platform.faults().FailCall("ISInfoObject::get_SecurityInfo", E_ACCESSDENIED);
         }},
        {"error log", [](reportserver::WebRequest& r) { r.faults().DisableInterface(IID_ErrorLog); }},
        {"stylesheet", [this](reportserver::WebRequest&) { UseStylesheet("<not a stylesheet"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG report = AddReport(u"Sales", kReportXml);
        AddSavedView(report, u"North", kSavedViewXml);
        // Each case restarts from the source stylesheets, so the broken stylesheet of one case
        // cannot carry over to another.
        desktop_fixture::SetStylesheetDirectory(desktop_fixture::SourceStylesheetDirectory());
        auto plugin = NewPlugin(report);
        auto request = NewRequest(report);
        // The fault is arranged after the plug-in and request exist, so only the page run itself
        // meets it.
        c.arrange(*request);

        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 999, 0), E_FAIL);
        // A failed page writes nothing; no partial output is left in the response.
        EXPECT_TRUE(request->Output().empty());
        // Clearing the failures keeps one case's fault from reaching the next.
        platform.faults().ClearFailures();
    }

    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    CComBSTR page;
    // A null request is rejected with E_POINTER, and so is a null argument to
    // FillSavedViewStrings.
    EXPECT_EQ(Thrown([&] { plugin->BuildSavedViewsPage(nullptr, &page); }), E_POINTER);
    EXPECT_EQ(Thrown([] { CAnalysisPlugin::FillSavedViewStrings(nullptr); }), E_POINTER);
}

}  // namespace saved_views_test
