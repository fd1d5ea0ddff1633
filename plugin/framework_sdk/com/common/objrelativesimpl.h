// The changing half of the SDK's ID collections and the category collection:
// - IObjectRelatives: the main bag that the collection is loaded from and
//   writes through to, the pending-add and pending-delete bags, and the
//   changing methods Add, Delete and Clear;
// - CComCategoryRelativeIDs: the collection handed out for an info object's
//   corporate and personal categories (created as CComObject<...>; it has no
//   class factory and no registry entry).
//
// An Add cancels a pending delete of the same ID and a Delete cancels a
// pending add. Add and Delete hold the object's lock across their bag writes
// and the in-memory change; Delete changes keys and elements only after the
// main bag has removed the entry.
#pragma once

#include "server/SdkError.h"
#include "server/SdkTrace.h"
#include "server/ThreadCallScope.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "framework_sdk/com/common/enumtypesimpl.h"
#include "reportserver/objectmodel.h"

// Property names and flags of the bags.
inline constexpr const OLECHAR* kSI_NEWOBJECT = u"SI_NEWOBJECT";
inline constexpr const OLECHAR* kSI_TOTAL_NAME = u"SI_TOTAL";
inline constexpr const OLECHAR* kSI_ADM_ADD_PREFIX = u"SI_ADM_ADD_";
inline constexpr const OLECHAR* kSI_ADM_DEL_PREFIX = u"SI_ADM_DEL_";
// Flags of a main bag and of a pending bag when the collection creates one.
inline constexpr LONG kMainBagFlags = 0x0A000000;
inline constexpr LONG kPendingBagFlags = 0x08000000;

// The class id of the collection class (ours; the class is never created through COM).
inline constexpr CLSID CLSID_ObjectRelativeIDs = MakeGuid("5C0E7A31-2B6D-4F1E-8A37-9D42C1B7E605");

template <class T, class Itf>
class IObjectRelatives : public IEnumTypesImpl<T, Itf> {
public:
    using Base = IEnumTypesImpl<T, Itf>;
    using typename Base::ObjectLock;

    ~IObjectRelatives() override = default;

    HRESULT STDMETHODCALLTYPE Delete(VARIANT index) override
    {
        ThreadCallScope scope(*this);
        const std::u16string indexText = sdk::VariantTraceText(index);
        SdkTraceIn(__FILE__, __LINE__, "IObjectRelatives::Delete", this, indexText);
        const HRESULT hr = DeleteEntry(index);
        SdkTraceOut(__FILE__, __LINE__, "IObjectRelatives::Delete", this, indexText, hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Clear() override
    {
        ThreadCallScope scope(*this);
        SdkTraceIn(__FILE__, __LINE__, "IObjectRelatives::Clear", this);
        const HRESULT hr = ClearEntries();
        SdkTraceOut(__FILE__, __LINE__, "IObjectRelatives::Clear", this, hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Add(LONG id) override
    {
        ThreadCallScope scope(*this);
        SdkTraceIn(__FILE__, __LINE__, "IObjectRelatives::Add", this, id);
        const HRESULT hr = AddEntry(id);
        SdkTraceOut(__FILE__, __LINE__, "IObjectRelatives::Add", this, id, hr);
        return hr;
    }

    // Sets the pending bags' names to "SI_ADM_ADD_" and "SI_ADM_DEL_" followed by the main bag's name.
    virtual void InitAdminBagNames()
    {
        m_bstrAddBagName = kSI_ADM_ADD_PREFIX;
        m_bstrAddBagName.Append(m_bstrBagName);
        m_bstrDelBagName = kSI_ADM_DEL_PREFIX;
        m_bstrDelBagName.Append(m_bstrBagName);
    }
    // The object's own IUnknown.
    virtual IUnknown* GetObjectUnknown() = 0;

    // Appends the three names to the (empty) name members, then loads.
    HRESULT LoadRelatives(PropertyBag* parent, BSTR bagName, BSTR addBagName, BSTR delBagName, LCID locale)
    {
        m_bstrBagName.AppendBSTR(bagName);
        m_bstrAddBagName.AppendBSTR(addBagName);
        m_bstrDelBagName.AppendBSTR(delBagName);
        return LoadRelatives(parent, locale);
    }

    // Loads the elements and keys from the main bag of the parent bag. A
    // missing main bag leaves the collection empty. For a new object
    // (SI_NEWOBJECT true) every loaded entry is also recorded as a pending add.
    HRESULT LoadRelatives(PropertyBag* parent, LCID locale)
    {
        this->m_ObjectLocale = locale;
        m_pParentBag = parent;

        bool isNew = false;
        if (m_pParentBag) {
            ATL::CComPtr<Property> marker;
            ATL::CComVariant value;
            if (SUCCEEDED(m_pParentBag->get_Item(ATL::CComVariant(kSI_NEWOBJECT), &marker)) && marker &&
                SUCCEEDED(marker->get_Value(&value)))
                isNew = value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE;
        }

        HRESULT hr = OpenRelativesBag(m_bstrBagName, m_pBag, false, 0);
        if (hr == SI_E_PROPERTY_NOT_FOUND) return S_OK;
        if (FAILED(hr)) return hr;
        LONG count = 0;
        hr = m_pBag->get_Count(&count);
        if (FAILED(hr)) return hr;
        this->m_Elements.setSize(count > 0 ? static_cast<std::size_t>(count) : 0);
        for (LONG i = 0; i < count; ++i) {
            ATL::CComVariant value;
            m_pBag->get_Item(ATL::CComVariant(i + 1), &value);
            if (value.vt == VT_I4) {
                this->SetIdKey(i, value.lVal);
                this->m_Elements[static_cast<std::size_t>(i)] = ATL::CComVariant(value.lVal);
            } else if (value.vt == VT_BSTR) {
                this->SetNameKey(i, QorLib301::SWCharString(value.bstrVal ? value.bstrVal : u"",
                                                            value.bstrVal ? SysStringLen(value.bstrVal) : 0));
                this->m_Elements[static_cast<std::size_t>(i)] = value;
            }
            if (isNew) {
                hr = OpenRelativesBag(m_bstrAddBagName, m_pAddBag, true, kPendingBagFlags);
                if (FAILED(hr)) return hr;
                hr = m_pAddBag->Add(value);
                if (FAILED(hr) && hr != SI_E_DUPLICATE_VALUE) return hr;
            }
        }
        return S_OK;
    }

    ATL::CComBSTR m_bstrBagName;
    ATL::CComBSTR m_bstrAddBagName;
    ATL::CComBSTR m_bstrDelBagName;
    // Declared so that destruction releases the pending-delete, pending-add,
    // main and parent bags in that order.
    ATL::CComPtr<PropertyBag> m_pParentBag;
    ATL::CComPtr<BagCollection> m_pBag;
    ATL::CComPtr<BagCollection> m_pAddBag;
    ATL::CComPtr<BagCollection> m_pDelBag;

protected:
    // Opens the bag property of that name of the parent bag into target
    // (creating it with flags when it is missing and create is set), unless
    // target is already open. Gives BindTotal's result; the bag stays open
    // even when BindTotal fails.
    HRESULT OpenRelativesBag(BSTR name, ATL::CComPtr<BagCollection>& target, bool create, LONG flags)
    {
        ObjectLock lock(this);
        if (target) return S_OK;
        if (!m_pParentBag) return E_NOINTERFACE;
        ATL::CComPtr<Property> property;
        const ATL::CComVariant propertyName(name ? name : u"");
        HRESULT hr = m_pParentBag->get_Item(propertyName, &property);
        if (hr == SI_E_PROPERTY_NOT_FOUND) {
            if (!create) return hr;
            property.Release();
            hr = m_pParentBag->Add(name, ATL::CComVariant(u""), flags, &property);
            if (FAILED(hr)) return hr;
        } else if (FAILED(hr)) {
            return hr;
        }
        if (!property) return E_NOINTERFACE;
        ATL::CComPtr<IUnknown> nested;
        hr = property->GetNestedBag(&nested);
        if (FAILED(hr)) return hr;
        ATL::CComPtr<BagCollection> bag;
        if (!nested || FAILED(nested->QueryInterface(BagCollection::kIID, reinterpret_cast<void**>(&bag))) || !bag)
            return E_NOINTERFACE;
        target = bag;
        return target->BindTotal(ATL::CComBSTR(kSI_TOTAL_NAME), ATL::CComBSTR(u""));
    }

private:
    HRESULT AddEntry(LONG id)
    {
        ObjectLock lock(this);
        HRESULT hr = OpenRelativesBag(m_bstrBagName, m_pBag, true, kMainBagFlags);
        if (FAILED(hr)) return hr;
        hr = m_pBag->Add(ATL::CComVariant(id));
        if (FAILED(hr)) return hr;

        const ATL::CComVariant idText(sdk::DecimalText(id).c_str());
        const bool deleteCancelled = SUCCEEDED(OpenRelativesBag(m_bstrDelBagName, m_pDelBag, false, 0)) &&
                                     SUCCEEDED(m_pDelBag->Remove(idText));
        if (!deleteCancelled) {
            hr = OpenRelativesBag(m_bstrAddBagName, m_pAddBag, true, kPendingBagFlags);
            if (FAILED(hr)) return hr;
            hr = m_pAddBag->Add(ATL::CComVariant(id));
            if (FAILED(hr)) return hr;
        }

        const std::size_t n = this->m_Elements.size();
        this->m_Elements.setSize(n + 1);
        this->SetIdKey(static_cast<LONG>(n), id);
        this->m_Elements[n] = ATL::CComVariant(id);
        return S_OK;
    }

    HRESULT DeleteEntry(const VARIANT& index)
    {
        // Held from the lookup on, so that the index names the same element
        // throughout.
        ObjectLock lock(this);
        LONG id = 0;
        HRESULT hr = this->get_Item(index, &id);
        if (FAILED(hr)) return hr;
        const LONG position = this->FindIdPosition(id);
        if (position < 0 || !m_pBag)
            return ReportSdkError(E_SDK_DELETE_ID_NOT_FOUND, IDS_SDK_DELETE_ID_NOT_FOUND, nullptr,
                                  kIID_ISObjectRelativeIDs);
        // The main bag first: keys and elements change only once it has let go of the entry.
        hr = m_pBag->Remove(ATL::CComVariant(position + 1));
        if (FAILED(hr)) return hr;
        this->RemoveKey(id, true);
        this->m_Elements.removeAt(static_cast<std::size_t>(position));

        const ATL::CComVariant idText(sdk::DecimalText(id).c_str());
        if (SUCCEEDED(OpenRelativesBag(m_bstrAddBagName, m_pAddBag, false, 0)) &&
            SUCCEEDED(m_pAddBag->Remove(idText)))
            return S_OK;
        hr = OpenRelativesBag(m_bstrDelBagName, m_pDelBag, true, kPendingBagFlags);
        if (FAILED(hr)) return hr;
        return m_pDelBag->Add(ATL::CComVariant(id));
    }

    HRESULT ClearEntries()
    {
        ObjectLock lock(this);
        if (!m_pBag) return S_OK;
        LONG count = 0;
        HRESULT hr = m_pBag->get_Count(&count);
        if (FAILED(hr)) return hr;
        if (count == 0) return S_OK;
        hr = OpenRelativesBag(m_bstrDelBagName, m_pDelBag, true, kPendingBagFlags);
        if (FAILED(hr)) return hr;
        while (count > 0) {
            ATL::CComVariant first;
            hr = m_pBag->get_Item(ATL::CComVariant(1), &first);
            if (FAILED(hr)) return hr;
            hr = Delete(first.vt == VT_I4 ? ATL::CComVariant(1) : first);
            if (FAILED(hr)) return hr;
            hr = m_pBag->get_Count(&count);
            if (FAILED(hr)) return hr;
        }
        hr = OpenRelativesBag(m_bstrAddBagName, m_pAddBag, false, 0);
        if (FAILED(hr) && hr != SI_E_PROPERTY_NOT_FOUND) return hr;
        if (SUCCEEDED(hr)) {
            hr = m_pAddBag->RemoveAll();
            if (FAILED(hr)) return hr;
        }
        this->RemoveAllKeys();
        this->m_Elements.removeAll();
        return m_pBag->RemoveAll();
    }
};

class CComCategoryRelativeIDs : public IObjectRelatives<CComCategoryRelativeIDs, ISObjectRelativeIDs>,
                                public ATL::CComCoClass<CComCategoryRelativeIDs, &CLSID_ObjectRelativeIDs>,
                                public ATL::ISupportErrorInfoImpl<&IID_ISObjectRelativeIDs> {
public:
    DECLARE_NO_REGISTRY()
    DECLARE_PROTECT_FINAL_CONSTRUCT()

    BEGIN_COM_MAP(CComCategoryRelativeIDs)
    COM_INTERFACE_ENTRY(ISObjectRelativeIDs)
    COM_INTERFACE_ENTRY2_IID(IID_IDispatch, IDispatch, ISObjectRelativeIDs)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pFreeThreadedMarshaler.p)
    END_COM_MAP()

    // Aggregates the free-threaded marshaler (the creator holds a reference meanwhile).
    HRESULT FinalConstruct() { return AggregateFreeThreadedMarshaler(GetObjectUnknown()); }
    void FinalRelease() { m_pFreeThreadedMarshaler.Release(); }

    IUnknown* GetObjectUnknown() override { return GetUnknown(); }

    // A new collection with reference count 0, or the failure (out pointer null).
    static HRESULT CreateInstance(ATL::CComObject<CComCategoryRelativeIDs>** object)
    {
        return ATL::CComObject<CComCategoryRelativeIDs>::CreateInstance(object);
    }
};
