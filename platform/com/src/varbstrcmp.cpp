// VarBstrCmp: a locale-independent ordering of BSTRs.
#include <string>
#include <string_view>

#include "com/oleauto.h"
#include "win/user.h"

namespace {

// Lowers a copy, so the BSTR is untouched; the explicit length keeps embedded nulls.
std::u16string Lowered(std::u16string_view text)
{
    std::u16string lower(text);
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return lower;
}

HRESULT Order(int c) { return c < 0 ? VARCMP_LT : (c > 0 ? VARCMP_GT : VARCMP_EQ); }

}  // namespace

extern "C" HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID /*lcid*/, ULONG dwFlags)
{
    // A null BSTR reads as empty: SysStringLen of null is 0.
    const std::u16string_view left(bstrLeft ? bstrLeft : u"", SysStringLen(bstrLeft));
    const std::u16string_view right(bstrRight ? bstrRight : u"", SysStringLen(bstrRight));
    const std::u16string lowerLeft = Lowered(left);
    const std::u16string lowerRight = Lowered(right);
    const int folded = lowerLeft.compare(lowerRight);
    // NORM_IGNORECASE, or a difference beyond case, settles the order here.
    if (folded != 0 || (dwFlags & NORM_IGNORECASE)) return Order(folded);
    // Same letters; the first difference in case decides, lower case first.
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] == right[i]) continue;
        // The lowered strings are equal, so the lengths match; for u"a" against u"A", 'a' is
        // already lower and the result is VARCMP_LT.
        const bool leftIsLower = left[i] == lowerLeft[i];
        return leftIsLower ? VARCMP_LT : VARCMP_GT;
    }
    return VARCMP_EQ;
}
