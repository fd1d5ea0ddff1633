// Type-library registration from the module's "TYPELIB" description.
#include "atl/atltypelib.h"

#include <cstdio>
#include <new>
#include <optional>

#include "atl/atlregistrar.h"
#include "com/activation.h"
#include "win/codepage.h"
#include "win/registry.h"
#include "win/resource.h"

#include "keyholder.h"

namespace ATL {
namespace {

// Written as both ProxyStubClsid and ProxyStubClsid32 for every interface that Registered accepts,
// so calls on those interfaces go through this marshaler class.
constexpr char16_t kOleAutomationMarshaler[] = u"{00020424-0000-0000-C000-000000000046}";

using detail::KeyHolder;

// Widens each byte to one code unit, which gives the right text only for ASCII input such as the
// digits snprintf writes here.
std::u16string Ascii(const char* s)
{
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(*s);
    return out;
}

std::u16string GuidText(const GUID& g)
{
    // Forty units hold the 38-character braced form plus its terminating NUL.
    OLECHAR text[40];
    StringFromGUID2(g, text, 40);
    return text;
}

std::u16string HexText(unsigned v)
{
    char buf[16];
    // Lower-case hexadecimal with no leading zeros: major 1 and minor 10 give "1.a", and lcid
    // 0x409 gives "409".
    std::snprintf(buf, sizeof buf, "%x", v);
    return Ascii(buf);
}

std::optional<GUID> ParseGuid(const std::u16string& s)
{
    GUID g{};
    // The length and brace test comes before CLSIDFromString because that call turns an empty text
    // into GUID_NULL, which a library with a null libid would then take as its own.
    if (s.size() != 38 || s.front() != u'{' || FAILED(CLSIDFromString(s.c_str(), &g))) return std::nullopt;
    return g;
}

// A resource number: decimal, 1 to 65535.
std::optional<UINT> ParseIndex(std::u16string_view s)
{
    // Six or more digits can never be 65535 or less, and this bound also keeps v far from
    // overflowing inside the loop.
    if (s.empty() || s.size() > 5) return std::nullopt;
    UINT v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + static_cast<UINT>(c - u'0');
    }
    // Zero is refused, and so are five-digit numbers above the range: "70000" passes the length
    // test but stops here.
    if (v == 0 || v > 0xFFFF) return std::nullopt;
    return v;
}

HRESULT LoadDescription(HINSTANCE hInst, LPCOLESTR lpszIndex, TypeLibDescription& desc, UINT& index)
{
    // With no index text, the TYPELIB resource numbered 1 is used.
    index = 1;
    if (lpszIndex) {
        std::u16string_view s(lpszIndex);
        // One leading backslash is dropped, so "\3" and "3" both select resource 3.
        if (!s.empty() && s.front() == u'\\') s.remove_prefix(1);
        auto n = ParseIndex(s);
        if (!n) return E_INVALIDARG;
        index = *n;
    }
    HRSRC res = FindResourceW(hInst, MAKEINTRESOURCEW(index), u"TYPELIB");
    if (!res) return TYPE_E_CANTLOADLIBRARY;
    HGLOBAL data = LoadResource(hInst, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return TYPE_E_CANTLOADLIBRARY;
    // The resource holds UTF-8 text and is read by its exact size, since it need not end in a NUL;
    // the parser fills desc from it.
    std::u16string text = win::FromUtf8(std::string_view(static_cast<const char*>(bytes), SizeofResource(hInst, res)));
    return AtlParseTypeLibDescription(text, desc);
}

using detail::FromWin32;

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
    // This first query only learns the type and the size; a default value that is not REG_SZ
    // counts as absent.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // One extra unit keeps room for a terminator even when the stored data lacks one.
    std::u16string text(cb / sizeof(char16_t) + 1, u'\0');
    cb = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &cb) != ERROR_SUCCESS)
        return std::nullopt;
    // Shrinks to the bytes actually returned, and the loop below strips trailing NULs, so a stored
    // "{...}\0" reaches ParseGuid as exactly 38 characters.
    text.resize(cb / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// Registration and unregistration both use this test, so only dual or oleautomation interfaces
// ever get Interface keys written or removed.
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
        // HELPDIR is the module's directory; a path with no separator gives an empty HELPDIR.
        std::u16string helpDir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
        // A library other than the first is named by its index after the path, as Windows does.
        std::u16string file = path;
        // For example, index 3 with C:\x\a.dll gives the file text "C:\x\a.dll\3".
        if (index != 1) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%u", index);
            file += u"\\" + Ascii(buf);
        }

        const std::u16string libid = GuidText(desc.libid);
        const std::u16string version = HexText(desc.major) + u"." + HexText(desc.minor);
        const std::u16string versionKey = u"TypeLib\\" + libid + u"\\" + version;
        // The version key's default value is the help string, or the library name when the help
        // string is empty.
        hr = WriteText(versionKey, nullptr, desc.helpString.empty() ? desc.name : desc.helpString);
        // With lcid 0 and version 1.0 this writes TypeLib\{libid}\1.0\0\win32.
        if (SUCCEEDED(hr)) hr = WriteText(versionKey + u"\\" + HexText(desc.lcid) + u"\\win32", nullptr, file);
        if (SUCCEEDED(hr)) hr = WriteText(versionKey + u"\\FLAGS", nullptr, u"0");
        if (SUCCEEDED(hr)) hr = WriteText(versionKey + u"\\HELPDIR", nullptr, helpDir);
        for (const TypeLibInterface& itf : desc.interfaces) {
            // The first failed write ends the loop and is returned; keys already written stay in
            // place.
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
        // String building throws bad_alloc when memory runs out; that becomes E_OUTOFMEMORY
        // instead of leaving the function.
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
            // An interface key is deleted only when its TypeLib default names this libid. A key
            // now owned by another library, or one with a missing or unparsable value, is left
            // alone.
            if (!owner || ParseGuid(*owner) != std::optional<GUID>(desc.libid)) continue;
            hr = FromWin32(AtlRecurseDeleteKey(HKEY_CLASSES_ROOT, key.c_str()));
            if (FAILED(hr)) return hr;
        }
        const std::u16string libKey = u"TypeLib\\" + libid;
        const std::u16string versionKey = libKey + u"\\" + HexText(desc.major) + u"." + HexText(desc.minor);
        // Only this version's subtree is removed, so other versions of the same library keep their
        // keys.
        hr = FromWin32(AtlRecurseDeleteKey(HKEY_CLASSES_ROOT, versionKey.c_str()));
        if (FAILED(hr)) return hr;
        bool empty = false;
        {
            KeyHolder key;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                char16_t name[256];
                DWORD cch = 256;
                // Asking for subkey 0 gives ERROR_NO_MORE_ITEMS only when the libid key has no
                // subkeys left. When the key cannot be opened, empty stays false and nothing more
                // is deleted.
                empty = RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
            }
        }
        // When other versions remain, hr is still the success returned by the version deletion.
        if (empty) hr = FromWin32(AtlRecurseDeleteKey(HKEY_CLASSES_ROOT, libKey.c_str()));
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace ATL
