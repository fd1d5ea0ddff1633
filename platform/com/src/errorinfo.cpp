// Rich error information: the error object of CreateErrorInfo and the calling thread's slot.
#include <mutex>
#include <new>
#include <string>

#include "com/errorinfo.h"

namespace {

// One object answers ICreateErrorInfo for the one who describes the error and IErrorInfo for the one who reads it.
class ErrorObject final : public com::RefCounted<IErrorInfo, ICreateErrorInfo> {
public:
    // Requests for IUnknown and for IErrorInfo both return the IErrorInfo base, so every IUnknown
    // query yields the same pointer; on success the caller gets its own reference.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IErrorInfo::kIID)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == ICreateErrorInfo::kIID)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT GetGUID(GUID* pGUID) override
    {
        if (!pGUID) return E_POINTER;
        // Every getter and setter takes lock_, so one thread may fill the object in while another
        // reads it.
        std::lock_guard hold(lock_);
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Get(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return Get(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* out) override
    {
        if (!out) return E_POINTER;
        std::lock_guard hold(lock_);
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override
    {
        std::lock_guard hold(lock_);
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Set(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Set(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Set(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override
    {
        std::lock_guard hold(lock_);
        helpContext_ = context;
        return S_OK;
    }

private:
    // The destructor is private, so code outside the class can neither delete an ErrorObject
    // directly nor declare one on the stack.
    ~ErrorObject() override = default;

    // An unset text is handed out as a null BSTR, which reads as "".
    HRESULT Get(const std::u16string& text, BSTR* out)
    {
        if (!out) return E_POINTER;
        std::lock_guard hold(lock_);
        *out = nullptr;
        // An empty text gives a null BSTR with S_OK, so a reader cannot tell an unset field from
        // one set to "".
        if (text.empty()) return S_OK;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // On allocation failure, *out is left null.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Set(std::u16string& text, LPOLESTR value)
    {
        // The assignment may allocate and throw std::bad_alloc, which is turned into
        // E_OUTOFMEMORY; a null value stores the empty text.
        try {
            std::lock_guard hold(lock_);
            text = value ? value : u"";
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    std::mutex lock_;
    GUID guid_{};
    std::u16string source_;
    std::u16string description_;
    std::u16string helpFile_;
    DWORD helpContext_ = 0;
};

// The calling thread's error object; the reference it holds is released when the thread ends.
struct ThreadSlot {
    IErrorInfo* info = nullptr;
    ~ThreadSlot()
    {
        if (info) info->Release();
    }
};
thread_local ThreadSlot t_slot;

}  // namespace

extern "C" {

// The new object gets its AddRef before the old one gets its Release, which keeps it alive when
// the same object is set again; a null perrinfo just empties the slot and drops the old reference.
HRESULT SetErrorInfo(ULONG /*dwReserved*/, IErrorInfo* perrinfo)
{
    if (perrinfo) perrinfo->AddRef();
    IErrorInfo* old = t_slot.info;
    t_slot.info = perrinfo;
    if (old) old->Release();
    return S_OK;
}

// The slot's reference passes to the caller and the slot is emptied, so a second call returns
// S_FALSE with null until SetErrorInfo is called again.
HRESULT GetErrorInfo(ULONG /*dwReserved*/, IErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_INVALIDARG;
    *pperrinfo = t_slot.info;
    t_slot.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_INVALIDARG;
    // The new object reaches the caller as ICreateErrorInfo, and the same object answers
    // IErrorInfo through QueryInterface; *pperrinfo is null when allocation fails.
    auto* object = new (std::nothrow) ErrorObject;
    *pperrinfo = object;
    return object ? S_OK : E_OUTOFMEMORY;
}

}  // extern "C"
