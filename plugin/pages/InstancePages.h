// The free helpers of the instance properties page (pages/InstanceProperties.cpp)
// and of its destination summary (pages/DestinationSummary.cpp); the page and
// its schedule, destination and calendar parts are members of CObjectAdminPage
// (pages/ObjectAdminPage.h).
#pragma once

#include "com/oleauto.h"
#include "qorlib/SWCharString.h"
#include "reportserver/objectmodel.h"

// The in-house status texts of an instance.
inline constexpr LONG kStatusSuccess = 47500;
inline constexpr LONG kStatusFailed = 47501;
inline constexpr LONG kStatusRunning = 47502;
inline constexpr LONG kStatusUnknown = 47503;
inline constexpr LONG kStatusPending = 47504;
inline constexpr LONG kStatusRecurring = 47208;
inline constexpr LONG kStatusPaused = 49860;

// The status text id of an instance from its scheduling info's status: 0
// running, 1 success, 3 failed, 8 paused, 9 pending (recurring when its
// SI_RECURRING converts to true); any other status, or a status that cannot be
// read, unknown.
void GetScheduleStatusStringId(ISInfoObject* object, LONG* stringId);

// The name of the object's first file (a file-repository URL for an instance):
// E_POINTER for a null object, a null file collection or entry; otherwise the
// first failing step's result, or that of reading the name.
HRESULT GetObjectFileName(ISInfoObject* object, BSTR* fileName);

// Whether the destination has no options of its own (false when that cannot be read).
bool IsDestinationEmpty(ISDestination* destination);

// Replaces the keys %SI_NAME%, %SI_ID% and %SI_OWNER% of the pattern by the
// title, id text and owner, %SI_STARTTIME% by the start text when that is not
// empty, and %EXT% by the extension of fileName (without its dot) when a file
// name is given. One pass over the pattern: a value is never searched for keys.
void ReplaceExtPlaceholder(const QorLib301::SWCharString& title, const QorLib301::SWCharString& id,
                           const QorLib301::SWCharString& owner, const QorLib301::SWCharString& startTime,
                           const QorLib301::SWCharString& fileName, QorLib301::SWCharString& pattern);

// The list's first path split at its last separator (the slash when the path
// has one, else the backslash; every slash and backslash becomes that
// separator): the directory with the separator at its end, and the file name.
// A path without either is all file name. False when the list gives no path.
bool SplitDestFilePath(ISDestinationFiles* files, QorLib301::SWCharString& directory,
                       QorLib301::SWCharString& fileName);

// Appends the list's addresses, each after "; " when the text is not empty.
// False when the list is empty (or its count cannot be read).
bool BuildAddressList(ISAddressList* addresses, QorLib301::SWCharString& text);

// Appends the titles of the system objects whose ids the text lists ("1,2,3"),
// in the repository's order, joined by ", ". S_OK with nothing appended for an
// empty list; the failure of the query or of its count; else the count's result.
HRESULT GetSystemObjectNames(IDepotix* repository, const QorLib301::SWCharString& ids,
                             QorLib301::SWCharString& names, QorLib301::SWCharString& errorText);
