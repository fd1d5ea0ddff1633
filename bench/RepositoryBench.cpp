// The report-server stand-in's repository on large inputs: a repository file
// read and stored (a folder chain N deep; one object in N categories, of the
// file and of a host that adds it afterwards), and a query of a user who may
// view the whole chain through a right on its top folder. Each runs at
// several N with a fitted complexity: none of them may grow faster than
// N log N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "reportserver/platform.h"
#include "reportserver/repositoryfile.h"

using ATL::CComBSTR;
using ATL::CComPtr;

namespace {

constexpr LONG kViewer = 2;
constexpr LONG kFirstFolder = 100;
constexpr LONG kFirstCategory = 100;
constexpr LONG kHostObject = 1000000;

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bench set-up failed: %s\n", what.c_str());
    std::abort();
}

// A user who may view the chain, and folders kFirstFolder .. + n - 1, each
// below the one before; the deepest one holds a report.
std::string Chain(int n)
{
    std::string text = "user 1 administrator admin\nuser 2 viewer\nright viewer 100 view\n";
    for (int i = 0; i < n; ++i)
        text += "object " + std::to_string(kFirstFolder + i) + ' ' + (i ? std::to_string(kFirstFolder + i - 1) : "0") +
                " VantorZelmont.Folder F" + std::to_string(i) + " owner=administrator\n";
    text += "object " + std::to_string(kFirstFolder + n) + ' ' + std::to_string(kFirstFolder + n - 1) +
            " VantorZelmont.Analysis Report\n";
    return text;
}

// n corporate categories at the top and one object (the file's 99, or one a
// host adds later) in each of them.
std::string Memberships(int n, LONG member)
{
    std::string text = "user 1 administrator admin\nfixed\nobject 99 0 VantorZelmont.Folder Reports\n";
    for (int i = 0; i < n; ++i) text += "category " + std::to_string(kFirstCategory + i) + " 45 C" + std::to_string(i) + "\n";
    for (int i = 0; i < n; ++i) text += "member " + std::to_string(kFirstCategory + i) + ' ' + std::to_string(member) + "\n";
    return text;
}

void Load(reportserver::Platform& platform, const std::string& text)
{
    const reportserver::RepositoryFileResult result = reportserver::LoadRepositoryText(platform, text, "bench", ".");
    if (!result.ok) Die(result.error);
}

// Reading and storing a folder chain N deep.
void BM_LoadChain(benchmark::State& state)
{
    const std::string text = Chain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        reportserver::Platform platform;
        Load(platform, text);
        benchmark::DoNotOptimize(platform.ObjectCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadChain)->ArgName("Depth")->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity()->Unit(benchmark::kMillisecond);

// Reading and storing one object of the file in N categories.
void BM_LoadMemberships(benchmark::State& state)
{
    const std::string text = Memberships(static_cast<int>(state.range(0)), 99);
    for (auto _ : state) {
        reportserver::Platform platform;
        Load(platform, text);
        benchmark::DoNotOptimize(platform.ObjectCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadMemberships)->ArgName("Categories")->Arg(1500)->Arg(3000)->Arg(6000)->Arg(12000)->Complexity()->Unit(benchmark::kMillisecond);

// The same memberships of an object that a host stores after the file: they
// wait, and apply when it is stored.
void BM_LoadPendingMemberships(benchmark::State& state)
{
    const std::string text = Memberships(static_cast<int>(state.range(0)), kHostObject);
    for (auto _ : state) {
        reportserver::Platform platform;
        Load(platform, text);
        platform.AddObject(99, u"VantorZelmont.Analysis", u"Report");  // gets an id below kHostObject
        reportserver::ObjectData object;
        object.properties->Set(reportserver::kSI_ID, ATL::CComVariant(kHostObject));
        object.properties->Set(reportserver::kSI_PARENTID, ATL::CComVariant(99L));
        platform.AddObject(std::move(object));
        benchmark::DoNotOptimize(platform.ObjectCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadPendingMemberships)->ArgName("Categories")->Arg(1500)->Arg(3000)->Arg(6000)->Arg(12000)->Complexity()->Unit(benchmark::kMillisecond);

// A query of the viewer over the chain N deep (loaded once): which objects the
// viewer may see is found for every object, the right coming from the top.
void BM_ViewerQueryOverChain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    reportserver::Platform platform;
    Load(platform, Chain(n));
    CComPtr<IDepotix> depotix = platform.OpenDepotix(kViewer);
    if (!depotix) Die("no repository of the viewer");
    const CComBSTR query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_NAME = 'Report'");
    for (auto _ : state) {
        CComPtr<ISInfoObjects> result;
        LONG count = 0;
        if (FAILED(depotix->Query(query, &result)) || !result || FAILED(result->get_Count(&count)) || count != 1)
            Die("the viewer's query does not find the report");
        benchmark::DoNotOptimize(count);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_ViewerQueryOverChain)->ArgName("Depth")->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
