// ICategoryContent: the outermost SDK layer of a desktop plug-in object. It
// answers ISCategoryContent (the object's corporate and personal categories,
// each a CComCategoryRelativeIDs collection built on the first request and
// kept for the object's life) and the ISDesktopPlugin methods Initialize and
// AfterCommit. After the platform has committed the object, AfterCommit
// empties the pending category bags that the collections recorded and clears
// the new-object flag on them and on the category bags.
//
// A collection is built and stored under the object's lock: two first
// requests on different threads get the same collection.
//
//     class CPlugin : public ICategoryContent<CPlugin, &CLSID_Plugin, &LIBID_PluginLib, IProducer, &IID_IProducer>
#pragma once

#include "BaseInfoObject.h"
#include "server/SdkTrace.h"
#include "server/ThreadCallScope.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "framework_sdk/com/common/ScheduableContainer.h"
#include "framework_sdk/com/common/objrelativesimpl.h"
#include "reportserver/objectmodel.h"
#include "vyxolib/ReportBrackwellError.h"

inline constexpr const OLECHAR* kSI_CORPORATE_CATEGORIES = u"SI_CORPORATE_CATEGORIES";
inline constexpr const OLECHAR* kSI_PERSONAL_CATEGORIES = u"SI_PERSONAL_CATEGORIES";
// The pending bags, one pair for both kinds of category.
inline constexpr const OLECHAR* kSI_ADM_ADD_SI_CATEGORIES = u"SI_ADM_ADD_SI_CATEGORIES";
inline constexpr const OLECHAR* kSI_ADM_DEL_SI_CATEGORIES = u"SI_ADM_DEL_SI_CATEGORIES";

template <class T, const CLSID* pclsid, const GUID* plibid, class ProducerItf, const IID* piidProducer>
class ICategoryContent
    : public ATL::CComCoClass<T, pclsid>,
      public ISScheduableContainer<ISInfoObject, &IID_ISInfoObject, &LIBID_VantorDepotixLib, ProducerItf,
                                   piidProducer, plibid>,
      public ATL::IDispatchImpl<ISCategoryContent, &IID_ISCategoryContent, &LIBID_VantorDepotixLib, 1, 0>,
      public ATL::IDispatchImpl<ISVersionedInfoObject, &ISVersionedInfoObject::kIID, &LIBID_VantorDepotixLib, 1, 0> {
public:
    using ContainerBase = ISScheduableContainer<ISInfoObject, &IID_ISInfoObject, &LIBID_VantorDepotixLib,
                                                ProducerItf, piidProducer, plibid>;
    using ObjectLock = typename ContainerBase::ObjectLock;

    ~ICategoryContent() override = default;

    HRESULT STDMETHODCALLTYPE Initialize(ISInfoObject* pInfoObject, VARIANT_BOOL isNew) override
    {
        const std::u16string objectText = sdk::PointerTraceText(pInfoObject);
        SdkTraceIn(__FILE__, __LINE__, "ICategoryContent::Initialize", this, objectText, sdk::BoolTraceText(isNew));
        const HRESULT hr = ContainerBase::Initialize(pInfoObject, isNew);
        SdkTraceOut(__FILE__, __LINE__, "ICategoryContent::Initialize", this, objectText, sdk::BoolTraceText(isNew),
                    hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE AfterCommit(VARIANT_BOOL committed) override
    {
        SdkTraceIn(__FILE__, __LINE__, "ICategoryContent::AfterCommit", this, sdk::BoolTraceText(committed));
        HRESULT hr = ClearPendingChanges(kSI_CORPORATE_CATEGORIES);
        if (SUCCEEDED(hr)) hr = ClearPendingChanges(kSI_PERSONAL_CATEGORIES);
        SdkTraceOut(__FILE__, __LINE__, "ICategoryContent::AfterCommit", this, sdk::BoolTraceText(committed), hr);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE get_CorporateCategories(ISObjectRelativeIDs** ppCategories) override
    {
        return GetCategories("ICategoryContent::get_CorporateCategories", kSI_CORPORATE_CATEGORIES,
                             m_pCorporateCategories, ppCategories);
    }

    HRESULT STDMETHODCALLTYPE get_PersonalCategories(ISObjectRelativeIDs** ppCategories) override
    {
        return GetCategories("ICategoryContent::get_PersonalCategories", kSI_PERSONAL_CATEGORIES,
                             m_pPersonalCategories, ppCategories);
    }

    // A new collection loaded from the bag of that name of the info object,
    // with the two pending bags, queried for ISObjectRelativeIDs. On failure
    // the collection is freed and the out pointer stays null.
    static HRESULT CreateCategoryRelatives(const OLECHAR* bagName, ISInfoObject* pInfoObject, LCID locale,
                                           ISObjectRelativeIDs** ppRelatives, const OLECHAR* addBagName,
                                           const OLECHAR* delBagName)
    {
        if (!ppRelatives) return E_POINTER;
        *ppRelatives = nullptr;
        if (!pInfoObject) return E_POINTER;
        ATL::CComObject<CComCategoryRelativeIDs>* created = nullptr;
        HRESULT hr = CComCategoryRelativeIDs::CreateInstance(&created);
        if (FAILED(hr)) return hr;
        if (!created) return E_OUTOFMEMORY;
        ATL::CComPtr<IUnknown> hold(created->GetUnknown());
        ATL::CComPtr<PropertyBag> bag;
        hr = pInfoObject->get_PropertyBag(&bag);
        if (FAILED(hr)) return hr;
        hr = created->LoadRelatives(bag, ATL::CComBSTR(bagName), ATL::CComBSTR(addBagName),
                                    ATL::CComBSTR(delBagName), locale);
        if (FAILED(hr)) return hr;
        return hold->QueryInterface(IID_ISObjectRelativeIDs, reinterpret_cast<void**>(ppRelatives));
    }

    // The cached collections; null until first requested, then kept.
    ATL::CComPtr<ISObjectRelativeIDs> m_pCorporateCategories;
    ATL::CComPtr<ISObjectRelativeIDs> m_pPersonalCategories;

protected:
    ICategoryContent() = default;

private:
    HRESULT GetCategories(const char* method, const OLECHAR* bagName, ATL::CComPtr<ISObjectRelativeIDs>& cache,
                          ISObjectRelativeIDs** ppCategories)
    {
        ThreadCallScope scope(*this);
        SdkTraceIn(__FILE__, __LINE__, method, this, sdk::PointerTraceText(ppCategories));
        const HRESULT hr = GetCategoriesInScope(bagName, cache, ppCategories);
        const void* collection = nullptr;
        if (SUCCEEDED(hr) && ppCategories && *ppCategories)
            collection = static_cast<const void*>(dynamic_cast<CComCategoryRelativeIDs*>(*ppCategories));
        SdkTraceOut(__FILE__, __LINE__, method, this, sdk::PointerTraceText(collection), hr);
        return hr;
    }

    HRESULT GetCategoriesInScope(const OLECHAR* bagName, ATL::CComPtr<ISObjectRelativeIDs>& cache,
                                 ISObjectRelativeIDs** ppCategories)
    {
        if (!SdkCheck(__FILE__, __LINE__, this->m_pInfoObject != nullptr, "m_pInfoObject")) return E_FAIL;
        if (!ppCategories) {
            SdkCheck(__FILE__, __LINE__, false, "Invalid pointer ppCategories");
            return Vyxolibhelper301::ReportBrackwellError(GUID_NULL, GUID_NULL, kResourceNullPointer,
                                                          QorLib301::SIArray<QorLib301::SWCharString>(), E_POINTER);
        }
        ObjectLock lock(this);
        if (!cache) {
            ATL::CComPtr<ISObjectRelativeIDs> created;
            const HRESULT hr = CreateCategoryRelatives(bagName, this->m_pInfoObject, this->GetObjectLocale(), &created,
                                                       kSI_ADM_ADD_SI_CATEGORIES, kSI_ADM_DEL_SI_CATEGORIES);
            if (FAILED(hr)) return hr;
            cache = created;
        }
        return cache.CopyTo(ppCategories);
    }

    // One pass of AfterCommit for a category bag: empties both pending bags
    // and clears flag 0x02000000 on them and on the category bag.
    HRESULT ClearPendingChanges(const OLECHAR* categoryBagName)
    {
        if (!this->m_pInfoObject) return E_FAIL;
        ATL::CComPtr<PropertyBag> bag;
        HRESULT hr = this->m_pInfoObject->get_PropertyBag(&bag);
        if (FAILED(hr)) return hr;
        if (!bag) return E_POINTER;
        ATL::CComPtr<BagCollection> bagList;
        if (FAILED(bag->QueryInterface(BagCollection::kIID, reinterpret_cast<void**>(&bagList))) || !bagList)
            return E_NOINTERFACE;

        EmptyPendingBag(bag, kSI_ADM_ADD_SI_CATEGORIES);
        EmptyPendingBag(bag, kSI_ADM_DEL_SI_CATEGORIES);
        for (const OLECHAR* name : {kSI_ADM_ADD_SI_CATEGORIES, kSI_ADM_DEL_SI_CATEGORIES, categoryBagName}) {
            ATL::CComPtr<Property> property;
            if (FAILED(bag->get_Item(ATL::CComVariant(name), &property)) || !property) continue;
            LONG flags = 0;
            if (FAILED(property->get_Flags(&flags)) || !(flags & kNewObjectPropertyFlags)) continue;
            bagList->ClearPropertyFlags(ATL::CComVariant(name), kNewObjectPropertyFlags);
        }
        return S_OK;
    }

    static void EmptyPendingBag(PropertyBag* bag, const OLECHAR* name)
    {
        ATL::CComPtr<Property> property;
        if (FAILED(bag->get_Item(ATL::CComVariant(name), &property)) || !property) return;
        ATL::CComPtr<IUnknown> nested;
        if (FAILED(property->GetNestedBag(&nested)) || !nested) return;
        ATL::CComPtr<BagCollection> list;
        if (FAILED(nested->QueryInterface(BagCollection::kIID, reinterpret_cast<void**>(&list))) || !list) return;
        list->BindTotal(ATL::CComBSTR(kSI_TOTAL_NAME), ATL::CComBSTR(u""));
        list->RemoveAll();
    }
};
