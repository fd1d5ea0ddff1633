/*
 * Reads the web server's registry key under HKEY_LOCAL_MACHINE for the upload folder and the
 * document size limit, falling back to a default when the key or value is missing or has another
 * type. LimitToMaxDocumentBytes applies the size setting to an MSXML document and throws any
 * failed HRESULT.
 */
#include "server/ServerSettings.h"

#include <vector>

#include "atl/atlcomcli.h"
#include "msxml/msxml.h"
#include "reportserver/settings.h"
#include "server/ExtendedComError.h"
#include "server/RequestHelpers.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

// The REG_SZ or REG_EXPAND_SZ value of the server's key, up to its first NUL; empty when there is none.
std::u16string ReadText(const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::u16string text;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The first query gives the size in bytes; one extra character leaves room for a
        // terminator that the stored value may lack.
        text.resize(size / sizeof(char16_t) + 1);
        DWORD room = static_cast<DWORD>(text.size() * sizeof(char16_t));
        // The value can change between the two queries; a failure or a new type leaves the text
        // empty.
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &room) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            room = 0;
        text.resize(room / sizeof(char16_t));
        // Everything from the first NUL on is dropped, the terminator included.
        if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    }
    RegCloseKey(key);
    return text;
}

}  // namespace

std::u16string UploadFolderSetting()
{
    std::u16string folder = ReadText(reportserver::kUploadFolderValue);
    if (folder.empty()) {
        // With no buffer, the call gives the size needed, NUL included.
        const DWORD needed = GetTempPathW(0, nullptr);
        if (needed == 0) return {};
        std::vector<WCHAR> buffer(needed + 1, 0);
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        // The second length excludes the NUL; a length that no longer fits means the path grew
        // between the calls.
        if (length == 0 || length >= buffer.size()) return {};
        folder.assign(buffer.data(), length);
    }
    // Folder is never empty here: either the setting gave text or GetTempPathW gave a nonzero
    // length.
    if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    return folder;
}

DWORD MaxDocumentBytesSetting()
{
    HKEY key = nullptr;
    DWORD value = reportserver::kDefaultMaxDocumentBytes;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD type = REG_NONE;
    DWORD stored = 0;
    DWORD size = sizeof stored;
    // Only a four-byte REG_DWORD replaces the default; any other type or size keeps it.
    if (RegQueryValueExW(key, reportserver::kMaxDocumentBytesValue, nullptr, &type, reinterpret_cast<BYTE*>(&stored),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof stored)
        value = stored;
    RegCloseKey(key);
    return value;
}

void LimitToMaxDocumentBytes(IXMLDOMDocument* document)
{
    if (!document) server::Throw(E_POINTER);
    ATL::CComPtr<IXMLDOMDocument2> withProperties;
    ThrowIfFailed(document->QueryInterface(IID_IXMLDOMDocument2, reinterpret_cast<void**>(&withProperties)));
    ATL::CComVariant limit(static_cast<ULONG>(MaxDocumentBytesSetting()));
    ThrowIfFailed(withProperties->setProperty(ATL::CComBSTR(u"MaxDocumentBytes"), limit));
}
