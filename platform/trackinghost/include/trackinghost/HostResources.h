// The tracking application's resources that the MFC stand-in reads by id:
// the dialog templates of the analysis component (14002 profile selection,
// 14004 header items, 14006 profile edit, 14020 export), its context menu
// (14015), the application's shared menu (14000), the analysis document's
// menu (14001) and the template strings (14001). Control and caption texts
// written "#ID" are texts of the text service, filled in when a dialog opens.
//
// They are registered when the host library loads; InstallHostResources
// registers them again (after mfc::ClearResources, say).
#pragma once

namespace trackinghost {
void InstallHostResources();
}  // namespace trackinghost
