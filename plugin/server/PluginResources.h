// The plug-in's own resources: its strings, page templates and images, reached
// through the in-house resource manager's collection "analysis" over the
// resources embedded in the plug-in library (resources/listing.txt).
//
// Every loader lower-cases the collection name ("Analysis" and "analysis" are
// the same collection), asks the manager for the collection with the plug-in
// library's directory and module handle, uses it for one call and releases it
// again; nothing is cached. When no collection can be had, a text loader gives
// an empty text and the data loader false; no error is raised.
#pragma once

#include "com/oleauto.h"
#include "qorlib/SSimpleBuffer.h"
#include "qorlib/SWCharString.h"
#include "win/types.h"

// The collection of the plug-in's resources.
inline constexpr const OLECHAR* kPluginCollectionName = u"analysis";

// The string of the id; the second value is handed to the collection's string
// loader as its language value (0 at every call site: the thread scope's
// locale).
QorLib301::SWCharString LoadResourceString(QorLib301::SWCharString name, UINT id, DWORD language);
// The page template of the id (HTML or XSLT text with numbered placeholders).
QorLib301::SWCharString LoadResourceTemplate(QorLib301::SWCharString name, UINT id, DWORD language);
// Fills buffer with the bytes of the resource of that id and type name (such as
// u"GIF"); module null means the collection's own module. True when the
// collection loaded the data; false (buffer unchanged) when it did not or when
// there is no collection.
bool LoadResourceData(QorLib301::SWCharString name, UINT id, const OLECHAR* typeName,
                      QorLib301::SSimpleBuffer& buffer, HINSTANCE module);
// The plug-in's string of the id (collection "analysis", language 0) as a new
// BSTR that the caller frees; an empty text gives an empty (non-null) BSTR.
// E_POINTER for a null out pointer, E_OUTOFMEMORY when the BSTR cannot be had.
HRESULT LoadResourceStringAsBstr(UINT id, BSTR* text);

// The same loaders in the shape in which the admin pages call them: the text
// goes to an out parameter (emptied when there is no collection).
void LoadResourceString(QorLib301::SWCharString& text, QorLib301::SWCharString name, UINT id, DWORD language);
void LoadResourceTemplate(QorLib301::SWCharString& text, QorLib301::SWCharString name, UINT id, DWORD language);
// LoadResourceData with the plug-in's own module; the buffer stays as it was
// when the resource cannot be had. The flags are passed on as nothing (0 at
// every call site).
void FormatResourceText(QorLib301::SWCharString name, UINT id, const OLECHAR* typeName,
                        QorLib301::SSimpleBuffer& buffer, DWORD flags);

// The drive and folder of the module's file, ending in a backslash ("C:\A\B\"
// for C:\A\B\c.dll), written into directory, which has room for MAX_PATH (260)
// characters. A module whose file name cannot be had gives an empty text; no
// failure is reported.
void GetModuleDirectory(HINSTANCE module, WCHAR* directory);

// The module handle of the library that holds the plug-in's code (the program
// itself when the plug-in's units are linked into it).
HINSTANCE GetPluginModule();
