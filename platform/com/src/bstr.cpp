// BSTR: one allocation holding a 32-bit byte length, the characters, and a wide NUL that starts on the first
// whole character after them (an odd byte length gets one more zero byte first, as on Windows).
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

constexpr std::size_t kPrefix = sizeof(UINT);
constexpr std::size_t kSuffix = sizeof(OLECHAR);
// The largest byte length whose block size (padding included) still fits in 32 bits, as on Windows.
constexpr UINT kMaxBytes = 0xFFFFFFFFu - kPrefix - kSuffix - 1;

unsigned char* BlockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kPrefix; }

UINT StoredBytes(BSTR text)
{
    UINT bytes = 0;
    std::memcpy(&bytes, BlockOf(text), sizeof bytes);
    return bytes;
}

// A new BSTR of `bytes` bytes copied from data (zeroed when data is null).
BSTR Allocate(const void* data, UINT bytes)
{
    if (bytes > kMaxBytes) return nullptr;
    // Zeros up to the next whole character, then the wide NUL: a wide scan of the text stops inside the block.
    const std::size_t zeros = (bytes % sizeof(OLECHAR)) + kSuffix;
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + zeros));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    unsigned char* chars = block + kPrefix;
    if (data)
        std::memcpy(chars, data, bytes);
    else
        std::memset(chars, 0, bytes);
    std::memset(chars + bytes, 0, zeros);
    return reinterpret_cast<BSTR>(chars);
}

bool CharBytes(UINT chars, UINT& bytes)
{
    if (chars > kMaxBytes / sizeof(OLECHAR)) return false;
    bytes = chars * static_cast<UINT>(sizeof(OLECHAR));
    return true;
}

}  // namespace

BSTR com::detail::CopyBstr(BSTR text, bool& ok)
{
    ok = true;
    if (!text) return nullptr;
    BSTR copy = Allocate(text, StoredBytes(text));
    ok = copy != nullptr;
    return copy;
}

extern "C" {

BSTR SysAllocString(const OLECHAR* psz)
{
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(std::char_traits<OLECHAR>::length(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    UINT bytes = 0;
    if (!CharBytes(ui, bytes)) return nullptr;
    return Allocate(strIn, bytes);
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return Allocate(psz, len); }

void SysFreeString(BSTR bstrString)
{
    if (bstrString) std::free(BlockOf(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? StoredBytes(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? StoredBytes(bstr) : 0; }

}  // extern "C"
