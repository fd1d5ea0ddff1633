// The report's admin page: deleting the saved views that a request names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/AnalysisAdminPage.h"
#include "AdminPageFixture.h"
#include "DesktopFixture.h"
#include "qorlib/SResManager.h"

namespace {

using admin_fixture::PagePtr;
using desktop_fixture::kReportXml;
using desktop_fixture::kSavedViewXml;

// Two reports and an unrelated object, each with a known id, so every case can check afterwards
// which of them still exists.
class AnalysisAdminPageTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        report = AddReport(u"Sales", kReportXml);
        // The order of insertion fixes which view the tokens $0, $1 and $2 name.
        for (const char16_t* title : {u"North", u"South", u"East"}) views.push_back(AddSavedView(report, title, kSavedViewXml));
        otherReport = AddReport(u"Costs", kReportXml);
        otherView = AddSavedView(otherReport, u"West", kSavedViewXml);
        unrelated = AddReport(u"Margins", kReportXml);
    }

    // The info object is kept in `info` for as long as the test lasts. EXPECT rather than ASSERT
    // is used because gtest's ASSERT macros need a void function.
    PagePtr NewPage(LONG objectId)
    {
        info = platform.GetInfoObject(desktop_fixture::kUserId, objectId);
        EXPECT_TRUE(info);
        return PagePtr(new CAnalysisAdminPage(info));
    }

    // The request of the Delete button: the given fields posted.
    std::unique_ptr<reportserver::WebRequest> DeleteRequest(
        const std::vector<std::pair<std::u16string, std::u16string>>& fields)
    {
        // Every delete request goes to the first report, with the fields posted in the order
        // given.
        auto request = NewRequest(report);
        for (const auto& [name, value] : fields) request->SetPostValue(name, value);
        return request;
    }

    bool Exists(LONG id) const { return platform.Find(id).has_value(); }

    // Which of the report's views, the other report's view and the unrelated object still exist.
    std::vector<bool> Survivors() const
    {
        // The order must match Case::survivors and `none`: views 0..2, the other view, the
        // unrelated object, then both reports.
        return {Exists(views[0]), Exists(views[1]), Exists(views[2]), Exists(otherView), Exists(unrelated),
                Exists(report), Exists(otherReport)};
    }

    LONG report = 0;
    std::vector<LONG> views;
    LONG otherReport = 0;
    LONG otherView = 0;
    LONG unrelated = 0;
    ATL::CComPtr<ISInfoObject> info;
};

TEST_F(AnalysisAdminPageTest, DeletesExactlyTheNamedChildrenOfTheReport)
{
    // A view that existed once: its id is stale now.
    const LONG stale = AddSavedView(report, u"Gone", kSavedViewXml);
    {
        auto removal = DeleteRequest({{u"delete", u"1"}, {u"delete_entry0", ToText(stale)}});
        // ASSERT here because the later $s cases rely on `stale` naming an object that no longer
        // exists.
        ASSERT_EQ(NewPage(report)->HandleDeleteSavedViews(removal->Object(), nullptr), 1);
        ASSERT_FALSE(Exists(stale));
    }
    // Posted values name objects by token: $0 $1 $2 the report's views, $o the
    // other report's view, $u the unrelated object, $r the report itself, $s
    // the stale id.
    const auto expand = [&](std::u16string value) {
        const std::pair<const char16_t*, LONG> tokens[] = {{u"$0", views[0]},  {u"$1", views[1]}, {u"$2", views[2]},
                                                           {u"$o", otherView}, {u"$u", unrelated}, {u"$r", report},
                                                           {u"$s", stale}};
        // Each search starts again at the front; this ends because the replacement text is digits
        // and holds no '$'. Two characters are replaced, the length of a token. For example, "0$0"
        // becomes "0" followed by the id of views[0], an id with a leading zero.
        for (const auto& [token, object] : tokens)
            for (auto at = value.find(token); at != std::u16string::npos; at = value.find(token))
                value.replace(at, 2, ToText(object));
        return value;
    };
    const std::vector<bool> none = {true, true, true, true, true, true, true};
    struct Case {
        const char* what;
        std::vector<std::pair<std::u16string, std::u16string>> fields;
        std::vector<bool> survivors;  // views 0..2, other report's view, unrelated, both reports
        int result;
    };
    // `result` is the handler's return value, and it follows the last entry read. If that entry
    // deletes a view the result is 1, even after failures; if it fails the result is 0, even after
    // a deletion. With a count of 10001, the entry at index 10000 is never read, so $2 survives.
    const std::vector<Case> cases = {
        {"two entries", {{u"delete", u"2"}, {u"delete_entry0", u"$0"}, {u"delete_entry1", u"$2"}},
         {false, true, false, true, true, true, true}, 1},
        {"only the entry of index 1", {{u"delete", u"2"}, {u"delete_entry1", u"$1"}},
         {true, false, true, true, true, true, true}, 1},
        {"count 0", {{u"delete", u"0"}, {u"delete_entry0", u"$0"}}, none, 0},
        {"no count", {{u"delete_entry0", u"$0"}}, none, 0},
        {"count not a number", {{u"delete", u"one"}, {u"delete_entry0", u"$0"}}, none, 0},
        {"count with trailing text", {{u"delete", u"1x"}, {u"delete_entry0", u"$0"}}, none, 0},
        {"negative count", {{u"delete", u"-1"}, {u"delete_entry0", u"$0"}}, none, 0},
        {"the old field name", {{u"delete", u"1"}, {u"tdelete_entry0", u"$0"}}, none, 0},
        {"leading zero", {{u"delete", u"1"}, {u"delete_entry0", u"0$0"}}, none, 0},
        {"id with a blank", {{u"delete", u"1"}, {u"delete_entry0", u"$0 "}}, none, 0},
        {"another report's view", {{u"delete", u"1"}, {u"delete_entry0", u"$o"}}, none, 0},
        {"an unrelated object", {{u"delete", u"1"}, {u"delete_entry0", u"$u"}}, none, 0},
        {"the report itself", {{u"delete", u"1"}, {u"delete_entry0", u"$r"}}, none, 0},
        {"the last id read decides the result",
         {{u"delete", u"2"}, {u"delete_entry0", u"$1"}, {u"delete_entry1", u"$o"}},
         {true, false, true, true, true, true, true}, 0},
        {"an id named twice", {{u"delete", u"2"}, {u"delete_entry0", u"$1"}, {u"delete_entry1", u"$1"}},
         {true, false, true, true, true, true, true}, 0},
        // More fields than the report has views: a stale, repeated or foreign
        // id early in the list never hides a later valid one.
        {"stale ids first",
         {{u"delete", u"4"}, {u"delete_entry0", u"$s"}, {u"delete_entry1", u"$s"}, {u"delete_entry2", u"999"},
          {u"delete_entry3", u"$1"}},
         {true, false, true, true, true, true, true}, 1},
        {"a repeated id first",
         {{u"delete", u"4"}, {u"delete_entry0", u"$0"}, {u"delete_entry1", u"$0"}, {u"delete_entry2", u"$0"},
          {u"delete_entry3", u"$2"}},
         {false, true, false, true, true, true, true}, 1},
        {"foreign ids first",
         {{u"delete", u"4"}, {u"delete_entry0", u"$o"}, {u"delete_entry1", u"$u"}, {u"delete_entry2", u"$r"},
          {u"delete_entry3", u"$0"}},
         {false, true, true, true, true, true, true}, 1},
        {"the last index below the bound",
         {{u"delete", u"10001"}, {u"delete_entry9999", u"$1"}, {u"delete_entry10000", u"$2"}},
         {true, false, true, true, true, true, true}, 1},
    };
    // `expand` captures `views` by reference, so tokens resolve to the ids of views re-created for
    // this case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with three views of the report.
        for (LONG& view : views)
            if (!Exists(view)) view = AddSavedView(report, u"Again", kSavedViewXml);
        // A failed reset would make every later case meaningless, so the loop stops here.
        ASSERT_EQ(Survivors(), none);
        std::vector<std::pair<std::u16string, std::u16string>> fields;
        for (const auto& [name, value] : c.fields) fields.emplace_back(name, expand(value));
        auto request = DeleteRequest(fields);
        // A fresh page for each case, so nothing from an earlier case carries over.
        PagePtr page = NewPage(report);
        EXPECT_EQ(page->HandleDeleteSavedViews(request->Object(), nullptr), c.result);
        EXPECT_EQ(Survivors(), c.survivors);
        // None of these inputs writes page output or an error-log entry, the rejected ones
        // included.
        EXPECT_TRUE(request->Output().empty());
        EXPECT_TRUE(request->ErrorLogEntries().empty());
    }
}

TEST_F(AnalysisAdminPageTest, AnIdThatIsGoneDoesNotKeepTheOnlyViewFromBeingDeleted)
{
    // A report with one view: an id that is no longer there comes first.
    const LONG single = AddReport(u"Single", kReportXml);
    // The report's only view is posted second, after an id no object has; the result of 1 shows
    // the failed first entry does not stop the loop.
    const LONG only = AddSavedView(single, u"Only", kSavedViewXml);
    auto request = NewRequest(single);
    request->SetPostValue(u"delete", u"2");
    request->SetPostValue(u"delete_entry0", u"999");
    request->SetPostValue(u"delete_entry1", ToText(only));
    PagePtr page = NewPage(single);
    EXPECT_EQ(page->HandleDeleteSavedViews(request->Object(), nullptr), 1);
    EXPECT_FALSE(Exists(only));
}

TEST_F(AnalysisAdminPageTest, AHugeCountReadsNoMoreThanTenThousandEntryFields)
{
    // Three counts above the bound, the last beyond the range of a 32-bit int; the trace shows the
    // digit count (5, 10, 11) to tell them apart.
    for (const char16_t* count : {u"10001", u"2147483647", u"99999999999"}) {
        SCOPED_TRACE(std::u16string(count).size());
        auto request = DeleteRequest({{u"delete", count}, {u"delete_entry0", ToText(views[0])}});
        // Recording begins before the page exists, so only the calls the page makes are counted.
        request->faults().StartRecording();
        PagePtr page = NewPage(report);
        page->HandleDeleteSavedViews(request->Object(), nullptr);
        const auto calls = request->faults().Calls();
        // "delete", then the entry fields of the indexes 0 to 9999.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClientData::GetPostValue"), 1 + 10000);
    }
}

TEST_F(AnalysisAdminPageTest, AMissingRequestInterfaceIsReportedOnceAndDeletesNothing)
{
    // Each of the two request interfaces is disabled in turn, and the page is given either the
    // request's own ErrorLog or nullptr. Either way exactly one entry reaches the request's log,
    // never two.
    for (const IID* missing : {&IID_ClientData, &IID_PageOutput}) {
        for (const bool ownLog : {false, true}) {
            auto request = DeleteRequest({{u"delete", u"1"}, {u"delete_entry0", ToText(views[0])}});
            // The log is fetched before any interface is disabled, so it can still be passed to
            // the page.
            ATL::CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
            request->faults().DisableInterface(*missing);
            PagePtr page = NewPage(report);
            EXPECT_EQ(page->HandleDeleteSavedViews(request->Object(), ownLog ? log.p : nullptr), 0);
            EXPECT_TRUE(Exists(views[0]));
            EXPECT_TRUE(request->Output().empty());
            const auto entries = request->ErrorLogEntries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].kind, reportserver::ErrorLogEntry::Kind::Error);
            EXPECT_EQ(entries[0].text, QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0).str());
            // Without this check, a message resource that loads empty would let the comparison
            // above pass on two empty strings.
            EXPECT_FALSE(entries[0].text.empty());
            EXPECT_EQ(entries[0].function, u"CAnalysisAdminPage::HandleDeleteSavedViews");
            // rfind with position 0 returning 0 tests that the location begins with this prefix.
            EXPECT_EQ(entries[0].location.rfind(u".\\AnalysisAdminPage(", 0), 0u);
        }
    }
}

TEST_F(AnalysisAdminPageTest, DeleteSavedViewFindsTheIdTextAmongTheReportsChildrenOnly)
{
    PagePtr page = NewPage(report);
    struct Case {
        std::u16string id;
        bool deleted;
    } const cases[] = {
        {u"0" + ToText(views[0]), false}, {u"+" + ToText(views[0]), false}, {u"", false},
        {ToText(otherView), false},       {ToText(report), false},          {ToText(views[0]), true},
        {ToText(views[0]), false},  // already gone
    };
    // The cases run in order: the sixth deletes views[0], so the same id in the seventh finds
    // nothing.
    for (const Case& c : cases) {
        ATL::CComBSTR id(c.id.c_str());
        EXPECT_EQ(page->DeleteSavedView(id), c.deleted) << std::string(c.id.begin(), c.id.end());
    }
    // A null BSTR deletes nothing.
    EXPECT_FALSE(page->DeleteSavedView(nullptr));
    EXPECT_FALSE(Exists(views[0]));
    EXPECT_TRUE(Exists(views[1]) && Exists(views[2]) && Exists(otherView) && Exists(report));
}

TEST_F(AnalysisAdminPageTest, ARefusedCommitDeletesNothing)
{
    platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
    auto request = DeleteRequest({{u"delete", u"1"}, {u"delete_entry0", ToText(views[0])}});
    PagePtr page = NewPage(report);
    // A refused commit gives a result of 0 and leaves the view in place.
    EXPECT_EQ(page->HandleDeleteSavedViews(request->Object(), nullptr), 0);
    EXPECT_TRUE(Exists(views[0]));

    // A repository that cannot be queried deletes nothing either.
    platform.faults().FailCall("IDepotix::Query", E_FAIL, -1);
    // The same page is reused after its failed commit.
    EXPECT_FALSE(page->DeleteSavedView(ATL::CComBSTR(ToText(views[0]).c_str())));
    EXPECT_TRUE(Exists(views[0]));
}

}  // namespace
