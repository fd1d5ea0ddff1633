/*
 * Reads the stylesheet directory from the registry, loads that directory's languages file into a
 * sorted set of codes, and turns a browser header or a session user's locale into a page-language
 * code. Fail and Check raise an ExtendedComError whose description ends in the number passed,
 * NewText raises a _com_error for E_OUTOFMEMORY, and Owned hands a raw BSTR to a CComBSTR so it is
 * freed on every way out. The exported functions return new BSTRs that the caller frees.
 */
#include "server/PageLanguage.h"

#include <algorithm>
#include <string>

#include "server/ExtendedComError.h"
#include "server/StringUtils.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "qorlib/SLocale.h"
#include "reportserver/request.h"
#include "reportserver/session.h"
#include "win/registry.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

constexpr const OLECHAR* kHelperErrorText = u"SupportedLanguageHelper: Error at line: ";

[[noreturn]] void Fail(HRESULT hr, LONG line) { throw ExtendedComError(hr, kHelperErrorText, line); }

void Check(HRESULT hr, LONG line)
{
    if (FAILED(hr)) Fail(hr, line);
}

BSTR NewText(const OLECHAR* text, UINT length)
{
    // NewText never returns null: a failed allocation throws instead.
    BSTR copy = SysAllocStringLen(text, length);
    if (!copy) throw _com_error(E_OUTOFMEMORY);
    return copy;
}

BSTR NewText(const OLECHAR* text) { return NewText(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text))); }

// Takes over a BSTR for one scope.
CComBSTR Owned(BSTR text) noexcept
{
    CComBSTR owned;
    owned.Attach(text);
    return owned;
}

bool StartsWith(BSTR text, std::u16string_view prefix)
{
    const UINT length = SysStringLen(text);
    // The length check comes first so the view never reads past the BSTR; a null BSTR has length 0
    // and so starts with no non-empty prefix.
    return length >= prefix.size() && std::u16string_view(text, prefix.size()) == prefix;
}

// Two ASCII letters, or one of the Chinese variants.
bool IsLanguageCode(BSTR code)
{
    // A null code is read as the empty text and so is not a language code; for example "de" and
    // "cht" pass, "d" and "d1" fail.
    const std::u16string_view text(code ? code : u"", SysStringLen(code));
    if (text == u"chs" || text == u"cht") return true;
    if (text.size() != 2) return false;
    for (OLECHAR c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return true;
}

}  // namespace

HRESULT GetStylesheetPath(BSTR* path)
{
    if (!path) return E_INVALIDARG;
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath, 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This first query passes no buffer and only learns the value's type and its size in bytes.
    error = RegQueryValueExW(key, kStylesheetValueName, nullptr, &type, nullptr, &size);
    std::u16string text;
    if (error == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) error = ERROR_INVALID_DATA;
    if (error == ERROR_SUCCESS) {
        // One extra character of room leaves space for a terminating NUL even when the stored data
        // has none; size is then set to that room in bytes.
        text.resize(size / sizeof(OLECHAR) + 1);
        size = static_cast<DWORD>(text.size() * sizeof(OLECHAR));
        error = RegQueryValueExW(key, kStylesheetValueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                 &size);
        if (error == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) error = ERROR_INVALID_DATA;
    }
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    // The text up to its terminating NUL (a value written without one ends with the data).
    text.resize(std::min<std::size_t>(size / sizeof(OLECHAR), text.size()));
    // For example a stored "C:\Styles" with its NUL is 20 bytes: the buffer gets 11 characters, 10
    // are kept, the NUL is found at 9, and 9 characters remain.
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    *path = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *path ? S_OK : E_OUTOFMEMORY;
}

bool SupportedLanguageHelper::Less::operator()(const OwnedBstr& a, const OwnedBstr& b) const
{
    return BstrLess(a.get(), b.get());
}

SupportedLanguageHelper::SupportedLanguageHelper(BSTR directory)
{
    const CComBSTR owned = Owned(directory);
    Load(owned);
}

SupportedLanguageHelper::~SupportedLanguageHelper() = default;

void SupportedLanguageHelper::Load(BSTR directory)
{
    CComPtr<IXMLDOMDocument> document;
    // A document that cannot be created is reported as E_INVALIDARG, whatever CoCreateInstance
    // returned.
    if (FAILED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER |
                                                                   CLSCTX_INPROC_HANDLER,
                                IID_IXMLDOMDocument, reinterpret_cast<void**>(&document))) ||
        !document)
        Fail(E_INVALIDARG, 81);

    std::u16string file(directory ? directory : u"", SysStringLen(directory));
    file += kLanguagesFileName;

    // Synchronous loading makes load return only after the file is parsed, so the elements can be
    // read at once.
    Check(document->put_async(VARIANT_FALSE), 84);

    CComVariant source;
    // The variant owns the BSTR from here and frees it with source.
    source.vt = VT_BSTR;
    source.bstrVal = NewText(file.data(), static_cast<UINT>(file.size()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // A missing or unparsable file leaves the set empty.
    if (FAILED(document->load(source, &loaded)) || loaded != VARIANT_TRUE) return;

    CComPtr<IXMLDOMNodeList> elements;
    const CComBSTR tagName = Owned(NewText(u"language"));
    Check(document->getElementsByTagName(tagName, &elements), 93);
    if (!elements) Fail(E_UNEXPECTED, 94);
    LONG count = 0;
    Check(elements->get_length(&count), 104);

    const CComBSTR attributeName = Owned(NewText(u"code"));
    // The count is read before the walk and each pass takes the next node, so a list that ends
    // early is raised as E_UNEXPECTED and not skipped.
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        Check(elements->nextNode(&node), 107);
        if (!node) Fail(E_UNEXPECTED, 109);
        CComPtr<IXMLDOMElement> element;
        if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element)
            Fail(E_UNEXPECTED, 113);
        CComVariant code;
        Check(element->getAttribute(attributeName, &code), 114);
        if (code.vt != VT_BSTR) continue;  // no "code": nothing to add
        // The attribute's text is copied because code frees its own BSTR when the pass ends.
        OwnedBstr entry(NewText(code.bstrVal, SysStringLen(code.bstrVal)));
        m_languages.insert(std::move(entry));  // a code already held is not added again
    }
}

bool SupportedLanguageHelper::IsSupportedLanguage(BSTR code) const
{
    // The set's find needs an OwnedBstr key, and wrapping code in it is what frees code when the
    // call returns.
    const OwnedBstr owned(code);
    return m_languages.find(owned) != m_languages.end();
}

std::vector<std::u16string> SupportedLanguageHelper::GetLanguages() const
{
    std::vector<std::u16string> codes;
    // A null entry becomes an empty string.
    for (const OwnedBstr& code : m_languages) codes.emplace_back(code.get() ? code.get() : u"", SysStringLen(code.get()));
    return codes;
}

BSTR ChooseChineseVariant(BSTR loweredTag)
{
    // Only lower-case prefixes are tested, so a tag such as "zh-hk-x" gives cht, while "zh-cn" or
    // plain "zh" gives chs.
    if (StartsWith(loweredTag, u"zh-hk") || StartsWith(loweredTag, u"zh-mo") || StartsWith(loweredTag, u"zh-tw"))
        return NewText(u"cht");
    return NewText(u"chs");
}

BSTR MapCultureToLanguage(BSTR tag)
{
    // Lowering works on a copy, leaving the caller's tag unchanged.
    const CComBSTR lowered = Owned(NewText(tag ? tag : u"", SysStringLen(tag)));
    LowerCaseInPlace(lowered);
    const UINT length = lowered.Length();
    // For example "EN-us" gives "en", "ZH-TW" gives "cht", and "e" gives "e".
    const UINT taken = length < 2 ? length : 2;
    if (taken == 2 && lowered[0] == u'z' && lowered[1] == u'h') return ChooseChineseVariant(lowered);
    return NewText(lowered, taken);
}

BSTR LanguageFromAcceptLanguage(IUnknown* request)
{
    if (!request) return nullptr;
    CComPtr<ClientDataEx> client;
    if (FAILED(request->QueryInterface(IID_ClientDataEx, reinterpret_cast<void**>(&client))) || !client)
        return nullptr;
    CComBSTR accepted;
    // A failed or empty header returns null before any mapping is done.
    if (FAILED(client->GetAcceptLanguage(&accepted)) || accepted.Length() == 0) return nullptr;
    CComBSTR language = Owned(MapCultureToLanguage(accepted));
    // Only a language code is taken from the browser; anything else leaves the
    // choice to the default.
    if (!IsLanguageCode(language)) return nullptr;
    // Detach hands the BSTR to the caller, who frees it.
    return language.Detach();
}

HRESULT GetUserLanguage(ISSession* session, BSTR* language)
{
    if (!language) return E_POINTER;
    *language = nullptr;
    if (!session) return E_FAIL;
    CComPtr<ISUserInfo> user;
    if (FAILED(session->get_UserInfo(&user)) || !user) return E_FAIL;
    LCID locale = 0;
    const HRESULT hr = user->get_Locale(&locale);
    if (FAILED(hr)) return hr;
    const QorLib301::SWCharString code = QorLib301::SLocale::LCIDToLanguageId(locale);
    *language = SysAllocStringLen(code.c_str(), static_cast<UINT>(code.length()));
    return *language ? S_OK : E_OUTOFMEMORY;
}
