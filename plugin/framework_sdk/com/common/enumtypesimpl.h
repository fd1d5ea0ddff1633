// The enumeration half of the SDK's ID collections:
// - EnumImplBase: the key map from key text (an ID key "#<id>" or an element's
//   own text) to the 0-based position of an element, case-insensitive;
// - IEnumTypesImpl: the elements and the enumeration methods of the
//   collection interface (Reset, Skip, get_Count, _NewEnum, Next, get_Item,
//   Clone).
//
// Every method but Reset and Skip runs inside a ThreadCallScope for the
// object's locale; every method traces its entry and its exit at level 3.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "server/SdkError.h"
#include "server/SdkTrace.h"
#include "server/ThreadCallScope.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "framework_sdk/com/common/scomobjectbase.h"
#include "qorlib/SIArray.h"
#include "qorlib/SIMap.h"
#include "qorlib/SWCharString.h"
#include "reportserver/objectmodel.h"

namespace sdk {

// A VARIANT as a trace value: its number or text; an omitted (VT_EMPTY,
// VT_ERROR) or unconvertible one as the empty text.
inline std::u16string VariantTraceText(const VARIANT& value)
{
    if (value.vt == VT_EMPTY || value.vt == VT_ERROR) return {};
    ATL::CComVariant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return {};
    return std::u16string(text.bstrVal, SysStringLen(text.bstrVal));
}

// The decimal text of an ID, as the bags name their entries.
inline std::u16string DecimalText(LONG id)
{
    const std::string digits = std::to_string(id);
    return std::u16string(digits.begin(), digits.end());
}

// The ID held by an element: a VT_I4 as it is; any other value (a text
// loaded from the bag) through VariantChangeType, whose failure (a text that
// is no number) is the answer.
inline HRESULT ElementId(const VARIANT& element, LONG* id)
{
    if (element.vt == VT_I4) {
        *id = element.lVal;
        return S_OK;
    }
    ATL::CComVariant number;
    const HRESULT hr = VariantChangeType(&number, &element, 0, VT_I4);
    if (FAILED(hr)) return hr;
    *id = number.lVal;
    return S_OK;
}

}  // namespace sdk

// The key map. Each operation takes the object's lock itself; the lock is
// re-entrant, so they also run inside a method's hold.
class EnumImplBase : public SComObjectBase {
public:
    using KeyMap = QorLib301::SIMap<QorLib301::SWCharMapStringCI, LONG>;

    ~EnumImplBase() override = default;

    // "#" followed by the ID in decimal (a negative ID with its minus sign).
    static QorLib301::SWCharString MakeIdKey(LONG id)
    {
        std::u16string key(u"#");
        key.append(sdk::DecimalText(id));
        return QorLib301::SWCharString(key);
    }

    // Inserts the key with the position, or moves an existing key there.
    void SetIdKey(LONG position, LONG id) { SetNameKey(position, MakeIdKey(id)); }
    void SetNameKey(LONG position, const QorLib301::SWCharString& text)
    {
        ObjectLock lock(this);
        m_KeyMap.setAt(QorLib301::SWCharMapStringCI(text), position);
    }
    // The position of the key, or -1.
    LONG LookupKey(const QorLib301::SWCharString& text)
    {
        ObjectLock lock(this);
        LONG position = -1;
        if (!m_KeyMap.lookup(QorLib301::SWCharMapStringCI(text), position)) return -1;
        return position;
    }
    LONG FindIdPosition(LONG id) { return LookupKey(MakeIdKey(id)); }
    // Erases the ID key of the ID. With shift, every key above the key's
    // position first moves one position down.
    void RemoveKey(LONG id, bool shift)
    {
        ObjectLock lock(this);
        const QorLib301::SWCharMapStringCI key(MakeIdKey(id));
        LONG position = -1;
        if (!m_KeyMap.lookup(key, position)) return;
        if (shift) ShiftIndexes(position);
        m_KeyMap.remove(key);
    }
    void RemoveAllKeys()
    {
        ObjectLock lock(this);
        m_KeyMap.removeAll();
    }

    KeyMap m_KeyMap;

private:
    void ShiftIndexes(LONG position)
    {
        for (auto& entry : m_KeyMap)
            if (entry.second > position) --entry.second;
    }
};

// The elements and the enumeration methods of the collection interface Itf
// (ISObjectRelativeIDs). T is the final class, created as CComObject<T>.
template <class T, class Itf>
class IEnumTypesImpl : public ATL::IDispatchImpl<Itf, &Itf::kIID, &LIBID_VantorDepotixLib, 1, 0>,
                       public EnumImplBase {
public:
    using EnumVariant = ATL::CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, ATL::_Copy<VARIANT>,
                                      ATL::CComMultiThreadModel>;

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::Reset", this);
        {
            ObjectLock lock(this);
            m_nCurrent = 0;
        }
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::Reset", this, S_OK);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::Skip", this, celt);
        HRESULT hr = S_OK;
        {
            ObjectLock lock(this);
            for (ULONG i = 0; i < celt; ++i) {
                if (m_nCurrent >= m_Elements.size()) {
                    hr = S_FALSE;
                    break;
                }
                ++m_nCurrent;
            }
        }
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::Skip", this, celt, hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE get_Count(LONG* pNElements) override
    {
        ThreadCallScope scope(*this);
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::get_Count", this);
        HRESULT hr = S_OK;
        if (!SDK_CHECK(pNElements!=NULL)) {
            hr = E_POINTER;
        } else {
            ObjectLock lock(this);
            *pNElements = static_cast<LONG>(m_Elements.size());
        }
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::get_Count", this, pNElements ? *pNElements : 0, hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** pVal) override
    {
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::_NewEnum", this);
        if (!SDK_CHECK(pVal!=NULL)) {
            SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::_NewEnum", this, static_cast<const void*>(nullptr),
                        E_POINTER);
            return E_POINTER;
        }
        *pVal = nullptr;
        ThreadCallScope scope(*this);
        const HRESULT hr = NewEnumerator(pVal);
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::_NewEnum", this, static_cast<const void*>(*pVal), hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Next(LONG celt, LONG* ppElements, LONG* pceltFetched) override
    {
        ThreadCallScope scope(*this);
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::Next", this, celt);
        LONG copied = 0;
        const HRESULT hr = NextElements(celt, ppElements, pceltFetched, &copied);
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::Next", this, celt, copied, hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE get_Item(VARIANT varIndex, LONG* pElement) override
    {
        ThreadCallScope scope(*this);
        const std::u16string indexText = sdk::VariantTraceText(varIndex);
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::get_Item", this, indexText);
        HRESULT hr = S_OK;
        if (!SDK_CHECK(pElement!=NULL)) {
            hr = E_POINTER;
        } else {
            // The position found and the element read under one hold, so that
            // no Delete on another thread comes in between.
            ObjectLock lock(this);
            LONG position = -1;
            hr = ResolveItemIndex(varIndex, &position);
            if (SUCCEEDED(hr)) hr = sdk::ElementId(m_Elements[static_cast<std::size_t>(position)], pElement);
        }
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::get_Item", this, indexText,
                    (SUCCEEDED(hr) && pElement) ? *pElement : 0, hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Clone(Itf** ppIEnElements) override
    {
        ThreadCallScope scope(*this);
        SdkTraceIn(__FILE__, __LINE__, "IEnumTypesImpl::Clone", this);
        const void* cloneAddress = nullptr;
        const HRESULT hr = CloneInto(ppIEnElements, &cloneAddress);
        SdkTraceOut(__FILE__, __LINE__, "IEnumTypesImpl::Clone", this, cloneAddress, hr);
        return hr;
    }

    // The elements in bag order: VT_I4 IDs, or texts loaded from the bag.
    QorLib301::SIArray<ATL::CComVariant> m_Elements;
    // The enumeration position (0-based).
    ULONG m_nCurrent = 0;

protected:
    // The 0-based position that an index names (see get_Item): a by-reference
    // value is read through its reference; an omitted one (VT_EMPTY, VT_ERROR)
    // names the first element; a text names the element of that key; anything
    // else converts to a 1-based number. An index that names no element is
    // reported (0x80042A37, 42208, the index as text) and that report given.
    HRESULT ResolveItemIndex(const VARIANT& varIndex, LONG* position)
    {
        ObjectLock lock(this);
        ATL::CComVariant index;
        if (varIndex.vt & VT_BYREF) {
            if (varIndex.vt == (VT_BYREF | VT_VARIANT) && varIndex.pvarVal)
                index = *varIndex.pvarVal;
            else
                VariantChangeType(&index, &varIndex, 0, static_cast<VARTYPE>(varIndex.vt & ~VT_BYREF));
        } else {
            index = varIndex;
        }
        if (index.vt == VT_EMPTY || index.vt == VT_ERROR) index = ATL::CComVariant(1);

        LONG found = -1;
        if (index.vt == VT_BSTR) {
            found = LookupKey(QorLib301::SWCharString(index.bstrVal ? index.bstrVal : u"",
                                                       index.bstrVal ? SysStringLen(index.bstrVal) : 0));
        } else {
            ATL::CComVariant number;
            if (SUCCEEDED(VariantChangeType(&number, &index, 0, VT_I4)) && number.lVal >= 1 &&
                static_cast<std::size_t>(number.lVal) <= m_Elements.size())
                found = number.lVal - 1;
        }
        if (found >= 0 && static_cast<std::size_t>(found) < m_Elements.size()) {
            *position = found;
            return S_OK;
        }
        ATL::CComVariant text(varIndex);
        if (!SDK_CHECK(SUCCEEDED(text.ChangeType(VT_BSTR)))) text = u"";
        return ReportSdkError(E_SDK_ITEM_NOT_FOUND, IDS_SDK_ITEM_NOT_FOUND, text.bstrVal ? text.bstrVal : u"",
                              kIID_ISObjectRelativeIDs);
    }

private:
    HRESULT NextElements(LONG celt, LONG* ppElements, LONG* pceltFetched, LONG* copied)
    {
        if (!SDK_CHECK(ppElements!=NULL)) return E_POINTER;
        if (celt != 1 && !pceltFetched)
            return ReportSdkError(E_SDK_NULL_POINTER, IDS_SDK_NULL_POINTER, nullptr, kIID_ISObjectRelativeIDs);
        HRESULT read = S_OK;
        {
            ObjectLock lock(this);
            while (m_nCurrent < m_Elements.size() && *copied < celt) {
                read = sdk::ElementId(m_Elements[m_nCurrent], &ppElements[*copied]);
                if (FAILED(read)) break;
                ++*copied;
                ++m_nCurrent;
            }
        }
        if (pceltFetched) *pceltFetched = *copied;
        if (FAILED(read)) return read;
        return *copied < celt ? S_FALSE : S_OK;
    }

    HRESULT NewEnumerator(IUnknown** pVal)
    {
        // Copies of the elements, taken under the lock; freed on every way out.
        struct Copies {
            VARIANT* items = nullptr;
            std::size_t count = 0;
            ~Copies()
            {
                for (std::size_t i = 0; i < count; ++i) VariantClear(&items[i]);
                delete[] items;
            }
        } copies;
        {
            ObjectLock lock(this);
            const std::size_t n = m_Elements.size();
            copies.items = new (std::nothrow) VARIANT[n > 0 ? n : 1];
            if (!copies.items) return E_OUTOFMEMORY;
            for (std::size_t i = 0; i < n; ++i) {
                VariantInit(&copies.items[i]);
                ++copies.count;
                if (FAILED(VariantCopy(&copies.items[i], &m_Elements[i]))) return E_OUTOFMEMORY;
            }
        }
        ATL::CComObject<EnumVariant>* enumerator = nullptr;
        HRESULT hr = ATL::CComObject<EnumVariant>::CreateInstance(&enumerator);
        if (FAILED(hr) || !enumerator)
            return ReportSdkError(E_SDK_ENUMERATOR_FAILED, IDS_SDK_ENUMERATOR_FAILED, nullptr,
                                  kIID_ISObjectRelativeIDs);
        // Held from here on, so that a failure below destroys it.
        ATL::CComPtr<IUnknown> hold(enumerator->GetUnknown());
        hr = enumerator->Init(copies.items, copies.items + copies.count, nullptr, ATL::AtlFlagCopy);
        if (FAILED(hr)) return hr;
        return hold->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal));
    }

    HRESULT CloneInto(Itf** ppIEnElements, const void** cloneAddress)
    {
        if (!SDK_CHECK(ppIEnElements!=NULL)) return E_POINTER;
        *ppIEnElements = nullptr;
        ATL::CComObject<T>* clone = nullptr;
        HRESULT hr = ATL::CComObject<T>::CreateInstance(&clone);
        if (FAILED(hr) || !clone)
            return ReportSdkError(E_SDK_CLONE_FAILED, IDS_SDK_CLONE_FAILED, nullptr, kIID_ISObjectRelativeIDs);
        // Held until the end: a clone that is not handed out is freed.
        ATL::CComPtr<IUnknown> hold(clone->GetUnknown());
        *cloneAddress = clone;
        ObjectLock lock(this);
        clone->m_Elements.setSize(m_Elements.size());
        for (std::size_t i = 0; i < m_Elements.size(); ++i) clone->m_Elements[i] = m_Elements[i];
        clone->m_nCurrent = m_nCurrent;
        for (const auto& [key, position] : m_KeyMap) clone->m_KeyMap.setAt(key, position);
        clone->m_ObjectLocale = GetObjectLocale();
        return hold->QueryInterface(Itf::kIID, reinterpret_cast<void**>(ppIEnElements));
    }
};
