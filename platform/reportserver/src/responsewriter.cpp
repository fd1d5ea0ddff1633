// The ResponseWriter: writes a finished page to the request it is attached to.
#include "internal.h"
#include "reportserver/pageclasses.h"
#include "reportserver/request.h"

namespace reportserver {

namespace {

// Holds a request object set through put_Request and passes text given to Write on to that
// object's PageOutput interface. put_Request clears the request on an empty or null VARIANT, or
// stores a dispatch or unknown pointer and records which kind it was, so get_Request can hand back
// the same VARIANT type. Write returns E_UNEXPECTED until a request is set. Each method first
// calls the platform's fault hook and returns its result if that is not S_OK.
class ResponseWriterObject final : public PageObject<IResponseWriter> {
public:
    using PageObject::PageObject;

    HRESULT put_Request(VARIANT request) override
    {
        if (HRESULT hr = platform_.faults().Enter("ResponseWriter", "put_Request"); hr != S_OK) return hr;
        switch (request.vt) {
        case VT_EMPTY:
        case VT_NULL:
            request_.Release();
            requestType_ = VT_EMPTY;
            return S_OK;
        case VT_DISPATCH:
            request_ = request.pdispVal;
            // A dispatch VARIANT with a null pointer leaves request_ null and records VT_EMPTY, so
            // get_Request later returns an empty VARIANT.
            requestType_ = request.pdispVal ? VT_DISPATCH : VT_EMPTY;
            return S_OK;
        case VT_UNKNOWN:
            request_ = request.punkVal;
            requestType_ = request.punkVal ? VT_UNKNOWN : VT_EMPTY;
            return S_OK;
        default:
            return E_INVALIDARG;
        }
    }
    HRESULT get_Request(VARIANT* request) override
    {
        if (HRESULT hr = platform_.faults().Enter("ResponseWriter", "get_Request"); hr != S_OK) return hr;
        if (!request) return E_POINTER;
        VariantInit(request);
        if (!request_) return S_OK;
        // The pointer is stored as IUnknown, so the IDispatch interface is queried again here
        // instead of cast.
        if (requestType_ == VT_DISPATCH) {
            CComPtr<IDispatch> dispatch;
            if (HRESULT hr = request_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
                FAILED(hr))
                return hr;
            request->vt = VT_DISPATCH;
            request->pdispVal = dispatch.Detach();
            return S_OK;
        }
        request->vt = VT_UNKNOWN;
        // The temporary CComPtr adds a reference, and Detach hands that reference to the caller's
        // VARIANT.
        request->punkVal = CComPtr<IUnknown>(request_).Detach();
        return S_OK;
    }
    HRESULT Write(BSTR text) override
    {
        if (HRESULT hr = platform_.faults().Enter("ResponseWriter", "Write"); hr != S_OK) return hr;
        if (!request_) return E_UNEXPECTED;
        CComPtr<PageOutput> output;
        // If the request does not expose PageOutput, the query's failure code is returned as is.
        if (HRESULT hr = request_->QueryInterface(IID_PageOutput, reinterpret_cast<void**>(&output)); FAILED(hr))
            return hr;
        // Guards against a query that reports success but leaves the pointer null.
        if (!output) return E_NOINTERFACE;
        return output->WriteText(text);
    }

private:
    CComPtr<IUnknown> request_;
    VARTYPE requestType_ = VT_EMPTY;
};

}  // namespace

CComPtr<IResponseWriter> NewResponseWriter(Platform& platform)
{
    return Make<IResponseWriter, ResponseWriterObject>(platform);
}

}  // namespace reportserver
