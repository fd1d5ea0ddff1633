// The ATL smart types: CComPtr, CComQIPtr, CComBSTR and CComVariant.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "atl/atlcore.h"
#include "com/dispatch.h"
#include "com/oleauto.h"

namespace ATL {

// One counted reference to an interface.
template <class T>
class CComPtr {
public:
    using _PtrClass = T;

    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    // Takes its own reference: the caller keeps the one it passed in. The count goes up by one
    // here and down by one in the destructor.
    CComPtr(T* lp) noexcept : p(lp)
    {
        if (p) p->AddRef();
    }
    // Delegates to the raw-pointer constructor, so the copy adds one reference to the shared
    // object.
    CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
    // Moves the reference without touching the count. The source is left null, so its destructor
    // releases nothing.
    CComPtr(CComPtr&& lp) noexcept : p(std::exchange(lp.p, nullptr)) {}
    ~CComPtr() { Release(); }

    // AddRef on lp comes before Release on the old pointer. If lp's object is kept alive only
    // through the old one, it is not destroyed in between. Assigning the pointer already held
    // moves no count.
    CComPtr& operator=(T* lp) noexcept
    {
        if (p != lp) {
            if (lp) lp->AddRef();
            T* old = std::exchange(p, lp);
            if (old) old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
    // The source's reference moves across uncounted. Only the reference this pointer held before
    // is released.
    CComPtr& operator=(CComPtr&& lp) noexcept
    {
        if (this != std::addressof(lp)) {
            T* old = std::exchange(p, std::exchange(lp.p, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    // The conversion, operator* and operator-> expose the raw pointer without adding a reference,
    // so the caller must not Release what it gets.
    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // The address of the pointer, for an out parameter; the pointer must be empty.
    T** operator&() noexcept { return &p; }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(std::nullptr_t) const noexcept { return p == nullptr; }
    bool operator==(T* pT) const noexcept { return p == pT; }
    bool operator==(const CComPtr& o) const noexcept { return p == o.p; }
    // Compares raw addresses only, not object identity; IsEqualObject does that.
    bool operator<(T* pT) const noexcept { return p < pT; }

    // The member is nulled before Release is called. Code run by the object's release that reaches
    // back into this pointer finds it empty, not holding a freed address.
    void Release() noexcept
    {
        T* old = std::exchange(p, nullptr);
        if (old) old->Release();
    }
    // Takes over a reference the caller already owns: unlike operator=, there is no AddRef.
    void Attach(T* p2) noexcept
    {
        T* old = std::exchange(p, p2);
        if (old) old->Release();
    }
    // Hands the reference to the caller without releasing it; the caller now owns that count.
    T* Detach() noexcept { return std::exchange(p, nullptr); }
    // The out parameter gets its own reference. An empty pointer copies as null and still returns
    // S_OK.
    HRESULT CopyTo(T** ppT) const noexcept
    {
        if (!ppT) return E_POINTER;
        *ppT = p;
        if (p) p->AddRef();
        return S_OK;
    }
    // Asks the held object for Q by its IID from uuidof<Q>. On success *pp holds a new reference
    // the caller must release. An empty pointer gives E_POINTER, like a null pp.
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept
    {
        if (!pp) return E_POINTER;
        if (!p) return E_POINTER;
        return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
    // True when both pointers reach the same object (compared by their IUnknown).
    bool IsEqualObject(IUnknown* pOther) const noexcept
    {
        // Two nulls count as the same object; one null never matches.
        if (!p && !pOther) return true;
        if (!p || !pOther) return false;
        // Each side is asked for IUnknown because COM makes that pointer the object's identity,
        // while two other interfaces of one object may differ in address. Both queried references
        // are released when a and b go out of scope.
        CComPtr<IUnknown> a;
        CComPtr<IUnknown> b;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        return a == b;
    }

    // The one owned reference, or null. Writing it directly bypasses the counting done by every
    // method above.
    T* p = nullptr;
};

// A CComPtr that takes any interface by asking it for its own.
template <class T, const IID* piid = &T::kIID>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(std::nullptr_t) noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
    // p starts null, and a failed QueryInterface leaves its out value null, so an object lacking
    // the interface gives an empty pointer. The requires clause keeps this from clashing with the
    // T* constructor when T is IUnknown.
    CComQIPtr(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
    CComQIPtr& operator=(T* lp) noexcept
    {
        CComPtr<T>::operator=(lp);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& lp) noexcept
    {
        CComPtr<T>::operator=(lp.p);
        return *this;
    }
    // Queries into a local, then Attach releases the old reference and takes the query's reference
    // without another AddRef. A null lp or failed query leaves this empty.
    CComQIPtr& operator=(IUnknown* lp) noexcept
        requires(!std::is_same_v<T, IUnknown>)
    {
        T* q = nullptr;
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&q));
        this->Attach(q);
        return *this;
    }
};

// An owned BSTR.
class CComBSTR {
public:
    // Owned here: freed in the destructor and on every reassignment. Null is a valid value that
    // reads as empty text.
    BSTR m_str = nullptr;

    CComBSTR() noexcept = default;
    CComBSTR(std::nullptr_t) noexcept {}
    // nSize characters, all NUL; a size of 0 keeps the string NULL, as ATL does.
    explicit CComBSTR(int nSize) : m_str(nSize == 0 ? nullptr : SysAllocStringLen(nullptr, static_cast<UINT>(nSize))) {}
    // The first nSize characters of sz (all NUL when sz is null); NULL for a size of 0.
    CComBSTR(int nSize, LPCOLESTR sz) : m_str(nSize == 0 ? nullptr : SysAllocStringLen(sz, static_cast<UINT>(nSize))) {}
    // Copies up to the first NUL; a null source stays NULL rather than becoming "".
    CComBSTR(LPCOLESTR pSrc) : m_str(pSrc ? SysAllocString(pSrc) : nullptr) {}
    // The length comes from the view, so embedded NULs are kept. An empty view still allocates,
    // giving a zero-length BSTR rather than NULL.
    explicit CComBSTR(std::u16string_view text)
        : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    // Copy duplicates by bytes, so the new string keeps embedded NULs and the exact byte length.
    CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {}
    CComBSTR(CComBSTR&& src) noexcept : m_str(std::exchange(src.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }

    // Equal pointers, whether from self-assignment or two objects sharing one BSTR, skip the copy
    // entirely.
    CComBSTR& operator=(const CComBSTR& src)
    {
        if (m_str != src.m_str) {
            BSTR copy = src.Copy();
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& src) noexcept
    {
        if (this != std::addressof(src)) {
            SysFreeString(m_str);
            m_str = std::exchange(src.m_str, nullptr);
        }
        return *this;
    }
    // The copy is made before the old string is freed, so a pSrc pointing into the middle of m_str
    // is still read intact.
    CComBSTR& operator=(LPCOLESTR pSrc)
    {
        if (pSrc != m_str) {
            BSTR copy = pSrc ? SysAllocString(pSrc) : nullptr;
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }

    // Length is derived from the stored byte length, so embedded NULs count, and a NULL string has
    // length 0. ByteLength is twice Length unless the string was built with an odd byte count.
    unsigned int Length() const noexcept { return SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
    operator BSTR() const noexcept { return m_str; }
    // The address of the BSTR, for an out parameter; whatever it held is not freed.
    BSTR* operator&() noexcept { return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }

    // A new BSTR with the same bytes (embedded NULs and an odd trailing byte included); null for null.
    BSTR Copy() const
    {
        return m_str ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), SysStringByteLen(m_str)) : nullptr;
    }
    // A null result means E_OUTOFMEMORY only when there was something to copy. Copying a NULL
    // string gives null and S_OK.
    HRESULT CopyTo(BSTR* pbstr) const
    {
        if (!pbstr) return E_POINTER;
        *pbstr = Copy();
        return (*pbstr == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
    }
    // The VARIANT is overwritten without being cleared, so any value it held is not freed here. A
    // NULL string gives VT_BSTR with a null bstrVal and S_OK.
    HRESULT CopyTo(VARIANT* pvarDest) const
    {
        if (!pvarDest) return E_POINTER;
        pvarDest->vt = VT_BSTR;
        pvarDest->bstrVal = Copy();
        if (pvarDest->bstrVal == nullptr && m_str != nullptr) {
            pvarDest->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // Takes ownership of src without copying, so the caller must not free it afterwards.
    // Re-attaching the BSTR already held keeps it rather than freeing it.
    void Attach(BSTR src) noexcept
    {
        if (m_str != src) {
            SysFreeString(m_str);
            m_str = src;
        }
    }
    // The caller receives the BSTR and must free it.
    BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
    void Empty() noexcept
    {
        SysFreeString(m_str);
        m_str = nullptr;
    }

    // Appending nothing (a null text, or no characters to a string that is not NULL) changes nothing: a NULL
    // string stays NULL. No characters from a real text make a NULL string "".
    HRESULT Append(LPCOLESTR lpsz, int nLen)
    {
        // Example: with m_str "ab" (n1 = 2) and lpsz "cde" with nLen 3, five characters are
        // allocated, "ab" then "cde" are copied in, and the old string is freed only after that.
        // On E_OUTOFMEMORY the text stays as it was.
        if (lpsz == nullptr || (m_str != nullptr && nLen == 0)) return S_OK;
        if (nLen < 0) return E_INVALIDARG;
        const UINT n1 = Length();
        BSTR b = SysAllocStringLen(nullptr, n1 + static_cast<UINT>(nLen));
        if (!b) return E_OUTOFMEMORY;
        // Skipped when n1 is 0, which covers a NULL m_str as the copy source.
        if (n1) std::memcpy(b, m_str, n1 * sizeof(OLECHAR));
        std::memcpy(b + n1, lpsz, static_cast<std::size_t>(nLen) * sizeof(OLECHAR));
        SysFreeString(m_str);
        m_str = b;
        return S_OK;
    }
    // Counts characters up to the first NUL. A null lpsz passes 0, and the inner call returns S_OK
    // at once.
    HRESULT Append(LPCOLESTR lpsz) { return Append(lpsz, lpsz ? static_cast<int>(std::char_traits<char16_t>::length(lpsz)) : 0); }
    // Uses the BSTR's own length, so embedded NULs are appended too. Appending an object to itself
    // works because its buffer is freed only after both copies.
    HRESULT Append(const CComBSTR& bstrSrc) { return Append(bstrSrc.m_str, static_cast<int>(bstrSrc.Length())); }
    HRESULT Append(OLECHAR ch) { return Append(&ch, 1); }
    HRESULT Append(std::u16string_view text) { return Append(text.data(), static_cast<int>(text.size())); }
    // Appends all characters of a BSTR, embedded NULs included.
    HRESULT AppendBSTR(BSTR p) { return Append(p, static_cast<int>(SysStringLen(p))); }
    // The HRESULT is not passed on: a failed append leaves the text unchanged, and only Append
    // reports it.
    CComBSTR& operator+=(const CComBSTR& src)
    {
        Append(src);
        return *this;
    }
    CComBSTR& operator+=(LPCOLESTR src)
    {
        Append(src);
        return *this;
    }

    // A NULL string views as an empty literal of length 0, so the comparisons below never
    // dereference null.
    std::u16string_view View() const noexcept { return {m_str ? m_str : u"", Length()}; }

    // Texts compare by their characters; a null BSTR equals "".
    bool operator==(const CComBSTR& o) const noexcept { return View() == o.View(); }
    bool operator!=(const CComBSTR& o) const noexcept { return !(*this == o); }
    // Orders by char16_t code units with a shorter prefix first; it does not depend on locale.
    bool operator<(const CComBSTR& o) const noexcept { return View() < o.View(); }
    bool operator==(LPCOLESTR o) const noexcept { return View() == std::u16string_view(o ? o : u""); }
    bool operator!=(LPCOLESTR o) const noexcept { return !(*this == o); }
    // Unlike the text comparisons, this tests the pointer: an allocated "" is != nullptr yet ==
    // u"".
    bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }
    bool operator!=(std::nullptr_t) const noexcept { return m_str != nullptr; }
};

// An owned VARIANT.
class CComVariant : public VARIANT {
public:
    // Starts as VT_EMPTY with the 8-byte value area zeroed, so Clear and the destructor have
    // nothing to free.
    CComVariant() noexcept { vt = VT_EMPTY; llVal = 0; }
    ~CComVariant() { Clear(); }

    // Starting from a valid VT_EMPTY lets VariantCopy clear the destination before copying without
    // freeing garbage.
    CComVariant(const VARIANT& src) : CComVariant() { InternalCopy(&src); }
    CComVariant(const CComVariant& src) : CComVariant() { InternalCopy(&src); }
    // A bitwise move. The source becomes VT_EMPTY, so only this object frees the BSTR or releases
    // the interface.
    CComVariant(CComVariant&& src) noexcept : CComVariant()
    {
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
        src.vt = VT_EMPTY;
    }
    CComVariant(LPCOLESTR lpszSrc) : CComVariant() { *this = lpszSrc; }
    CComVariant(const CComBSTR& src) : CComVariant() { *this = src; }
    CComVariant(bool bSrc) noexcept : CComVariant()
    {
        vt = VT_BOOL;
        boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // Only VT_INT is honoured; any other vtSrc gives VT_I4, so CComVariant(5, VT_I2) stores VT_I4
    // 5.
    CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) noexcept : CComVariant()
    {
        vt = (vtSrc == VT_INT) ? VT_INT : VT_I4;
        lVal = nSrc;
    }
    // A `long` of the original code is 32 bits wide: stored as VT_I4.
    CComVariant(long nSrc, VARTYPE vtSrc = VT_I4) noexcept : CComVariant()
    {
        // Only VT_ERROR is honoured, storing nSrc as an SCODE in the shared 32-bit slot. The cast
        // keeps the low 32 bits of a wider long.
        vt = (vtSrc == VT_ERROR) ? VT_ERROR : VT_I4;
        lVal = static_cast<LONG>(nSrc);
    }
    // VT_UINT is honoured; anything else gives VT_UI4.
    CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) noexcept : CComVariant()
    {
        vt = (vtSrc == VT_UINT) ? VT_UINT : VT_UI4;
        ulVal = nSrc;
    }
    CComVariant(BYTE nSrc) noexcept : CComVariant()
    {
        vt = VT_UI1;
        bVal = nSrc;
    }
    CComVariant(short nSrc) noexcept : CComVariant()
    {
        vt = VT_I2;
        iVal = nSrc;
    }
    CComVariant(float fltSrc) noexcept : CComVariant()
    {
        vt = VT_R4;
        fltVal = fltSrc;
    }
    // VT_DATE keeps the double as a date value; anything else gives VT_R8.
    CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept : CComVariant()
    {
        vt = (vtSrc == VT_DATE) ? VT_DATE : VT_R8;
        dblVal = dblSrc;
    }
    // Takes its own reference, which Clear releases through VariantClear; a null pointer is stored
    // as is.
    CComVariant(IDispatch* pSrc) noexcept : CComVariant()
    {
        vt = VT_DISPATCH;
        pdispVal = pSrc;
        if (pdispVal) pdispVal->AddRef();
    }
    CComVariant(IUnknown* pSrc) noexcept : CComVariant()
    {
        vt = VT_UNKNOWN;
        punkVal = pSrc;
        if (punkVal) punkVal->AddRef();
    }

    // InternalCopy goes through VariantCopy, which frees the current value before copying.
    CComVariant& operator=(const CComVariant& src)
    {
        if (this != &src) InternalCopy(&src);
        return *this;
    }
    // Clear runs before the bitwise copy, so the old value is freed exactly once and the source is
    // left VT_EMPTY.
    CComVariant& operator=(CComVariant&& src) noexcept
    {
        if (this != &src) {
            Clear();
            std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
            src.vt = VT_EMPTY;
        }
        return *this;
    }
    // Addresses are compared through the VARIANT base, so a CComVariant passed as a VARIANT& is
    // still seen as itself.
    CComVariant& operator=(const VARIANT& src)
    {
        if (static_cast<const VARIANT*>(this) != &src) InternalCopy(&src);
        return *this;
    }
    CComVariant& operator=(LPCOLESTR lpszSrc)
    {
        // Allocation comes before Clear, so the old value is freed either way. A failed allocation
        // leaves VT_ERROR with E_OUTOFMEMORY and does not throw. Null text is stored as "".
        BSTR b = SysAllocString(lpszSrc ? lpszSrc : u"");
        Clear();
        if (b) {
            vt = VT_BSTR;
            bstrVal = b;
        } else {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
        }
        return *this;
    }
    CComVariant& operator=(const CComBSTR& src)
    {
        // A NULL CComBSTR becomes a zero-length BSTR, not a null bstrVal. A real string is copied
        // with embedded NULs intact.
        BSTR b = src.m_str ? src.Copy() : SysAllocStringLen(nullptr, 0);
        Clear();
        if (b) {
            vt = VT_BSTR;
            bstrVal = b;
        } else {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
        }
        return *this;
    }
    // Each builds a temporary and moves it in, so the old value is cleared by the move assignment.
    CComVariant& operator=(bool bSrc) { return *this = CComVariant(bSrc); }
    CComVariant& operator=(int nSrc) { return *this = CComVariant(nSrc); }
    CComVariant& operator=(long nSrc) { return *this = CComVariant(nSrc); }
    CComVariant& operator=(unsigned int nSrc) { return *this = CComVariant(nSrc); }
    CComVariant& operator=(BYTE nSrc) { return *this = CComVariant(nSrc); }
    CComVariant& operator=(short nSrc) { return *this = CComVariant(nSrc); }
    CComVariant& operator=(float fltSrc) { return *this = CComVariant(fltSrc); }
    CComVariant& operator=(double dblSrc) { return *this = CComVariant(dblSrc); }
    CComVariant& operator=(IDispatch* pSrc) { return *this = CComVariant(pSrc); }
    CComVariant& operator=(IUnknown* pSrc) { return *this = CComVariant(pSrc); }

    // Equal when both hold the same type and the same value; values of different types are never equal.
    bool operator==(const VARIANT& var) const noexcept;
    bool operator!=(const VARIANT& var) const noexcept { return !(*this == var); }
    bool operator==(const CComVariant& var) const noexcept { return *this == static_cast<const VARIANT&>(var); }
    bool operator!=(const CComVariant& var) const noexcept { return !(*this == var); }

    // VariantClear frees a BSTR or releases an interface, then sets VT_EMPTY.
    HRESULT Clear() { return VariantClear(this); }
    HRESULT Copy(const VARIANT* pSrc)
    {
        if (!pSrc) return E_POINTER;
        return InternalCopy(pSrc);
    }
    // Takes over *pSrc, which is left VT_EMPTY.
    HRESULT Attach(VARIANT* pSrc)
    {
        if (!pSrc) return E_INVALIDARG;
        // If clearing fails, *pSrc is untouched and still belongs to the caller.
        HRESULT hr = Clear();
        if (FAILED(hr)) return hr;
        std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
        pSrc->vt = VT_EMPTY;
        return S_OK;
    }
    // Hands the value over to *pDest (whose own value is cleared first); this one is left VT_EMPTY.
    HRESULT Detach(VARIANT* pDest)
    {
        if (!pDest) return E_POINTER;
        // pDest's old value is freed first. The bits are then handed over, so exactly one side
        // owns any BSTR or interface.
        HRESULT hr = VariantClear(pDest);
        if (FAILED(hr)) return hr;
        std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
        vt = VT_EMPTY;
        return S_OK;
    }
    // A copy of a VT_BSTR value (all its bytes); any other type is not converted: DISP_E_TYPEMISMATCH.
    HRESULT CopyTo(BSTR* pstrDest) const
    {
        if (!pstrDest) return E_POINTER;
        *pstrDest = nullptr;
        if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        *pstrDest = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstrVal), SysStringByteLen(bstrVal));
        return *pstrDest ? S_OK : E_OUTOFMEMORY;
    }
    // Converts pSrc (this variant when null) to vtNew into this variant.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr)
    {
        // An in-place conversion goes through a temporary that is moved in only on success, so a
        // failed conversion leaves the old value. A separate source is converted straight into
        // this variant. No conversion flags are passed.
        const VARIANT* src = pSrc ? pSrc : this;
        if (src == this) {
            CComVariant tmp;
            HRESULT hr = VariantChangeType(&tmp, this, 0, vtNew);
            if (SUCCEEDED(hr)) *this = std::move(tmp);
            return hr;
        }
        return VariantChangeType(this, src, 0, vtNew);
    }

private:
    // On failure the variant is set to VT_ERROR with the HRESULT in scode, and that HRESULT is
    // also returned to the caller.
    HRESULT InternalCopy(const VARIANT* pSrc)
    {
        HRESULT hr = VariantCopy(this, pSrc);
        if (FAILED(hr)) {
            vt = VT_ERROR;
            scode = hr;
        }
        return hr;
    }
};

}  // namespace ATL
