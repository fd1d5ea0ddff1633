// The connection URI class: the connection object, its parameter collection and
// items, the class factory and the registration at load.
//
// The connection's state (provider, items, open flag) lives in one shared
// Connection record under a mutex; the collection and item objects hold the
// record, so they stay valid and live while referenced, and an item refers to
// its parameter by name (a later SetUri that drops the name makes the item
// answer OLAPCLIENT_E_NOSUCHPARAMETER).
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "olapclient/connection.h"
#include "object.h"

namespace olapclient {
namespace {

// One record per connection object, shared by the helper, every collection and every item it hands
// out. Each field is read and written only under mutex. hasUri tells "no URI yet" apart from a
// parsed URI. SetUri and Close both clear open and answered, and GetState gives 1 only when both
// hold.
struct Connection {
    std::mutex mutex;
    bool hasUri = false;
    ConnectionUri uri;
    bool open = false;
    bool answered = false;
};

// Copies the view's full length, embedded NULs included, into a new BSTR. When allocation fails,
// *out is left null and the answer is E_OUTOFMEMORY.
HRESULT OutBstr(std::u16string_view text, BSTR* out)
{
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR becomes the empty view. So PutValue(null) stores an empty value, and SetUri(null)
// parses the empty text.
std::u16string_view View(BSTR text) { return text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text)); }

// Puts a description for the caller (GetErrorInfo); a failure to do so changes nothing.
void SetError(const std::u16string& description)
{
    // The error object carries the helper's IID and source name, so a caller reading GetErrorInfo
    // after a failed SetUri sees the parser's position text.
    ATL::CComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create)) || create == nullptr) return;
    create->SetGUID(IID_IConnectionUriHelper);
    create->SetSource(const_cast<LPOLESTR>(u"OlapClient.ConnectionUriHelper"));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    ATL::CComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IErrorInfo::kIID, reinterpret_cast<void**>(&info))) && info != nullptr)
        SetErrorInfo(0, info);
}

// Every method body runs through Call: it records the call, answers an injected
// failure, and turns an escaping exception into an HRESULT.
template <class F>
HRESULT Call(const char* interfaceName, const char* method, F&& body)
{
    // The hooks run before the body. An injected failure therefore returns without touching the
    // connection or any out pointer, and the body's own HRESULTs pass through unchanged.
    HRESULT hr = Faults().Enter(interfaceName, method);
    if (FAILED(hr)) return hr;
    // Catches bad_alloc from string copies and object creation. Any other exception becomes
    // E_UNEXPECTED, so no exception leaves a COM method.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Holds only the item's name and looks it up again under the lock on each call. After a SetUri
// that drops the name, every method except get_Name answers OLAPCLIENT_E_NOSUCHPARAMETER, and a
// later URI with that name serves the item again.
class Parameter final : public detail::Object<IConnectionParameter> {
public:
    Parameter(std::shared_ptr<Connection> connection, std::u16string name)
        : connection_(std::move(connection)), name_(std::move(name))
    {
    }

    HRESULT PutValue(BSTR value) override
    {
        return Call("IConnectionParameter", "PutValue", [&] {
            // Validation comes before the lookup, so an invalid value answers
            // OLAPCLIENT_E_BADVALUE even when the item no longer exists.
            if (!IsValidValue(View(value))) return OLAPCLIENT_E_BADVALUE;
            std::lock_guard hold(connection_->mutex);
            UriItem* item = connection_->uri.Find(name_);
            if (item == nullptr) return OLAPCLIENT_E_NOSUCHPARAMETER;
            // A null BSTR stores a present, empty value. That is not the same as ResetValue:
            // "PWD=" keeps its value, while "PWD" stands alone.
            item->value = std::u16string(View(value));
            return S_OK;
        });
    }
    HRESULT ResetValue() override
    {
        return Call("IConnectionParameter", "ResetValue", [&] {
            std::lock_guard hold(connection_->mutex);
            UriItem* item = connection_->uri.Find(name_);
            if (item == nullptr) return OLAPCLIENT_E_NOSUCHPARAMETER;
            item->value.reset();
            return S_OK;
        });
    }
    HRESULT get_Name(BSTR* name) override
    {
        return Call("IConnectionParameter", "get_Name", [&] {
            if (name == nullptr) return E_POINTER;
            return OutBstr(name_, name);
        });
    }
    HRESULT get_Value(VARIANT* value) override
    {
        return Call("IConnectionParameter", "get_Value", [&] {
            if (value == nullptr) return E_POINTER;
            // Initialised first, so every failure after this point leaves the caller a VT_EMPTY.
            VariantInit(value);
            std::lock_guard hold(connection_->mutex);
            const UriItem* item = connection_->uri.Find(name_);
            if (item == nullptr) return OLAPCLIENT_E_NOSUCHPARAMETER;
            if (!item->value) {
                value->vt = VT_NULL;
                return S_FALSE;
            }
            // The text is built in a local, so when allocation fails the VARIANT stays VT_EMPTY
            // instead of half-filled.
            BSTR text = nullptr;
            HRESULT hr = OutBstr(*item->value, &text);
            if (FAILED(hr)) return hr;
            value->vt = VT_BSTR;
            value->bstrVal = text;
            return S_OK;
        });
    }

private:
    std::shared_ptr<Connection> connection_;
    std::u16string name_;
};

class Parameters final : public detail::Object<IConnectionParameters> {
public:
    explicit Parameters(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    HRESULT GetParameter(VARIANT name, IConnectionParameter** item) override
    {
        return Call("IConnectionParameters", "GetParameter", [&] {
            if (item == nullptr) return E_POINTER;
            *item = nullptr;
            const VARIANT* v = &name;
            // Unwraps one level of VT_VARIANT|VT_BYREF, and a VT_BSTR|VT_BYREF is accepted too. A
            // null reference keeps its BYREF type and so gets E_INVALIDARG.
            if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal != nullptr) v = v->pvarVal;
            BSTR text = nullptr;
            if (v->vt == VT_BSTR) {
                // A null bstrVal is looked up as the empty name.
                text = v->bstrVal;
            } else if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal != nullptr) {
                text = *v->pbstrVal;
            } else {
                return E_INVALIDARG;
            }
            std::u16string found;
            {
                std::lock_guard hold(connection_->mutex);
                const UriItem* entry = connection_->uri.Find(View(text));
                if (entry == nullptr) return OLAPCLIENT_E_NOSUCHPARAMETER;
                // Keeps the item's stored upper-case name, not the caller's spelling. For example,
                // asking for "user" gives an item keyed on "USER".
                found = entry->name;
            }
            *item = detail::Make<Parameter>(connection_, std::move(found)).Detach();
            return S_OK;
        });
    }
    HRESULT GetParametersXml(BSTR* xml) override
    {
        return Call("IConnectionParameters", "GetParametersXml", [&] {
            if (xml == nullptr) return E_POINTER;
            *xml = nullptr;
            // Takes a copy of the URI under the lock and releases it before consulting
            // DataSources(), which takes its own lock.
            ConnectionUri uri;
            {
                std::lock_guard hold(connection_->mutex);
                if (!connection_->hasUri) return OutBstr(u"", xml);
                uri = connection_->uri;
            }
            // The cubes come from the data source the connection names, when it answers.
            std::optional<DataSource> source = DataSources().Find(uri);
            // A down source counts as absent, so the XML carries the Action saying the cubes
            // cannot be listed. This matches GetState giving 0 for it.
            if (source && source->down) source.reset();
            return OutBstr(WriteParametersXml(uri, source ? &*source : nullptr), xml);
        });
    }
    HRESULT get_Count(LONG* count) override
    {
        return Call("IConnectionParameters", "get_Count", [&] {
            if (count == nullptr) return E_POINTER;
            std::lock_guard hold(connection_->mutex);
            *count = static_cast<LONG>(connection_->uri.items.size());
            return S_OK;
        });
    }
    HRESULT get_Item(LONG index, IConnectionParameter** item) override
    {
        return Call("IConnectionParameters", "get_Item", [&] {
            if (item == nullptr) return E_POINTER;
            *item = nullptr;
            std::u16string name;
            {
                std::lock_guard hold(connection_->mutex);
                // A 0-based range check. With three items, index 3 or -1 gives E_INVALIDARG and
                // leaves *item null.
                if (index < 0 || static_cast<std::size_t>(index) >= connection_->uri.items.size())
                    return E_INVALIDARG;
                name = connection_->uri.items[static_cast<std::size_t>(index)].name;
            }
            *item = detail::Make<Parameter>(connection_, std::move(name)).Detach();
            return S_OK;
        });
    }

private:
    std::shared_ptr<Connection> connection_;
};

class UriHelper final : public detail::Object<IConnectionUriHelper> {
public:
    HRESULT GetUri(BSTR* uri) override
    {
        return Call("IConnectionUriHelper", "GetUri", [&] {
            if (uri == nullptr) return E_POINTER;
            *uri = nullptr;
            std::u16string text;
            {
                std::lock_guard hold(connection_->mutex);
                if (connection_->hasUri) text = WriteConnectionUri(connection_->uri);
            }
            return OutBstr(text, uri);
        });
    }
    HRESULT SetUri(BSTR uri) override
    {
        return Call("IConnectionUriHelper", "SetUri", [&] {
            // Parses into a local. A failed parse therefore leaves the previous provider, items
            // and open state exactly as they were.
            ConnectionUri parsed;
            std::u16string error;
            HRESULT hr = ParseConnectionUri(View(uri), &parsed, &error);
            if (FAILED(hr)) {
                // When the parser gives no description, no error information is set.
                if (!error.empty()) SetError(u"The connection URI cannot be read: " + error);
                return hr;
            }
            std::lock_guard hold(connection_->mutex);
            connection_->uri = std::move(parsed);
            connection_->hasUri = true;
            // A new URI closes the connection: GetState gives 0 until the next Open.
            connection_->open = false;
            connection_->answered = false;
            return S_OK;
        });
    }
    HRESULT Open(VARIANT options, LONG mode) override
    {
        return Call("IConnectionUriHelper", "Open", [&] {
            // Any VT_ERROR passes, whatever its code. Every other options type, and every mode but
            // 1, gives E_INVALIDARG before the lock is taken.
            if (options.vt != VT_EMPTY && options.vt != VT_NULL && options.vt != VT_ERROR) return E_INVALIDARG;
            if (mode != 1) return E_INVALIDARG;
            std::lock_guard hold(connection_->mutex);
            if (!connection_->hasUri) return OLAPCLIENT_E_NOURI;
            connection_->open = true;
            // Connect records the canonical URI text in the list's Opened() and tells whether the
            // source answers. It is called while this connection's lock is held.
            connection_->answered = DataSources().Connect(connection_->uri);
            return S_OK;
        });
    }
    HRESULT Close() override
    {
        return Call("IConnectionUriHelper", "Close", [&] {
            std::lock_guard hold(connection_->mutex);
            connection_->open = false;
            connection_->answered = false;
            return S_OK;
        });
    }
    HRESULT GetState(LONG* state) override
    {
        return Call("IConnectionUriHelper", "GetState", [&] {
            if (state == nullptr) return E_POINTER;
            std::lock_guard hold(connection_->mutex);
            *state = connection_->open && connection_->answered ? OLAPCLIENT_STATE_OPEN : OLAPCLIENT_STATE_CLOSED;
            return S_OK;
        });
    }
    HRESULT GetParameters(IConnectionParameters** parameters) override
    {
        return Call("IConnectionUriHelper", "GetParameters", [&] {
            if (parameters == nullptr) return E_POINTER;
            *parameters = detail::Make<Parameters>(connection_).Detach();
            return S_OK;
        });
    }
    HRESULT GetProviderName(BSTR* provider) override
    {
        return Call("IConnectionUriHelper", "GetProviderName", [&] {
            if (provider == nullptr) return E_POINTER;
            *provider = nullptr;
            std::lock_guard hold(connection_->mutex);
            // No hasUri check is needed: before any successful SetUri the provider is the empty
            // default. After a failed SetUri it is still the earlier provider.
            return OutBstr(connection_->uri.provider, provider);
        });
    }

private:
    // Each helper creates its own record. The record outlives the helper for as long as a
    // collection or item still holds it.
    std::shared_ptr<Connection> connection_ = std::make_shared<Connection>();
};

}  // namespace

HRESULT CreateConnectionUriHelper(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    try {
        // The temporary created by Make is released after QueryInterface. For an interface the
        // object does not offer, the answer is QueryInterface's failure with *ppv left null.
        return detail::Make<UriHelper>()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace olapclient
