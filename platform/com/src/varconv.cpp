// VariantChangeType: the rules are stated beside its declaration in com/oleauto.h.
// A conversion builds its result in a VARIANT of its own; only a finished result
// replaces the destination.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "com/dispatch.h"
#include "internal.h"

namespace {

// A number, BOOL, DATE or EMPTY on its way to another type.
struct Number {
    // ToNumber sets this for R4, R8 and DATE sources, and ParseNumber sets it for text read as a
    // real; integer, BOOL and EMPTY sources keep it false.
    bool real = false;     // the value is d, else i
    // Lets ToInteger store VARIANT_TRUE with all bits set in an unsigned target instead of
    // rejecting -1.
    bool boolean = false;  // it came from a VT_BOOL
    long long i = 0;
    double d = 0;

    double AsDouble() const { return real ? d : static_cast<double>(i); }
};

// These are the inclusive bounds of an integer target; every bound fits in long long, including
// VT_UI4's 0xFFFFFFFF.
struct Range {
    long long min;
    long long max;
    bool isUnsigned;
};

// True only for the integer types; VT_INT and VT_UINT share the 32-bit bounds.
bool IntegerRange(VARTYPE vt, Range& range)
{
    switch (vt) {
    case VT_I1: range = {-128, 127, false}; return true;
    case VT_UI1: range = {0, 0xFF, true}; return true;
    case VT_I2: range = {-32768, 32767, false}; return true;
    case VT_UI2: range = {0, 0xFFFF, true}; return true;
    case VT_I4:
    case VT_INT: range = {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), false}; return true;
    case VT_UI4:
    case VT_UINT: range = {0, 0xFFFFFFFFll, true}; return true;
    case VT_I8:
        range = {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), false};
        return true;
    default: return false;
    }
}

bool IsObject(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

bool IsScalar(VARTYPE vt)
{
    Range unused{};
    return IntegerRange(vt, unused) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL || vt == VT_DATE;
}

bool IsSupportedTarget(VARTYPE vt)
{
    return IsScalar(vt) || IsObject(vt) || vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || vt == VT_ERROR ||
           vt == (VT_ARRAY | VT_UI1);
}

bool IsSupportedSource(VARTYPE vt)
{
    // Only byte arrays are targets, while any array passes as a source, so other arrays reach
    // Convert and fail there with DISP_E_TYPEMISMATCH rather than DISP_E_BADVARTYPE.
    return IsScalar(vt) || IsObject(vt) || vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || vt == VT_ERROR ||
           (vt & VT_ARRAY) != 0;
}

// The value a by-reference VARIANT points at, as a VARIANT that owns nothing.
HRESULT Dereference(const VARIANT& src, VARIANT& value)
{
    // Starts as a bitwise copy, so value borrows whatever src owns and must not be cleared.
    value = src;
    // VT_BYREF|VT_VARIANT may lead to one more reference, no further.
    for (int level = 0; value.vt & VT_BYREF; ++level) {
        // Level 2 is reached only through a chain of VARIANT references: a reference to a VARIANT
        // holding VT_BYREF|VT_I4 reads the integer at level 1 and stops, while a reference to a
        // VARIANT that refers to one more fails here.
        if (level == 2 || !com::detail::IsValidVartype(value.vt)) return DISP_E_BADVARTYPE;
        if (!value.byref) return E_INVALIDARG;
        const VARTYPE base = value.vt & ~VT_BYREF;
        if (base == VT_VARIANT) {
            value = *value.pvarVal;
            continue;
        }
        // A reference to an array points at a SAFEARRAY pointer, so only that pointer is copied;
        // other types copy ElementSize bytes to the union's start, which all its members share.
        const std::size_t size = base & VT_ARRAY ? sizeof(SAFEARRAY*) : com::detail::ElementSize(base);
        if (size == 0) return DISP_E_BADVARTYPE;
        VARIANT target;
        VariantInit(&target);
        target.vt = base;
        std::memcpy(&target.llVal, value.byref, size);
        value = target;
    }
    // The last type is checked too, so a plain VT_VARIANT reached through a reference is refused.
    return com::detail::IsValidVartype(value.vt) ? S_OK : DISP_E_BADVARTYPE;
}

// Widens every scalar to long long or double without loss; VT_BOOL becomes -1 or 0, and types
// without a case give integer 0.
Number ToNumber(const VARIANT& v)
{
    Number n;
    switch (v.vt) {
    case VT_I1: n.i = static_cast<signed char>(v.cVal); break;
    case VT_UI1: n.i = v.bVal; break;
    case VT_I2: n.i = v.iVal; break;
    case VT_UI2: n.i = v.uiVal; break;
    case VT_I4: n.i = v.lVal; break;
    case VT_UI4: n.i = v.ulVal; break;
    case VT_INT: n.i = v.intVal; break;
    case VT_UINT: n.i = v.uintVal; break;
    case VT_I8: n.i = v.llVal; break;
    case VT_BOOL:
        n.i = v.boolVal ? -1 : 0;
        n.boolean = true;
        break;
    case VT_R4:
        n.real = true;
        n.d = v.fltVal;
        break;
    case VT_R8:
        n.real = true;
        n.d = v.dblVal;
        break;
    case VT_DATE:
        n.real = true;
        n.d = v.date;
        break;
    default: break;  // VT_EMPTY: 0
    }
    return n;
}

// Rounds ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2, since
// floor(-2.5) is -3 and fmod(-3, 2) is -1.
double RoundHalfToEven(double d)
{
    const double below = std::floor(d);
    const double rest = d - below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) return below + 1.0;
    return below;
}

HRESULT ToInteger(const Number& n, const Range& range, long long& out)
{
    // A BOOL is -1 or 0, so VARIANT_TRUE masked by range.max becomes 0xFF for VT_UI1 and
    // 0xFFFFFFFF for VT_UI4; signed targets take the range check below, where -1 always fits.
    if (n.boolean && range.isUnsigned) {
        out = n.i & range.max;  // VARIANT_TRUE keeps its bits
        return S_OK;
    }
    if (n.real) {
        // NaN fails every comparison, so it is caught here as an overflow.
        if (std::isnan(n.d)) return DISP_E_OVERFLOW;
        // Rounds before the range test: for VT_UI1, 255.4 gives 255, while 255.5 gives 256 and
        // overflows.
        const double r = RoundHalfToEven(n.d);
        // max + 1.0 is a power of two, exact even where max itself is not representable.
        if (!(r >= static_cast<double>(range.min) && r < static_cast<double>(range.max) + 1.0))
            return DISP_E_OVERFLOW;
        out = static_cast<long long>(r);
        return S_OK;
    }
    if (n.i < range.min || n.i > range.max) return DISP_E_OVERFLOW;
    out = n.i;
    return S_OK;
}

void StoreInteger(VARIANT& v, VARTYPE vt, long long value)
{
    v.vt = vt;
    switch (vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(static_cast<signed char>(value)); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    case VT_I4: v.lVal = static_cast<LONG>(value); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(value); break;
    case VT_INT: v.intVal = static_cast<INT>(value); break;
    case VT_UINT: v.uintVal = static_cast<UINT>(value); break;
    default: v.llVal = value; break;
    }
}

// ---- dates: days since 1899-12-30; before that day the time of day still counts forward ----

constexpr long long kEpochFrom1970 = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
constexpr double kDateLow = -657435.0;   // the day before 100-01-01
constexpr double kDateHigh = 2958466.0;  // 10000-01-01
constexpr long long kSecondsPerDay = 86400;

bool InDateRange(double d) { return d > kDateLow && d < kDateHigh; }

// Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counts the year from March, so the leap day falls at its end; 1970-01-01 traces to era 4,
    // yoe 369, doy 306 and a result of 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

unsigned DaysInMonth(long long y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Zero-pads on the left and never truncates: 7 at width 2 gives "07", and year 100 at width 4
// gives "0100".
void AppendPadded(std::string& out, long long value, int width)
{
    const std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

bool FormatDate(double date, std::string& out)
{
    if (!InDateRange(date)) return false;
    const double whole = std::trunc(date);
    long long day = static_cast<long long>(whole);
    // The fraction is taken as a positive time on the truncated day, so -1.25 is 1899-12-29
    // 06:00:00.
    long long seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    // Rounding to whole seconds can reach a full day, as 0.9999999 does; that rolls over to
    // midnight of the next day.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    long long y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(day + kEpochFrom1970, y, m, d);
    AppendPadded(out, y, 4);
    out += '-';
    AppendPadded(out, m, 2);
    out += '-';
    AppendPadded(out, d, 2);
    // A time of exactly midnight is left out, giving the plain "YYYY-MM-DD" form that ParseDate
    // reads back as a whole day.
    if (seconds != 0) {
        out += ' ';
        AppendPadded(out, seconds / 3600, 2);
        out += ':';
        AppendPadded(out, seconds / 60 % 60, 2);
        out += ':';
        AppendPadded(out, seconds % 60, 2);
    }
    return true;
}

// Reads from minDigits to maxDigits decimal digits at pos.
bool ReadDigits(const std::string& s, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits, int& value)
{
    std::size_t n = 0;
    value = 0;
    while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    return n >= minDigits;
}

bool Expect(const std::string& s, std::size_t& pos, char c)
{
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

bool ParseDate(const std::string& s, double& date)
{
    std::size_t pos = 0;
    long long day = 0;
    // A date part is recognised only by a hyphen at index 4, so years need four digits, as in
    // "0100-01-01"; otherwise the whole text is read as a time on day 0, where "12:30" gives
    // 0.5208333.
    const bool hasDate = s.size() >= 5 && s[4] == '-';
    if (hasDate) {
        int y = 0, m = 0, d = 0;
        if (!ReadDigits(s, pos, 4, 4, y) || !Expect(s, pos, '-') || !ReadDigits(s, pos, 1, 2, m) ||
            !Expect(s, pos, '-') || !ReadDigits(s, pos, 1, 2, d))
            return false;
        // DaysInMonth applies the Gregorian rule, so 1900-02-29 is refused and 2000-02-29 is
        // accepted.
        if (y < kMinYear || y > kMaxYear || m < 1 || m > 12 || d < 1 ||
            static_cast<unsigned>(d) > DaysInMonth(y, static_cast<unsigned>(m)))
            return false;
        day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpochFrom1970;
        if (pos == s.size()) {
            date = static_cast<double>(day);
            return true;
        }
        if (s[pos] == 'T')
            ++pos;
        else if (s[pos] == ' ')
            while (pos < s.size() && s[pos] == ' ') ++pos;
        else
            return false;
    }
    int h = 0, min = 0, sec = 0;
    if (!ReadDigits(s, pos, 1, 2, h) || !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, 2, min)) return false;
    if (pos < s.size() && (!Expect(s, pos, ':') || !ReadDigits(s, pos, 2, 2, sec))) return false;
    if (pos != s.size() || h > 23 || min > 59 || sec > 59) return false;
    const double time = static_cast<double>(h * 3600 + min * 60 + sec) / kSecondsPerDay;
    // Before day 0 the time is subtracted, the reverse of FormatDate: 1899-12-29 06:00 gives -1 -
    // 0.25 = -1.25.
    date = day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
    return true;
}

// ---- text ----

bool IsSpace(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The text without the white space around it, when all of it is ASCII.
bool TrimmedAscii(BSTR text, std::string& out)
{
    std::size_t begin = 0, end = SysStringLen(text);
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    out.clear();
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] >= 0x80) return false;
        out += static_cast<char>(text[i]);
    }
    return true;
}

// Only text is folded, so word must be given in lower case.
bool EqualsIgnoringCase(const std::string& text, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (text.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

HRESULT ParseNumber(const std::string& text, Number& n)
{
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return DISP_E_TYPEMISMATCH;
    // from_chars takes no plus sign.
    const std::size_t start = text[0] == '+' ? 1 : 0;
    // Rejects "+" alone and "+-5", which would otherwise leave from_chars an empty range or an
    // accepted -5.
    if (start == 1 && (text.size() == 1 || text[1] == '-')) return DISP_E_TYPEMISMATCH;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();

    // Text without a point or exponent is read as an integer first, which keeps 64-bit values
    // exact beyond the 2^53 that a double holds exactly.
    if (text.find_first_of(".eE") == std::string::npos) {
        long long value = 0;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc() && ptr == last) {
            n.i = value;
            return S_OK;
        }
        if (ec != std::errc::result_out_of_range) return DISP_E_TYPEMISMATCH;
        // Too large for 64 bits: read as a real, which the target may still hold.
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // A magnitude beyond double, such as "1e999", is an overflow rather than a mismatch.
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || ptr != last) return DISP_E_TYPEMISMATCH;
    n.real = true;
    n.d = value;
    return S_OK;
}

// Uses the printf-style general form with at most precision significant digits, then upper-cases
// it, so 1e20 prints as "1E+20" and infinity as "INF".
std::string FormatReal(double d, int precision)
{
    if (d == 0) return "0";  // also for -0
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, precision);
    std::string text(buffer, ec == std::errc() ? ptr : buffer);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

HRESULT StoreText(VARIANT& result, const std::string& text)
{
    // The loop fills every character of the uninitialised BSTR, and each byte widens through
    // unsigned char so that none is sign-extended.
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < text.size(); ++i) b[i] = static_cast<unsigned char>(text[i]);
    result.vt = VT_BSTR;
    result.bstrVal = b;
    return S_OK;
}

// ---- conversions ----

HRESULT FromNumber(const Number& n, VARTYPE vt, VARIANT& result)
{
    Range range{};
    // Integer targets go through ToInteger's rounding and range test; the other targets read the
    // value as a double.
    if (IntegerRange(vt, range)) {
        long long value = 0;
        const HRESULT hr = ToInteger(n, range, value);
        if (FAILED(hr)) return hr;
        StoreInteger(result, vt, value);
        return S_OK;
    }
    const double d = n.AsDouble();
    switch (vt) {
    case VT_R8:
        result.vt = VT_R8;
        result.dblVal = d;
        return S_OK;
    case VT_R4:
        // Finite values beyond FLT_MAX overflow, while infinities and NaN pass through to the
        // float.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
        result.vt = VT_R4;
        result.fltVal = static_cast<float>(d);
        return S_OK;
    case VT_BOOL:
        result.vt = VT_BOOL;
        result.boolVal = (n.real ? n.d != 0 : n.i != 0) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_DATE:
        if (!InDateRange(d)) return DISP_E_OVERFLOW;
        result.vt = VT_DATE;
        result.date = d;
        return S_OK;
    default: return DISP_E_BADVARTYPE;
    }
}

HRESULT ToText(const VARIANT& value, USHORT flags, VARIANT& result)
{
    std::string text;
    switch (value.vt) {
    // An EMPTY source still gets an allocated zero-length BSTR, not a null one.
    case VT_EMPTY: break;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL)
            text = value.boolVal ? "True" : "False";
        else
            text = value.boolVal ? "-1" : "0";
        break;
    case VT_DATE:
        if (!FormatDate(value.date, text)) return DISP_E_OVERFLOW;
        break;
    case VT_R4: text = FormatReal(value.fltVal, 7); break;
    case VT_R8: text = FormatReal(value.dblVal, 15); break;
    default: text = std::to_string(ToNumber(value).i); break;
    }
    return StoreText(result, text);
}

HRESULT FromText(BSTR bstr, VARTYPE vt, VARIANT& result)
{
    std::string text;
    if (!TrimmedAscii(bstr, text)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_DATE) {
        double date = 0;
        if (!ParseDate(text, date)) return DISP_E_TYPEMISMATCH;
        result.vt = VT_DATE;
        result.date = date;
        return S_OK;
    }
    if (vt == VT_BOOL && (EqualsIgnoringCase(text, "true") || EqualsIgnoringCase(text, "false"))) {
        result.vt = VT_BOOL;
        // Only "true" has four letters, so the length tells the two words apart; other BOOL text
        // falls through to a number, where "0" gives VARIANT_FALSE and "2" gives VARIANT_TRUE.
        result.boolVal = text.size() == 4 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    Number n;
    const HRESULT hr = ParseNumber(text, n);
    if (FAILED(hr)) return hr;
    return FromNumber(n, vt, result);
}

HRESULT BytesToText(SAFEARRAY* bytes, VARIANT& result)
{
    // A null array converts to VT_BSTR with a null BSTR.
    result.vt = VT_BSTR;
    result.bstrVal = nullptr;
    if (!bytes) return S_OK;
    if (SafeArrayGetDim(bytes) != 1) return DISP_E_TYPEMISMATCH;
    const ULONG count = bytes->rgsabound[0].cElements;
    // The bytes are copied raw, so an odd count gives a BSTR with an odd byte length: 3 bytes give
    // SysStringByteLen 3 and SysStringLen 1.
    result.bstrVal = SysAllocStringByteLen(static_cast<LPCSTR>(bytes->pvData), count);
    return result.bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT TextToBytes(BSTR text, VARIANT& result)
{
    // The byte length, not the character count, sizes the array: "ab" gives 4 bytes, in the order
    // they lie in memory.
    const UINT count = SysStringByteLen(text);
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, count);
    if (!bytes) return E_OUTOFMEMORY;
    if (count) std::memcpy(bytes->pvData, text, count);
    result.vt = VT_ARRAY | VT_UI1;
    result.parray = bytes;
    return S_OK;
}

HRESULT ToObject(const VARIANT& value, VARTYPE vt, VARIANT& result)
{
    IUnknown* object = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
    void* answer = nullptr;
    // QueryInterface supplies the reference that the result owns; a null source pointer gives a
    // null pointer of the target type.
    if (object && FAILED(object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &answer)))
        return DISP_E_TYPEMISMATCH;
    result.vt = vt;
    if (vt == VT_DISPATCH)
        result.pdispVal = static_cast<IDispatch*>(answer);
    else
        result.punkVal = static_cast<IUnknown*>(answer);
    return S_OK;
}

// value.vt differs from vt; both are supported.
HRESULT Convert(const VARIANT& value, VARTYPE vt, USHORT flags, VARIANT& result)
{
    const VARTYPE from = value.vt;
    // NULL and ERROR convert neither to nor from any other type.
    if (from == VT_NULL || vt == VT_NULL || from == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    if (IsObject(from) || IsObject(vt)) return IsObject(from) && IsObject(vt) ? ToObject(value, vt, result)
                                                                                : DISP_E_TYPEMISMATCH;
    // result is already VT_EMPTY from VariantInit, so nothing more is stored.
    if (vt == VT_EMPTY) return S_OK;
    // Byte arrays become text and text becomes byte arrays; every other pairing that involves an
    // array is a mismatch.
    if (from & VT_ARRAY)
        return from == (VT_ARRAY | VT_UI1) && vt == VT_BSTR ? BytesToText(value.parray, result) : DISP_E_TYPEMISMATCH;
    if (vt & VT_ARRAY) return from == VT_BSTR ? TextToBytes(value.bstrVal, result) : DISP_E_TYPEMISMATCH;
    if (from == VT_BSTR) return FromText(value.bstrVal, vt, result);
    if (vt == VT_BSTR) return ToText(value, flags, result);
    return FromNumber(ToNumber(value), vt, result);
}

}  // namespace

extern "C" HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt)
{
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    try {
        VARIANT value;
        // value borrows from *pvarSrc and is never cleared; only result and the destination own
        // anything.
        HRESULT hr = Dereference(*pvarSrc, value);
        if (FAILED(hr)) return hr;
        if (pvarSrc->vt == vt && !(vt & VT_BYREF) && pvargDest == pvarSrc) return S_OK;

        VARIANT result;
        VariantInit(&result);
        // After dereferencing, a matching type is duplicated with VariantCopy, so result owns its
        // own BSTR, reference or array.
        if (value.vt == vt)
            hr = VariantCopy(&result, &value);
        else if (!IsSupportedTarget(vt) || !IsSupportedSource(value.vt))
            hr = DISP_E_BADVARTYPE;
        else
            hr = Convert(value, vt, wFlags, result);
        if (FAILED(hr)) {
            VariantClear(&result);
            return hr;
        }
        // The destination is cleared only once result is complete; when pvargDest is pvarSrc this
        // also frees what value borrows, so value is not read afterwards.
        hr = VariantClear(pvargDest);
        // If the destination cannot be cleared, as with a locked array, it keeps its old content.
        if (FAILED(hr)) {
            VariantClear(&result);
            return hr;
        }
        *pvargDest = result;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
