// The free-threaded marshaler: an object made to be aggregated. Its non-delegating IUnknown
// belongs to the outer object, which hands out its IMarshal; that IMarshal's IUnknown methods
// go to the outer object, so the aggregate keeps one identity.
#include <atomic>
#include <new>

#include "com/activation.h"

namespace {

// An in-process marshal packet: the marshal flags, the interface pointer and a reserved GUID.
constexpr DWORD kInProcPacketSize = sizeof(DWORD) + sizeof(void*) + sizeof(GUID);

bool IsInProcess(DWORD context) { return context == MSHCTX_INPROC || context == MSHCTX_CROSSCTX; }

class FreeThreadedMarshaler final : public IMarshal {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : inner_(*this), outer_(outer ? outer : &inner_) {}

    IUnknown* NonDelegating() { return &inner_; }

    // IUnknown of IMarshal: the outer object's.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    HRESULT GetUnmarshalClass(REFIID, void*, DWORD dwDestContext, void*, DWORD, CLSID* pCid) override
    {
        if (!pCid) return E_POINTER;
        if (!IsInProcess(dwDestContext)) return E_NOTIMPL;
        *pCid = CLSID_InProcFreeMarshaler;
        return S_OK;
    }
    HRESULT GetMarshalSizeMax(REFIID, void*, DWORD dwDestContext, void*, DWORD, DWORD* pSize) override
    {
        if (!pSize) return E_POINTER;
        if (!IsInProcess(dwDestContext)) return E_NOTIMPL;
        *pSize = kInProcPacketSize;
        return S_OK;
    }
    HRESULT MarshalInterface(IUnknown*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    HRESULT UnmarshalInterface(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT ReleaseMarshalData(IUnknown*) override { return E_NOTIMPL; }
    HRESULT DisconnectObject(DWORD) override { return E_NOTIMPL; }

private:
    // The non-delegating IUnknown: it counts the marshaler's own references.
    class Inner final : public IUnknown {
    public:
        explicit Inner(FreeThreadedMarshaler& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override
        {
            if (!ppv) return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
            } else if (riid == IMarshal::kIID) {
                *ppv = static_cast<IMarshal*>(&owner_);
                owner_.AddRef();
            } else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            return S_OK;
        }
        ULONG AddRef() override { return ++refs_; }
        ULONG Release() override
        {
            const ULONG left = --refs_;
            if (left == 0) delete &owner_;
            return left;
        }

    private:
        FreeThreadedMarshaler& owner_;
        std::atomic<ULONG> refs_{1};
    };

    Inner inner_;
    IUnknown* outer_;  // not counted: the outer object holds the marshaler, not the other way round
};

}  // namespace

extern "C" HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal)
{
    if (!ppunkMarshal) return E_INVALIDARG;
    auto* marshaler = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
    *ppunkMarshal = marshaler ? marshaler->NonDelegating() : nullptr;
    return marshaler ? S_OK : E_OUTOFMEMORY;
}
