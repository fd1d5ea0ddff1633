// The new-report wizard's frames (upload form, folder chooser, buttons) and
// its create step "new_obj", on new report objects of the stand-in repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AdminPageFixture.h"
#include "PageText.h"
#include "admin/AdminPageParts.h"
#include "pages/BasicPage.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SResString.h"
#include "reportserver/categories.h"
#include "reportserver/settings.h"
#include "win/codepage.h"

namespace new_report_wizard_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using admin_fixture::InHouse;
using admin_fixture::PagePtr;
using testsupport::Narrow;

namespace fs = std::filesystem;

// The smallest file the create step accepts in these tests: an OLAPApplication root holding one
// page. Every case meant to pass the file check uses it, so each refusal differs from a passing
// case only in the thing it tests.
constexpr const char* kValidReport = "<OLAPApplication><Pages><Page Position=\"1\"/></Pages></OLAPApplication>";

// The plug-in's string of that id as UTF-16, so a notice can be compared with the resource text it
// is expected to carry.
std::u16string PluginText(UINT id) { return admin::PluginString(id).str(); }

// The plug-in's template of that id as its file holds it.
std::u16string TemplateFile(UINT id)
{
    // Read from the source tree in binary mode, so no line-end translation changes the bytes that
    // the page's own filling sees.
    std::ifstream in(std::string(ANALYSIS_SOURCE_DIR) + "/plugin/resources/templates/" + std::to_string(id) + ".html",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The template files are UTF-8; converting them makes them comparable with the UTF-16 text the
    // request collects.
    return win::FromUtf8(text.str());
}

// The template filled with the values in placeholder order.
std::u16string Filled(UINT id, const std::vector<std::u16string>& values)
{
    // Each << fills the next placeholder, so the values must come in the template's placeholder
    // order: one value out of place fails the whole comparison.
    QorLib301::SResString page{QorLib301::SWCharString(TemplateFile(id))};
    for (const auto& value : values) page << QorLib301::SWCharString(value);
    return page.getString().str();
}

// The bytes of a text as a VT_ARRAY | VT_UI1.
CComVariant ByteArray(const std::string& bytes)
{
    // Built by hand: vt is set to VT_ARRAY | VT_UI1 and parray gets a vector with lower bound 0
    // and one element per byte, which the variant then owns and destroys.
    CComVariant value;
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(value.parray, &data);
    // The copy is skipped for an empty text, so "" gives a zero-length array; the empty-file
    // refusal below relies on this.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(value.parray);
    return value;
}

// Adds the fixed objects, a second user kBob, and a category tree Regions > Europe under object
// 45. The folders sales, europe and samples and the object report come from AdminPageFixture.
class NewReportWizardTest : public AdminPageFixture {
protected:
    void SetUp() override
    {
        AdminPageFixture::SetUp();
        platform.AddFixedObjects();
        // kBob gets no rights here; each test grants or revokes what its cases need.
        reportserver::UserData bob;
        bob.id = kBob;
        bob.name = u"bob";
        platform.AddUser(bob);
        // Regions is a category under 45, which the parent cases list as the corporate categories'
        // top. europeCategory is a category under it and a different object from the folder
        // europe.
        regions = platform.AddObject(45, reportserver::kCorporateCategoryProgId, u"Regions",
                                     reportserver::kCorporateCategoryKind);
        europeCategory = platform.AddObject(regions, reportserver::kCorporateCategoryProgId, u"Europe",
                                            reportserver::kCorporateCategoryKind);
    }

    // A new, uncommitted report of the user in the folder, with the file as
    // the upload leaves it, as the plug-in object hands it to the page.
    CComPtr<ISInfoObject> NewReport(LONG folder, const std::string& file, LONG user = desktop_fixture::kUserId)
    {
        // The session is opened as the given user, so the new object is seen with that user's
        // rights. AddNewObject gives the object an id, but it is not stored until the page
        // commits: platform.Find on that id stays false until then.
        CComPtr<IDepotix> depotix = platform.OpenDepotix(user);
        CComPtr<ISPluginManager> manager;
        EXPECT_EQ(depotix->get_PluginManager(&manager), S_OK);
        CComPtr<ISPluginInfo> kind;
        EXPECT_EQ(manager->GetPluginInfo(CComVariant(desktop_fixture::kPluginProgId), &kind), S_OK);
        CComPtr<ISInfoObjects> additions;
        EXPECT_EQ(depotix->NewInfoObjects(&additions), S_OK);
        CComPtr<ISInfoObject> fresh;
        EXPECT_EQ(additions->AddNewObject(kind, &fresh), S_OK);
        EXPECT_EQ(fresh->put_ParentID(folder), S_OK);
        // This title is what the success test later finds as the stored SI_NAME.
        EXPECT_EQ(fresh->put_Title(CComBSTR(u"Budget")), S_OK);
        CComPtr<ISFiles> files;
        EXPECT_EQ(fresh->get_Files(&files), S_OK);
        // The file is added as budget.zqt with the given bytes; these are the bytes the create
        // step checks as a report.
        EXPECT_EQ(files->Add(CComVariant(u"budget.zqt"), 0, ByteArray(file), 0), S_OK);
        return fresh;
    }

    // The EXPECT shows a failing get_ID, but the test goes on with id 0.
    static LONG IdOf(ISInfoObject* object)
    {
        LONG id = 0;
        EXPECT_EQ(object->get_ID(&id), S_OK);
        return id;
    }

    // The categories that the stored object is a member of.
    std::vector<LONG> CategoriesOf(LONG id)
    {
        // PARENTS over the 'Category-Document' relation gives the categories that hold the object
        // as a document. A null result, as after a failed query, leaves count at 0 and so an empty
        // list.
        CComPtr<IDepotix> depotix = platform.OpenDepotix(desktop_fixture::kUserId);
        CComPtr<ISInfoObjects> result;
        const std::u16string query =
            u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE PARENTS(\"SI_NAME='Category-Document'\", \"SI_ID=" +
            DesktopServer::ToText(id) + u"\")";
        EXPECT_EQ(depotix->Query(CComBSTR(query.c_str()), &result), S_OK);
        std::vector<LONG> ids;
        LONG count = 0;
        if (result) result->get_Count(&count);
        // The collection's items are taken by index from 1 to count.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> o;
            result->get_Item(CComVariant(i), &o);
            ids.push_back(IdOf(o));
        }
        return ids;
    }

    // "new_obj" on a page over the new object, with the posted fields.
    struct Answer {
        int result = 0;
        std::u16string text;
        std::vector<reportserver::ErrorLogEntry> log;
    };
    // The arrange callback can alter the request, for example by disabling an interface, before
    // the page runs. The page is built directly over the fresh object, so it works on the
    // uncommitted report and not on one read back from the repository.
    Answer Create(ISInfoObject* fresh, const std::vector<std::pair<std::u16string, std::u16string>>& fields,
                  const std::function<void(reportserver::WebRequest&)>& arrange = {})
    {
        auto request = PageRequest(0);
        request->SetPostValue(u"cmd", u"new_obj");
        for (const auto& [name, value] : fields) request->SetPostValue(name, value);
        if (arrange) arrange(*request);
        PagePtr page(new CAnalysisAdminPage(fresh));
        Answer answer;
        answer.result = page->HandleRequest(request->Object(), request->Facet<ErrorLog>());
        answer.text = request->Text();
        answer.log = request->ErrorLogEntries();
        return answer;
    }

    // The page that a request of its own gets from the display function.
    std::u16string PageOf(const std::function<void(IUnknown*)>& display)
    {
        // Expected pages are produced by running the same CBasicPage display function on a request
        // of their own, rather than being written out by hand.
        auto request = PageRequest();
        display(request->Object());
        return request->Text();
    }

    static constexpr LONG kBob = 7;
    LONG regions = 0;
    LONG europeCategory = 0;
};

// ---------------------------------------------------------------------------
// The frames.

TEST_F(NewReportWizardTest, TheUploadFormAndTheButtonsFilledWhole)
{
    auto request = PageRequest();
    PagePtr page = NewPage();
    request->SetPostValue(u"cmd", u"newp");
    // "newp" answers 1 even with no error log passed in.
    EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
    const std::u16string upload = request->Text();
    ASSERT_FALSE(upload.empty());
    // The upload form starts with a byte-order mark, ahead of the filled template.
    EXPECT_EQ(upload[0], u'\uFEFF');
    // The remainder is template 2038. Its first value is the form's action URL with & escaped as
    // &amp; for HTML, followed by the images path three times and the form's texts.
    EXPECT_EQ(upload.substr(1),
              Filled(2038, {u"/zelmont/web.dll\\admin\\reports\\infoobject.zpg?action=-7&amp;"
                            u"obtype=VantorZelmont.Analysis&amp;cmd=new_obj&amp;doaction=yes",
                            u"\\admin\\reports\\", u"\\admin\\reports\\", u"\\admin\\reports\\",
                            u"Browse for an existing Quenvari Report",
                            u"(New Quenvari Reports are created in this system by adding an existing Quenvari Report "
                            u"from outside the KSR)",
                            u"New Quenvari Report", u"Browse files for an existing Quenvari Report"}));
    EXPECT_NE(upload.find(u"text/html; charset=utf-8"), std::u16string::npos);
    // Exactly two header lines are sent, one of them naming the UTF-8 content type.
    EXPECT_EQ(request->HeaderLines().size(), 2u);

    auto bottom = PageRequest();
    bottom->SetPostValue(u"cmd", u"newbot");
    EXPECT_EQ(page->HandleRequest(bottom->Object(), nullptr), 1);
    // The button frame has no byte-order mark, so its whole text is compared with template 2066.
    EXPECT_EQ(bottom->Text(), Filled(2066, {u"\\admin\\reports\\", u"javascript:window.top.goReports()", u"Submit",
                                            u"Cancel"}));
}

TEST_F(NewReportWizardTest, TheFolderChooserFilledWholeForAFolderBelowTheTop)
{
    // A folder name with markup and quotes, to check how the chooser's script encodes names.
    const LONG q1 = platform.AddObject(sales, u"VantorZelmont.Folder", u"Q1 <b>\"plans\"</b>");
    auto request = PageRequest();
    request->SetPostValue(u"cmd", u"newl");
    request->SetPostValue(u"id", DesktopServer::ToText(sales));
    // An empty filter lists every subfolder.
    request->SetPostValue(u"filter", u"");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);

    // The chooser's own URL as it appears inside a script string: / as \/, backslashes doubled and
    // & as \x26, so it can neither close the string nor the script element.
    const std::u16string self =
        u"\\/zelmont\\/web.dll\\\\admin\\\\reports\\\\infoobject.zpg?action=-7\\x26obtype=VantorZelmont.Analysis"
        u"\\x26cmd=newl\\x26id=";
    const std::u16string s = DesktopServer::ToText(samples);
    const std::u16string sl = DesktopServer::ToText(sales);
    // Europe and Q1 in name order; the names script-encoded, nothing able to end the script.
    const std::u16string rows = u"folderOption[0] = new FolderInfo(" + DesktopServer::ToText(europe) +
                                u", \"Europe\", 0, 1);\nfolderOption[1] = new FolderInfo(" +
                                DesktopServer::ToText(q1) +
                                u", \"Q1 \\x3Cb\\x3E\\\"plans\\\"\\x3C\\/b\\x3E\", 0, 1);\n";
    // The path runs from the top level (id 0, named by in-house string 47400) through Samples down
    // to Sales, so sales lies below samples.
    const std::u16string path = u"pathOption[0] = new FolderInfo(0, \"" + InHouse(47400) +
                                u"\", 0, 0);\npathOption[1] = new FolderInfo(" + s +
                                u", \"Samples\", 0, 0);\npathOption[2] = new FolderInfo(" + sl +
                                u", \"Sales\", 0, 0);\n";
    // The up-one-level link points to Sales' parent, samples.
    const std::u16string up = u"<a href=\"/zelmont/web.dll\\admin\\reports\\infoobject.zpg?action=-7&amp;"
                              u"obtype=VantorZelmont.Analysis&amp;cmd=newl&amp;id=" +
                              s + u"\"><img src=\"\\admin\\reports\\images/upfolder.gif\" width=\"16\" height=\"16\" "
                                  u"border=\"0\" alt=\"Up one level\" title=\"Up one level\"></a>";
    const std::u16string expected = Filled(
        2043, {u"\\admin\\reports\\", self, u"2", u"3", path, up, rows, u"2", u"", u"",
               u"javascript:window.top.goReports()", u".zqt",
               u"Cannot create a Quenvari Report in the top level folder.  Please select another destination for the "
               u"Quenvari Report.",
               u"Please choose a Quenvari Report to be added to the system.", u"No object is selected.",
               u"The extension of the file you chose (%c) is different than expected (%e).",
               u"Select the folder in which to save the new Quenvari Report", u"Destination", u"Filter listing by",
               u"Apply Filter", u"Show Subfolders", u"Submit", u"Cancel", u"Do you wish to continue?", u"true"});
    EXPECT_EQ(request->Text(), expected);
}

TEST_F(NewReportWizardTest, TheChoosersValuesAreEncodedWhereTheyLandAndSubmitFollowsRightOne)
{
    // Bob may see Sales and what lies below, not the top level (object 23); no
    // "id": the message page.
    platform.Grant(kBob, sales, reportserver::kRightView);
    // canSubmit is false only for kBob on the top level. The administrator user may submit there,
    // and kBob may submit on Sales and on folders below it.
    struct Case {
        const char16_t* id;
        LONG user;
        const char16_t* canSubmit;
    } const cases[] = {{u"0", kBob, u"false"}, {u"0", desktop_fixture::kUserId, u"true"},
                       {u"sales", kBob, u"true"}, {u"europe", kBob, u"true"}};
    for (const Case& c : cases) {
        // Case names are turned into fixture ids at run time, because those ids are only known
        // after SetUp.
        const std::u16string id = std::u16string_view(c.id) == u"sales"     ? DesktopServer::ToText(sales)
                                  : std::u16string_view(c.id) == u"europe"  ? DesktopServer::ToText(europe)
                                  : std::u16string_view(c.id) == u"samples" ? DesktopServer::ToText(samples)
                                                                            : std::u16string(c.id);
        SCOPED_TRACE(Narrow(c.id) + " as user " + std::to_string(c.user));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", u"newl");
        request->SetPostValue(u"id", id);
        // A filter with a quote, tags and an apostrophe must come back intact as the input's
        // value, yet never as live markup.
        request->SetPostValue(u"filter", u"\"><script>x()</script>'");
        // The page is built over the report as c.user sees it, so that user's rights decide
        // canSubmit.
        CComPtr<ISInfoObject> info = platform.GetInfoObject(c.user, report);
        ASSERT_TRUE(info);
        PagePtr page(new CAnalysisAdminPage(info));
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 1);
        const std::u16string text = request->Text();
        EXPECT_EQ(testsupport::ScriptVariable(text, u"canSubmit"), std::u16string(c.canSubmit));
        EXPECT_EQ(testsupport::InputValue(text, u"filter"), u"\"><script>x()</script>'");
        EXPECT_EQ(text.find(u"<script>x()"), std::u16string::npos);
        // The page's one real script keeps the only </script>, which shows the filter's closing
        // tag was encoded.
        EXPECT_EQ(admin_fixture::Count(text, u"</script>"), 1u);
    }

    // Without "id" the chooser still answers 1, with the message page that names the missing
    // field.
    auto missing = PageRequest();
    missing->SetPostValue(u"cmd", u"newl");
    missing->RemovePostValue(u"id");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(missing->Object(), nullptr), 1);
    EXPECT_EQ(missing->Text(), PageOf([](IUnknown* o) { return CBasicPage::DisplayHTMLMessage(o, u"id"); }));
}

TEST_F(NewReportWizardTest, AFailingFolderListingLeavesOnlyThePickersOwnPage)
{
    auto request = PageRequest();
    request->SetPostValue(u"cmd", u"newl");
    request->SetPostValue(u"id", DesktopServer::ToText(sales));
    // A failing listing query still answers 1. The page shows only the COM error's text, and the
    // log holds one entry from DisplayHTMLDestination.
    platform.faults().FailCall("IDepotix::Query", E_OUTOFMEMORY);
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleRequest(request->Object(), request->Facet<ErrorLog>()), 1);
    // Faults are reset before the expected page is built, so PageOf's own request is not hit by
    // the failing query.
    platform.faults().Reset();
    QorLib301::SWCharString message;
    const std::u16string expected = PageOf([&](IUnknown* o) {
        return CBasicPage::DisplayHTMLError(o, QorLib301::GetCOMError(E_OUTOFMEMORY));
    });
    EXPECT_EQ(request->Text(), expected);
    ASSERT_EQ(request->ErrorLogEntries().size(), 1u);
    EXPECT_EQ(request->ErrorLogEntries()[0].function, u"CBasicPage::DisplayHTMLDestination");
}

TEST_F(NewReportWizardTest, RefusedPagesAreReported)
{
    for (const char16_t* command : {u"newp", u"newl", u"newbot"}) {
        SCOPED_TRACE(Narrow(command));
        auto request = PageRequest();
        request->SetPostValue(u"cmd", command);
        // When writing fails, each command answers 0 and logs one entry, but the entry's text
        // differs: "newp" logs in-house string 47369, "newbot" an empty text, and "newl" the COM
        // error's text.
        request->faults().FailCall("PageOutput::WriteText", E_ACCESSDENIED);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleRequest(request->Object(), nullptr), 0);
        ASSERT_EQ(request->ErrorLogEntries().size(), 1u);
        const std::u16string text = request->ErrorLogEntries()[0].text;
        const std::u16string expected = std::u16string_view(command) == u"newp"   ? InHouse(47369)
                                        : std::u16string_view(command) == u"newbot" ? std::u16string()
                                                                                    : QorLib301::GetCOMError(E_ACCESSDENIED).str();
        EXPECT_EQ(text, expected);

        // Without headers not even the general error page can be written.
        auto missing = PageRequest();
        missing->SetPostValue(u"cmd", command);
        // Without HttpHeader nothing at all reaches the output and the answer is still 0.
        missing->faults().DisableInterface(IID_HttpHeader);
        EXPECT_EQ(page->HandleRequest(missing->Object(), nullptr), 0);
        EXPECT_TRUE(missing->Output().empty());
    }
}

// ---------------------------------------------------------------------------
// "new_obj".

TEST_F(NewReportWizardTest, ANewReportIsCommittedAssignedAndTheBrowserSentToItsProperties)
{
    CComPtr<ISInfoObject> fresh = NewReport(europe, kValidReport);
    const LONG id = IdOf(fresh);
    // Several categories are posted as ids joined by '*'.
    const std::u16string categories = DesktopServer::ToText(europeCategory) + u"*" + DesktopServer::ToText(regions);
    const Answer answer = Create(fresh, {{u"categories", categories}});
    EXPECT_EQ(answer.result, 1);
    EXPECT_TRUE(answer.log.empty());
    // On success the answer is template 2055, filled with the new object's properties URL (action
    // -10005 and its id).
    EXPECT_EQ(answer.text, Filled(2055, {u"infoobject.zpg?action=-10005&amp;id=" + DesktopServer::ToText(id)}));
    const auto stored = platform.Find(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Text(reportserver::kSI_PARENTID), DesktopServer::ToText(europe));
    EXPECT_EQ(stored->Text(reportserver::kSI_NAME), u"Budget");
    // The report is a document of both posted categories, in the order the query gives them back.
    EXPECT_EQ(CategoriesOf(id), (std::vector<LONG>{regions, europeCategory}));

    // No categories chosen: committed all the same, in none.
    CComPtr<ISInfoObject> other = NewReport(sales, kValidReport);
    // An empty "categories" field still commits, with no category at all; a missing field (see
    // below) commits nothing.
    EXPECT_EQ(Create(other, {{u"categories", u""}}).result, 1);
    EXPECT_TRUE(platform.Find(IdOf(other)));
    EXPECT_TRUE(CategoriesOf(IdOf(other)).empty());
}

TEST_F(NewReportWizardTest, AFailedCommitShowsItsPageAndAssignsNothing)
{
    // One failure code gets the dedicated page 11648; every other failure gets the notice page
    // with that failure's COM error text.
    struct Case {
        HRESULT failure;
        UINT page;  // 11648, or 0 for the notice page with the failure's text
    } const cases[] = {{static_cast<HRESULT>(0x80041E01), 11648}, {E_ACCESSDENIED, 0}, {E_FAIL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.failure);
        CComPtr<ISInfoObject> fresh = NewReport(europe, kValidReport);
        platform.faults().FailCall("IDepotix::Commit", c.failure);
        const Answer answer = Create(fresh, {{u"categories", DesktopServer::ToText(regions)}});
        // Faults are reset so the next case's NewReport and the expected page run without the
        // failing commit.
        platform.faults().Reset();
        EXPECT_EQ(answer.result, 1);
        const std::u16string expected =
            c.page ? PageOf([](IUnknown* o) { return CBasicPage::DisplayHTMLMessage11648(o); })
                   : PageOf([&](IUnknown* o) {
                         return CBasicPage::DisplayHTMLNoticeText(o, QorLib301::GetCOMError(c.failure));
                     });
        EXPECT_EQ(answer.text, expected);
        // A failed commit leaves the object unstored and in no category.
        EXPECT_FALSE(platform.Find(IdOf(fresh)));
        EXPECT_TRUE(CategoriesOf(IdOf(fresh)).empty());
    }
}

TEST_F(NewReportWizardTest, EachRefusalShowsItsReasonAndCommitsNothing)
{
    // kBob's view and add rights on samples reach sales below it, which the last step of this test
    // shows. View is taken away on europe.
    platform.Grant(kBob, samples, reportserver::kRightView);
    platform.Grant(kBob, samples, reportserver::kRightAdd);
    platform.Revoke(kBob, europe, reportserver::kRightView);
    const std::u16string notReport =
        u"The chosen file is not a Quenvari Report: it is no XML document whose root is OLAPApplication, or it "
        u"declares a document type.";
    const std::u16string noRight =
        u"The new Quenvari Report cannot be saved in the chosen folder: you may not add objects to it.";
    enum class Folder { Top, Missing, Europe, Sales };
    struct Case {
        const char* what;
        Folder folder;
        std::string file;
        LONG user;
        std::u16string reason;
    } const cases[] = {
        {"the top level", Folder::Top, kValidReport, desktop_fixture::kUserId, PluginText(2044)},
        {"the top level, bob", Folder::Top, kValidReport, kBob, PluginText(2044)},
        {"no such folder", Folder::Missing, kValidReport, desktop_fixture::kUserId, noRight},
        {"no right 1", Folder::Europe, kValidReport, kBob, noRight},
        {"not XML", Folder::Sales, "OLAPApplication", desktop_fixture::kUserId, notReport},
        {"another root", Folder::Sales, "<OLAPSavedView/>", desktop_fixture::kUserId, notReport},
        {"an empty file", Folder::Sales, "", desktop_fixture::kUserId, notReport},
        {"an internal subset", Folder::Sales,
         "<!DOCTYPE OLAPApplication [<!ENTITY e \"x\">]><OLAPApplication>&e;</OLAPApplication>",
         desktop_fixture::kUserId, notReport},
        {"an outside DTD", Folder::Sales,
         "<!DOCTYPE OLAPApplication SYSTEM \"file:///etc/passwd\"><OLAPApplication/>", desktop_fixture::kUserId,
         notReport},
        {"an undeclared entity", Folder::Sales, "<OLAPApplication>&e;</OLAPApplication>", desktop_fixture::kUserId,
         notReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 99999 stands for a parent that no object has; it is refused with the same text as a
        // folder without the add right.
        const LONG folder = c.folder == Folder::Top       ? 0
                            : c.folder == Folder::Missing ? 99999
                            : c.folder == Folder::Europe  ? europe
                                                          : sales;
        CComPtr<ISInfoObject> fresh = NewReport(folder, c.file, c.user);
        // Calls are recorded to prove that each refusal comes before any commit is attempted.
        platform.faults().StartRecording();
        const Answer answer = Create(fresh, {{u"categories", DesktopServer::ToText(regions)}});
        const auto calls = platform.faults().Calls();
        platform.faults().Reset();
        EXPECT_EQ(answer.result, 1);
        // Every refusal still answers 1, with the notice page carrying its reason.
        EXPECT_EQ(answer.text, PageOf([&](IUnknown* o) { return CBasicPage::DisplayHTMLNoticeText(o, c.reason); }));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "IDepotix::Commit"), 0);
        EXPECT_FALSE(platform.Find(IdOf(fresh)));
    }

    // Bob may add where he holds right 1.
    CComPtr<ISInfoObject> fresh = NewReport(sales, kValidReport, kBob);
    EXPECT_EQ(Create(fresh, {{u"categories", u""}}).result, 1);
    EXPECT_TRUE(platform.Find(IdOf(fresh)));
}

// The new report's parent must be a place the folder chooser offers: a folder
// or a favourites folder. Any other object is refused as the top level is,
// whatever rights the user holds on it, and nothing is stored.
TEST_F(NewReportWizardTest, OnlyAFolderOrAFavouritesFolderTakesTheNewReport)
{
    const std::u16string notAFolder =
        u"The new Quenvari Report cannot be saved there: the chosen destination is not a folder.";
    // A favourites folder under object 18, which the cases accept as a parent, while 18 itself is
    // refused.
    const LONG favourites = platform.AddObject(18, u"VantorZelmont.FavoritesFolder", u"administrator");
    const LONG package = platform.AddObject(sales, u"VantorZelmont.ObjectPackage", u"Quarter close");
    // The instance and the saved view are objects of the plug-in's kind placed under the report,
    // so a report-kind parent is refused whatever the object is.
    const LONG instance = platform.AddObject(report, desktop_fixture::kPluginProgId, u"Sales overview");
    const LONG view = platform.AddObject(report, desktop_fixture::kPluginProgId, u"A saved view");
    struct Case {
        const char* what;
        LONG parent;
        bool taken;
    } const cases[] = {
        {"a folder", sales, true},
        {"a favourites folder", favourites, true},
        {"a report", report, false},
        {"an instance", instance, false},
        {"a saved view", view, false},
        {"an object package", package, false},
        {"a category", regions, false},
        {"the corporate categories' top", 45, false},
        {"the personal categories' top", 47, false},
        {"the favourites folders' folder", 18, false},
        {"the top level's object", 23, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<ISInfoObject> fresh = NewReport(c.parent, kValidReport);
        platform.faults().StartRecording();
        const Answer answer = Create(fresh, {{u"categories", DesktopServer::ToText(regions)}});
        const auto calls = platform.faults().Calls();
        platform.faults().Reset();
        EXPECT_EQ(answer.result, 1);
        // An accepted parent gets the properties redirect and a stored object; the refusal checks
        // below then do not apply.
        if (c.taken) {
            EXPECT_EQ(answer.text, Filled(2055, {u"infoobject.zpg?action=-10005&amp;id=" + DesktopServer::ToText(IdOf(fresh))}));
            EXPECT_TRUE(platform.Find(IdOf(fresh)));
            continue;
        }
        // A refused parent gets the not-a-folder notice, no commit and no categories.
        EXPECT_EQ(answer.text, PageOf([&](IUnknown* o) { return CBasicPage::DisplayHTMLNoticeText(o, notAFolder); }));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "IDepotix::Commit"), 0);
        EXPECT_FALSE(platform.Find(IdOf(fresh)));
        EXPECT_TRUE(CategoriesOf(IdOf(fresh)).empty());
    }
}

TEST_F(NewReportWizardTest, WithoutCategoriesTheResultPageAndNothingCommitted)
{
    CComPtr<ISInfoObject> fresh = NewReport(europe, kValidReport);
    // With no "categories" field at all, the page is the result page naming that field, and
    // nothing is stored.
    const Answer answer = Create(fresh, {});
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.text, PageOf([](IUnknown* o) { return CBasicPage::DisplayHTMLResult(o, u"categories"); }));
    EXPECT_FALSE(platform.Find(IdOf(fresh)));

    // No ClientDataEx: reported, no page.
    {
        // The arrange callback removes ClientDataEx from the request. The page then answers 0,
        // writes no text and logs in-house string 42254 from HandleCreateNewObject.
        const Answer missing = Create(fresh, {{u"categories", u""}},
                                      [&](reportserver::WebRequest& r) { r.faults().DisableInterface(IID_ClientDataEx); });
        EXPECT_EQ(missing.result, 0);
        EXPECT_TRUE(missing.text.empty());
        ASSERT_EQ(missing.log.size(), 1u);
        EXPECT_EQ(missing.log[0].text, InHouse(42254));
        EXPECT_EQ(missing.log[0].function, u"CAnalysisAdminPage::HandleCreateNewObject");
    }
    // The same object is still unstored after both attempts.
    EXPECT_FALSE(platform.Find(IdOf(fresh)));
}

// ---------------------------------------------------------------------------
// Through the plug-in object: the upload taken over, then "new_obj".

class NewReportUploadTest : public NewReportWizardTest {
protected:
    void SetUp() override
    {
        NewReportWizardTest::SetUp();
        char pattern[] = "/tmp/new-report-XXXXXX";
        // mkdtemp makes a fresh folder for each test. canonical resolves any symlinks, so the
        // folder's path matches what the plug-in builds from TMPDIR.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        upload = fs::canonical(pattern).string();
        // savedTmpDir stays empty when TMPDIR was unset, so TearDown unsets it instead of setting
        // an empty value.
        if (const char* old = std::getenv("TMPDIR")) savedTmpDir = old;
        ::setenv("TMPDIR", upload.c_str(), 1);
    }
    void TearDown() override
    {
        if (savedTmpDir) ::setenv("TMPDIR", savedTmpDir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ignored;
        // Errors are ignored so that a failed removal cannot fail the test after it has run.
        fs::remove_all(upload, ignored);
        NewReportWizardTest::TearDown();
    }

    // The entries of the upload folder.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(upload)) names.push_back(entry.path().filename().string());
        // The names are sorted, so comparisons do not depend on the directory's listing order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Page -7 with extra 1 on a plug-in object over a new object in the folder,
    // for the uploaded file's contents; the new object's id.
    LONG Dispatch(LONG folder, const std::string& contents, HRESULT& result, std::u16string& text)
    {
        // Each call overwrites ASP1.tmp, the uploaded file as the plug-in receives it.
        std::ofstream(upload + "/ASP1.tmp", std::ios::binary) << contents;
        CComPtr<IDepotix> depotix = platform.OpenDepotix(desktop_fixture::kUserId);
        CComPtr<ISPluginManager> manager;
        depotix->get_PluginManager(&manager);
        CComPtr<ISPluginInfo> kind;
        manager->GetPluginInfo(CComVariant(desktop_fixture::kPluginProgId), &kind);
        CComPtr<ISInfoObjects> additions;
        depotix->NewInfoObjects(&additions);
        CComPtr<ISInfoObject> fresh;
        additions->AddNewObject(kind, &fresh);
        fresh->put_ParentID(folder);
        // The plug-in object is built over the uncommitted object, as it is after an upload; no
        // file is attached here, because the plug-in takes the upload from the posted "file" path.
        auto plugin = NewPluginOn(fresh);
        auto request = PageRequest(0);
        request->SetPostValue(u"cmd", u"new_obj");
        request->SetPostValue(u"file", win::paths::FromNative(upload + "/ASP1.tmp"));
        // The client-side file name gives the stored name "budget" and the stored file's name
        // "budget.zqt".
        request->SetPostValue(u"namecopy", u"C:\\Users\\ann\\budget.zqt");
        request->SetPostValue(u"categories", u"");
        // Page -7 with extra 1 is the route that takes over the upload before running "new_obj".
        result = plugin->DispatchDesktopPage(request->Object(), -7, 1);
        text = request->Text();
        return IdOf(fresh);
    }

    std::string upload;
    std::optional<std::string> savedTmpDir;
};

TEST_F(NewReportUploadTest, TheUploadIsStoredUnderTheUsersNameAndNoLocalCopyIsLeft)
{
    HRESULT result = E_FAIL;
    std::u16string text;
    const LONG id = Dispatch(europe, kValidReport, result, text);
    EXPECT_EQ(result, S_OK);
    EXPECT_NE(text.find(u"infoobject.zpg?action=-10005&amp;id=" + DesktopServer::ToText(id)), std::u16string::npos);
    const auto stored = platform.Find(id);
    ASSERT_TRUE(stored);
    // The name comes from the posted file name without its extension, not from any title.
    EXPECT_EQ(stored->Text(reportserver::kSI_NAME), u"budget");
    ASSERT_EQ(stored->files.size(), 1u);
    EXPECT_EQ(stored->files[0].name, u"budget.zqt");
    // Only the uploaded file itself is left in the folder: the plug-in's own temporary copy is
    // gone.
    EXPECT_EQ(Entries(), std::vector<std::string>{"ASP1.tmp"});

    // Two refusals, the top level and a file that is no report: both answer S_OK, with no
    // redirect, nothing stored and no copy left behind.
    for (const auto& [folder, contents] : {std::pair<LONG, std::string>{0, kValidReport},
                                           std::pair<LONG, std::string>{europe, "<x/>"}}) {
        SCOPED_TRACE(contents);
        const LONG refused = Dispatch(folder, contents, result, text);
        EXPECT_EQ(result, S_OK);
        EXPECT_EQ(text.find(u"action=-10005"), std::u16string::npos);
        EXPECT_FALSE(platform.Find(refused));
        EXPECT_EQ(Entries(), std::vector<std::string>{"ASP1.tmp"});
    }
}

}  // namespace new_report_wizard_test
