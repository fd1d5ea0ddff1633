// ReportSdkError: the COM error report of the SDK templates, made through the
// error library.
#pragma once

#include "com/guid.h"
#include "win/types.h"
#include "win/winerror.h"

// The source id under which the SDK templates report their errors.
inline constexpr GUID kSdkErrorSource = MakeGuid("{7BD02233-D4D4-48C3-9EFF-92D4CEDED711}");
// The interface id of ISObjectRelativeIDs, with which the relatives collection reports.
inline constexpr IID kIID_ISObjectRelativeIDs = MakeGuid("{67D8F0B0-F9A5-41DA-BE3F-D23EEEF5D27B}");

// The reports of the SDK templates: the error library's resource id and the HRESULT of each.
// A relatives collection cannot create its clone (no argument).
inline constexpr DWORD IDS_SDK_CLONE_FAILED = 42200;
inline constexpr HRESULT E_SDK_CLONE_FAILED = static_cast<HRESULT>(0x80042A2Fu);
// An item index or key that a relatives collection does not hold (the index as text).
inline constexpr DWORD IDS_SDK_ITEM_NOT_FOUND = 42208;
inline constexpr HRESULT E_SDK_ITEM_NOT_FOUND = static_cast<HRESULT>(0x80042A37u);
// Deleting an id that a relatives collection does not hold (no argument).
inline constexpr DWORD IDS_SDK_DELETE_ID_NOT_FOUND = 42211;
inline constexpr HRESULT E_SDK_DELETE_ID_NOT_FOUND = static_cast<HRESULT>(0x80042A3Au);
// A relatives collection cannot create its enumerator (no argument).
inline constexpr DWORD IDS_SDK_ENUMERATOR_FAILED = 42502;
inline constexpr HRESULT E_SDK_ENUMERATOR_FAILED = E_OUTOFMEMORY;
// A null pointer where the platform must pass one (no argument).
inline constexpr DWORD IDS_SDK_NULL_POINTER = 42505;
inline constexpr HRESULT E_SDK_NULL_POINTER = E_POINTER;

// Reports the error with the source id kSdkErrorSource: the argument array is
// empty for a null argument, else holds the argument. Gives the error library's result.
HRESULT ReportSdkError(HRESULT hr, DWORD resourceId, const OLECHAR* argument, const IID& iid);
