/*
 * Helpers that the desktop pages share: a check for control characters in a name, the parameter
 * items of a connection made on a URI, a new DOM document, and a stylesheet loaded at once from
 * the stylesheet directory. Each one reports failure by throwing an HRESULT instead of returning
 * it.
 */
#include "desktop/DesktopRequest.h"

#include "server/ExtendedComError.h"
#include "server/PageLanguage.h"
#include "com/activation.h"
#include "msxml/msxml.h"

namespace desktop {

bool HoldsControlCharacter(std::u16string_view text)
{
    for (const char16_t c : text)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return false;
}

ATL::CComPtr<IConnectionParameters> ConnectionParameters(ConnectionUriHelper& connection, BSTR uri)
{
    ThrowIfFailed(connection.Create(uri));
    if (!connection) Throw(E_POINTER);
    ATL::CComPtr<IConnectionParameters> parameters;
    ThrowIfFailed(connection->GetParameters(&parameters));
    if (!parameters) Throw(E_POINTER);
    return parameters;
}

ATL::CComPtr<IXMLDOMDocument> NewDocument()
{
    ATL::CComPtr<IXMLDOMDocument> document;
    ThrowIfFailed(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)));
    if (!document) Throw(E_UNEXPECTED);
    return document;
}

ATL::CComPtr<IXMLDOMDocument> LoadStylesheet(std::u16string_view path)
{
    ATL::CComBSTR directory;
    ThrowIfFailed(GetStylesheetPath(&directory));
    // The two parts are joined as they are, so the path must bring its own leading separator, as
    // "/Application/Label.xslt" does.
    const std::u16string file = Text(directory) + std::u16string(path);
    ATL::CComPtr<IXMLDOMDocument> stylesheet = NewDocument();
    // The load is synchronous, so it returns only once the file is parsed, and `loaded` then
    // reports the outcome.
    ThrowIfFailed(stylesheet->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ThrowIfFailed(stylesheet->load(ATL::CComVariant(file.c_str()), &loaded));
    if (loaded == VARIANT_FALSE) Throw(E_FAIL);
    return stylesheet;
}

}  // namespace desktop
