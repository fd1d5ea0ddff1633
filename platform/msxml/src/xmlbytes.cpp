// IXMLDOMDocumentBytes: the document's `xml` as UTF-8 bytes, written once.
#include <algorithm>
#include <cstring>
#include <string>

#include "document.h"
#include "serialize.h"
#include "win/codepage.h"

namespace msxml::detail {

HRESULT Document::get_xmlBytes(SAFEARRAY** bytes)
{
    if (bytes == nullptr) return E_POINTER;
    *bytes = nullptr;
    std::string text;
    {
        auto lock = Lock();
        text = SerializeDocument(tree_->doc, tree_->hadDeclaration, false);
    }
    // Text beyond ASCII takes the way that `xml` takes through UTF-16, so that the bytes are exactly the UTF-8 of
    // what `xml` gives, whatever the serialiser wrote.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        text = win::ToUtf8(win::FromUtf8(text));
    if (text.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)) || (data == nullptr && !text.empty())) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    if (!text.empty()) std::memcpy(data, text.data(), text.size());
    SafeArrayUnaccessData(array);
    *bytes = array;
    return S_OK;
}

}  // namespace msxml::detail
