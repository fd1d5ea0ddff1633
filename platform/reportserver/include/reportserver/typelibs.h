// The report server's type libraries, resources of this library: VantorDepotixLib 1.0 (TYPELIB 1: the object
// model's automation interfaces, among them ISInfoObject, ISFiles, ISObjectRelativeIDs, ISEnumFileExtensions
// and ISDesktopPluginInfo) and APPPLUGINMGRLib 1.0 (TYPELIB 2: IDesktopPluginHelper and the desktop actions).
// The report server's setup registers them, as a plug-in's DllRegisterServer registers its own; their IDispatch
// callers (ATL::IDispatchImpl) find them through the registry.
#pragma once

#include "win/winerror.h"

namespace reportserver {

// Registers both type libraries (HKCR\TypeLib, and HKCR\Interface for their automation interfaces) with this
// library's path; the first failure is returned.
HRESULT RegisterTypeLibraries();
// Removes what RegisterTypeLibraries wrote.
HRESULT UnregisterTypeLibraries();

}  // namespace reportserver
