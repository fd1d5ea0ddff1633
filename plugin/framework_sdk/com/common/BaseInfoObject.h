// ISDesktopPluginImpl2: the interfaces of a desktop plug-in object, gathered
// as bases: the info object interface and the producer interface of the
// plug-in's own type library (each with its IDispatch), ISDesktopPluginInfo,
// ISDesktopPluginEx (which extends ISDesktopPlugin) and ISupportErrorInfo.
// Their methods are implemented by the layers above (Initialize, AfterCommit,
// the category getters) and by the plug-in object itself (everything else).
#pragma once

#include <string>

#include "atl/atlcom.h"
#include "com/errorinfo.h"
#include "qorlib/STrace.h"
#include "reportserver/objectmodel.h"

template <class InfoItf, const IID* piidInfo, const GUID* plibidInfo, class ProducerItf, const IID* piidProducer,
          const GUID* plibidProducer>
class ISDesktopPluginImpl2 : public ATL::IDispatchImpl<InfoItf, piidInfo, plibidInfo, 1, 0>,
                             public ATL::IDispatchImpl<ProducerItf, piidProducer, plibidProducer, 1, 0>,
                             public ATL::IDispatchImpl<ISDesktopPluginInfo, &IID_ISDesktopPluginInfo,
                                                       &LIBID_VantorDepotixLib, 1, 0>,
                             public ISDesktopPluginEx,
                             public ISupportErrorInfo {
protected:
    ~ISDesktopPluginImpl2() = default;
};

namespace sdk {

// A pointer as a trace value: its address, or the empty text for null.
inline std::u16string PointerTraceText(const void* pointer)
{
    return pointer ? QorLib301::SPtrToString(pointer).str() : std::u16string();
}
// A VARIANT_BOOL as a trace value: "true" only for VARIANT_TRUE.
inline const char16_t* BoolTraceText(VARIANT_BOOL value) { return value == VARIANT_TRUE ? u"true" : u"false"; }

}  // namespace sdk
