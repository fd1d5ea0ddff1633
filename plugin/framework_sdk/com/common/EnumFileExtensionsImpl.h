// CEnumFileExtensionsImpl: an ISEnumFileExtensions over an ordered list of
// file-name patterns ("*.zqt"). It is a COM enumerator (Next, Reset, Skip,
// Clone) and a collection (get_Count, get_Item with a 1-based index, _NewEnum)
// at once.
//
// The object counts its own references (interlocked) and deletes itself when
// the count falls to 0; it holds a lock on the COM module while it lives. It is
// created with an empty list at position 0, filled with AddExtension and then
// handed out through its ISEnumFileExtensions; the list does not change after
// that. Its lock guards the position and the list in Next, Skip, Reset and
// Clone, so one enumerator may be used from several threads at once.
//
// Every interface method writes an entry and an exit trace at level 3.
// Failures are HRESULTs only; nothing is reported to the error library, and no
// exception leaves a method (a pattern that cannot be copied gives
// E_OUTOFMEMORY and moves nothing).
#pragma once

#include <mutex>
#include <vector>

#include "com/oleauto.h"
#include "reportserver/objectmodel.h"

class CEnumFileExtensionsImpl final : public ISEnumFileExtensions {
public:
    // A new enumerator with reference count 0, or null when it cannot be allocated.
    static CEnumFileExtensionsImpl* Create() noexcept;

    CEnumFileExtensionsImpl(const CEnumFileExtensionsImpl&) = delete;
    CEnumFileExtensionsImpl& operator=(const CEnumFileExtensionsImpl&) = delete;

    // Appends a copy of the pattern (its full length; null reads as an empty
    // pattern). S_OK, or E_OUTOFMEMORY with the list unchanged.
    HRESULT AddExtension(BSTR extension) noexcept;

    // IUnknown: IUnknown and ISEnumFileExtensions only (IDispatch is not
    // answered under its own IID).
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch: one type information, ISEnumFileExtensions of the platform's
    // type library, from which the other three answer.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // ISEnumFileExtensions.
    // Up to count copies from the position on (the caller frees them). E_INVALIDARG
    // for a count below 1; E_POINTER for a null array, or a null fetched with a
    // count other than 1; S_FALSE when fewer than count were left.
    HRESULT Next(LONG count, BSTR* patterns, LONG* fetched) override;
    HRESULT Reset() override;
    // E_INVALIDARG for a count below 1; S_FALSE when the end was reached first.
    HRESULT Skip(LONG count) override;
    // A new enumerator over copies of the patterns, at the first pattern.
    HRESULT Clone(ISEnumFileExtensions** clone) override;
    HRESULT get_Count(LONG* count) override;
    // The pattern at a 1-based integer index (VT_I4, VT_UI4, VT_INT, VT_UINT,
    // VT_I2, VT_I1, VT_UI2, VT_UI1); the position is not used.
    HRESULT get_Item(VARIANT index, BSTR* pattern) override;
    // A new enumeration that starts at the first pattern, as IUnknown.
    HRESULT _NewEnum(IUnknown** enumerator) override;

private:
    CEnumFileExtensionsImpl() noexcept;
    ~CEnumFileExtensionsImpl();

    LONG m_refCount = 0;
    std::vector<BSTR> m_Extensions;
    ULONG m_Position = 0;
    std::recursive_mutex m_lock;
};
