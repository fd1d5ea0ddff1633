// GUIDs as text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") and the task allocator.
#include <cstdlib>
#include <cstring>

#include "com/activation.h"
#include "internal.h"

namespace {

// Where each byte of the GUID stands in the braced text, most significant first for Data1-Data3.
struct Layout {
    int byteCount;
    int position;
};
// Each group's byte count and the index of its first hex digit: the 16 bytes split 4, 2, 2, 2 and
// 6, and each group starts after the previous group's digits and one dash, e.g. 1 + 8 + 1 = 10 for
// the second group.
constexpr Layout kGroups[] = {{4, 1}, {2, 10}, {2, 15}, {2, 20}, {6, 25}};

// -1 marks any character that is not a hexadecimal digit; letters are accepted in both cases.
int HexValue(OLECHAR c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The 16 bytes of a GUID in text order.
void ToBytes(REFGUID g, BYTE bytes[16])
{
    // Data1 to Data3 are split by shifts, most significant byte first, so the result does not
    // depend on the host's byte order; Data4 is copied as it stands.
    bytes[0] = static_cast<BYTE>(g.Data1 >> 24);
    bytes[1] = static_cast<BYTE>(g.Data1 >> 16);
    bytes[2] = static_cast<BYTE>(g.Data1 >> 8);
    bytes[3] = static_cast<BYTE>(g.Data1);
    bytes[4] = static_cast<BYTE>(g.Data2 >> 8);
    bytes[5] = static_cast<BYTE>(g.Data2);
    bytes[6] = static_cast<BYTE>(g.Data3 >> 8);
    bytes[7] = static_cast<BYTE>(g.Data3);
    std::memcpy(bytes + 8, g.Data4, 8);
}

GUID FromBytes(const BYTE bytes[16])
{
    GUID g{};
    g.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
              static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return g;
}

HRESULT ParseOrNull(LPCOLESTR text, GUID* out)
{
    if (!out) return E_INVALIDARG;
    // A null or empty string stands for GUID_NULL; malformed text returns CO_E_CLASSSTRING and
    // leaves *out untouched.
    if (!text || !*text) {
        *out = GUID_NULL;
        return S_OK;
    }
    GUID g{};
    if (!com::detail::ParseGuid(text, g)) return CO_E_CLASSSTRING;
    *out = g;
    return S_OK;
}

HRESULT AllocateText(REFGUID guid, LPOLESTR* out)
{
    if (!out) return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((com::detail::kGuidTextLength + 1) * sizeof(OLECHAR)));
    if (!*out) return E_OUTOFMEMORY;
    // The buffer holds exactly kGuidTextLength + 1 = 39 characters, so StringFromGUID2 cannot
    // refuse it; the caller frees the text with CoTaskMemFree.
    StringFromGUID2(guid, *out, com::detail::kGuidTextLength + 1);
    return S_OK;
}

}  // namespace

void com::detail::FormatGuid(REFGUID guid, OLECHAR text[kGuidTextLength + 1])
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    static constexpr char16_t kPattern[] = u"{00000000-0000-0000-0000-000000000000}";
    // sizeof kPattern counts the terminating NUL, so the braces, dashes and NUL are in place
    // before the digits overwrite the zeros.
    std::memcpy(text, kPattern, sizeof kPattern);
    BYTE bytes[16];
    ToBytes(guid, bytes);
    int next = 0;
    for (const Layout& group : kGroups)
        for (int i = 0; i < group.byteCount; ++i, ++next) {
            // The high nibble comes first, so the byte 0x3A becomes "3A".
            text[group.position + 2 * i] = kDigits[bytes[next] >> 4];
            text[group.position + 2 * i + 1] = kDigits[bytes[next] & 0xF];
        }
}

std::u16string com::detail::GuidText(REFGUID guid)
{
    OLECHAR text[kGuidTextLength + 1];
    FormatGuid(guid, text);
    return std::u16string(text, kGuidTextLength);
}

bool com::detail::ParseGuid(std::u16string_view text, GUID& guid)
{
    // The length is checked first, so front(), back() and the indexed dashes are in range; an
    // empty view stops at the size test.
    if (text.size() != static_cast<std::size_t>(kGuidTextLength) || text.front() != u'{' || text.back() != u'}' ||
        text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-')
        return false;
    BYTE bytes[16];
    int next = 0;
    for (const Layout& group : kGroups)
        for (int i = 0; i < group.byteCount; ++i, ++next) {
            const int high = HexValue(text[static_cast<std::size_t>(group.position + 2 * i)]);
            const int low = HexValue(text[static_cast<std::size_t>(group.position + 2 * i + 1)]);
            // One bad digit fails the whole parse, and guid is left as it was.
            if (high < 0 || low < 0) return false;
            bytes[next] = static_cast<BYTE>(high << 4 | low);
        }
    guid = FromBytes(bytes);
    return true;
}

extern "C" {

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) { return ParseOrNull(lpsz, pclsid); }

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return AllocateText(rclsid, lplpsz); }

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    constexpr int kCount = com::detail::kGuidTextLength + 1;  // with the NUL
    // Returns 0 and writes nothing when the buffer has room for fewer than 39 characters.
    if (!lpsz || cchMax < kCount) return 0;
    com::detail::FormatGuid(rguid, lpsz);
    return kCount;
}

// A zero-byte request still asks malloc for one byte, so it never depends on what malloc(0)
// returns.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

}  // extern "C"
