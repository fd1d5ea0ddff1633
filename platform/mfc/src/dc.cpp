// Device contexts for text measurement: 7 pixels a character, 16 high.
#include <unordered_set>

#include "afxwin.h"

namespace {

std::unordered_set<HDC>& OpenContexts()
{
    static auto* open = new std::unordered_set<HDC>;  // never destroyed, as the windows
    return *open;
}

ULONG_PTR g_nextContext = 0x20000;

}  // namespace

extern "C" BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl)
{
    // Only handles registered by a live CClientDC are measured, and a count of 0 needs no string.
    // Example: c = 5 gives cx 35 and cy 16.
    if (!hdc || !OpenContexts().contains(hdc) || !psizl || c < 0 || (c > 0 && !lpString)) return FALSE;
    psizl->cx = 7 * c;
    psizl->cy = 16;
    return TRUE;
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const
{
    SIZE size{0, 0};
    // On failure size keeps its zero start, so a null or closed context measures 0 by 0.
    GetTextExtentPoint32A(m_hDC, lpszString, nCount, &size);
    return CSize(size);
}

CSize CDC::GetTextExtent(const std::string& text) const
{
    return GetTextExtent(text.c_str(), static_cast<int>(text.size()));
}

CClientDC::CClientDC(CWnd*)
{
    // Each handle is a counter value four above the previous one and serves only as a key into the
    // open set.
    m_hDC = reinterpret_cast<HDC>(g_nextContext);
    g_nextContext += 4;
    OpenContexts().insert(m_hDC);
}

CClientDC::~CClientDC() { OpenContexts().erase(m_hDC); }
