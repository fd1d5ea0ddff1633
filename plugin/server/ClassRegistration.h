// The registry entries of the plug-in's classes, written and removed by the
// module's registration scripts.
#pragma once

#include "com/guid.h"
#include "win/types.h"

// Runs the module's registration script resourceId for one class of the
// plug-in's type library, with the replacements UUID (the class id),
// HelpString, ProgID, VIProgID, TypeLibVersion ("11.5") and TypeLibUUID (the
// type library's id); the registrar adds MODULE. E_UNEXPECTED without a COM
// module; otherwise the registrar's result.
HRESULT UpdateClassRegistry(UINT resourceId, BOOL registering, const CLSID& clsid, const OLECHAR* helpString,
                            const OLECHAR* progId, const OLECHAR* versionIndependentProgId);
