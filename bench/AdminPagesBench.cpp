// The report's admin pages on large inputs: the logon form's "updatecube" on
// the large generated report (read, rewritten and committed), beside one plain
// libxml2 parse and serialisation of the same bytes (the floor), and the table
// of a report's saved views with 500 and 5,000 views, with the platform's part
// of that table (its query and the properties read) timed alone.
//
// Counters: "x_floor" is the time of one update divided by the time of one
// parse plus serialisation of the report, both timed in the same run
// (floor_ms); "ns_per_row" is the time of the table divided by its rows,
// "query_ns_per_row" the same of the platform's part alone (timed after the
// table's loop, on the same repository) and "page_ns_per_row" the rest. All
// of them are the thread's CPU time (support/FloorRatio.h).
//
//   admin_bench [benchmark flags]     run the benchmarks
//   admin_bench --dump-update         print the response of one update and stop
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "BenchDesktop.h"
#include "FloorRatio.h"
#include "LargeReport.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

// This program's module: the plug-in's classes count their objects in it.
CComModule _Module;

namespace {

constexpr const char16_t* kLogonForm =
    u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atUseSavedCredentials\" USER=\"analyst\"/>";
constexpr const char* kSavedView = "<OLAPSavedView Name=\"v\"><Components/></OLAPSavedView>";

// The large report with its CubeWrapper in the top-level Components element,
// where the report file keeps it and where the connection's writer looks for it
// (the generator puts it in a Cubes element of its own).
const std::string& ReportXml()
{
    static const std::string xml = [] {
        std::string text = large_report::Generate();
        const std::size_t cubes = text.find("<Cubes>");
        const std::size_t cubesEnd = text.find("</Cubes>");
        if (cubes == std::string::npos || cubesEnd == std::string::npos) return text;
        const std::string wrapper = text.substr(cubes + 7, cubesEnd - cubes - 7);
        text.erase(cubes, cubesEnd + 8 - cubes);
        const std::size_t components = text.rfind("<Components>");
        if (components == std::string::npos) {
            std::fprintf(stderr, "the generated report has no Components element\n");
            std::abort();
        }
        text.insert(components + 12, wrapper);
        return text;
    }();
    return xml;
}

// One parse of the bytes and one serialisation of the document: the floor.
void ParseAndSerialiseOnce(const std::string& xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        std::fprintf(stderr, "the generated report is not well-formed\n");
        std::abort();
    }
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
    xmlFreeDoc(doc);
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The report server of the program: the large report, and reports with a
// given number of saved views, made when first asked for.
struct Server {
    BenchDesktop desktop;
    LONG reportId = 0;
    std::map<int, LONG> withViews;

    Server() { reportId = desktop.AddReport(u"Large report", ReportXml()); }

    LONG ReportWithViews(int views)
    {
        LONG& id = withViews[views];
        if (id == 0) {
            id = desktop.AddReport(u"Viewed report", "<OLAPApplication/>");
            for (int i = 0; i < views; ++i)
                desktop.AddSavedView(id, u"View " + BenchDesktop::ToText(i) + u" <&>", kSavedView);
        }
        return id;
    }
};

Server& TheServer()
{
    static Server* server = new Server;  // left to the end of the process, as the plug-in objects are
    return *server;
}

// One admin request of the command on the report; false (with the reason in
// state) when it fails. The response's text goes to page when asked for.
bool AdminRequest(benchmark::State* state, const bench_desktop::PluginHold& plugin,
                  const reportserver::WebSession& session, LONG reportId, const char16_t* command,
                  const char16_t* xml, std::u16string* page = nullptr)
{
    auto request = BenchDesktop::NewRequest(session, reportId);
    request->SetPostValue(u"cmd", command);
    if (xml) request->SetPostValue(u"xml", xml);
    const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), -10005, 0);
    if (page) *page = request->Text();
    if (SUCCEEDED(hr) && !request->Text().empty()) return true;
    if (state) state->SkipWithError(("the admin request failed: " + std::to_string(hr)).c_str());
    return false;
}

// --- the floor: parse and serialise the report's bytes
void BM_LibxmlParseSerialise(benchmark::State& state)
{
    const std::string& xml = ReportXml();
    for (auto _ : state) ParseAndSerialiseOnce(xml);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_LibxmlParseSerialise)->Unit(benchmark::kMillisecond);

// --- the logon form's update of the large report: read the connection, store
// the type, rewrite and commit the file, then the frameset
void BM_UpdateCubeLogonForm(benchmark::State& state)
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    if (!AdminRequest(&state, plugin, session, server.reportId, u"updatecube", kLogonForm)) return;
    FloorRatio ratio("floor", [] { ParseAndSerialiseOnce(ReportXml()); });
    for (auto _ : state)
        if (!ratio.Iteration(state, [&] {
                return AdminRequest(&state, plugin, session, server.reportId, u"updatecube", kLogonForm);
            }))
            return;
    ratio.Report(state);
}
BENCHMARK(BM_UpdateCubeLogonForm)->Unit(benchmark::kMillisecond);

// The platform's part of the saved-views table alone: the query for the
// report's children, each result and its five properties read, the result
// released; no page. The seconds of one such pass, or a negative number when
// the repository cannot be reached or the query misses views.
double TimeViewsQuery(Server& server, LONG report, int views)
{
    const std::u16string query =
        u"select SI_ID, SI_NAME, SI_CREATION_TIME, SI_OWNER, SI_DESCRIPTION from CI_INFOOBJECTS where SI_PARENTID =" +
        BenchDesktop::ToText(report);
    CComPtr<ISInfoObject> info = server.desktop.platform.GetInfoObject(desktop_fixture::kUserId, report);
    CComPtr<ISInfoObjects> parent;
    CComPtr<IDepotix> depotix;
    if (!info || FAILED(info->get_ParentInfoObjects(&parent)) || !parent || FAILED(parent->get_Depotix(&depotix)) ||
        !depotix)
        return -1;
    const double start = FloorRatio::ThreadSeconds();
    CComPtr<ISInfoObjects> found;
    LONG count = 0;
    if (FAILED(depotix->Query(CComBSTR(query.c_str()), &found)) || !found || FAILED(found->get_Count(&count)) ||
        count != views)
        return -1;
    for (LONG position = 1; position <= count; ++position) {
        CComPtr<ISInfoObject> view;
        found->get_Item(CComVariant(position), &view);
        for (const OLECHAR* name : {u"SI_NAME", u"SI_DESCRIPTION", u"SI_CREATION_TIME", u"SI_OWNER", u"SI_ID"}) {
            CComVariant value;
            if (view) view->get_Property(CComBSTR(name), &value);
            benchmark::DoNotOptimize(value.vt);
        }
    }
    found.Release();
    return FloorRatio::ThreadSeconds() - start;
}

// --- the saved-views table of a report with N views
void BM_SavedViewsTable(benchmark::State& state)
{
    Server& server = TheServer();
    const int views = static_cast<int>(state.range(0));
    const LONG report = server.ReportWithViews(views);
    auto plugin = server.desktop.NewPlugin(report);
    reportserver::WebSession session;
    double measured = 0;
    for (auto _ : state) {
        const double start = FloorRatio::ThreadSeconds();
        const bool ok = AdminRequest(&state, plugin, session, report, u"savedview", nullptr);
        measured += FloorRatio::ThreadSeconds() - start;
        if (!ok) return;
    }
    state.SetComplexityN(views);
    const double perRow = measured * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(views);
    state.counters["ns_per_row"] = perRow;
    // The platform's part on the same repository, after the timed loop: what
    // of a row's time is the query's and what the page's own.
    // At least five passes and a tenth of a second, so that a short table is
    // not read off one pass.
    double query = 0;
    int passes = 0;
    while (passes < 5 || query < 0.1) {
        const double seconds = TimeViewsQuery(server, report, views);
        if (seconds < 0) {
            state.SkipWithError("the platform's query of the views failed");
            return;
        }
        query += seconds;
        ++passes;
    }
    const double queryPerRow = query * 1e9 / passes / static_cast<double>(views);
    state.counters["query_ns_per_row"] = queryPerRow;
    state.counters["page_ns_per_row"] = perRow - queryPerRow;
}
// The fit is free to come out above O(N): a table whose time per row grows fails its goal there.
BENCHMARK(BM_SavedViewsTable)->Arg(500)->Arg(1500)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

int DumpUpdate()
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    std::u16string page;
    const bool ok = AdminRequest(nullptr, plugin, session, server.reportId, u"updatecube", kLogonForm, &page);
    std::printf("%s\n", Narrow(page).c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--dump-update") return DumpUpdate();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("report_bytes", std::to_string(ReportXml().size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
