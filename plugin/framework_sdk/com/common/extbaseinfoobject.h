// ISExtendedDesktopPluginImpl2: the innermost layer of a desktop plug-in
// object. It keeps the platform info object that the plug-in wraps, takes the
// object's locale from it and marks a newly created object (SI_NEWOBJECT).
#pragma once

#include "BaseInfoObject.h"
#include "server/SdkTrace.h"
#include "atl/atlcomcli.h"
#include "framework_sdk/com/common/scomobjectbase.h"
#include "qorlib/SIArray.h"
#include "reportserver/objectmodel.h"
#include "vyxolib/ReportBrackwellError.h"

// The property flag of the new-object marker.
inline constexpr LONG kNewObjectPropertyFlags = 0x02000000;
// The locale of an info object that gives none.
inline constexpr LCID kFallbackObjectLocale = 1024;
// The error library's resource id of a null pointer where the platform must pass one.
inline constexpr DWORD kResourceNullPointer = 42505;

template <class InfoItf, const IID* piidInfo, const GUID* plibidInfo, class ProducerItf, const IID* piidProducer,
          const GUID* plibidProducer>
class ISExtendedDesktopPluginImpl2
    : public SComObjectBase,
      public ISDesktopPluginImpl2<InfoItf, piidInfo, plibidInfo, ProducerItf, piidProducer, plibidProducer> {
public:
    ~ISExtendedDesktopPluginImpl2() override = default;

    // Stores the info object (a second call replaces, and so releases, the
    // one stored before), takes its locale (1024 when it gives none) and, for a
    // new object (VARIANT_TRUE only), adds SI_NEWOBJECT = true with flag
    // 0x02000000 unless the bag already has it.
    HRESULT STDMETHODCALLTYPE Initialize(ISInfoObject* pInfoObject, VARIANT_BOOL isNew) override
    {
        if (m_pInfoObject)
            SdkTraceWarning(__FILE__, u"this->m_pInfoObject.p should equal to NULL, check if you called Initialize "
                                      u"twice or called base object Initialize() as well");
        if (!pInfoObject)
            return Vyxolibhelper301::ReportBrackwellError(GUID_NULL, IID_ISDesktopPlugin, kResourceNullPointer,
                                                          QorLib301::SIArray<QorLib301::SWCharString>(), E_POINTER);
        m_pInfoObject = pInfoObject;
        LCID locale = kFallbackObjectLocale;
        m_pInfoObject->get_Locale(&locale);
        m_ObjectLocale = locale;

        if (isNew != VARIANT_TRUE) return S_OK;
        ATL::CComPtr<PropertyBag> bag;
        HRESULT hr = m_pInfoObject->get_PropertyBag(&bag);
        if (FAILED(hr)) return hr;
        if (!bag) return E_POINTER;
        ATL::CComPtr<Property> marker;
        if (FAILED(bag->get_Item(ATL::CComVariant(u"SI_NEWOBJECT"), &marker))) {
            ATL::CComPtr<Property> added;
            hr = bag->Add(ATL::CComBSTR(u"SI_NEWOBJECT"), ATL::CComVariant(true), kNewObjectPropertyFlags, &added);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // The wrapped platform info object; null until Initialize.
    ATL::CComPtr<InfoItf> m_pInfoObject;

protected:
    ISExtendedDesktopPluginImpl2() = default;
};
