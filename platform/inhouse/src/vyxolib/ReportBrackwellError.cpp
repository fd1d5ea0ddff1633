/*
 * ReportBrackwellError turns a resource id and its arguments into a description. While recording
 * is on, it keeps a copy of the report. It then sets the calling thread's COM error object and
 * returns hr unchanged. g_lock guards the recording flag and the list. BrackwellReports returns a
 * copy of the list, and ClearBrackwellReports empties it.
 */
#include "vyxolib/ReportBrackwellError.h"

#include <memory>
#include <mutex>
#include <string>

#include "com/errorinfo.h"

namespace Vyxolibhelper301 {
namespace {

// Deleter for unique_ptr, so each reference obtained below is released once on every return path.
struct ReleaseInterface {
    void operator()(IUnknown* p) const noexcept { p->Release(); }
};
template <class I>
using InterfacePtr = std::unique_ptr<I, ReleaseInterface>;

std::mutex g_lock;
bool g_recording = false;
std::vector<BrackwellReport>& Reports()
{
    static std::vector<BrackwellReport> reports;
    return reports;
}

// Replaces the calling thread's error object with one for this report. A failure
// here leaves the thread's error object cleared; the report's result is unchanged.
void SetThreadErrorInfo(const GUID& iid, const std::u16string& description)
{
    SetErrorInfo(0, nullptr);
    ICreateErrorInfo* rawCreate = nullptr;
    if (FAILED(CreateErrorInfo(&rawCreate)) || !rawCreate) return;
    InterfacePtr<ICreateErrorInfo> create(rawCreate);

    // Copies are made because SetSource and SetDescription take non-const string pointers.
    std::u16string text = description;
    std::u16string source = u"Vyxolibhelper301";
    create->SetGUID(iid);
    create->SetSource(source.data());
    create->SetDescription(text.data());

    IErrorInfo* rawInfo = nullptr;
    if (FAILED(create->QueryInterface(uuidof<IErrorInfo>(), reinterpret_cast<void**>(&rawInfo))) || !rawInfo) return;
    InterfacePtr<IErrorInfo> info(rawInfo);
    // SetErrorInfo takes its own reference, so releasing info when the scope ends leaves the
    // object set.
    SetErrorInfo(0, info.get());
}

}  // namespace

std::u16string BrackwellErrorDescription(DWORD resourceId, const QorLib301::SIArray<QorLib301::SWCharString>& args)
{
    QorLib301::SWCharString text(u"Error ");
    text << resourceId;
    // Example: id 42 with args "a" and "b" gives "Error 42: a, b", and with no args, "Error 42".
    for (std::size_t i = 0; i < args.size(); ++i) text << (i == 0 ? u": " : u", ") << args[i];
    return text.str();
}

HRESULT ReportBrackwellError(const GUID& source, const GUID& iid, DWORD resourceId,
                             const QorLib301::SIArray<QorLib301::SWCharString>& args, HRESULT hr)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_recording) {
            BrackwellReport report;
            report.source = source;
            report.iid = iid;
            report.resourceId = resourceId;
            // Each argument is copied as a std::u16string, so the stored report does not depend on
            // the caller's array.
            for (const auto& arg : args) report.args.push_back(arg.str());
            report.hr = hr;
            Reports().push_back(std::move(report));
        }
    }
    // Called after the lock is released, so the COM calls never run while g_lock is held.
    SetThreadErrorInfo(iid, BrackwellErrorDescription(resourceId, args));
    return hr;
}

void StartRecordingBrackwellReports()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_recording = true;
}

void StopRecordingBrackwellReports()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_recording = false;
}

std::vector<BrackwellReport> BrackwellReports()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return Reports();
}

void ClearBrackwellReports()
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reports().clear();
}

}  // namespace Vyxolibhelper301
