/*
 * BSTR helpers for the pages. The web encoders run the in-house encoding library and copy its
 * result into a new BSTR. The comparison, case, search and substring routines take a null BSTR as
 * the empty text. Allocation failures raise _com_error rather than returning an HRESULT.
 */
#include "server/StringUtils.h"

#include <string_view>

#include "atl/atlcomcli.h"
#include "qorlib/SWCharString.h"
#include "qorlib/SWebEncode.h"
#include "win/user.h"

namespace {

using QorLib301::SWCharString;
using QorLib301::SWebEncode;

UINT Length(BSTR text) { return SysStringLen(text); }

BSTR Allocate(const SWCharString& text)
{
    BSTR result = SysAllocString(text.c_str());
    if (!result) _com_issue_error(E_OUTOFMEMORY);
    return result;
}

// What a BSTR encoder gives for the text (the BSTR it makes is freed).
SWCharString Encoded(BSTR (*encoder)(BSTR), const SWCharString& text)
{
    ATL::CComBSTR input;
    // Attach hands ownership to the holders, so both temporary BSTRs are freed on every way out,
    // including an encoder that throws.
    input.Attach(Allocate(text));
    ATL::CComBSTR output;
    output.Attach(encoder(input));
    // The copy is taken by output's stored length.
    return SWCharString(output.m_str, output.Length());
}

}  // namespace

BSTR EncodeForHTML(BSTR text) { return Allocate(SWebEncode::HTMLEncode(SWCharString(text))); }

BSTR EncodeForJavaScript(BSTR text) { return Allocate(SWebEncode::JavaScriptEncode(SWCharString(text))); }

BSTR EncodeForURL(BSTR text) { return Allocate(SWebEncode::URLEncodeSimple(SWCharString(text))); }

SWCharString EncodeForHTML(const SWCharString& text) { return Encoded(&EncodeForHTML, text); }

SWCharString EncodeForJavaScript(const SWCharString& text) { return Encoded(&EncodeForJavaScript, text); }

SWCharString EncodeForURL(const SWCharString& text) { return Encoded(&EncodeForURL, text); }

bool BstrEquals(BSTR a, BSTR b)
{
    // With exactly one null, the other matches only when its stored length is 0; then the length
    // check passes and the null check returns true.
    if (!a && !b) return true;
    const UINT length = Length(a);
    if (length != Length(b)) return false;
    if (!a || !b) return true;
    for (UINT i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;  // NUL in both: the rest is not looked at
    }
    return true;
}

bool BstrLess(BSTR a, BSTR b) { return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_LT; }

HRESULT LowerCaseInPlace(BSTR bstr)
{
    if (bstr) CharLowerBuffW(bstr, Length(bstr));
    return S_OK;
}

int FindCharFrom(BSTR text, OLECHAR ch, int start)
{
    const auto length = static_cast<int>(Length(text));
    // A negative start gives -1; a start at or past the length skips the loop and also gives -1.
    if (start < 0) return -1;
    for (int i = start; i < length; ++i)
        if (text[i] == ch) return i;
    return -1;
}

int FindSubstring(BSTR text, BSTR part)
{
    // The early exit compares stored lengths, while the search itself stops at the first NUL of
    // either text.
    if (Length(text) < Length(part)) return -1;
    const std::u16string_view haystack(text ? text : u"");
    const std::u16string_view needle(part ? part : u"");
    const std::size_t at = haystack.find(needle);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

BSTR AllocSubstring(BSTR text, int start, int count)
{
    const auto length = static_cast<int>(Length(text));
    if (start < 0 || start > length) _com_issue_error(E_INVALIDARG);
    // For example, a length of 5 with start 2 and count -1 gives count 3: the characters at 2, 3
    // and 4.
    if (count == -1) count = length - start;
    if (count < 0 || count > length - start) _com_issue_error(E_INVALIDARG);
    // A zero count yields null, which these helpers read as the empty text.
    if (count == 0) return nullptr;
    BSTR part = SysAllocStringLen(text + start, static_cast<UINT>(count));
    if (!part) _com_issue_error(E_OUTOFMEMORY);
    return part;
}
