// Type-library registration from the module's "TYPELIB" description.
#include "atl/atltypelib.h"

#include <cstdio>
#include <new>
#include <optional>

#include "atl/atlregistrar.h"
#include "win/codepage.h"
#include "win/registry.h"
#include "win/resource.h"

#include "keyholder.h"

namespace ATL {
namespace {

constexpr char16_t kOleAutomationMarshaler[] = u"{00020424-0000-0000-C000-000000000046}";

using detail::KeyHolder;

std::u16string Ascii(const char* s)
{
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(*s);
    return out;
}

std::u16string GuidText(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return Ascii(buf);
}

std::u16string HexText(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return Ascii(buf);
}

std::optional<unsigned> HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return std::nullopt;
}

std::optional<GUID> ParseGuid(std::u16string_view s)
{
    if (s.size() != 38 || s.front() != u'{' || s.back() != u'}') return std::nullopt;
    s = s.substr(1, 36);
    if (s[8] != u'-' || s[13] != u'-' || s[18] != u'-' || s[23] != u'-') return std::nullopt;
    auto hex = [&](std::size_t pos, std::size_t n) -> std::optional<unsigned long long> {
        unsigned long long v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            auto d = HexDigit(s[pos + i]);
            if (!d) return std::nullopt;
            v = (v << 4) | *d;
        }
        return v;
    };
    GUID g{};
    auto d1 = hex(0, 8), d2 = hex(9, 4), d3 = hex(14, 4), d4 = hex(19, 2), d5 = hex(21, 2);
    if (!d1 || !d2 || !d3 || !d4 || !d5) return std::nullopt;
    g.Data1 = static_cast<DWORD>(*d1);
    g.Data2 = static_cast<WORD>(*d2);
    g.Data3 = static_cast<WORD>(*d3);
    g.Data4[0] = static_cast<BYTE>(*d4);
    g.Data4[1] = static_cast<BYTE>(*d5);
    for (int i = 0; i < 6; ++i) {
        auto b = hex(24 + 2 * i, 2);
        if (!b) return std::nullopt;
        g.Data4[2 + i] = static_cast<BYTE>(*b);
    }
    return g;
}

std::optional<unsigned long> ParseNumber(std::u16string_view s, unsigned long max)
{
    if (s.empty()) return std::nullopt;
    unsigned base = 10;
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.substr(2);
    }
    unsigned long long v = 0;
    for (char16_t c : s) {
        auto d = HexDigit(c);
        if (!d || *d >= base) return std::nullopt;
        v = v * base + *d;
        if (v > max) return std::nullopt;
    }
    return static_cast<unsigned long>(v);
}

HRESULT LoadDescription(HINSTANCE hInst, LPCOLESTR lpszIndex, TypeLibDescription& desc, UINT& index)
{
    index = 1;
    if (lpszIndex) {
        std::u16string_view s(lpszIndex);
        if (!s.empty() && s.front() == u'\\') s.remove_prefix(1);
        auto n = ParseNumber(s, 0xFFFF);
        if (!n || s.size() > 5 || *n == 0 || s.find(u'x') != std::u16string_view::npos) return E_INVALIDARG;
        index = static_cast<UINT>(*n);
    }
    HRSRC res = FindResourceW(hInst, MAKEINTRESOURCEW(index), u"TYPELIB");
    if (!res) return TYPE_E_CANTLOADLIBRARY;
    HGLOBAL data = LoadResource(hInst, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return TYPE_E_CANTLOADLIBRARY;
    std::u16string text = win::FromUtf8(std::string_view(static_cast<const char*>(bytes), SizeofResource(hInst, res)));
    return AtlParseTypeLibDescription(text, desc);
}

HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(err)); }

// Creates root\path and sets its value name (null: the default value) to text.
HRESULT WriteText(const std::u16string& path, LPCOLESTR name, const std::u16string& text)
{
    KeyHolder key;
    LONG err = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (err != ERROR_SUCCESS) return FromWin32(err);
    err = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    return FromWin32(err);
}

std::optional<std::u16string> ReadDefault(const std::u16string& path)
{
    KeyHolder key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD cb = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    std::u16string text(cb / sizeof(char16_t) + 1, u'\0');
    cb = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &cb) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(cb / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

bool Registered(const TypeLibInterface& itf) { return itf.dual || itf.oleautomation; }

}  // namespace

HRESULT AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex)
{
    try {
        TypeLibDescription desc;
        UINT index = 1;
        HRESULT hr = LoadDescription(hInstTypeLib, lpszIndex, desc, index);
        if (FAILED(hr)) return hr;
        std::u16string path = AtlGetModulePath(hInstTypeLib);
        if (path.empty()) return TYPE_E_CANTLOADLIBRARY;
        std::size_t slash = path.find_last_of(u"\\/");
        std::u16string helpDir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
        // A library other than the first is named by its index after the path, as Windows does.
        std::u16string file = path;
        if (index != 1) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%u", index);
            file += u"\\" + Ascii(buf);
        }

        const std::u16string libid = GuidText(desc.libid);
        const std::u16string version = HexText(desc.major) + u"." + HexText(desc.minor);
        const std::u16string versionKey = u"TypeLib\\" + libid + u"\\" + version;
        hr = WriteText(versionKey, nullptr, desc.helpString.empty() ? desc.name : desc.helpString);
        if (SUCCEEDED(hr)) hr = WriteText(versionKey + u"\\" + HexText(desc.lcid) + u"\\win32", nullptr, file);
        if (SUCCEEDED(hr)) hr = WriteText(versionKey + u"\\FLAGS", nullptr, u"0");
        if (SUCCEEDED(hr)) hr = WriteText(versionKey + u"\\HELPDIR", nullptr, helpDir);
        for (const TypeLibInterface& itf : desc.interfaces) {
            if (FAILED(hr)) break;
            if (!Registered(itf)) continue;
            const std::u16string key = u"Interface\\" + GuidText(itf.iid);
            hr = WriteText(key, nullptr, itf.name);
            if (SUCCEEDED(hr)) hr = WriteText(key + u"\\ProxyStubClsid32", nullptr, kOleAutomationMarshaler);
            if (SUCCEEDED(hr)) hr = WriteText(key + u"\\ProxyStubClsid", nullptr, kOleAutomationMarshaler);
            if (SUCCEEDED(hr)) hr = WriteText(key + u"\\TypeLib", nullptr, libid);
            if (SUCCEEDED(hr)) hr = WriteText(key + u"\\TypeLib", u"Version", version);
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex)
{
    try {
        TypeLibDescription desc;
        UINT index = 1;
        HRESULT hr = LoadDescription(hInstTypeLib, lpszIndex, desc, index);
        if (FAILED(hr)) return hr;
        const std::u16string libid = GuidText(desc.libid);
        for (const TypeLibInterface& itf : desc.interfaces) {
            if (!Registered(itf)) continue;
            const std::u16string key = u"Interface\\" + GuidText(itf.iid);
            auto owner = ReadDefault(key + u"\\TypeLib");
            if (!owner || ParseGuid(*owner) != std::optional<GUID>(desc.libid)) continue;
            hr = FromWin32(AtlRecurseDeleteKey(HKEY_CLASSES_ROOT, key.c_str()));
            if (FAILED(hr)) return hr;
        }
        const std::u16string libKey = u"TypeLib\\" + libid;
        const std::u16string versionKey = libKey + u"\\" + HexText(desc.major) + u"." + HexText(desc.minor);
        hr = FromWin32(AtlRecurseDeleteKey(HKEY_CLASSES_ROOT, versionKey.c_str()));
        if (FAILED(hr)) return hr;
        bool empty = false;
        {
            KeyHolder key;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                char16_t name[256];
                DWORD cch = 256;
                empty = RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
            }
        }
        if (empty) hr = FromWin32(AtlRecurseDeleteKey(HKEY_CLASSES_ROOT, libKey.c_str()));
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace ATL
