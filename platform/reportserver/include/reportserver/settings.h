// Settings of the report server that code running inside it (a plug-in) reads
// from the registry, HKEY_LOCAL_MACHINE\SOFTWARE\Tarrowin\Zelmont\Web Server,
// as the server's installation writes them. Hosts and tests write them there;
// a value that is missing or of another type counts as its default.
//
//   "UploadFolder" (REG_SZ or REG_EXPAND_SZ): the folder, a Windows path, in
//       which the web server stores the files posted to it under names of its
//       own; default: the temp folder (GetTempPathW).
//   "MaxDocumentBytes" (REG_DWORD): the most bytes of a posted body or a stored
//       document that are loaded; default 16 MB; 0: any size.
#pragma once

#include "win/types.h"

namespace reportserver {

inline constexpr const char16_t* kWebServerKeyPath = u"SOFTWARE\\Tarrowin\\Zelmont\\Web Server";
inline constexpr const char16_t* kUploadFolderValue = u"UploadFolder";
inline constexpr const char16_t* kMaxDocumentBytesValue = u"MaxDocumentBytes";
inline constexpr DWORD kDefaultMaxDocumentBytes = 16u * 1024u * 1024u;

}  // namespace reportserver
