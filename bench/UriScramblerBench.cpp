// The stored-URI scrambler: ScrambleUri and UnscrambleUri on a 1 KB URI (1024
// UTF-16 code units), on a 4 KB one to show that the cost is linear, and on a
// short one for the fixed cost of a call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "olapdoc/UriScrambler.h"

namespace {

// An odbo URI of exactly `length` code units: a few items and a long FILTER value.
std::u16string UriOfLength(std::size_t length)
{
    std::u16string uri = u"odbo://SERVER=olap1;DATABASE=Sales;CUBE=Ventes;FILTER=";
    for (std::size_t i = 0; uri.size() < length; ++i) uri += static_cast<char16_t>(u'a' + i % 26);
    uri.resize(length);
    return uri;
}

std::u16string Stored(const std::u16string& uri)
{
    BSTR text = nullptr;
    ScrambleUri(uri.c_str(), &text);
    std::u16string out(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

void BM_ScrambleUri(benchmark::State& state)
{
    const std::u16string uri = UriOfLength(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        BSTR text = nullptr;
        ScrambleUri(uri.c_str(), &text);
        benchmark::DoNotOptimize(text);
        SysFreeString(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uri.size() * sizeof(char16_t)));
}
BENCHMARK(BM_ScrambleUri)->Arg(1024)->Arg(4096)->Arg(27);

void BM_UnscrambleUri(benchmark::State& state)
{
    const std::u16string uri = UriOfLength(static_cast<std::size_t>(state.range(0)));
    const std::u16string stored = Stored(uri);
    {
        BSTR back = nullptr;
        UnscrambleUri(stored.c_str(), &back);
        const bool same = back != nullptr && std::u16string(back, SysStringLen(back)) == uri;
        SysFreeString(back);
        if (!same) {
            state.SkipWithError("UnscrambleUri does not give the scrambled URI back");
            return;
        }
    }
    for (auto _ : state) {
        BSTR back = nullptr;
        UnscrambleUri(stored.c_str(), &back);
        benchmark::DoNotOptimize(back);
        SysFreeString(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uri.size() * sizeof(char16_t)));
    state.counters["stored_chars"] = static_cast<double>(stored.size());
}
BENCHMARK(BM_UnscrambleUri)->Arg(1024)->Arg(4096)->Arg(27);

}  // namespace

BENCHMARK_MAIN();
