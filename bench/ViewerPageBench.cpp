// The viewer page (desktop page 0) of a large report with a warm session cache,
// beside a plain libxml2 parse of the same bytes (the floor), and the same page
// asked for by 1, 2, 4 and 8 threads, each with its own plug-in object and its
// own web session.
//
// Counters: "x_floor" is the time of one page divided by the time of one plain
// parse of the report, both timed in the same run (floor_ms is that parse);
// items_per_second is pages per second (all threads together for the threaded
// runs, which use real time).
//
//   viewer_bench [benchmark flags]        run the benchmarks
//   viewer_bench --dump-page=<n>          print the viewer page of page n of the report and stop
//   viewer_bench --dump-report            print the generated report and stop
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BenchDesktop.h"
#include "FloorRatio.h"
#include "desktop/CachedReport.h"
#include "LargeReport.h"

// This program's module: the plug-in's classes count their objects in it.
CComModule _Module;

namespace {

const std::string& ReportXml()
{
    static const std::string xml = large_report::Generate();
    return xml;
}

void ParseOnce(const std::string& xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        std::fprintf(stderr, "the generated report is not well-formed\n");
        std::abort();
    }
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

// Seconds of one plain parse, for the context line of the output.
double FloorSeconds()
{
    static const double seconds = [] {
        const std::string& xml = ReportXml();
        for (int i = 0; i < 3; ++i) ParseOnce(xml);
        const auto start = std::chrono::steady_clock::now();
        int runs = 0;
        std::chrono::duration<double> elapsed{};
        do {
            ParseOnce(xml);
            ++runs;
            elapsed = std::chrono::steady_clock::now() - start;
        } while (elapsed.count() < 0.5 || runs < 10);
        return elapsed.count() / runs;
    }();
    return seconds;
}

// The ratio of a measured operation to one plain parse of the report (or of
// other bytes), timed after each iteration on the benchmark's thread.
FloorRatio ParseFloor(const std::string& xml = ReportXml())
{
    return FloorRatio("floor", [&xml] { ParseOnce(xml); });
}

// The report server of the program, the stored large report and, made when
// first asked for, reports of other shapes.
struct Server {
    BenchDesktop desktop;
    LONG reportId = 0;

    Server() { reportId = desktop.AddReport(u"Large report", ReportXml()); }

    struct Shaped {
        std::string xml;
        LONG id = 0;
    };

    // A report of `pages` pages with `perPage` components each (kept for the program's life).
    const Shaped& Report(int pages, int perPage, large_report::Mix mix = large_report::Mix::Cycle)
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto& slot = shaped[{pages, perPage, static_cast<int>(mix)}];
        if (!slot) {
            slot = std::make_unique<Shaped>();
            slot->xml = large_report::Generate(pages, perPage, mix);
            slot->id = desktop.AddReport(u"Shaped report", slot->xml);
        }
        return *slot;
    }

    std::mutex mutex;
    std::map<std::tuple<int, int, int>, std::unique_ptr<Shaped>> shaped;
};

// The server of the program; benchmarks call it before their timed loop.
Server& TheServer()
{
    static Server* server = new Server;  // left to the end of the process: benchmark threads may still hold plug-ins
    return *server;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// One viewer request of the session for a page; false (with the reason in state) when it fails. With
// `untimedCheck`, the benchmark's timer stops after the request has been answered: reading back and checking what
// the page wrote, and letting the request go, are not timed.
bool ViewPage(benchmark::State& state, const bench_desktop::PluginHold& plugin, const reportserver::WebSession& session,
              LONG reportId, LONG page, std::size_t* written = nullptr, bool untimedCheck = false)
{
    auto request = BenchDesktop::NewRequest(session, reportId);
    request->SetPostValue(u"Page", BenchDesktop::ToText(page));
    const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), 0, 0);
    if (untimedCheck) state.PauseTiming();
    struct Resume {
        benchmark::State& state;
        bool paused;
        std::unique_ptr<reportserver::WebRequest>& request;
        ~Resume()
        {
            request.reset();
            if (paused) state.ResumeTiming();
        }
    } resume{state, untimedCheck, request};
    const std::u16string text = request->Text();
    if (FAILED(hr) || text.empty()) {
        std::string reason = "DispatchDesktopPage(page 0, Page=" + std::to_string(page) + ") failed: 0x";
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
        reason += code;
        for (const auto& entry : request->ErrorLogEntries())
            reason += " | " + Narrow(entry.function) + " " + Narrow(entry.text);
        if (!text.empty()) reason += " | page: " + Narrow(text.substr(0, 300));
        state.SkipWithError(reason.c_str());
        return false;
    }
    // The bad-page redirect is a short page of its own (a page is not searched through).
    if (text.size() < 1000 && text.find(u"incorrectpageno") != std::u16string::npos) {
        state.SkipWithError("the viewer answered the bad-page redirect");
        return false;
    }
    if (written) *written = text.size();
    return true;
}

// The CPU time of the calling thread.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// --- the floor

void BM_LibxmlParse(benchmark::State& state)
{
    const std::string& xml = ReportXml();
    for (auto _ : state) ParseOnce(xml);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    state.SetItemsProcessed(state.iterations());
    state.counters["components"] = large_report::kPages * large_report::kComponentsPerPage;
    state.counters["xml_bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_LibxmlParse)->Unit(benchmark::kMillisecond);

// A deep copy of the parsed report: what the DOM's load from a cached document costs at the least.
void BM_LibxmlCopyDoc(benchmark::State& state)
{
    const std::string& xml = ReportXml();
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    FloorRatio ratio = ParseFloor();
    for (auto _ : state) {
        ratio.Iteration(state, [&] {
            xmlDocPtr copy = xmlCopyDoc(doc, 1);
            benchmark::DoNotOptimize(copy);
            xmlFreeDoc(copy);
            return true;
        });
    }
    xmlFreeDoc(doc);
    state.SetItemsProcessed(state.iterations());
    ratio.Report(state);
}
BENCHMARK(BM_LibxmlCopyDoc)->Unit(benchmark::kMillisecond);

// --- (a) page 0 of the large report, warm session cache, one plug-in object and one web session

void BM_ViewerPage(benchmark::State& state)
{
    Server& server = TheServer();
    const LONG page = static_cast<LONG>(state.range(0));
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    std::size_t written = 0;
    // The first request loads the report from the repository and caches it in the session.
    if (!ViewPage(state, plugin, session, server.reportId, page, &written)) return;
    FloorRatio ratio = ParseFloor();
    for (auto _ : state)
        if (!ratio.Iteration(state, [&] { return ViewPage(state, plugin, session, server.reportId, page); })) return;
    state.SetItemsProcessed(state.iterations());
    state.counters["page_chars"] = static_cast<double>(written);
    ratio.Report(state);
}
BENCHMARK(BM_ViewerPage)->ArgName("Page")->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// The first view in a fresh session: the cache is cold and the report is read from the repository.
void BM_ViewerPageColdSession(benchmark::State& state)
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    FloorRatio ratio = ParseFloor();
    for (auto _ : state) {
        reportserver::WebSession session;
        if (!ratio.Iteration(state, [&] { return ViewPage(state, plugin, session, server.reportId, 100); })) return;
    }
    state.SetItemsProcessed(state.iterations());
    ratio.Report(state);
}
BENCHMARK(BM_ViewerPageColdSession)->Unit(benchmark::kMillisecond);

// The same page of reports with 10, 20 and 40 components on each of 200 pages:
// the document grows with the components of a page, and so does the number of
// component lookups of the page. A lookup whose cost grows with the document
// makes x_floor grow with the components of a page; with lookups that cost the
// same at any size, x_floor stays flat.
void BM_ViewerPageDensity(benchmark::State& state)
{
    Server& server = TheServer();
    const auto& report = server.Report(large_report::kPages, static_cast<int>(state.range(0)));
    auto plugin = server.desktop.NewPlugin(report.id);
    reportserver::WebSession session;
    if (!ViewPage(state, plugin, session, report.id, 100)) return;
    FloorRatio ratio = ParseFloor(report.xml);
    for (auto _ : state)
        if (!ratio.Iteration(state, [&] { return ViewPage(state, plugin, session, report.id, 100); })) return;
    state.SetItemsProcessed(state.iterations());
    state.counters["xml_bytes"] = static_cast<double>(report.xml.size());
    ratio.Report(state);
}
BENCHMARK(BM_ViewerPageDensity)->ArgName("PerPage")->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// The page built from a document the request already holds (BuildViewerPage on
// one loaded copy, without the loads of the report document that ViewReport
// makes): what the viewer page costs beyond its copies of the document.
void BM_BuildViewerPageOnDocument(benchmark::State& state)
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    // The copy belongs to a desktop request, as the viewer's copy does: its lookups use the cached report's index
    // (and find again, in this copy, the definitions they found in it before).
    desktop::RequestReports reports;
    CComPtr<IXMLDOMDocument> document;
    {
        auto request = BenchDesktop::NewRequest(session, server.reportId);
        try {
            plugin->LoadReportXml(request->Object(), &document, false);
        } catch (...) {
            state.SkipWithError("LoadReportXml failed");
            return;
        }
    }
    FloorRatio ratio = ParseFloor();
    for (auto _ : state) {
        const bool ok = ratio.Iteration(state, [&] {
            auto request = BenchDesktop::NewRequest(session, server.reportId);
            CComBSTR text;
            try {
                plugin->BuildViewerPage(request->Object(), document, static_cast<LONG>(state.range(0)), &text);
            } catch (...) {
                return false;
            }
            return text.Length() > 0;
        });
        if (!ok) {
            state.SkipWithError("BuildViewerPage failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    ratio.Report(state);
}
BENCHMARK(BM_BuildViewerPageOnDocument)->ArgName("Page")->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// One warm LoadReportXml: the request's own copy of the cached document (and its release).
void BM_LoadReportXmlWarm(benchmark::State& state)
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    auto request = BenchDesktop::NewRequest(session, server.reportId);
    try {
        CComPtr<IXMLDOMDocument> first;
        plugin->LoadReportXml(request->Object(), &first, false);
    } catch (...) {
        state.SkipWithError("LoadReportXml failed");
        return;
    }
    // (No in-run floor: a warm load takes microseconds, and a parse after each would make the run last hours.)
    for (auto _ : state) {
        CComPtr<IXMLDOMDocument> document;
        plugin->LoadReportXml(request->Object(), &document, false);
        benchmark::DoNotOptimize(document.p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadReportXmlWarm)->Unit(benchmark::kMicrosecond);

// A DOM load from a cached document (the report parsed once), then one read and
// one write on the copy, and its release: the write gives the copy a tree of its
// own. x_copydoc is its time over a plain xmlCopyDoc + xmlFreeDoc of the parsed
// report timed in the same run.
void BM_LoadFromDocument(benchmark::State& state)
{
    const std::string& xml = ReportXml();
    CComPtr<IXMLDOMDocument> cached;
    {
        CComPtr<IXMLDOMDocument> parsed;
        CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                         reinterpret_cast<void**>(&parsed));
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (!parsed || parsed->loadXML(CComBSTR(std::u16string(xml.begin(), xml.end()).c_str()), &ok) != S_OK || !ok) {
            state.SkipWithError("the report does not load into a DOM document");
            return;
        }
        cached = parsed;
    }
    xmlDocPtr plain = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    FloorRatio ratio("copydoc", [plain] {
        xmlDocPtr copy = xmlCopyDoc(plain, 1);
        benchmark::DoNotOptimize(copy);
        xmlFreeDoc(copy);
    });
    const CComBSTR path(u"/OLAPApplication/Pages/Page[100]");
    const CComBSTR title(u"Title");
    bool failed = false;
    for (auto _ : state) {
        ratio.Iteration(state, [&] {
            CComPtr<IXMLDOMDocument> copy;
            CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                             reinterpret_cast<void**>(&copy));
            CComVariant from(static_cast<IDispatch*>(cached.p));
            VARIANT_BOOL ok = VARIANT_FALSE;
            CComPtr<IXMLDOMNode> node;
            CComPtr<IXMLDOMElement> page;
            CComVariant value;
            failed = !copy || copy->load(from, &ok) != S_OK || !ok || copy->selectSingleNode(path, &node) != S_OK ||
                     FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&page))) ||
                     page->getAttribute(title, &value) != S_OK ||
                     page->setAttribute(title, CComVariant(u"Changed")) != S_OK;
            return !failed;
        });
        if (failed) {
            state.SkipWithError("the load, the read or the write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    ratio.Report(state);  // (runs the floor, which reads plain)
    xmlFreeDoc(plain);
}
BENCHMARK(BM_LoadFromDocument)->Unit(benchmark::kMillisecond);

// One page that places N components of one kind, all transition buttons (each
// with its link and its target page) or all tables: the buttons' lookups of
// their links and target pages must not grow with N on each button. The
// complexity is fitted freely over N (Google Benchmark chooses among O(1) to
// O(N^3)); compare the two at the same N. page_chars = the page's length,
// chars_per_second = its characters a second of CPU time (the page's cost per
// character is its inverse).
void ViewOnePageOf(benchmark::State& state, large_report::Mix mix)
{
    Server& server = TheServer();
    const int components = static_cast<int>(state.range(0));
    const auto& report = server.Report(1, components, mix);
    auto plugin = server.desktop.NewPlugin(report.id);
    reportserver::WebSession session;
    std::size_t chars = 0;
    if (!ViewPage(state, plugin, session, report.id, 1, &chars)) return;
    for (auto _ : state)
        if (!ViewPage(state, plugin, session, report.id, 1, nullptr, true)) return;
    state.SetItemsProcessed(state.iterations() * components);
    state.SetComplexityN(components);
    state.counters["page_chars"] = static_cast<double>(chars);
    state.counters["chars_per_second"] =
        benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_ViewerPageButtons(benchmark::State& state) { ViewOnePageOf(state, large_report::Mix::AllButtons); }

// The report of one page of N transition buttons and the report of one page of N tables, each with a plug-in
// object of its own.
struct ButtonsAndTables {
    explicit ButtonsAndTables(int components)
        : buttons(TheServer().Report(1, components, large_report::Mix::AllButtons)),
          tables(TheServer().Report(1, components, large_report::Mix::AllTables)),
          buttonsPlugin(TheServer().desktop.NewPlugin(buttons.id)),
          tablesPlugin(TheServer().desktop.NewPlugin(tables.id))
    {
    }
    const Server::Shaped& buttons;
    const Server::Shaped& tables;
    bench_desktop::PluginHold buttonsPlugin;
    bench_desktop::PluginHold tablesPlugin;
};

// The page of N transition buttons over the page of N tables (the floor), both
// timed on the benchmark's thread in the same run (x_tables), in blocks of
// their own (FloorRatio), each with a warm session of its own; page_chars is
// the length of each page.
void BM_ViewerPageButtonsOverTables(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    ButtonsAndTables reports(components);
    reportserver::WebSession buttonsSession;
    reportserver::WebSession tablesSession;
    std::size_t buttonsChars = 0;
    std::size_t tablesChars = 0;
    if (!ViewPage(state, reports.buttonsPlugin, buttonsSession, reports.buttons.id, 1, &buttonsChars) ||
        !ViewPage(state, reports.tablesPlugin, tablesSession, reports.tables.id, 1, &tablesChars))
        return;
    bool failed = false;
    FloorRatio ratio("tables", [&] {
        failed = failed || !ViewPage(state, reports.tablesPlugin, tablesSession, reports.tables.id, 1);
    });
    for (auto _ : state)
        if (!ratio.Iteration(state, [&] {
                return ViewPage(state, reports.buttonsPlugin, buttonsSession, reports.buttons.id, 1);
            }))
            return;
    ratio.Report(state);
    if (failed) return;
    state.SetItemsProcessed(state.iterations() * components);
    state.counters["page_chars"] = static_cast<double>(buttonsChars);
    state.counters["tables_page_chars"] = static_cast<double>(tablesChars);
}
void BM_ViewerPagePlain(benchmark::State& state) { ViewOnePageOf(state, large_report::Mix::AllTables); }
BENCHMARK(BM_ViewerPageButtons)->ArgName("Components")->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPagePlain)->ArgName("Components")->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPageButtonsOverTables)->ArgName("Components")->Arg(8000)->Unit(benchmark::kMillisecond);

// The first page of a fresh web session that places N transition buttons: the report read from the repository
// and cached, its index made, and every button rendered for the first time (and kept). Each iteration is the first
// page of a new session, and only that page's request is timed (wall time, UseManualTime): making the session and
// letting it go with its cached report are not. The floor is the first page of a fresh session over the report of
// N tables, timed the same way in blocks just before and just after the loop on this thread (x_tables = buttons /
// tables in thread CPU time, tables_ms); page_chars = the length of the page of buttons.
double FirstPageSeconds(const bench_desktop::PluginHold& plugin, LONG reportId, double* cpu, std::size_t* chars)
{
    auto session = std::make_unique<reportserver::WebSession>();
    auto request = BenchDesktop::NewRequest(*session, reportId);
    request->SetPostValue(u"Page", u"1");
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), 0, 0);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (cpu) *cpu = ThreadCpuSeconds() - cpuStart;
    const std::size_t written = request->Text().size();
    if (chars) *chars = written;
    return FAILED(hr) || written == 0 ? -1 : wall.count();
}

void BM_ViewerPageFirstOfSession(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    ButtonsAndTables reports(components);
    // The floor's runs count the request's CPU time alone; a failed one ends its block.
    FloorRatio ratio("tables", [&] {
        double cpu = 0;
        return FirstPageSeconds(reports.tablesPlugin, reports.tables.id, &cpu, nullptr) < 0 ? -1.0 : cpu;
    });
    std::size_t chars = 0;
    for (auto _ : state) {
        double cpu = 0;
        const double seconds = FirstPageSeconds(reports.buttonsPlugin, reports.buttons.id, &cpu, &chars);
        if (seconds < 0) {
            state.SkipWithError("the first page of buttons failed");
            return;
        }
        state.SetIterationTime(seconds);
        ratio.Measured(cpu);
    }
    ratio.Report(state);
    if (ratio.Failed()) {
        state.SkipWithError("the first page of tables failed");
        return;
    }
    state.SetItemsProcessed(state.iterations() * components);
    state.counters["page_chars"] = static_cast<double>(chars);
}
BENCHMARK(BM_ViewerPageFirstOfSession)->ArgName("Components")->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);

// What one transition button of those pages costs in XSLT at least: the
// section's stylesheet (loaded and compiled once) applied to a document
// holding one button definition with the attributes of its rendering, as
// TransformDefinition hands it over. Compare with a component of
// BM_ViewerPagePlain (its time / N).
void BM_TransitionStylesheet(benchmark::State& state)
{
    TheServer();
    CComPtr<IXMLDOMDocument> stylesheet;
    CComPtr<IXMLDOMDocument> definition;
    try {
        CAnalysisPlugin::LoadApplicationStylesheet(0, &stylesheet);
    } catch (...) {
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!stylesheet ||
        FAILED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&definition))) ||
        FAILED(definition->loadXML(
            CComBSTR(u"<TransitionButtonCtl Name=\"TransitionButtonCtl_p1_c18\" BorderStyle=\"1\" "
                     u"PageToGoto=\"Page 2\" Caption=\"Next\" ToolTip=\"Go to Page 2\" PagePosition=\"2\" "
                     u"ApplicationURL=\"infoobject.zpg?action=0&amp;id=7&amp;PXNLOGONTOKEN=T\" "
                     u"SourceViewpoint=\"VP1\" project=\"7\"><Appearance Face=\"Arial\" Size=\"9\" "
                     u"Color=\"#003366\" Background=\"#E0E8F0\" Shape=\"Rounded\"/></TransitionButtonCtl>"),
            &loaded)) ||
        loaded == VARIANT_FALSE) {
        state.SkipWithError("the stylesheet or the definition did not load");
        return;
    }
    for (auto _ : state) {
        CComBSTR fragment;
        if (FAILED(definition->transformNode(stylesheet, &fragment)) || fragment.Length() == 0) {
            state.SkipWithError("the transformation failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransitionStylesheet)->Unit(benchmark::kMicrosecond);

// One FindComponent (the component placed on the middle page) in reports of
// 1000 to 8000 components, on the copy of the cached report that a request is
// handed: each iteration is a request of its own (its copy loaded from the
// warm session cache), so that the lookup finds the definition in that copy
// anew. The first request, before the timed loop, makes the index of the
// cached report. The complexity is fitted freely over N.
void BM_FindComponent(benchmark::State& state)
{
    Server& server = TheServer();
    const int components = static_cast<int>(state.range(0));
    const int pages = components / large_report::kComponentsPerPage;
    const auto& report = server.Report(pages, large_report::kComponentsPerPage);
    auto plugin = server.desktop.NewPlugin(report.id);
    reportserver::WebSession session;
    auto request = BenchDesktop::NewRequest(session, report.id);
    const std::string name = large_report::ComponentName(pages / 2, 3);
    const CComBSTR wide(std::u16string(name.begin(), name.end()).c_str());
    auto find = [&] {
        desktop::RequestReports scope;
        CComPtr<IXMLDOMDocument> document;
        plugin->LoadReportXml(request->Object(), &document, false);
        CComPtr<IXMLDOMElement> element;
        CAnalysisPlugin::FindComponent(document, wide, &element);
        benchmark::DoNotOptimize(element.p);
    };
    try {
        find();
    } catch (...) {
        state.SkipWithError("LoadReportXml or FindComponent failed");
        return;
    }
    for (auto _ : state) {
        try {
            find();
        } catch (...) {
            state.SkipWithError("FindComponent failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(components);
}
BENCHMARK(BM_FindComponent)->ArgName("Components")->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMicrosecond);

// The document of the report of so many pages, loaded through a plug-in
// object; null (and the benchmark skipped) when it does not load.
CComPtr<IXMLDOMDocument> LoadedReport(benchmark::State& state, int pages)
{
    Server& server = TheServer();
    const auto& report = server.Report(pages, large_report::kComponentsPerPage);
    auto plugin = server.desktop.NewPlugin(report.id);
    reportserver::WebSession session;
    auto request = BenchDesktop::NewRequest(session, report.id);
    CComPtr<IXMLDOMDocument> document;
    try {
        plugin->LoadReportXml(request->Object(), &document, false);
    } catch (...) {
        state.SkipWithError("LoadReportXml failed");
        return {};
    }
    return document;
}

// The replacement proposed for the per-component lookups of a page: collect the
// names that the page places (20 here), walk the component definitions once and
// keep the first definition of each of those names, stopping when all are
// found; then one map lookup for each placed component. Compare with 20 times
// BM_FindComponent at the same size.
void BM_ComponentIndexPerPage(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    const int pages = components / large_report::kComponentsPerPage;
    CComPtr<IXMLDOMDocument> document = LoadedReport(state, pages);
    if (!document) return;
    std::vector<std::u16string> placed;
    for (int index = 0; index < large_report::kComponentsPerPage; ++index) {
        const std::string name = large_report::ComponentName(pages / 2, index);
        placed.emplace_back(name.begin(), name.end());
    }
    const CComBSTR path(u"/OLAPApplication/Components/*");
    const CComBSTR nameAttribute(u"Name");
    for (auto _ : state) {
        std::unordered_map<std::u16string, CComPtr<IXMLDOMElement>> index;
        for (const auto& name : placed) index.emplace(name, nullptr);
        std::size_t missing = index.size();
        CComPtr<IXMLDOMNodeList> nodes;
        if (FAILED(document->selectNodes(path, &nodes)) || !nodes) {
            state.SkipWithError("selectNodes failed");
            return;
        }
        while (missing > 0) {
            CComPtr<IXMLDOMNode> node;
            if (nodes->nextNode(&node) != S_OK || !node) break;
            CComPtr<IXMLDOMElement> element;
            if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element) continue;
            CComVariant name;
            if (element->getAttribute(nameAttribute, &name) != S_OK || name.vt != VT_BSTR) continue;
            auto slot = index.find(std::u16string(name.bstrVal, SysStringLen(name.bstrVal)));
            if (slot != index.end() && !slot->second) {
                slot->second = element;
                --missing;
            }
        }
        for (const auto& name : placed) {
            auto found = index.find(name);
            if (found == index.end() || !found->second) {
                state.SkipWithError("a placed component is missing from the index");
                return;
            }
            benchmark::DoNotOptimize(found->second.p);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComponentIndexPerPage)->ArgName("Components")->Arg(1000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// --- (b) the same page from several threads, each with its own plug-in object and web session

void BM_ViewerPageThreads(benchmark::State& state)
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    if (!ViewPage(state, plugin, session, server.reportId, 100)) return;  // warms this thread's session
    const double cpuStart = ThreadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!ViewPage(state, plugin, session, server.reportId, 100)) return;
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    state.SetItemsProcessed(state.iterations());
    // The CPU time of one page on this thread, and the share of the wall time that the
    // thread was on a CPU (below 1: it waited for a lock, or the machine had no CPU for it).
    state.counters["cpu_ms_per_page"] =
        benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
    state.counters["on_cpu"] = benchmark::Counter(wall.count() > 0 ? cpu / wall.count() : 0.0, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ViewerPageThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Pages per second from n threads over pages per second from one (page_scaling), beside the same for the plain
// parse (parse_scaling), all four measured one after another in this one run. Each thread views page 100 with its
// own plug-in object and web session, warmed before the clock starts; the rate is the pages (or parses) that all
// threads finished in about a second of wall time. The page's scaling counts only from a run in which the parse
// itself scales at least kParseScalingCounted × (the machine gave the threads their cores): then page_scaling is
// set, with x_goal = page_scaling / kPageScalingGoal (met at 1 or more) and x_parse_scaling = page_scaling /
// parse_scaling; otherwise the label says "not measured" and only parse_scaling is set.
constexpr double kParseScalingCounted = 5.0;
constexpr double kPageScalingGoal = 6.0;

double Rate(int threads, const std::function<std::function<bool()>()>& makeWork)
{
    constexpr std::chrono::milliseconds kRun{1000};
    std::vector<std::function<bool()>> work;
    for (int i = 0; i < threads; ++i) work.push_back(makeWork());
    for (auto& one : work)
        if (!one()) return 0;  // warms each thread's session
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    std::atomic<long> done{0};
    std::chrono::steady_clock::time_point start;
    std::vector<std::thread> pool;
    std::atomic<int> ready{0};
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            ++ready;
            while (!go) std::this_thread::yield();
            long mine = 0;
            while (std::chrono::steady_clock::now() - start < kRun) {
                if (!work[static_cast<std::size_t>(i)]()) {
                    failed = true;
                    break;
                }
                ++mine;
            }
            done += mine;
        });
    while (ready < threads) std::this_thread::yield();
    start = std::chrono::steady_clock::now();
    go = true;
    for (auto& thread : pool) thread.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return failed ? 0 : static_cast<double>(done) / elapsed.count();
}

void BM_ViewerPageScaling(benchmark::State& state)
{
    Server& server = TheServer();
    const int threads = static_cast<int>(state.range(0));
    const auto pageWork = [&]() -> std::function<bool()> {
        auto plugin = std::make_shared<bench_desktop::PluginHold>(server.desktop.NewPlugin(server.reportId));
        auto session = std::make_shared<reportserver::WebSession>();
        return [&state, &server, plugin, session] {
            return ViewPage(state, *plugin, *session, server.reportId, 100);
        };
    };
    const auto parseWork = [&]() -> std::function<bool()> {
        return [] {
            ParseOnce(ReportXml());
            return true;
        };
    };
    for (auto _ : state) {
        const double parseOne = Rate(1, parseWork);
        const double pageOne = Rate(1, pageWork);
        const double pageMany = Rate(threads, pageWork);
        const double parseMany = Rate(threads, parseWork);
        if (pageOne <= 0 || pageMany <= 0) {
            state.SkipWithError("a page failed");
            return;
        }
        const double pageScaling = pageMany / pageOne;
        const double parseScaling = parseOne > 0 ? parseMany / parseOne : 0;
        state.counters["parse_scaling"] = parseScaling;
        char label[160];
        if (parseScaling >= kParseScalingCounted) {
            state.counters["pages_per_s_1"] = pageOne;
            state.counters["pages_per_s_n"] = pageMany;
            state.counters["page_scaling"] = pageScaling;
            state.counters["x_goal"] = pageScaling / kPageScalingGoal;
            state.counters["x_parse_scaling"] = pageScaling / parseScaling;
            std::snprintf(label, sizeof label, "measured: page_scaling %.2f (goal %.0f: %s)", pageScaling,
                          kPageScalingGoal, pageScaling >= kPageScalingGoal ? "met" : "not met");
        } else {
            std::snprintf(label, sizeof label,
                          "not measured: the parse scaled %.2f x on %d threads (counted from %.0f x)", parseScaling,
                          threads, kParseScalingCounted);
        }
        state.SetLabel(label);
    }
}
BENCHMARK(BM_ViewerPageScaling)->ArgName("threads")->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The floor from several threads: how far the machine itself scales on this work.
void BM_LibxmlParseThreads(benchmark::State& state)
{
    const std::string& xml = ReportXml();
    for (auto _ : state) ParseOnce(xml);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibxmlParseThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Prints the viewer page of a page of the report (a warm second request), for a look at what is measured.
int DumpPage(LONG page)
{
    Server& server = TheServer();
    auto plugin = server.desktop.NewPlugin(server.reportId);
    reportserver::WebSession session;
    for (int i = 0; i < 2; ++i) {
        auto request = BenchDesktop::NewRequest(session, server.reportId);
        request->SetPostValue(u"Page", BenchDesktop::ToText(page));
        const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), 0, 0);
        if (i == 1 || FAILED(hr)) {
            std::printf("%s\n", Narrow(request->Text()).c_str());
            for (const auto& entry : request->ErrorLogEntries())
                std::fprintf(stderr, "error log: %s %s\n", Narrow(entry.function).c_str(), Narrow(entry.text).c_str());
            std::fprintf(stderr, "DispatchDesktopPage: 0x%08X\n", static_cast<unsigned>(hr));
            return FAILED(hr) ? 1 : 0;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--dump-page=", 0) == 0) return DumpPage(std::stoi(argument.substr(12)));
        if (argument == "--dump-report") {
            std::fwrite(ReportXml().data(), 1, ReportXml().size(), stdout);
            return 0;
        }
    }
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("report_bytes", std::to_string(ReportXml().size()));
    benchmark::AddCustomContext("report_pages", std::to_string(large_report::kPages));
    benchmark::AddCustomContext("report_components", std::to_string(large_report::kPages * large_report::kComponentsPerPage));
    benchmark::AddCustomContext("floor_ms", std::to_string(FloorSeconds() * 1000.0));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
