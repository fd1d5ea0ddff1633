// The category page of an object that belongs to 20,000 categories, 1000 a
// page (the first page, and the next one as its index link asks for it), and
// the folder picker's first two pages over 2,500 sub-folders, each beside the
// repository queries that the page runs, run alone with the same texts (the
// floor, timed on the same thread in the same run, support/FloorRatio.h): the
// page's own cost is what lies above them (counter x_queries).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FloorRatio.h"
#include "pages/BasicPage.h"
#include "pages/ObjectAdminPage.h"
#include "pages/Paging.h"
#include "reportserver/categories.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace {

constexpr LONG kAdmin = 1;
constexpr LONG kReport = 900;
constexpr LONG kFirstCategory = 100000;
constexpr int kCategories = 20000;
constexpr int kPerPage = 1000;
constexpr LONG kBig = 400;
constexpr LONG kFirstFolder = 10000;
constexpr int kFolders = 2500;

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::abort();
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Numbered(const char* prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s %05d", prefix, n);
    return Wide(text);
}

class CategoryPage : public CObjectAdminPage {
public:
    using CObjectAdminPage::CObjectAdminPage;
    int HandleRequest(IUnknown*, ErrorLog*) override { return 0; }
};

// The repository of both benchmarks: the administrator reading 1000 a page;
// the report in 20,000 corporate categories (names repeat in pairs, so that
// the keys meet equal names); a folder with 2,500 sub-folders and the
// administrator's favourites folder.
struct World {
    World()
    {
        reportserver::UserData admin{kAdmin, u"administrator", 1033, u"UTC", {}, true};
        admin.settings[u"PXN_ADMIN_OBJSPERPAGE"] = Wide(std::to_string(kPerPage));
        platform.AddUser(admin);
        platform.AddFixedObjects();
        platform.AddKind(reportserver::kCorporateCategoryProgId, reportserver::kCorporateCategoryKind,
                         {'G', 'I', 'F'});
        platform.AddKind(u"VantorZelmont.Folder", u"Folder", {'G', 'I', 'F'});
        platform.AddKind(u"VantorZelmont.FavoritesFolder", u"FavoritesFolder", {'G', 'I', 'F'});
        Add(800, 0, u"VantorZelmont.Folder", u"Reports", u"VantorZelmont.Folder");
        Add(kBig, 0, u"VantorZelmont.Folder", u"Big", u"VantorZelmont.Folder");
        Add(180, 18, u"VantorZelmont.FavoritesFolder", u"Favourites", u"VantorZelmont.FavoritesFolder");

        std::vector<std::pair<std::u16string, LONG>> order;
        reportserver::ObjectData report = Object(kReport, 800, u"VantorZelmont.Analysis", u"Report",
                                                 u"VantorZelmont.Analysis");
        reportserver::BagData& bag = report.properties->Nested(reportserver::kSI_CORPORATE_CATEGORIES);
        for (int i = 0; i < kCategories; ++i) {
            const LONG id = kFirstCategory + i;
            const std::u16string name = Numbered("Category", i / 2);
            Add(id, reportserver::kCorporateCategoriesId, reportserver::kCorporateCategoryProgId, name,
                reportserver::kCorporateCategoryKind);
            bag.Set(Wide(std::to_string(i + 1)), CComVariant(id));
            order.emplace_back(name, id);
        }
        bag.Set(reportserver::kSI_TOTAL, CComVariant(static_cast<LONG>(kCategories)));
        platform.AddObject(std::move(report));
        std::sort(order.begin(), order.end());
        secondPageName = order[kPerPage].first;
        secondPageId = Wide(std::to_string(order[kPerPage].second));

        for (int i = 0; i < kFolders; ++i)
            Add(kFirstFolder + i, kBig, u"VantorZelmont.Folder", Numbered("Folder", i), u"VantorZelmont.Folder");
        lastOfFirstFolders = Numbered("Folder", kPerPage - 1);
        lastOfFirstFoldersId = Wide(std::to_string(kFirstFolder + kPerPage - 1));
        repository = platform.OpenDepotix(kAdmin);
        if (!repository) Die("no repository");
    }

    static reportserver::ObjectData Object(LONG id, LONG parent, const char16_t* progId, const std::u16string& name,
                                           const char16_t* kind)
    {
        reportserver::ObjectData o;
        o.properties->Set(reportserver::kSI_ID, CComVariant(id));
        o.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        o.properties->Set(reportserver::kSI_PROGID, CComVariant(progId));
        o.properties->Set(reportserver::kSI_KIND, CComVariant(kind));
        o.properties->Set(reportserver::kSI_NAME, CComVariant(name.c_str()));
        o.properties->Set(reportserver::kSI_OWNERID, CComVariant(kAdmin));
        return o;
    }
    void Add(LONG id, LONG parent, const char16_t* progId, const std::u16string& name, const char16_t* kind)
    {
        platform.AddObject(Object(id, parent, progId, name, kind));
    }

    void Prepare(reportserver::WebRequest& request) const
    {
        request.SetScriptName(u"/zelmont/web.dll");
        request.SetPathInfo(u"\\admin\\page.htm");
    }

    // The number of objects the query text selects, as a page reads it.
    LONG Query(const std::u16string& text) const
    {
        CComPtr<ISInfoObjects> result;
        if (FAILED(repository->Query(CComBSTR(text.c_str()), &result)) || !result) Die("a query failed");
        LONG count = 0, total = 0;
        result->get_Count(&count);
        result->get_ResultCount(&total);
        return count + total;
    }

    reportserver::Platform platform;
    reportserver::WebSession session;
    CComPtr<IDepotix> repository;
    std::u16string secondPageName, secondPageId;
    std::u16string lastOfFirstFolders, lastOfFirstFoldersId;
};

World& TheWorld()
{
    static World world;
    return world;
}

// ---------------------------------------------------------------------------
// Category page

// Page 1, or page 2 as the first page's index link posts it (its first name
// and id, and the total the page showed).
int CategoryPageRequest(World& world, bool second)
{
    reportserver::WebRequest request(world.session);
    world.Prepare(request);
    request.SetPostValue(u"id", Wide(std::to_string(kReport)));
    if (second) {
        request.SetPostValue(u"pageName", world.secondPageName);
        request.SetPostValue(u"pageId", world.secondPageId);
        request.SetPostValue(u"totalObjs", Wide(std::to_string(kCategories)));
    }
    CComPtr<ISInfoObject> info = world.platform.GetInfoObject(kAdmin, kReport);
    CategoryPage page(info);
    const int result = page.HandleGetCorporateCategories(request.Object(), nullptr);
    if (result != 1 || request.Text().find(u"clsPageIndexCurrent") == std::u16string::npos) Die("no category page");
    return result;
}

// The queries of the same page, run alone with the same texts: the listing,
// the index window and, on the first page, the count.
LONG CategoryPageQueries(World& world, bool second)
{
    const std::u16string source =
        u" FROM CI_INFOOBJECTS WHERE PARENTS( \"SI_NAME='Category-Document'\", \"SI_ID=900\" ) AND SI_ANCESTOR=45 ";
    std::u16string listing = u"SELECT TOP 1000 SI_ID, SI_PARENTID, SI_NAME, SI_DESCRIPTION, SI_PATH " + source;
    if (second)
        listing += u" AND (SI_NAME > '" + world.secondPageName + u"' OR (SI_NAME = '" + world.secondPageName +
                   u"' AND (SI_ID >= '" + world.secondPageId + u"')))";
    listing += u" ORDER BY SI_NAME, SI_ID";
    const std::u16string index = u"SELECT TOP 15000 SI_ID, SI_NAME " + source + u" ORDER BY SI_NAME, SI_ID";
    const std::u16string count = u"SELECT COUNT(SI_ID) " + source;
    LONG n = world.Query(listing) + world.Query(index);
    if (!second) n += world.Query(count);
    return n;
}

// The page beside its queries (the floor, counters x_queries and queries_ms).
void BM_CategoryPage(benchmark::State& state)
{
    World& world = TheWorld();
    const bool second = state.range(0) == 2;
    CategoryPageRequest(world, second);  // the kind's icon into the web session
    FloorRatio ratio("queries", [&] { benchmark::DoNotOptimize(CategoryPageQueries(world, second)); });
    for (auto _ : state) ratio.Iteration(state, [&] { return CategoryPageRequest(world, second) == 1; });
    ratio.Report(state);
}
BENCHMARK(BM_CategoryPage)->ArgName("Page")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Folder picker

HRESULT PickerRequest(World& world, bool second)
{
    reportserver::WebRequest request(world.session);
    world.Prepare(request);
    if (second) request.SetPostValue(u"next_start_id", world.lastOfFirstFoldersId);
    QorLib301::SResString page(u"%1%2%3%4%5%6%7%8%9");
    bool canAdd = false;
    CComBSTR id(u"400");
    const HRESULT hr = CBasicPage::DisplayHTMLDestination(
        request.Object(), request.Facet<ErrorLog>(), id, world.repository, u"page.htm?id=", u"\\admin\\",
        u"javascript:window.top.goReports()", 16, QorLib301::SISet<long>(), u"", false, second, u"",
        second ? world.lastOfFirstFolders : std::u16string(), page, &canAdd);
    if (hr != S_OK) Die("no folder picker");
    return hr;
}

// The picker's queries run alone with the same texts: the folder shown, its
// sub-folders and the user's favourites folder.
LONG FolderPickerQueries(World& world, bool second)
{
    const std::u16string folder = u"Select SI_NAME, SI_PATH, SI_PROGID, SI_PARENTID from CI_INFOOBJECTS where SI_ID = 400";
    std::u16string listing = u"SELECT TOP 1000 SI_ID, SI_NAME, SI_PROGID from CI_INFOOBJECTS where "
                             u"(SI_PROGID='VantorZelmont.Folder' OR SI_PROGID='VantorZelmont.FavoritesFolder') AND "
                             u"SI_PARENTID = 400";
    if (second)
        listing += u" AND (SI_NAME > '" + world.lastOfFirstFolders + u"' OR (SI_NAME = '" + world.lastOfFirstFolders +
                   u"' AND (SI_ID > '" + world.lastOfFirstFoldersId + u"')))";
    listing += second ? u" ORDER BY SI_NAME ASC, SI_ID ASC" : u" ORDER BY SI_NAME, SI_ID";
    const std::u16string favourites = u"SELECT SI_ID, SI_NAME, SI_DESCRIPTION, SI_PROGID FROM CI_INFOOBJECTS WHERE "
                                      u"(SI_PARENTID=18 AND SI_OWNERID=1) OR SI_ID = 18";
    return world.Query(folder) + world.Query(listing) + world.Query(favourites);
}

// The picker beside its queries (the floor, counters x_queries and queries_ms).
void BM_FolderPicker(benchmark::State& state)
{
    World& world = TheWorld();
    const bool second = state.range(0) == 2;
    FloorRatio ratio("queries", [&] { benchmark::DoNotOptimize(FolderPickerQueries(world, second)); });
    for (auto _ : state) ratio.Iteration(state, [&] { return PickerRequest(world, second) == S_OK; });
    ratio.Report(state);
}
BENCHMARK(BM_FolderPicker)->ArgName("Page")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
