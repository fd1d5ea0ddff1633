// Reading VARIANT arguments and property names.
#include <algorithm>

#include "repository/objects.h"

namespace reportserver {

// Only integer VARIANT types are converted; floats, booleans and texts give nothing.
std::optional<LONG> IntegerOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: {
        CComVariant c;
        // A value outside the LONG range fails to convert and gives nothing; for example, VT_UI4
        // holding 0xFFFFFFFF.
        if (FAILED(VariantChangeType(&c, &v, 0, VT_I4))) return std::nullopt;
        return c.lVal;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::u16string> TextOf(const VARIANT& v)
{
    if (v.vt != VT_BSTR) return std::nullopt;
    // A null BSTR counts as an empty text. The length comes from SysStringLen, so embedded null
    // characters are kept.
    return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}

std::u16string AsText(const VARIANT& v)
{
    CComVariant c;
    // Any type that VariantChangeType can turn into text is accepted; a failed conversion gives an
    // empty text.
    if (FAILED(VariantChangeType(&c, &v, 0, VT_BSTR))) return {};
    return FromBstr(c.bstrVal);
}

PropertyData* FindNoCase(BagData& bag, std::u16string_view name)
{
    // An exact match is tried first; only then is the first property whose name matches, ignoring
    // ASCII case, returned.
    if (PropertyData* p = bag.Find(name)) return p;
    for (auto& p : bag.properties)
        if (EqualNoCase(p.name, name)) return &p;
    return nullptr;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    // Only ASCII A–Z are folded: "É" and "é" count as different.
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

HRESULT GiveBytes(const std::vector<BYTE>& bytes, VARIANT* out)
{
    if (!out) return E_POINTER;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return E_OUTOFMEMORY;
    // An empty vector gives a zero-length array; the data is accessed only when there are bytes to
    // copy.
    if (!bytes.empty()) {
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
        SafeArrayUnaccessData(array);
    }
    // Whatever out held before is overwritten without being cleared.
    VariantInit(out);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
}

}  // namespace reportserver
