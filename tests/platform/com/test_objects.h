// Small objects and holders for the COM tests.
#pragma once

#include <atomic>
#include <string>

#include "com/com.h"

namespace comtest {

// An object that lives on the test's stack and counts its references; Release never deletes it.
// It starts with the one reference of its owner, the test.
template <class Interface>
class Counted : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == Interface::kIID) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) reachedZero_ = true;
        return left;
    }

    ULONG refs() const { return refs_; }
    // True once the count went to zero: a real object would have been destroyed.
    bool reachedZero() const { return reachedZero_; }

private:
    std::atomic<ULONG> refs_{1};
    std::atomic<bool> reachedZero_{false};
};

using CountedUnknown = Counted<IUnknown>;

class CountedDispatch final : public Counted<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// An error object whose texts are fixed and whose references are counted.
class CountedErrorInfo final : public Counted<IErrorInfo> {
public:
    static constexpr GUID kGuid = MakeGuid("6A1E4F0C-2B7D-4E53-9C1A-5D0F8E2B3C41");
    HRESULT GetGUID(GUID* guid) override
    {
        *guid = kGuid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override
    {
        *out = SysAllocString(u"Fixture.Source");
        return S_OK;
    }
    HRESULT GetDescription(BSTR* out) override
    {
        *out = SysAllocString(u"Something went wrong");
        return S_OK;
    }
    HRESULT GetHelpFile(BSTR* out) override
    {
        *out = nullptr;
        return S_OK;
    }
    HRESULT GetHelpContext(DWORD* out) override
    {
        *out = 0;
        return S_OK;
    }
};

// Owns one VARIANT for the length of a test.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// Owns one BSTR for the length of a test.
struct Bstr {
    BSTR b;
    explicit Bstr(BSTR text = nullptr) : b(text) {}
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    std::u16string str() const { return std::u16string(b ? b : u"", SysStringLen(b)); }
};

}  // namespace comtest
