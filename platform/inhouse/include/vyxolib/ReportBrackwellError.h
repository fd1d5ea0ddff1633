// The error library (Vyxolibhelper301): COM error reports.
//
// ReportBrackwellError records a COM error for its caller: it sets the calling
// thread's error object (interface id, and a description made of the resource
// id and the argument texts) and gives back the HRESULT it was handed. While a
// test records (StartRecordingBrackwellReports; off by default) the reports
// are also kept in the process, where the test reads them.
#pragma once

#include <string>
#include <vector>

#include "com/guid.h"
#include "qorlib/SIArray.h"
#include "qorlib/SWCharString.h"
#include "win/types.h"

namespace Vyxolibhelper301 {

HRESULT ReportBrackwellError(const GUID& source, const GUID& iid, DWORD resourceId,
                             const QorLib301::SIArray<QorLib301::SWCharString>& args, HRESULT hr);

// The description that a report puts in the error object:
// "Error <resource id>" and, when there are arguments, ": " and the arguments joined by ", ".
std::u16string BrackwellErrorDescription(DWORD resourceId, const QorLib301::SIArray<QorLib301::SWCharString>& args);

struct BrackwellReport {
    GUID source{};
    GUID iid{};
    DWORD resourceId = 0;
    std::vector<std::u16string> args;
    HRESULT hr = 0;
};

// Test API: reports are kept from the start of recording until it stops.
void StartRecordingBrackwellReports();
void StopRecordingBrackwellReports();
// The reports kept, oldest first.
std::vector<BrackwellReport> BrackwellReports();
void ClearBrackwellReports();

}  // namespace Vyxolibhelper301
