// The report server's settings that the plug-in follows (reportserver/settings.h):
// the web server's upload folder and the most bytes of a document that is loaded.
#pragma once

#include <string>

#include "win/types.h"

struct IXMLDOMDocument;

// The upload folder as a Windows path ending in a backslash: the setting when
// it holds a text, else the temp folder; empty when neither gives one.
std::u16string UploadFolderSetting();

// The most bytes of a posted body or a stored document that are loaded: the
// setting when it is a REG_DWORD, else 16 MB (0: any size).
DWORD MaxDocumentBytesSetting();

// Sets the document's "MaxDocumentBytes" to the setting before it loads a
// posted body or a stored document; a failure is thrown.
void LimitToMaxDocumentBytes(IXMLDOMDocument* document);
