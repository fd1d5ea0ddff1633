/*
 * Collects trace records in state shared by the whole process. An atomic level and a file-name
 * filter decide, through ShouldTrace, whether to trace. Write appends each record to an in-memory
 * list and passes it to an optional sink. STraceHelper fills %1 to %12 in a format with the text
 * of up to twelve parameters. The list grows until ClearRecords or Reset, and Records returns a
 * copy.
 */
#include "qorlib/STrace.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace QorLib301 {
namespace {

// lock guards the filter, the records and the sink. The level is a separate atomic, so the first
// check in ShouldTrace needs no lock.
struct TraceState {
    std::mutex lock;
    std::string fileFilter;
    std::vector<STraceRecord> records;
    std::function<void(const STraceRecord&)> sink;
};

TraceState& State()
{
    static TraceState state;
    return state;
}

std::atomic<int> g_level{SLogger::kTraceNothing};

// Each byte becomes one UTF-16 unit. This is only faithful for ASCII, such as the digits from
// std::to_string.
std::u16string Widen(std::string_view ascii)
{
    std::u16string out;
    out.reserve(ascii.size());
    for (char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

// The sink is copied under the lock and called after the lock is released. A sink may therefore
// call Records or SetSink, or trace again, without deadlocking on the non-recursive mutex.
void Write(STraceRecord record)
{
    TraceState& state = State();
    std::function<void(const STraceRecord&)> sink;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        state.records.push_back(record);
        sink = state.sink;
    }
    if (sink) sink(record);
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

STraceParam::STraceParam(const void* pointer) : m_text(SPtrToString(pointer).str()), m_set(true) {}

std::u16string STraceParam::FromSigned(std::int64_t n) { return Widen(std::to_string(n)); }

std::u16string STraceParam::FromUnsigned(std::uint64_t n) { return Widen(std::to_string(n)); }

SWCharString SPtrToString(const void* pointer)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    auto value = reinterpret_cast<std::uintptr_t>(pointer);
    std::u16string text(2 * sizeof(void*), u'0');
    // Fills hex digits from the right, one nibble per step, to a fixed width. On a 64-bit build,
    // pointer 0x1F0 gives "0x00000000000001F0".
    for (std::size_t i = text.size(); i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
    return SWCharString(u"0x" + text);
}

SWCharString STraceHelper(const SWCharString& format, const STraceParam& p1, const STraceParam& p2,
                          const STraceParam& p3, const STraceParam& p4, const STraceParam& p5,
                          const STraceParam& p6, const STraceParam& p7, const STraceParam& p8,
                          const STraceParam& p9, const STraceParam& p10, const STraceParam& p11,
                          const STraceParam& p12)
{
    const std::array<const STraceParam*, 12> params{&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9, &p10, &p11, &p12};
    const std::u16string_view in = format.view();
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        // A '%' followed by 1 to 9 starts a placeholder, and one more digit is taken greedily.
        // "%10" is p10, and "%1x" is p1 followed by "x". "%13" is out of range, so the '%' is
        // copied and "13" follows as text.
        if (in[i] == u'%' && i + 1 < in.size() && in[i + 1] >= u'1' && in[i + 1] <= u'9') {
            int number = in[i + 1] - u'0';
            std::size_t length = 2;
            if (i + 2 < in.size() && IsAsciiDigit(in[i + 2])) {
                number = number * 10 + (in[i + 2] - u'0');
                length = 3;
            }
            if (number >= 1 && number <= static_cast<int>(params.size())) {
                out += params[static_cast<std::size_t>(number - 1)]->text();
                i += length;
                continue;
            }
        }
        out += in[i];
        ++i;
    }
    return SWCharString(std::move(out));
}

bool SLogger::ShouldTrace(int level, const char* /*file*/)
{
    // The file argument is not used here, and negative levels never trace.
    return level >= 0 && level <= g_level.load(std::memory_order_relaxed);
}

bool ShouldTrace(int level, const char* file)
{
    // An empty filter lets every file through. Otherwise the file name must contain the filter,
    // and a null file fails.
    if (!SLogger::ShouldTrace(level, file)) return false;
    std::lock_guard<std::mutex> lock(State().lock);
    const std::string& filter = State().fileFilter;
    return filter.empty() || (file && std::string_view(file).find(filter) != std::string_view::npos);
}

void STraceMsg(int level, const char* file, int line, const SWCharString& text)
{
    // Writes without checking level or filter; those apply only through ShouldTrace.
    Write(STraceRecord{level, file ? file : "", line, text.str()});
}

void STrace(const SWCharString& text, const STraceParam& p1, const STraceParam& p2, const STraceParam& p3,
            const STraceParam& p4, const STraceParam& p5, const STraceParam& p6, const STraceParam& p7,
            const STraceParam& p8, const STraceParam& p9, const STraceParam& p10, const STraceParam& p11,
            const STraceParam& p12)
{
    Write(STraceRecord{0, "", 0, STraceHelper(text, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12).str()});
}

// Any negative level is stored as kTraceNothing.
void SLogger::SetTraceLevel(int level) { g_level.store(level < 0 ? kTraceNothing : level, std::memory_order_relaxed); }

void SLogger::SetTraceFileFilter(std::string fileSubstring)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().fileFilter = std::move(fileSubstring);
}

std::vector<STraceRecord> SLogger::Records()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return State().records;
}

void SLogger::ClearRecords()
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().records.clear();
}

void SLogger::SetSink(std::function<void(const STraceRecord&)> sink)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().sink = std::move(sink);
}

void SLogger::Reset()
{
    g_level.store(kTraceNothing, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(State().lock);
    State().fileFilter.clear();
    State().records.clear();
    State().sink = nullptr;
}

}  // namespace QorLib301
