// Text helpers of the plug-in's pages on BSTRs. A null BSTR counts as the empty
// text; a length is the BSTR's stored length (SysStringLen). The encoders and
// FindSubstring read their input up to the first NUL.
#pragma once

#include "com/comerror.h"
#include "com/oleauto.h"
#include "qorlib/SWCharString.h"
#include "win/types.h"

// New BSTRs that the caller frees; each raises _com_error(E_OUTOFMEMORY) when it cannot allocate.
// For HTML text and attribute values in either kind of quotes (SWebEncode::HTMLEncode).
BSTR EncodeForHTML(BSTR text);
// For the inside of a script string in single or double quotes (SWebEncode::JavaScriptEncode);
// never contains "</script>", "<%" or "%>".
BSTR EncodeForJavaScript(BSTR text);
// For a URL query value (SWebEncode::URLEncodeSimple); " ' < > & and every other reserved
// character are percent-escaped.
BSTR EncodeForURL(BSTR text);

// The same encoders for the page builders' in-house strings: the text up to its
// first NUL, encoded by the BSTR encoder above.
QorLib301::SWCharString EncodeForHTML(const QorLib301::SWCharString& text);
QorLib301::SWCharString EncodeForJavaScript(const QorLib301::SWCharString& text);
QorLib301::SWCharString EncodeForURL(const QorLib301::SWCharString& text);

// True when both texts have the same stored length and the same characters (case-sensitive;
// the comparison stops early at a NUL present in both); null equals the empty text.
bool BstrEquals(BSTR a, BSTR b);
// VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_LT: case-sensitive, null as the empty text.
bool BstrLess(BSTR a, BSTR b);

// Lower-cases the whole stored length in place (CharLowerBuffW); a null BSTR is left alone. S_OK.
HRESULT LowerCaseInPlace(BSTR bstr);

// The first index at or after start whose character is ch, within the stored length; -1 when
// there is none (also for a start outside 0..length-1).
int FindCharFrom(BSTR text, OLECHAR ch, int start);
// The first index of part in text; -1 at once when text's stored length is below part's; an
// empty part is found at 0.
int FindSubstring(BSTR text, BSTR part);

// A new BSTR of the count characters of text from start (count -1: up to the end); null for a
// count of 0. A run outside the text raises _com_error(E_INVALIDARG); no memory raises
// _com_error(E_OUTOFMEMORY).
BSTR AllocSubstring(BSTR text, int start, int count);

// Assigns a copy of the count characters of text from start to out (a CComBSTR or anything that
// takes an assignment from const OLECHAR*), releasing what out held; count -1 means up to the end
// and a count of 0 gives a null BSTR. On an error out keeps what it held.
template <class BstrHolder>
void CopySubstring(BSTR text, int start, int count, BstrHolder& out)
{
    BSTR part = AllocSubstring(text, start, count);
    try {
        out = static_cast<const OLECHAR*>(part);
    } catch (...) {
        SysFreeString(part);
        throw;
    }
    SysFreeString(part);
}

template <class BstrHolder>
void CopySubstringToEnd(BSTR text, int start, BstrHolder& out)
{
    CopySubstring(text, start, -1, out);
}
