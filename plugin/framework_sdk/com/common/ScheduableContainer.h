// ISScheduableContainer: the container layer of a desktop plug-in object. It
// finds the platform repository behind the info object and creates new
// objects of a given kind under this one.
#pragma once

#include "server/SdkTrace.h"
#include "server/ThreadCallScope.h"
#include "atl/atlcomcli.h"
#include "framework_sdk/com/common/extbaseinfoobject.h"
#include "reportserver/objectmodel.h"

template <class InfoItf, const IID* piidInfo, const GUID* plibidInfo, class ProducerItf, const IID* piidProducer,
          const GUID* plibidProducer>
class ISScheduableContainer : public ISExtendedDesktopPluginImpl2<InfoItf, piidInfo, plibidInfo, ProducerItf,
                                                                   piidProducer, plibidProducer> {
public:
    using ExtendedBase =
        ISExtendedDesktopPluginImpl2<InfoItf, piidInfo, plibidInfo, ProducerItf, piidProducer, plibidProducer>;

    ~ISScheduableContainer() override = default;

    // The inner layer's Initialize, then the repository: the info object's
    // parent collection gives it. A second call replaces (and releases) the
    // repository fetched before.
    HRESULT STDMETHODCALLTYPE Initialize(ISInfoObject* pInfoObject, VARIANT_BOOL isNew) override
    {
        HRESULT hr = ExtendedBase::Initialize(pInfoObject, isNew);
        if (FAILED(hr)) return hr;
        if (m_pDepotix)
            SdkTraceWarning(__FILE__, u"m_pDepotix.p should equal to NULL, check if you called Initialize twice");
        ATL::CComPtr<ISInfoObjects> parent;
        hr = this->m_pInfoObject->get_ParentInfoObjects(&parent);
        if (FAILED(hr)) return hr;
        if (!parent) return E_POINTER;
        ATL::CComPtr<IDepotix> depotix;
        hr = parent->get_Depotix(&depotix);
        if (FAILED(hr)) return hr;
        m_pDepotix = depotix;
        return hr;
    }

    // A new object of the kind (a ProgID the repository's plug-in manager
    // knows) whose parent id is this object's id; not committed. E_FAIL before
    // Initialize (no repository).
    virtual HRESULT CreateChildObject(BSTR kind, InfoItf** ppObj)
    {
        ThreadCallScope scope(*this);
        if (!ppObj) {
            SdkCheck(__FILE__, __LINE__, false, "Invalid pointer ppObj");
            return Vyxolibhelper301::ReportBrackwellError(GUID_NULL, GUID_NULL, kResourceNullPointer,
                                                          QorLib301::SIArray<QorLib301::SWCharString>(), E_POINTER);
        }
        if (!m_pDepotix) return E_FAIL;
        ATL::CComPtr<ISInfoObjects> creator;
        HRESULT hr = m_pDepotix->NewInfoObjects(&creator);
        if (FAILED(hr)) return hr;
        ATL::CComPtr<ISPluginManager> kinds;
        hr = m_pDepotix->get_PluginManager(&kinds);
        if (FAILED(hr)) return hr;
        ATL::CComPtr<ISPluginInfo> description;
        hr = kinds->GetPluginInfo(ATL::CComVariant(kind ? kind : u""), &description);
        if (FAILED(hr)) return hr;
        ATL::CComPtr<InfoItf> created;
        hr = creator->AddNewObject(description, &created);
        if (FAILED(hr)) return hr;
        if (!created) return E_FAIL;

        LONG id = 0;
        if (SdkCheck(__FILE__, __LINE__, SUCCEEDED(static_cast<InfoItf*>(this)->get_ID(&id)),
                     "SUCCEEDED(this->get_ID(&id))"))
            SdkCheck(__FILE__, __LINE__, SUCCEEDED(created->put_ParentID(id)), "SUCCEEDED(pNewObj->put_ParentID(id))");
        *ppObj = created.Detach();
        return S_OK;
    }

    // The platform repository; null until Initialize.
    ATL::CComPtr<IDepotix> m_pDepotix;

protected:
    ISScheduableContainer() = default;
};
