/*
 * Builds the replacement map that a class's registry script expects and runs the script through
 * the ATL module to register or unregister that class.
 */
#include "server/ClassRegistration.h"

#include "server/AnalysisPlugin.h"
#include "atl/atlmodule.h"
#include "com/activation.h"

namespace {

// A GUID's registry text ("{...}") with its NUL.
constexpr int kGuidTextChars = 39;

}  // namespace

HRESULT UpdateClassRegistry(UINT resourceId, BOOL registering, const CLSID& clsid, const OLECHAR* helpString,
                            const OLECHAR* progId, const OLECHAR* versionIndependentProgId)
{
    if (!ATL::_pAtlModule) return E_UNEXPECTED;
    OLECHAR clsidText[kGuidTextChars] = {};
    OLECHAR libidText[kGuidTextChars] = {};
    if (StringFromGUID2(clsid, clsidText, kGuidTextChars) == 0) return E_UNEXPECTED;
    if (StringFromGUID2(LIBID_AnalysisLib, libidText, kGuidTextChars) == 0) return E_UNEXPECTED;
    // The null pair ends the list; every class registered here gets LIBID_AnalysisLib as its type
    // library.
    ATL::_ATL_REGMAP_ENTRY replacements[] = {
        {u"UUID", clsidText},
        {u"HelpString", helpString},
        {u"ProgID", progId},
        {u"VIProgID", versionIndependentProgId},
        {u"TypeLibVersion", u"11.5"},
        {u"TypeLibUUID", libidText},
        {nullptr, nullptr},
    };
    return ATL::_pAtlModule->UpdateRegistryFromResource(resourceId, registering, replacements);
}
