// The report server's page classes: the ResponseWriter that writes a finished
// desktop page to a request, the SavedViewWriter that stores a saved view in
// the repository, and the ExtendedErrorHelper that turns a platform error into
// a message (its ZelmontError object). Their interfaces are IDispatch-based;
// methods stand in the platform's order and are only ever appended.
//
// The class ids of ResponseWriter and SavedViewWriter and the ids of their
// interfaces are the platform's; the ExtendedErrorHelper's and ZelmontError's
// ids, and the method names and positions where the platform fixes none, are
// ours.
//
// Served for one platform while a registration stands (installed system classes
// of this library, found through the registry as the classes of classes.h are):
//
//   reportserver::Platform platform;
//   auto pages = reportserver::RegisterPageClasses(platform);   // revoked when destroyed
//
// Creation records "ResponseWriter::CreateInstance",
// "SavedViewWriter::CreateInstance" or "ExtendedErrorHelper::CreateInstance"
// with the platform's faults, and each method records "Class::Method", so a
// test can make one fail (FailCall). An outer object is refused
// (CLASS_E_NOAGGREGATION). The registration must end before the platform does.
#pragma once

#include <memory>

#include "com/dispatch.h"
#include "reportserver/platform.h"

// ---------------------------------------------------------------------------
// ResponseWriter: attach a request, write the page, detach.

inline constexpr CLSID CLSID_ResponseWriter = MakeGuid("9E53DBCB-6CDD-11D3-AAFF-00C0DF2321CE");
struct IResponseWriter : IDispatch {
    static constexpr IID kIID = MakeGuid("9E53DBCA-6CDD-11D3-AAFF-00C0DF2321CE");
    // 7: the request to write to: VT_DISPATCH or VT_UNKNOWN holding the request
    // object (a reference is held); VT_EMPTY or VT_NULL detaches. Any other type
    // is E_INVALIDARG and leaves the writer as it was.
    virtual HRESULT put_Request(VARIANT request) = 0;
    // 8: the attached request (VT_DISPATCH/VT_UNKNOWN as attached), or VT_EMPTY.
    virtual HRESULT get_Request(VARIANT* request) = 0;
    // 9: writes the page text through the request's PageOutput::WriteText and
    // returns its result; E_UNEXPECTED with no request attached, E_NOINTERFACE
    // when the request has no PageOutput.
    virtual HRESULT Write(BSTR text) = 0;

protected:
    ~IResponseWriter() = default;
};

// ---------------------------------------------------------------------------
// SavedViewWriter: stores a saved view as a child of a report.

inline constexpr CLSID CLSID_SavedViewWriter = MakeGuid("9D577E88-AFA3-4CB1-979B-29B11ED49E71");
// The report already has a child of that name (names compare ignoring ASCII case).
inline constexpr HRESULT SAVEDVIEW_E_NAMETAKEN = static_cast<HRESULT>(0x80041E07);

struct ISavedViewWriter : IDispatch {
    static constexpr IID kIID = MakeGuid("3ED4B9B6-B50F-459B-AF11-FA23DC01A8B3");
    // 7: the platform session (an ISSession of the platform, e.g. IDepotix's
    // get_Session) whose user stores the views; null detaches. A session whose
    // user cannot be found is E_INVALIDARG.
    virtual HRESULT putref_Session(IUnknown* session) = 0;
    // 8: stores the file at the Windows path as a new saved view of the report:
    // a child object of the report (its ProgID and kind) with SI_NAME name,
    // SI_DESCRIPTION description, SI_SAVED_VIEW true, SI_OWNERID the session's
    // user and the file's bytes as its one file.
    // Failures, each leaving the repository unchanged: E_UNEXPECTED without a
    // session; E_INVALIDARG for an empty name; SI_E_NOT_FOUND when there is no
    // such report; E_ACCESSDENIED when the user lacks the add right on the
    // report; SAVEDVIEW_E_NAMETAKEN; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
    // when the file cannot be read.
    virtual HRESULT Store(BSTR path, BSTR name, BSTR description, LONG reportId) = 0;

protected:
    ~ISavedViewWriter() = default;
};

// ---------------------------------------------------------------------------
// ExtendedErrorHelper and its error object (ours).

struct IZelmontError : IDispatch {
    static constexpr IID kIID = MakeGuid("8F2739AD-7D15-4FD2-91C6-1838113B6DDB");
    virtual HRESULT get_Number(LONG* number) = 0;            // 7: the HRESULT
    virtual HRESULT get_Description(BSTR* description) = 0;  // 8: the message
    virtual HRESULT get_Source(BSTR* source) = 0;            // 9

protected:
    ~IZelmontError() = default;
};

inline constexpr CLSID CLSID_ExtendedErrorHelper = MakeGuid("59428F4F-390A-49A5-A91A-081C6E3C92EA");
struct IExtendedErrorHelper : IDispatch {
    static constexpr IID kIID = MakeGuid("D02C6CE5-2F14-4CD0-BDC8-693777C844F1");
    // 7: the error object for a failure code. When the calling thread holds
    // error information (SetErrorInfo) it is taken over (the thread's is then
    // cleared): its description and source; otherwise the platform's text for
    // the code (the system's message for a Windows code), source "ReportServer".
    virtual HRESULT GetError(LONG hr, IZelmontError** error) = 0;

protected:
    ~IExtendedErrorHelper() = default;
};

inline constexpr const IID& IID_IResponseWriter = IResponseWriter::kIID;
inline constexpr const IID& IID_ISavedViewWriter = ISavedViewWriter::kIID;
inline constexpr const IID& IID_IZelmontError = IZelmontError::kIID;
inline constexpr const IID& IID_IExtendedErrorHelper = IExtendedErrorHelper::kIID;

namespace reportserver {

// The objects that CoCreateInstance of the class ids makes, for one platform
// (which must outlive them).
ATL::CComPtr<IResponseWriter> NewResponseWriter(Platform& platform);
ATL::CComPtr<ISavedViewWriter> NewSavedViewWriter(Platform& platform);
ATL::CComPtr<IExtendedErrorHelper> NewExtendedErrorHelper(Platform& platform);

class PageClassRegistration {
public:
    explicit PageClassRegistration(Platform& platform);
    ~PageClassRegistration();
    PageClassRegistration(const PageClassRegistration&) = delete;
    PageClassRegistration& operator=(const PageClassRegistration&) = delete;

    // S_OK, or E_OUTOFMEMORY (nothing stays registered then).
    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_ = S_OK;
    DWORD cookies_[3] = {0, 0, 0};
};

// Registers the three classes for the platform. While two registrations of a
// class stand, the newer one answers until it is revoked.
std::unique_ptr<PageClassRegistration> RegisterPageClasses(Platform& platform);

}  // namespace reportserver
