// Text and file helpers shared by the objects of the report-server library.
#include <fstream>
#include <iterator>
#include <string>

#include "internal.h"
#include "win/paths.h"

namespace reportserver {

// The length comes from SysStringLen, so embedded null characters are kept.
std::u16string FromBstr(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

HRESULT GiveText(std::u16string_view text, BSTR* out)
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // A null BSTR here means the allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string FoldCase(std::u16string_view text)
{
    std::u16string out(text);
    // Only A to Z are folded; every other character stays as it is.
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

std::u16string Decimal(long long n)
{
    // Digits and the minus sign are ASCII, so widening each char gives the exact text.
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool ReadWindowsFile(std::u16string_view windowsPath, std::vector<BYTE>& bytes)
{
    if (windowsPath.empty()) return false;
    const std::optional<std::string> native = win::paths::ToNative(windowsPath);
    if (!native) return false;
    std::ifstream in(*native, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file sets eof and fail but not bad, so only a read error returns
    // false. The bytes are replaced, not appended.
    return !in.bad();
}

std::u16string FileNameOf(std::u16string_view windowsPath)
{
    // Either separator counts: "C:\a/b.txt" gives "b.txt", and a path with no separator is
    // returned whole.
    const std::size_t slash = windowsPath.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? windowsPath : windowsPath.substr(slash + 1));
}

}  // namespace reportserver
