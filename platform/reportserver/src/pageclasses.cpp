// The SavedViewWriter, the ExtendedErrorHelper with its ZelmontError, and the
// class factories of the three page classes over one Platform.
#include "reportserver/pageclasses.h"

#include <chrono>

#include "com/comerror.h"
#include "internal.h"

namespace reportserver {

namespace {

// Asks the platform's fault table whether this class and method should fail; any result other than
// S_OK is returned at once, before the method reads its arguments or changes state. The caller
// supplies the final semicolon.
#define PC_ENTER(className, method)                                                                  \
    if (HRESULT injected_ = platform_.faults().Enter(className, method); injected_ != S_OK) return injected_

// ---------------------------------------------------------------------------
// SavedViewWriter.

class SavedViewWriterObject final : public PageObject<ISavedViewWriter> {
public:
    using PageObject::PageObject;

    // A null session clears the user; otherwise the steps go from the session to ISSession, to its
    // user info, to ISZelmontUserInfo and to the id. A failure at any step returns E_INVALIDARG
    // and leaves the earlier user in place.
    HRESULT putref_Session(IUnknown* session) override
    {
        PC_ENTER("SavedViewWriter", "putref_Session");
        if (!session) {
            user_.reset();
            return S_OK;
        }
        CComPtr<ISSession> platformSession;
        if (FAILED(session->QueryInterface(IID_ISSession, reinterpret_cast<void**>(&platformSession))) ||
            !platformSession)
            return E_INVALIDARG;
        CComPtr<ISUserInfo> info;
        if (FAILED(platformSession->get_UserInfo(&info)) || !info) return E_INVALIDARG;
        CComPtr<ISZelmontUserInfo> user;
        if (FAILED(info->QueryInterface(ISZelmontUserInfo::kIID, reinterpret_cast<void**>(&user))) || !user)
            return E_INVALIDARG;
        LONG id = 0;
        if (FAILED(user->get_UserId(&id))) return E_INVALIDARG;
        CComBSTR name;
        // The result is not checked, so a failed read leaves the stored name empty while the id is
        // still taken.
        user->get_UserName(&name);
        // The user is replaced only after every step has succeeded.
        user_ = id;
        userName_ = FromBstr(name);
        return S_OK;
    }

    // The checks run in a fixed order: a user must be set (E_UNEXPECTED), the name must not be
    // empty, the report must exist, the user needs kRightAdd on it, and the name must be free.
    // Only then is the file read and a view added, so a failed call adds nothing to the platform.
    HRESULT Store(BSTR path, BSTR name, BSTR description, LONG reportId) override
    {
        PC_ENTER("SavedViewWriter", "Store");
        if (!user_) return E_UNEXPECTED;
        const std::u16string title = FromBstr(name);
        if (title.empty()) return E_INVALIDARG;
        std::optional<ObjectData> report = platform_.Find(reportId);
        if (!report) return SI_E_NOT_FOUND;
        if (!platform_.HasRight(*user_, reportId, kRightAdd)) return E_ACCESSDENIED;
        if (HRESULT hr = CheckNameFree(reportId, title); hr != S_OK) return hr;

        FileData file;
        const std::u16string windowsPath = FromBstr(path);
        // Every read failure is reported as ERROR_FILE_NOT_FOUND, whatever the cause.
        if (!ReadWindowsFile(windowsPath, file.bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        file.name = FileNameOf(windowsPath);

        ObjectData view;
        BagData& bag = *view.properties;
        // The view is stored as a child of the report and copies its ProgID, kind and locale, so
        // it lists beside the report with the same type.
        bag.Set(kSI_NAME, CComVariant(title.c_str()));
        bag.Set(kSI_DESCRIPTION, CComVariant(FromBstr(description).c_str()));
        bag.Set(kSI_PARENTID, CComVariant(reportId));
        bag.Set(kSI_PROGID, CComVariant(report->Text(kSI_PROGID).c_str()));
        bag.Set(kSI_KIND, CComVariant(report->Text(kSI_KIND).c_str()));
        bag.Set(kSI_OWNERID, CComVariant(*user_));
        bag.Set(u"SI_OWNER", CComVariant(userName_.c_str()));
        bag.Set(u"SI_SAVED_VIEW", CComVariant(true));
        // A VARIANT of type VT_DATE, holding the day count from Now().
        bag.Set(u"SI_CREATION_TIME", CComVariant(Now(), VT_DATE));
        view.locale = report->locale;
        view.files.push_back(std::move(file));
        platform_.AddObject(std::move(view));
        return S_OK;
    }

private:
    // The report's children as the user's repository lists them, compared by
    // walking them (the name never enters the query text).
    HRESULT CheckNameFree(LONG reportId, const std::u16string& title)
    {
        // Because the check uses the user's own repository, a child the user cannot see does not
        // block the name.
        CComPtr<IDepotix> depotix = platform_.OpenDepotix(*user_);
        if (!depotix) return E_UNEXPECTED;
        // Only the decimal report id is placed into the query text.
        CComBSTR query(u"select SI_ID, SI_NAME from CI_INFOOBJECTS where SI_PARENTID=" + Decimal(reportId));
        CComPtr<ISInfoObjects> children;
        if (HRESULT hr = depotix->Query(query, &children); FAILED(hr)) return hr;
        if (!children) return E_UNEXPECTED;
        LONG count = 0;
        if (HRESULT hr = children->get_Count(&count); FAILED(hr)) return hr;
        const std::u16string wanted = FoldCase(title);
        // The collection's items are fetched by 1-based index, from 1 up to and including count.
        for (LONG i = 1; i <= count; ++i) {
            CComVariant index(i);
            CComPtr<ISInfoObject> child;
            if (HRESULT hr = children->get_Item(index, &child); FAILED(hr)) return hr;
            CComBSTR childTitle;
            if (HRESULT hr = child->get_Title(&childTitle); FAILED(hr)) return hr;
            // Titles are compared after case folding, so "Sales" and "SALES" collide and give
            // SAVEDVIEW_E_NAMETAKEN.
            if (FoldCase(FromBstr(childTitle)) == wanted) return SAVEDVIEW_E_NAMETAKEN;
        }
        return S_OK;
    }

    static DATE Now()
    {
        using namespace std::chrono;
        // Seconds since the Unix epoch are turned into days. For example, noon on the first day is
        // 43200 s, which gives 0.5 + 25569 = 25569.5.
        const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
        return seconds / 86400.0 + 25569.0;  // 1970-01-01 is day 25569 of the OLE calendar
    }

    // Empty until putref_Session succeeds; Store refuses to run without it.
    std::optional<LONG> user_;
    std::u16string userName_;
};

// ---------------------------------------------------------------------------
// ExtendedErrorHelper and ZelmontError.

class ZelmontErrorObject final : public PageObject<IZelmontError> {
public:
    // Holds a fixed copy of the code, text and source taken when GetError ran; later errors do not
    // change it.
    ZelmontErrorObject(Platform& platform, HRESULT hr, std::u16string description, std::u16string source)
        : PageObject(platform), hr_(hr), description_(std::move(description)), source_(std::move(source))
    {
    }

    HRESULT get_Number(LONG* number) override
    {
        PC_ENTER("ZelmontError", "get_Number");
        // The pointer is checked before the write, and a null pointer gives E_POINTER.
        if (!number) return E_POINTER;
        *number = hr_;
        return S_OK;
    }
    HRESULT get_Description(BSTR* description) override
    {
        PC_ENTER("ZelmontError", "get_Description");
        return GiveText(description_, description);
    }
    HRESULT get_Source(BSTR* source) override
    {
        PC_ENTER("ZelmontError", "get_Source");
        return GiveText(source_, source);
    }

private:
    HRESULT hr_;
    std::u16string description_;
    std::u16string source_;
};

// The platform's own codes get fixed English texts; any other code falls back to the system
// message that _com_error gives for it.
std::u16string PlatformMessage(HRESULT hr)
{
    // HRESULT is signed, so the value and each case label are compared as the same unsigned type.
    switch (static_cast<uint32_t>(hr)) {
    case static_cast<uint32_t>(SAVEDVIEW_E_NAMETAKEN):
        return u"An object with this name already exists.";
    case static_cast<uint32_t>(SI_E_NOT_FOUND):
        return u"The object could not be found.";
    case static_cast<uint32_t>(SI_E_NOT_EMPTY):
        return u"The object holds other objects and cannot be deleted.";
    case static_cast<uint32_t>(SI_E_PROPERTY_NOT_FOUND):
        return u"The property could not be found.";
    case static_cast<uint32_t>(SI_E_QUERY_SYNTAX):
        return u"The query is not valid.";
    default:
        return _com_error(hr).ErrorMessage();
    }
}

class ExtendedErrorHelperObject final : public PageObject<IExtendedErrorHelper> {
public:
    using PageObject::PageObject;

    // The thread's current COM error info is used first; GetErrorInfo also clears it, so a second
    // call with no new error sees none. A missing description falls back to PlatformMessage(hr),
    // and a missing source falls back to "ReportServer".
    HRESULT GetError(LONG hr, IZelmontError** error) override
    {
        PC_ENTER("ExtendedErrorHelper", "GetError");
        if (!error) return E_POINTER;
        *error = nullptr;
        std::u16string description;
        std::u16string source;
        CComPtr<IErrorInfo> info;
        // GetErrorInfo returns S_FALSE when no error info is set, and that case leaves both texts
        // empty.
        if (GetErrorInfo(0, &info) == S_OK && info) {
            CComBSTR text, from;
            info->GetDescription(&text);
            info->GetSource(&from);
            description = FromBstr(text);
            source = FromBstr(from);
        }
        if (description.empty()) description = PlatformMessage(hr);
        if (source.empty()) source = u"ReportServer";
        *error = Make<IZelmontError, ZelmontErrorObject>(platform_, hr, description, source).Detach();
        return S_OK;
    }
};

#undef PC_ENTER

// ---------------------------------------------------------------------------
// The classes.

constexpr PlatformClass kPageClasses[] = {
    {&CLSID_ResponseWriter, "ResponseWriter",
     [](Platform& platform, REFIID iid, void** out) { return NewResponseWriter(platform)->QueryInterface(iid, out); }},
    {&CLSID_SavedViewWriter, "SavedViewWriter",
     [](Platform& platform, REFIID iid, void** out) { return NewSavedViewWriter(platform)->QueryInterface(iid, out); }},
    {&CLSID_ExtendedErrorHelper, "ExtendedErrorHelper",
     [](Platform& platform, REFIID iid, void** out) {
         // Each class request builds a new object and asks it for the requested interface, so an
         // interface the object lacks fails there.
         return NewExtendedErrorHelper(platform)->QueryInterface(iid, out);
     }},
};

}  // namespace

// Each call returns a separate writer with no user set; putref_Session must come before Store.
CComPtr<ISavedViewWriter> NewSavedViewWriter(Platform& platform)
{
    return Make<ISavedViewWriter, SavedViewWriterObject>(platform);
}

CComPtr<IExtendedErrorHelper> NewExtendedErrorHelper(Platform& platform)
{
    return Make<IExtendedErrorHelper, ExtendedErrorHelperObject>(platform);
}

// Registers all three page classes; a failure is kept in result_ instead of being thrown, and
// cookies_ records what needs revoking later.
PageClassRegistration::PageClassRegistration(Platform& platform)
{
    result_ = RegisterPlatformClasses(platform, kPageClasses, cookies_);
}

// Revokes through the same cookies, so the classes stay registered for exactly the lifetime of
// this object.
PageClassRegistration::~PageClassRegistration() { RevokePlatformClasses(cookies_); }

std::unique_ptr<PageClassRegistration> RegisterPageClasses(Platform& platform)
{
    // The classes stay registered while the caller keeps the returned pointer, and are revoked
    // when it is destroyed.
    return std::make_unique<PageClassRegistration>(platform);
}

}  // namespace reportserver
