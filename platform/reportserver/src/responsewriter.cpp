// The ResponseWriter: writes a finished page to the request it is attached to.
#include <atomic>

#include "reportserver/pageclasses.h"
#include "reportserver/request.h"

namespace reportserver {

namespace {

class ResponseWriterObject final : public IResponseWriter {
public:
    explicit ResponseWriterObject(Platform& platform) : platform_(platform) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (platform_.faults().IsDisabled(iid)) return E_NOINTERFACE;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IResponseWriter) return E_NOINTERFACE;
        *out = static_cast<IResponseWriter*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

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
        request->punkVal = CComPtr<IUnknown>(request_).Detach();
        return S_OK;
    }
    HRESULT Write(BSTR text) override
    {
        if (HRESULT hr = platform_.faults().Enter("ResponseWriter", "Write"); hr != S_OK) return hr;
        if (!request_) return E_UNEXPECTED;
        CComPtr<PageOutput> output;
        if (HRESULT hr = request_->QueryInterface(IID_PageOutput, reinterpret_cast<void**>(&output)); FAILED(hr))
            return hr;
        if (!output) return E_NOINTERFACE;
        return output->WriteText(text);
    }

private:
    ~ResponseWriterObject() = default;

    Platform& platform_;
    std::atomic<ULONG> refs_{0};
    CComPtr<IUnknown> request_;
    VARTYPE requestType_ = VT_EMPTY;
};

}  // namespace

CComPtr<IResponseWriter> NewResponseWriter(Platform& platform)
{
    return CComPtr<IResponseWriter>(new ResponseWriterObject(platform));
}

}  // namespace reportserver
