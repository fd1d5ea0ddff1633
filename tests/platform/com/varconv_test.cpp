// VariantChangeType: one table of (source, target type, flags) -> (HRESULT, result). Every case runs into a
// separate destination and in place; a failure leaves the destination as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "test_objects.h"

using comtest::Bstr;
using comtest::CountedDispatch;
using comtest::CountedUnknown;
using comtest::Variant;

namespace {

// A value of the table: a VARTYPE with its content, turned into a VARIANT when a case runs.
struct Val {
    // Make reads only one of i, d and s, chosen by vt. It uses i for integers, BOOL, ERROR and
    // unhandled types, d for R4, R8 and DATE, and s for BSTR.
    VARTYPE vt = VT_EMPTY;
    long long i = 0;
    double d = 0;
    std::u16string s;
};

// The fields that a type does not use stay zero or empty. The default Val, written {} in failing
// rows, is therefore EMPTY.
Val Of(VARTYPE vt, long long i = 0, double d = 0, std::u16string s = {})
{
    Val v;
    v.vt = vt;
    v.i = i;
    v.d = d;
    v.s = std::move(s);
    return v;
}
Val Empty() { return Of(VT_EMPTY); }
Val Null() { return Of(VT_NULL); }
Val I1(int v) { return Of(VT_I1, v); }
Val I2(int v) { return Of(VT_I2, v); }
Val I4(long long v) { return Of(VT_I4, v); }
Val I8(long long v) { return Of(VT_I8, v); }
Val UI1(int v) { return Of(VT_UI1, v); }
Val UI2(int v) { return Of(VT_UI2, v); }
Val UI4(long long v) { return Of(VT_UI4, v); }
Val Int(long long v) { return Of(VT_INT, v); }
Val UInt(long long v) { return Of(VT_UINT, v); }
Val R4(float v) { return Of(VT_R4, 0, v); }
Val R8(double v) { return Of(VT_R8, 0, v); }
Val Date(double v) { return Of(VT_DATE, 0, v); }
// True is stored as -1, so the cast to VARIANT_BOOL in Make sets all 16 bits.
Val Bool(bool v) { return Of(VT_BOOL, v ? -1 : 0); }
Val Str(std::u16string v) { return Of(VT_BSTR, 0, 0, std::move(v)); }
Val Err(HRESULT v) { return Of(VT_ERROR, v); }
// The value reaches Make's default branch and fills the whole 64-bit llVal. For example,
// Raw(VT_CY, 12345) stores 12345 there, and Same's default branch compares it the same way.
Val Raw(VARTYPE vt, long long v = 0) { return Of(vt, v); }  // a type that the conversion does not handle

// Returns a VARIANT that owns a new BSTR for VT_BSTR. Callers assign it straight into a Variant
// holder, which frees it with VariantClear.
VARIANT Make(const Val& val)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = val.vt;
    switch (val.vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(val.i); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(val.i); break;
    case VT_I2: v.iVal = static_cast<SHORT>(val.i); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(val.i); break;
    case VT_I4: v.lVal = static_cast<LONG>(val.i); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(val.i); break;
    case VT_INT: v.intVal = static_cast<INT>(val.i); break;
    case VT_UINT: v.uintVal = static_cast<UINT>(val.i); break;
    case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(val.i); break;
    case VT_ERROR: v.scode = static_cast<SCODE>(val.i); break;
    case VT_R4: v.fltVal = static_cast<float>(val.d); break;
    case VT_R8: v.dblVal = val.d; break;
    case VT_DATE: v.date = val.d; break;
    // The explicit length keeps embedded NULs. For example, u"a\0b" with size 3 gives SysStringLen
    // 3, where the literal alone would stop after "a".
    case VT_BSTR: v.bstrVal = SysAllocStringLen(val.s.data(), static_cast<UINT>(val.s.size())); break;
    // Covers EMPTY, NULL, I8 and every unhandled type. EMPTY and NULL get 0, and I8 values such as
    // kI8Min land whole in llVal.
    default: v.llVal = val.i; break;
    }
    return v;
}

std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) out += c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?';
    return out;
}

// Used only in failure messages. It prints the vt number, then the value read from the member that
// the vt selects.
std::string Describe(const VARIANT& v)
{
    std::string text = "vt=" + std::to_string(v.vt) + " ";
    switch (v.vt) {
    // The cast makes a negative I1 print as -5 even where CHAR is unsigned.
    case VT_I1: return text + std::to_string(static_cast<signed char>(v.cVal));
    case VT_UI1: return text + std::to_string(v.bVal);
    case VT_I2: return text + std::to_string(v.iVal);
    case VT_UI2: return text + std::to_string(v.uiVal);
    case VT_I4: return text + std::to_string(v.lVal);
    case VT_UI4: return text + std::to_string(v.ulVal);
    case VT_INT: return text + std::to_string(v.intVal);
    case VT_UINT: return text + std::to_string(v.uintVal);
    case VT_BOOL: return text + std::to_string(v.boolVal);
    case VT_ERROR: return text + std::to_string(v.scode);
    case VT_R4: return text + std::to_string(v.fltVal);
    // DATE is held as a double in the same storage as dblVal, so both print the same way.
    case VT_R8:
    case VT_DATE: return text + std::to_string(v.dblVal);
    // The BSTR may be null. Its length comes from SysStringLen, so embedded NULs survive into
    // Narrow.
    case VT_BSTR: return text + "\"" + Narrow(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal))) + "\"";
    default: return text + std::to_string(v.llVal);
    }
}

// Compares the members that a type actually uses, so stale bytes in the rest of the union cannot
// make equal values differ.
bool Same(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I1:
    // I1 and UI1 share one byte, so comparing bVal covers both. Likewise, iVal covers the 16-bit
    // types and lVal the 32-bit ones.
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return a.lVal == b.lVal;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    // NaN never equals itself, so two NaNs count as the same here. R4 gets no such rule.
    case VT_DATE: return a.dblVal == b.dblVal || (std::isnan(a.dblVal) && std::isnan(b.dblVal));
    case VT_BSTR:
        // The byte lengths are compared first because the wide text counts only whole units. A
        // 3-byte BSTR and a 2-byte one with the same first unit would otherwise match.
        return SysStringByteLen(a.bstrVal) == SysStringByteLen(b.bstrVal) &&
               std::u16string(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal)) ==
                   std::u16string(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
    default: return a.llVal == b.llVal;
    }
}

// One row of the table. Expected is read only when hr is a success code.
struct Case {
    const char* name;
    Val source;
    VARTYPE target;
    USHORT flags;
    HRESULT hr;
    Val expected;
};

// Lets gtest print a row by its name in failure output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Drives NaNToI4, where a NaN source must give an overflow.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr long long kI8Min = std::numeric_limits<long long>::min();
constexpr long long kI8Max = std::numeric_limits<long long>::max();
const HRESULT kMismatch = DISP_E_TYPEMISMATCH;
const HRESULT kOverflow = DISP_E_OVERFLOW;
const HRESULT kBadType = DISP_E_BADVARTYPE;
// A day number used as the DATE base. Rows add 0.5 for 12:00 and 0.25 for 06:00, and
// BstrShortMonthToDate takes 10 days off.
constexpr double kMarch15th2024 = 45366;

// Each row runs through both IntoAnotherVariant and InPlace. Take R8ToI4RoundsOutOfRange:
// 2147483647.5 rounds half to even to 2147483648, one past the I4 maximum, so it overflows. In
// R8ToUI1MinusAHalf, -0.5 rounds to the even 0, which fits UI1, so it succeeds.
const Case kCases[] = {
    // EMPTY converts to zero, the empty text or false; NULL converts only to NULL.
    {"EmptyToI4", Empty(), VT_I4, 0, S_OK, I4(0)},
    {"EmptyToR8", Empty(), VT_R8, 0, S_OK, R8(0)},
    {"EmptyToBstr", Empty(), VT_BSTR, 0, S_OK, Str(u"")},
    {"EmptyToBool", Empty(), VT_BOOL, 0, S_OK, Bool(false)},
    {"EmptyToDate", Empty(), VT_DATE, 0, S_OK, Date(0)},
    {"EmptyToNull", Empty(), VT_NULL, 0, kMismatch, {}},
    {"EmptyToUnknown", Empty(), VT_UNKNOWN, 0, kMismatch, {}},
    {"NullToNull", Null(), VT_NULL, 0, S_OK, Null()},
    {"NullToI4", Null(), VT_I4, 0, kMismatch, {}},
    {"NullToBstr", Null(), VT_BSTR, 0, kMismatch, {}},
    {"NullToEmpty", Null(), VT_EMPTY, 0, kMismatch, {}},
    {"NullToBool", Null(), VT_BOOL, 0, kMismatch, {}},
    {"I4ToEmpty", I4(5), VT_EMPTY, 0, S_OK, Empty()},
    {"BstrToEmpty", Str(u"x"), VT_EMPTY, 0, S_OK, Empty()},

    // Integers between themselves: the value when it fits, overflow when it does not.
    {"I4ToI2", I4(-42), VT_I2, 0, S_OK, I2(-42)},
    {"I4ToI2TooLarge", I4(40000), VT_I2, 0, kOverflow, {}},
    {"I4ToI1Lowest", I4(-128), VT_I1, 0, S_OK, I1(-128)},
    {"I4ToI1TooSmall", I4(-129), VT_I1, 0, kOverflow, {}},
    {"I4ToUI1Highest", I4(255), VT_UI1, 0, S_OK, UI1(255)},
    {"I4ToUI1TooLarge", I4(256), VT_UI1, 0, kOverflow, {}},
    {"NegativeI4ToUI4", I4(-1), VT_UI4, 0, kOverflow, {}},
    {"NegativeI2ToUI2", I2(-1), VT_UI2, 0, kOverflow, {}},
    {"UI4HighestToI4", UI4(4294967295), VT_I4, 0, kOverflow, {}},
    {"UI4HighestToI8", UI4(4294967295), VT_I8, 0, S_OK, I8(4294967295)},
    {"I8ToI4TooLarge", I8(2147483648), VT_I4, 0, kOverflow, {}},
    {"I8ToInt", I8(-2147483648), VT_INT, 0, S_OK, Int(-2147483648)},
    {"UIntToUI2", UInt(65535), VT_UI2, 0, S_OK, UI2(65535)},
    {"UI1ToI1TooLarge", UI1(200), VT_I1, 0, kOverflow, {}},
    {"I1ToI4", I1(-5), VT_I4, 0, S_OK, I4(-5)},
    {"I4ToR8", I4(-7), VT_R8, 0, S_OK, R8(-7)},
    {"I4ToR4", I4(3), VT_R4, 0, S_OK, R4(3)},
    {"ZeroToBool", I4(0), VT_BOOL, 0, S_OK, Bool(false)},
    {"NonZeroToBool", I4(7), VT_BOOL, 0, S_OK, Bool(true)},
    {"I4ToDate", I4(5), VT_DATE, 0, S_OK, Date(5)},
    {"I4ToDateBeyondYear9999", I4(3000000), VT_DATE, 0, kOverflow, {}},

    // Integers to text, in decimal.
    {"I4ToBstr", I4(-42), VT_BSTR, 0, S_OK, Str(u"-42")},
    {"I8LowestToBstr", I8(kI8Min), VT_BSTR, 0, S_OK, Str(u"-9223372036854775808")},
    {"UI4HighestToBstr", UI4(4294967295), VT_BSTR, 0, S_OK, Str(u"4294967295")},
    {"UI1ToBstr", UI1(200), VT_BSTR, 0, S_OK, Str(u"200")},
    {"I1ToBstr", I1(-5), VT_BSTR, 0, S_OK, Str(u"-5")},
    {"IntToBstr", Int(12), VT_BSTR, 0, S_OK, Str(u"12")},

    // Reals to integers round half to even.
    {"R8TwoAndAHalfToI4", R8(2.5), VT_I4, 0, S_OK, I4(2)},
    {"R8ThreeAndAHalfToI4", R8(3.5), VT_I4, 0, S_OK, I4(4)},
    {"R8MinusTwoAndAHalfToI4", R8(-2.5), VT_I4, 0, S_OK, I4(-2)},
    {"R8MinusThreeAndAHalfToI4", R8(-3.5), VT_I4, 0, S_OK, I4(-4)},
    {"R8AHalfToI4", R8(0.5), VT_I4, 0, S_OK, I4(0)},
    {"R8OneAndAHalfToI4", R8(1.5), VT_I4, 0, S_OK, I4(2)},
    {"R8BelowAHalfToI4", R8(2.4999), VT_I4, 0, S_OK, I4(2)},
    {"R8AboveAHalfToI4", R8(2.5001), VT_I4, 0, S_OK, I4(3)},
    {"R8ToI4Highest", R8(2147483647.4), VT_I4, 0, S_OK, I4(2147483647)},
    {"R8ToI4RoundsOutOfRange", R8(2147483647.5), VT_I4, 0, kOverflow, {}},
    {"R8ToI4Lowest", R8(-2147483648.5), VT_I4, 0, S_OK, I4(-2147483648)},
    {"R8ToUI1RoundsDown", R8(254.5), VT_UI1, 0, S_OK, UI1(254)},
    {"R8ToUI1RoundsOutOfRange", R8(255.5), VT_UI1, 0, kOverflow, {}},
    {"R8ToUI1Negative", R8(-0.6), VT_UI1, 0, kOverflow, {}},
    {"R8ToUI1MinusAHalf", R8(-0.5), VT_UI1, 0, S_OK, UI1(0)},
    {"R8ToI8TooLarge", R8(1e19), VT_I8, 0, kOverflow, {}},
    {"R8ToI8", R8(-9007199254740992.0), VT_I8, 0, S_OK, I8(-9007199254740992)},
    {"NaNToI4", R8(kNaN), VT_I4, 0, kOverflow, {}},
    {"R4ToI2", R4(-1.5f), VT_I2, 0, S_OK, I2(-2)},
    {"R8ToR4", R8(1.5), VT_R4, 0, S_OK, R4(1.5f)},
    {"R8ToR4TooLarge", R8(1e300), VT_R4, 0, kOverflow, {}},
    {"R4ToR8", R4(0.25f), VT_R8, 0, S_OK, R8(0.25)},
    {"R8ZeroToBool", R8(0), VT_BOOL, 0, S_OK, Bool(false)},
    {"R8FractionToBool", R8(0.1), VT_BOOL, 0, S_OK, Bool(true)},
    {"R8ToDate", R8(45000.5), VT_DATE, 0, S_OK, Date(45000.5)},
    {"R8ToDateTooLarge", R8(1e7), VT_DATE, 0, kOverflow, {}},
    {"R8ToDateTooSmall", R8(-700000), VT_DATE, 0, kOverflow, {}},

    // Reals to text: up to 15 significant digits for R8, 7 for R4, "C" locale.
    {"R8FractionToBstr", R8(0.1), VT_BSTR, 0, S_OK, Str(u"0.1")},
    {"R8WholeToBstr", R8(100), VT_BSTR, 0, S_OK, Str(u"100")},
    {"R8NegativeToBstr", R8(-2.75), VT_BSTR, 0, S_OK, Str(u"-2.75")},
    {"R8ThirdToBstr", R8(1.0 / 3), VT_BSTR, 0, S_OK, Str(u"0.333333333333333")},
    {"R8LargeToBstr", R8(1e20), VT_BSTR, 0, S_OK, Str(u"1E+20")},
    {"R8ManyDigitsToBstr", R8(123456789012345678.0), VT_BSTR, 0, S_OK, Str(u"1.23456789012346E+17")},
    {"R8SmallToBstr", R8(0.00001), VT_BSTR, 0, S_OK, Str(u"1E-05")},
    {"R8NegativeZeroToBstr", R8(-0.0), VT_BSTR, 0, S_OK, Str(u"0")},
    {"R4ToBstr", R4(3.14f), VT_BSTR, 0, S_OK, Str(u"3.14")},
    {"R4TenthToBstr", R4(0.1f), VT_BSTR, 0, S_OK, Str(u"0.1")},

    // BOOL is -1 or 0; VARIANT_TRUE keeps its bits in an unsigned type.
    {"TrueToI4", Bool(true), VT_I4, 0, S_OK, I4(-1)},
    {"FalseToI4", Bool(false), VT_I4, 0, S_OK, I4(0)},
    {"TrueToI1", Bool(true), VT_I1, 0, S_OK, I1(-1)},
    {"TrueToUI1", Bool(true), VT_UI1, 0, S_OK, UI1(255)},
    {"TrueToUI4", Bool(true), VT_UI4, 0, S_OK, UI4(4294967295)},
    {"TrueToR8", Bool(true), VT_R8, 0, S_OK, R8(-1)},
    {"TrueToDate", Bool(true), VT_DATE, 0, S_OK, Date(-1)},
    {"TrueToBstr", Bool(true), VT_BSTR, 0, S_OK, Str(u"-1")},
    {"FalseToBstr", Bool(false), VT_BSTR, 0, S_OK, Str(u"0")},
    {"TrueToAlphaBstr", Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"True")},
    {"FalseToAlphaBstr", Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"False")},

    // Text to numbers: the whole text, with white space around it, else a type mismatch.
    {"BstrToI4", Str(u"42"), VT_I4, 0, S_OK, I4(42)},
    {"BstrWithSpacesToI4", Str(u"  42 "), VT_I4, 0, S_OK, I4(42)},
    {"BstrWithTabsAndLinesToI4", Str(u"\t-7\r\n"), VT_I4, 0, S_OK, I4(-7)},
    {"BstrWithPlusToI4", Str(u"+5"), VT_I4, 0, S_OK, I4(5)},
    {"BstrHalfToI4RoundsToEven", Str(u"2.5"), VT_I4, 0, S_OK, I4(2)},
    {"BstrThreeAndAHalfToI4", Str(u"3.5"), VT_I4, 0, S_OK, I4(4)},
    {"BstrExponentToI4", Str(u"1e3"), VT_I4, 0, S_OK, I4(1000)},
    {"BstrWordToI4", Str(u"abc"), VT_I4, 0, kMismatch, {}},
    {"BstrEmptyToI4", Str(u""), VT_I4, 0, kMismatch, {}},
    {"BstrSpacesToI4", Str(u"   "), VT_I4, 0, kMismatch, {}},
    {"BstrTrailingWordToI4", Str(u"12abc"), VT_I4, 0, kMismatch, {}},
    {"BstrInnerSpaceToI4", Str(u"4 2"), VT_I4, 0, kMismatch, {}},
    {"BstrHexToI4", Str(u"0x10"), VT_I4, 0, kMismatch, {}},
    {"BstrTwoSignsToI4", Str(u"+-1"), VT_I4, 0, kMismatch, {}},
    {"BstrCommaToR8", Str(u"1,5"), VT_R8, 0, kMismatch, {}},
    {"BstrInfinityToR8", Str(u"inf"), VT_R8, 0, kMismatch, {}},
    {"BstrNaNToR8", Str(u"nan"), VT_R8, 0, kMismatch, {}},
    {"BstrBareExponentToR8", Str(u"1e"), VT_R8, 0, kMismatch, {}},
    {"BstrEmbeddedNulToI4", Str(std::u16string(u"1\0" u"2", 3)), VT_I4, 0, kMismatch, {}},
    {"BstrArabicDigitToI4", Str(u"\u0661"), VT_I4, 0, kMismatch, {}},
    {"BstrTooLargeForI4", Str(u"2147483648"), VT_I4, 0, kOverflow, {}},
    {"BstrNegativeToUI1", Str(u"-1"), VT_UI1, 0, kOverflow, {}},
    {"BstrI8Highest", Str(u"9223372036854775807"), VT_I8, 0, S_OK, I8(kI8Max)},
    {"BstrTooLargeForI8", Str(u"9223372036854775808"), VT_I8, 0, kOverflow, {}},
    {"BstrLargeIntegerToR8", Str(u"100000000000000000000"), VT_R8, 0, S_OK, R8(1e20)},
    {"BstrTooLargeForR8", Str(u"1e400"), VT_R8, 0, kOverflow, {}},
    {"BstrToR8", Str(u"-1.5e3"), VT_R8, 0, S_OK, R8(-1500)},
    {"BstrLeadingPointToR8", Str(u"-.5"), VT_R8, 0, S_OK, R8(-0.5)},
    {"BstrToR4", Str(u"0.25"), VT_R4, 0, S_OK, R4(0.25f)},
    {"BstrToR4TooLarge", Str(u"1e39"), VT_R4, 0, kOverflow, {}},

    // Text to BOOL: "True" and "False" in any case, or a number.
    {"BstrTrueToBool", Str(u"True"), VT_BOOL, 0, S_OK, Bool(true)},
    {"BstrFalseToBool", Str(u"false"), VT_BOOL, 0, S_OK, Bool(false)},
    {"BstrUpperTrueToBool", Str(u" TRUE "), VT_BOOL, 0, S_OK, Bool(true)},
    {"BstrZeroToBool", Str(u"0"), VT_BOOL, 0, S_OK, Bool(false)},
    {"BstrNumberToBool", Str(u"-2.5"), VT_BOOL, 0, S_OK, Bool(true)},
    {"BstrYesToBool", Str(u"yes"), VT_BOOL, 0, kMismatch, {}},
    {"BstrTrueToI4", Str(u"True"), VT_I4, 0, kMismatch, {}},

    // DATE to text and back: "YYYY-MM-DD", with " hh:mm:ss" when there is a time of day.
    {"DateToBstr", Date(kMarch15th2024), VT_BSTR, 0, S_OK, Str(u"2024-03-15")},
    {"DateWithTimeToBstr", Date(kMarch15th2024 + 0.5), VT_BSTR, 0, S_OK, Str(u"2024-03-15 12:00:00")},
    {"DateZeroToBstr", Date(0), VT_BSTR, 0, S_OK, Str(u"1899-12-30")},
    {"DateBeforeZeroToBstr", Date(-1.25), VT_BSTR, 0, S_OK, Str(u"1899-12-29 06:00:00")},
    {"DateSecondsRoundToBstr", Date(kMarch15th2024 + 0.999999999), VT_BSTR, 0, S_OK, Str(u"2024-03-16")},
    {"DateEarliestToBstr", Date(-657434), VT_BSTR, 0, S_OK, Str(u"0100-01-01")},
    {"DateLatestToBstr", Date(2958465), VT_BSTR, 0, S_OK, Str(u"9999-12-31")},
    {"DateOutOfRangeToBstr", Date(1e7), VT_BSTR, 0, kOverflow, {}},
    {"BstrToDate", Str(u"2024-03-15"), VT_DATE, 0, S_OK, Date(kMarch15th2024)},
    {"BstrWithTimeToDate", Str(u" 2024-03-15 12:00:00 "), VT_DATE, 0, S_OK, Date(kMarch15th2024 + 0.5)},
    {"BstrWithTToDate", Str(u"2024-03-15T06:00"), VT_DATE, 0, S_OK, Date(kMarch15th2024 + 0.25)},
    {"BstrShortMonthToDate", Str(u"2024-3-5"), VT_DATE, 0, S_OK, Date(kMarch15th2024 - 10)},
    {"BstrTimeToDate", Str(u"12:00"), VT_DATE, 0, S_OK, Date(0.5)},
    {"BstrBeforeZeroToDate", Str(u"1899-12-29 06:00:00"), VT_DATE, 0, S_OK, Date(-1.25)},
    {"BstrLeapDayToDate", Str(u"2000-02-29"), VT_DATE, 0, S_OK, Date(36585)},
    {"BstrNoLeapDayToDate", Str(u"1900-02-29"), VT_DATE, 0, kMismatch, {}},
    {"BstrThirtiethOfFebruaryToDate", Str(u"2024-02-30"), VT_DATE, 0, kMismatch, {}},
    {"BstrMonthThirteenToDate", Str(u"2024-13-01"), VT_DATE, 0, kMismatch, {}},
    {"BstrShortYearToDate", Str(u"24-03-15"), VT_DATE, 0, kMismatch, {}},
    {"BstrYear99ToDate", Str(u"0099-12-31"), VT_DATE, 0, kMismatch, {}},
    {"BstrHour25ToDate", Str(u"2024-03-15 25:00"), VT_DATE, 0, kMismatch, {}},
    {"BstrNumberToDate", Str(u"45366"), VT_DATE, 0, kMismatch, {}},
    {"BstrTrailingTextToDate", Str(u"2024-03-15x"), VT_DATE, 0, kMismatch, {}},
    {"DateToI4RoundsToEven", Date(kMarch15th2024 + 0.5), VT_I4, 0, S_OK, I4(45366)},
    {"DateToR8", Date(1.75), VT_R8, 0, S_OK, R8(1.75)},
    {"DateToBool", Date(0.25), VT_BOOL, 0, S_OK, Bool(true)},

    // The same type is copied.
    {"BstrToBstr", Str(std::u16string(u"a\0b", 3)), VT_BSTR, 0, S_OK, Str(std::u16string(u"a\0b", 3))},
    {"I4ToI4", I4(9), VT_I4, 0, S_OK, I4(9)},
    {"CyToCy", Raw(VT_CY, 12345), VT_CY, 0, S_OK, Raw(VT_CY, 12345)},

    // ERROR converts only to itself.
    {"ErrorToError", Err(E_FAIL), VT_ERROR, 0, S_OK, Err(E_FAIL)},
    {"ErrorToI4", Err(E_FAIL), VT_I4, 0, kMismatch, {}},
    {"ErrorToBstr", Err(E_FAIL), VT_BSTR, 0, kMismatch, {}},
    {"I4ToError", I4(5), VT_ERROR, 0, kMismatch, {}},

    // Types outside what the conversion handles.
    {"I4ToCy", I4(1), VT_CY, 0, kBadType, {}},
    {"I4ToDecimal", I4(1), VT_DECIMAL, 0, kBadType, {}},
    {"I4ToUI8", I4(1), VT_UI8, 0, kBadType, {}},
    {"I4ToVariant", I4(1), VT_VARIANT, 0, kBadType, {}},
    {"I4ToByRef", I4(1), VT_BYREF | VT_I4, 0, kBadType, {}},
    {"I4ToArrayOfI4", I4(1), VT_ARRAY | VT_I4, 0, kBadType, {}},
    {"I4ToInvalidType", I4(1), 15, 0, kBadType, {}},
    {"CyToI4", Raw(VT_CY, 10000), VT_I4, 0, kBadType, {}},
    {"UI8ToI4", Raw(VT_UI8, 1), VT_I4, 0, kBadType, {}},
    {"InvalidTypeToI4", Raw(15), VT_I4, 0, kBadType, {}},
};

// gtest names each instance after the row, as in Table/ChangeType.IntoAnotherVariant/EmptyToI4.
// The names must therefore be unique and use only letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ChangeType : public testing::TestWithParam<Case> {};

TEST_P(ChangeType, IntoAnotherVariant)
{
    const Case& c = GetParam();
    Variant source, destination;
    source.v = Make(c.source);
    // The destination starts out owning a BSTR, so a failed call can be detected by its pointer
    // staying the same.
    destination.v = Make(Str(u"untouched"));
    const BSTR before = destination.v.bstrVal;

    // ASSERT stops here on a wrong HRESULT, so no later check reads a result that was never
    // written.
    ASSERT_EQ(VariantChangeType(&destination.v, &source.v, c.flags, c.target), c.hr);
    if (SUCCEEDED(c.hr)) {
        Variant expected;
        expected.v = Make(c.expected);
        EXPECT_TRUE(Same(destination.v, expected.v)) << Describe(destination.v) << " instead of " << Describe(expected.v);
    } else {
        // On failure the destination keeps its type and the very same BSTR pointer, so it was
        // neither cleared nor replaced.
        EXPECT_EQ(destination.v.vt, VT_BSTR);
        EXPECT_EQ(destination.v.bstrVal, before);
    }
    // A fresh copy of the source is built for comparison. This shows that the conversion read the
    // source, including any BSTR, without changing it.
    Variant original;
    original.v = Make(c.source);
    EXPECT_TRUE(Same(source.v, original.v)) << "the source changed";
}

TEST_P(ChangeType, InPlace)
{
    const Case& c = GetParam();
    Variant value;
    value.v = Make(c.source);

    ASSERT_EQ(VariantChangeType(&value.v, &value.v, c.flags, c.target), c.hr);
    Variant expected;
    // In place, a failure must leave the value exactly as the source was, so the same row serves
    // both tests.
    expected.v = Make(SUCCEEDED(c.hr) ? c.expected : c.source);
    EXPECT_TRUE(Same(value.v, expected.v)) << Describe(value.v) << " instead of " << Describe(expected.v);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeType, testing::ValuesIn(kCases), CaseName);

// ---- sources that the table cannot hold ----

TEST(ChangeTypeByRef, DereferencesTheSource)
{
    // The number is referenced through plVal, so the conversion must read it through the
    // reference.
    LONG number = 12;
    Bstr text(SysAllocString(u" 34 "));
    Variant byNumber, byText, result;
    byNumber.v.vt = VT_BYREF | VT_I4;
    byNumber.v.plVal = &number;
    byText.v.vt = VT_BYREF | VT_BSTR;
    // pbstrVal points at the holder's BSTR, so the text stays owned and freed by text. The spaces
    // in " 34 " check trimming through a reference.
    byText.v.pbstrVal = &text.b;

    ASSERT_EQ(VariantChangeType(&result.v, &byNumber.v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(result.v.bstrVal), u"12");
    // The result is reused, so this call writes over a destination that already owns the "12"
    // BSTR.
    ASSERT_EQ(VariantChangeType(&result.v, &byText.v, 0, VT_I2), S_OK);
    EXPECT_EQ(result.v.vt, VT_I2);
    EXPECT_EQ(result.v.iVal, 34);
}

TEST(ChangeTypeByRef, ToItsOwnTypeCopiesTheValue)
{
    Bstr text(SysAllocString(u"shared"));
    Variant byText, result;
    byText.v.vt = VT_BYREF | VT_BSTR;
    byText.v.pbstrVal = &text.b;
    ASSERT_EQ(VariantChangeType(&result.v, &byText.v, 0, VT_BSTR), S_OK);
    // A different pointer shows the result owns its own copy, so the two holders each free a
    // different string.
    EXPECT_NE(result.v.bstrVal, text.b);
    EXPECT_EQ(std::u16string(result.v.bstrVal), u"shared");
}

TEST(ChangeTypeByRef, InPlaceReplacesTheReferenceByAValue)
{
    LONG number = 5;
    Variant value;
    value.v.vt = VT_BYREF | VT_I4;
    value.v.plVal = &number;
    // In place, the reference is replaced by a plain I4 holding the value read through it.
    ASSERT_EQ(VariantChangeType(&value.v, &value.v, 0, VT_I4), S_OK);
    EXPECT_EQ(value.v.vt, VT_I4);
    EXPECT_EQ(value.v.lVal, 5);
    // The referenced LONG itself is not written.
    EXPECT_EQ(number, 5);
}

TEST(ChangeTypeByRef, FollowsAReferencedVariant)
{
    Variant inner, outer, result;
    inner.v.vt = VT_R8;
    inner.v.dblVal = 2.5;
    outer.v.vt = VT_BYREF | VT_VARIANT;
    outer.v.pvarVal = &inner.v;
    ASSERT_EQ(VariantChangeType(&result.v, &outer.v, 0, VT_I4), S_OK);
    // The 2.5 reached through VT_BYREF | VT_VARIANT rounds half to even to 2.
    EXPECT_EQ(result.v.lVal, 2);
}

TEST(ChangeTypeByRef, IsNoTarget)
{
    LONG number = 5;
    Variant value;
    value.v.vt = VT_BYREF | VT_I4;
    value.v.plVal = &number;
    // A BYREF target is refused, and the next check shows the value keeps its reference.
    EXPECT_EQ(VariantChangeType(&value.v, &value.v, 0, VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
    EXPECT_EQ(value.v.plVal, &number);
}

TEST(ChangeTypeByRef, RefusesANullReference)
{
    Variant source, result;
    source.v.vt = VT_BYREF | VT_I4;
    source.v.plVal = nullptr;
    // A BYREF source whose pointer is null gives E_INVALIDARG instead of a result.
    EXPECT_EQ(VariantChangeType(&result.v, &source.v, 0, VT_BSTR), E_INVALIDARG);
    source.v.vt = VT_EMPTY;
}

TEST(ChangeTypeArray, BytesAndTextConvertByteForByte)
{
    Variant bytes, text, back;
    bytes.v.vt = VT_ARRAY | VT_UI1;
    // A vector of 3 bytes with lower bound 0. The zero in the middle shows that the conversion
    // does not stop at a NUL byte.
    bytes.v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    const BYTE content[] = {'A', 0, 'B'};
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes.v.parray, &data), S_OK);
    std::memcpy(data, content, 3);
    SafeArrayUnaccessData(bytes.v.parray);

    ASSERT_EQ(VariantChangeType(&text.v, &bytes.v, 0, VT_BSTR), S_OK);
    // The byte length stays 3; it is not rounded up to whole wide units.
    EXPECT_EQ(SysStringByteLen(text.v.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(text.v.bstrVal, content, 3), 0);
    // Read as wide text, the odd-length string ends in a wide NUL of its own.
    EXPECT_EQ(std::char_traits<char16_t>::length(text.v.bstrVal), 2u);

    // Converting back to a byte array must give all 3 bytes again.
    ASSERT_EQ(VariantChangeType(&back.v, &text.v, 0, VT_ARRAY | VT_UI1), S_OK);
    ASSERT_EQ(back.v.vt, VT_ARRAY | VT_UI1);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(back.v.parray, 1, &upper), S_OK);
    // An upper bound of 2 with lower bound 0 means 3 elements, so the round trip kept every byte,
    // including the zero.
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(std::memcmp(back.v.parray->pvData, content, 3), 0);
}

TEST(ChangeTypeArray, OtherArraysOnlyCopy)
{
    Variant numbers, result;
    numbers.v.vt = VT_ARRAY | VT_I4;
    numbers.v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    // An I4 array converts neither to text nor to a scalar. Only its own array type succeeds, and
    // that gives a new array rather than the same one.
    EXPECT_EQ(VariantChangeType(&result.v, &numbers.v, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&result.v, &numbers.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&result.v, &numbers.v, 0, VT_ARRAY | VT_I4), S_OK);
    EXPECT_NE(result.v.parray, numbers.v.parray);

    Variant number;
    number.v.vt = VT_I4;
    // A scalar does not become a byte array either.
    EXPECT_EQ(VariantChangeType(&result.v, &number.v, 0, VT_ARRAY | VT_UI1), DISP_E_TYPEMISMATCH);
}

TEST(ChangeTypeObject, UnknownBecomesDispatchThroughQueryInterface)
{
    // The object lives on the stack and starts with the test's one reference.
    CountedDispatch object;
    {
        Variant source, result;
        source.v.vt = VT_UNKNOWN;
        source.v.punkVal = static_cast<IUnknown*>(&object);
        // This AddRef matches the reference that source.v now owns, which VariantClear releases
        // when the holder goes out of scope, making 2.
        object.AddRef();
        ASSERT_EQ(VariantChangeType(&result.v, &source.v, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(result.v.vt, VT_DISPATCH);
        EXPECT_EQ(result.v.pdispVal, &object);
        // 3 = the test, the source and the result, whose reference QueryInterface added.
        EXPECT_EQ(object.refs(), 3u);

        // The count staying at 3 in place means one reference was taken for the dispatch value and
        // the unknown's was released.
        ASSERT_EQ(VariantChangeType(&source.v, &source.v, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(source.v.vt, VT_DISPATCH);
        EXPECT_EQ(object.refs(), 3u);

        ASSERT_EQ(VariantChangeType(&source.v, &source.v, 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(source.v.vt, VT_UNKNOWN);
        EXPECT_EQ(object.refs(), 3u);
    }
    // Both holders cleared at the end of the block, each releasing one reference, so 3 drops to 1
    // and the count never reaches zero.
    EXPECT_EQ(object.refs(), 1u);
}

TEST(ChangeTypeObject, AnObjectWithoutDispatchDoesNotConvert)
{
    CountedUnknown object;
    Variant source, result;
    source.v.vt = VT_UNKNOWN;
    source.v.punkVal = &object;
    object.AddRef();
    // CountedUnknown answers QueryInterface only for IUnknown's id, so the request for IDispatch
    // fails.
    EXPECT_EQ(VariantChangeType(&result.v, &source.v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(result.v.vt, VT_EMPTY);
    // The result stays EMPTY and the count stays 2, showing no reference was left behind by the
    // failed call.
    EXPECT_EQ(object.refs(), 2u);
}

TEST(ChangeTypeObject, ObjectsConvertToNothingElse)
{
    CountedDispatch object;
    Variant source, result;
    source.v.vt = VT_DISPATCH;
    source.v.pdispVal = &object;
    object.AddRef();
    // VARIANT_NOVALUEPROP asks that no value property be fetched. In any case, Invoke on
    // CountedDispatch returns E_NOTIMPL. Every target listed must give a type mismatch.
    for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_I4, VT_BSTR, VT_BOOL, VT_DATE, VT_ERROR})
        EXPECT_EQ(VariantChangeType(&result.v, &source.v, VARIANT_NOVALUEPROP, vt), DISP_E_TYPEMISMATCH) << vt;
    // Without the flag and in place, the call still fails, and the source keeps its dispatch
    // pointer.
    EXPECT_EQ(VariantChangeType(&source.v, &source.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(source.v.vt, VT_DISPATCH);
    // 2 = the test and the source. None of the failed calls took or dropped a reference.
    EXPECT_EQ(object.refs(), 2u);
}

TEST(ChangeTypeObject, ANullObjectStaysNull)
{
    Variant source, result;
    source.v.vt = VT_UNKNOWN;
    source.v.punkVal = nullptr;
    // A null unknown needs no QueryInterface, so it becomes a null dispatch value with S_OK.
    ASSERT_EQ(VariantChangeType(&result.v, &source.v, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(result.v.vt, VT_DISPATCH);
    EXPECT_EQ(result.v.pdispVal, nullptr);
}

TEST(ChangeTypeFailure, LeavesAnOwningDestinationAlone)
{
    // The destination holds a counted reference, to check that a failing conversion does not
    // release it.
    CountedUnknown object;
    Variant destination, source;
    destination.v.vt = VT_UNKNOWN;
    destination.v.punkVal = &object;
    object.AddRef();
    source.v = Make(Str(u"not a number"));
    EXPECT_EQ(VariantChangeType(&destination.v, &source.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(destination.v.vt, VT_UNKNOWN);
    EXPECT_EQ(destination.v.punkVal, &object);
    // Still 2: the failure neither cleared the destination nor released its object.
    EXPECT_EQ(object.refs(), 2u);
}

TEST(ChangeTypeFailure, ADestinationThatCannotBeClearedKeepsItsValue)
{
    Variant destination, source;
    destination.v.vt = VT_ARRAY | VT_I4;
    // The destination owns a one-element I4 array.
    destination.v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    void* data = nullptr;
    // SafeArrayAccessData locks the array. The conversion of 77 to text would succeed, but
    // clearing the old destination fails while the array is locked.
    ASSERT_EQ(SafeArrayAccessData(destination.v.parray, &data), S_OK);
    source.v = Make(I4(77));
    // The lock error from clearing is what is returned, and the destination keeps its array.
    EXPECT_EQ(VariantChangeType(&destination.v, &source.v, 0, VT_BSTR), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(destination.v.vt, VT_ARRAY | VT_I4);
    // Unlocking before the scope ends lets the holder's VariantClear release the array.
    SafeArrayUnaccessData(destination.v.parray);
}

TEST(ChangeTypeFailure, NullArgumentsAreRefused)
{
    Variant v;
    // A null destination and a null source each give E_INVALIDARG.
    EXPECT_EQ(VariantChangeType(nullptr, &v.v, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&v.v, nullptr, 0, VT_I4), E_INVALIDARG);
}

}  // namespace
