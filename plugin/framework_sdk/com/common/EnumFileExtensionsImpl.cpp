/*
 * Implements the pattern enumerator. It owns one BSTR copy of each pattern and hands out fresh
 * copies, so callers free whatever they receive. Create, then AddExtension, fills the list, and
 * the interlocked reference count decides when the object is deleted. Next and Skip move one
 * shared position under the recursive mutex. Clone builds an independent enumerator whose position
 * starts at 0, and _NewEnum goes through Clone. The four IDispatch members forward to one static
 * type-info holder.
 */
#include "framework_sdk/com/common/EnumFileExtensionsImpl.h"

#include <new>

#include "server/SdkTrace.h"
#include "atl/atlcom.h"
#include "win/kernel.h"

namespace {

constexpr const char* kFile = __FILE__;

// A copy of a pattern (null reads as empty); null when it cannot be allocated.
BSTR CopyPattern(BSTR pattern) noexcept { return SysAllocStringLen(pattern ? pattern : u"", SysStringLen(pattern)); }

// Passes every pointer argument to the trace as the same const void* type.
const void* Address(const void* p) noexcept { return p; }

}  // namespace

// The nothrow new returns null instead of throwing; the count starts at 0, so the first
// QueryInterface gives the caller its reference.
CEnumFileExtensionsImpl* CEnumFileExtensionsImpl::Create() noexcept
{
    return new (std::nothrow) CEnumFileExtensionsImpl();
}

// Keeps the COM module locked while this enumerator lives; the destructor releases the lock after
// freeing the owned copies.
CEnumFileExtensionsImpl::CEnumFileExtensionsImpl() noexcept { ATL::_AtlModuleLock(); }

CEnumFileExtensionsImpl::~CEnumFileExtensionsImpl()
{
    for (BSTR pattern : m_Extensions) SysFreeString(pattern);
    ATL::_AtlModuleUnlock();
}

HRESULT CEnumFileExtensionsImpl::AddExtension(BSTR extension) noexcept
{
    // The copy is made before the lock is taken; if push_back throws, the copy is freed, the list
    // is unchanged and no exception leaves this noexcept method.
    BSTR copy = CopyPattern(extension);
    if (!copy) return E_OUTOFMEMORY;
    try {
        std::lock_guard guard(m_lock);
        m_Extensions.push_back(copy);
    } catch (...) {
        SysFreeString(copy);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// IUnknown

HRESULT CEnumFileExtensionsImpl::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only these two IIDs are answered; any other IID leaves *object null.
    if (iid == IID_IUnknown || iid == IID_ISEnumFileExtensions) {
        *object = static_cast<ISEnumFileExtensions*>(this);
        // The reference added here is the one the caller owns and must release.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CEnumFileExtensionsImpl::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CEnumFileExtensionsImpl::Release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    // The decremented value is kept in a local, so no member is read after delete; a call at count
    // 1 deletes the object and returns 0.
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

// ---------------------------------------------------------------------------
// IDispatch

HRESULT CEnumFileExtensionsImpl::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

namespace {

// The type information of ISEnumFileExtensions in the platform's type library, shared by every enumerator.
ATL::CComTypeInfoHolder& TypeInfo()
{
    // A function-local static is built once, even under concurrent first calls, and is shared by
    // every enumerator.
    static ATL::CComTypeInfoHolder holder(&IID_ISEnumFileExtensions, &LIBID_VantorDepotixLib, 1, 0);
    return holder;
}

}  // namespace

HRESULT CEnumFileExtensionsImpl::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info)
{
    return TypeInfo().GetTypeInfo(index, locale, info);
}

HRESULT CEnumFileExtensionsImpl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids)
{
    return TypeInfo().GetIDsOfNames(iid, names, count, locale, ids);
}

HRESULT CEnumFileExtensionsImpl::Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError)
{
    return TypeInfo().Invoke(static_cast<ISEnumFileExtensions*>(this), id, iid, locale, flags, params, result,
                             exception, argumentError);
}

// ---------------------------------------------------------------------------
// ISEnumFileExtensions

HRESULT CEnumFileExtensionsImpl::Next(LONG count, BSTR* patterns, LONG* fetched)
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::Next", this, count, Address(patterns), Address(fetched));
    HRESULT hr = S_OK;
    if (count < 1) {
        hr = E_INVALIDARG;
    } else if (!patterns || (!fetched && count != 1)) {
        hr = E_POINTER;
    } else {
        std::lock_guard guard(m_lock);
        LONG taken = 0;
        // Each copy advances the position by one, so the position always equals the index of the
        // next pattern to hand out.
        while (m_Position < m_Extensions.size() && taken < count) {
            BSTR copy = CopyPattern(m_Extensions[m_Position]);
            if (!copy) break;
            patterns[taken++] = copy;
            ++m_Position;
        }
        // Elements still left while fewer than count were taken means a copy failed, not that the
        // list ran out. Example: 3 patterns at position 0 and count 5 takes 3, reaches the end and
        // returns S_FALSE.
        if (taken < count && m_Position < m_Extensions.size()) {
            // A copy failed: give back what this call took, and move nothing.
            for (LONG i = 0; i < taken; ++i) {
                SysFreeString(patterns[i]);
                patterns[i] = nullptr;
            }
            // Subtracting taken restores the position from before this call, since each taken
            // pattern advanced it once.
            m_Position -= static_cast<ULONG>(taken);
            taken = 0;
            hr = E_OUTOFMEMORY;
        } else {
            hr = taken < count ? S_FALSE : S_OK;
        }
        // On failure fetched is written as 0, matching the freed array entries.
        if (fetched) *fetched = taken;
    }
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::Next", this, count, Address(patterns), hr);
    return hr;
}

HRESULT CEnumFileExtensionsImpl::Reset()
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::Reset", this);
    {
        std::lock_guard guard(m_lock);
        m_Position = 0;
    }
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::Reset", this, S_OK);
    return S_OK;
}

HRESULT CEnumFileExtensionsImpl::Skip(LONG count)
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::Skip", this, count);
    HRESULT hr = S_OK;
    if (count < 1) {
        hr = E_INVALIDARG;
    } else {
        std::lock_guard guard(m_lock);
        // Example: with 2 patterns at position 1, Skip(3) moves to 2, then stops with S_FALSE and
        // leaves the position at the end.
        for (LONG i = 0; i < count; ++i) {
            if (m_Position >= m_Extensions.size()) {
                hr = S_FALSE;
                break;
            }
            ++m_Position;
        }
    }
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::Skip", this, count, hr);
    return hr;
}

HRESULT CEnumFileExtensionsImpl::Clone(ISEnumFileExtensions** clone)
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::Clone", this, Address(clone));
    HRESULT hr = S_OK;
    if (!clone) {
        hr = E_POINTER;
    } else {
        *clone = nullptr;
        CEnumFileExtensionsImpl* copy = Create();
        if (!copy) {
            hr = E_OUTOFMEMORY;
        } else {
            {
                // This object's lock is held while its list is read; each AddExtension call takes
                // the clone's own lock.
                std::lock_guard guard(m_lock);
                for (BSTR pattern : m_Extensions) {
                    hr = copy->AddExtension(pattern);
                    if (FAILED(hr)) break;
                }
            }
            // QueryInterface gives the clone its first reference, which the caller owns. On
            // failure the clone still has count 0, so it is deleted directly.
            if (SUCCEEDED(hr)) hr = copy->QueryInterface(IID_ISEnumFileExtensions, reinterpret_cast<void**>(clone));
            if (FAILED(hr)) {
                *clone = nullptr;
                delete copy;
            } else {
                hr = S_OK;
            }
        }
    }
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::Clone", this, Address(clone), hr);
    return hr;
}

HRESULT CEnumFileExtensionsImpl::get_Count(LONG* count)
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::get_Count", this, Address(count));
    HRESULT hr = S_OK;
    if (!count)
        hr = E_POINTER;
    else
        *count = static_cast<LONG>(m_Extensions.size());
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::get_Count", this, Address(count), hr);
    return hr;
}

HRESULT CEnumFileExtensionsImpl::get_Item(VARIANT index, BSTR* pattern)
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::get_Item", this, static_cast<int>(index.vt),
               Address(pattern));
    HRESULT hr = S_OK;
    LONG position = 0;
    // Only integer types are accepted, not texts or by-reference values. A VT_UI4 or VT_UINT above
    // the LONG range turns negative and then fails the range check.
    switch (index.vt) {
    case VT_I4: position = index.lVal; break;
    case VT_UI4: position = static_cast<LONG>(index.ulVal); break;
    case VT_INT: position = static_cast<LONG>(index.intVal); break;
    case VT_UINT: position = static_cast<LONG>(index.uintVal); break;
    case VT_I2: position = index.iVal; break;
    // The cast sign-extends cVal whatever the signedness of char, so 0xFF reads as -1 and is
    // rejected.
    case VT_I1: position = static_cast<signed char>(index.cVal); break;
    case VT_UI2: position = index.uiVal; break;
    case VT_UI1: position = index.bVal; break;
    default: hr = E_INVALIDARG; break;
    }
    // The index is 1-based. With 3 patterns, index 3 gives element [2], while 0 or 4 gives
    // E_INVALIDARG; the index is checked before the out pointer.
    if (SUCCEEDED(hr) && (position < 1 || static_cast<ULONG>(position) > m_Extensions.size())) hr = E_INVALIDARG;
    if (SUCCEEDED(hr) && !pattern) hr = E_POINTER;
    if (SUCCEEDED(hr)) {
        *pattern = CopyPattern(m_Extensions[static_cast<std::size_t>(position) - 1]);
        if (!*pattern) hr = E_OUTOFMEMORY;
    }
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::get_Item", this, static_cast<int>(index.vt),
                Address(pattern), hr);
    return hr;
}

HRESULT CEnumFileExtensionsImpl::_NewEnum(IUnknown** enumerator)
{
    SdkTraceIn(kFile, __LINE__, "CEnumFileExtensionsImpl::_NewEnum", this, Address(enumerator));
    HRESULT hr = S_OK;
    if (!enumerator) {
        hr = E_POINTER;
    } else {
        *enumerator = nullptr;
        ATL::CComPtr<ISEnumFileExtensions> clone;
        // Cloning gives the new enumeration its own position, so walking it does not move this
        // object's position. The CComPtr drops the clone's reference on return, leaving only the
        // caller's IUnknown reference.
        hr = Clone(&clone);
        if (SUCCEEDED(hr)) {
            hr = clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(enumerator));
            // A success with a null result is turned into E_FAIL, so a caller never gets a success
            // code with nothing to use.
            if (SUCCEEDED(hr) && !*enumerator) hr = E_FAIL;
            if (SUCCEEDED(hr)) hr = S_OK;
        }
    }
    SdkTraceOut(kFile, __LINE__, "CEnumFileExtensionsImpl::_NewEnum", this, Address(enumerator), hr);
    return hr;
}
