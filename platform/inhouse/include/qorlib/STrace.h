// Tracing of the in-house library.
//
// A traced text is written only when the trace level allows it (levels 0..N are
// traced once the level is N; the default traces nothing). Written lines are
// recorded in the process, where tests read them; a host that wants them shown
// installs a sink. Nothing is printed otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qorlib/SWCharString.h"
#include "win/types.h"

namespace QorLib301 {

// One value for a placeholder of a trace text, kept as its text.
class STraceParam {
public:
    STraceParam() = default;
    STraceParam(const SWCharString& text) : m_text(text.str()), m_set(true) {}
    STraceParam(std::u16string_view text) : m_text(text), m_set(true) {}
    STraceParam(const std::u16string& text) : m_text(text), m_set(true) {}
    // Null reads "(null)".
    STraceParam(const OLECHAR* text) : m_text(text ? text : u"(null)"), m_set(true) {}
    // Nothing traces 8-bit text or fractions: refused rather than taken as an address or a truth value.
    STraceParam(const char*) = delete;
    STraceParam(double) = delete;
    template <class N>
        requires(std::is_integral_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, char> &&
                 !std::is_same_v<N, char16_t>)
    STraceParam(N number) : m_set(true)
    {
        if constexpr (std::is_signed_v<N>)
            m_text = FromSigned(static_cast<std::int64_t>(number));
        else
            m_text = FromUnsigned(static_cast<std::uint64_t>(number));
    }
    STraceParam(bool value) : m_text(value ? u"true" : u"false"), m_set(true) {}
    // An address, as SPtrToString writes it.
    STraceParam(const void* pointer);

    const std::u16string& text() const noexcept { return m_text; }
    bool isSet() const noexcept { return m_set; }

private:
    static std::u16string FromSigned(std::int64_t n);
    static std::u16string FromUnsigned(std::uint64_t n);

    std::u16string m_text;
    bool m_set = false;
};

// The text of an address: "0x" followed by upper-case hexadecimal digits, as
// many as a pointer has ("0x000000000012FF7C").
SWCharString SPtrToString(const void* pointer);

// Fills the placeholders %1..%12 of the format in one pass: "%" followed by a
// digit 1-9 and, when one follows, a second digit names the placeholder of that
// number ("%10" is the tenth, never the first followed by "0"); an unset
// parameter inserts nothing. A "%" that starts no placeholder ("%0", "%13",
// "%%", "%x") stays as it is, and inserted text is never scanned again.
SWCharString STraceHelper(const SWCharString& format, const STraceParam& p1 = {}, const STraceParam& p2 = {},
                          const STraceParam& p3 = {}, const STraceParam& p4 = {}, const STraceParam& p5 = {},
                          const STraceParam& p6 = {}, const STraceParam& p7 = {}, const STraceParam& p8 = {},
                          const STraceParam& p9 = {}, const STraceParam& p10 = {}, const STraceParam& p11 = {},
                          const STraceParam& p12 = {});

// True when a trace at this level from this source file is to be written.
bool ShouldTrace(int level, const char* file);
// Writes one trace line (the caller asked ShouldTrace first).
void STraceMsg(int level, const char* file, int line, const SWCharString& text);
// Fills the text's placeholders (as STraceHelper) and writes it at level 0,
// without a source position (the caller asked ShouldTrace first).
void STrace(const SWCharString& text, const STraceParam& p1 = {}, const STraceParam& p2 = {},
            const STraceParam& p3 = {}, const STraceParam& p4 = {}, const STraceParam& p5 = {},
            const STraceParam& p6 = {}, const STraceParam& p7 = {}, const STraceParam& p8 = {},
            const STraceParam& p9 = {}, const STraceParam& p10 = {}, const STraceParam& p11 = {},
            const STraceParam& p12 = {});

// One written trace line.
struct STraceRecord {
    int level = 0;
    std::string file;  // empty for STrace
    int line = 0;
    std::u16string text;
};

class SLogger {
public:
    static constexpr int kTraceNothing = -1;

    // The quick check made before a trace text is even built: the level alone.
    static bool ShouldTrace(int level, const char* file);

    // Levels 0..level are traced; kTraceNothing (the default) traces nothing.
    static void SetTraceLevel(int level);
    // Restricts QorLib301::ShouldTrace to source files whose path contains the
    // text; an empty text (the default) lets every file through.
    static void SetTraceFileFilter(std::string fileSubstring);

    // The written lines, oldest first.
    static std::vector<STraceRecord> Records();
    static void ClearRecords();
    // Called with every written line (for a host that shows them); empty: none.
    static void SetSink(std::function<void(const STraceRecord&)> sink);

    // Back to the defaults: nothing traced, no filter, no sink, no records.
    static void Reset();
};

}  // namespace QorLib301
