// The SavedViewWriter, the ExtendedErrorHelper with its ZelmontError, and the
// class factories of the three page classes over one Platform.
#include "reportserver/pageclasses.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

#include "com/activation.h"
#include "com/comerror.h"
#include "win/paths.h"

namespace reportserver {

namespace {

std::u16string TextOf(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

std::u16string FoldCase(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

HRESULT GiveText(std::u16string_view text, BSTR* out)
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string Decimal(long long n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// IUnknown and IDispatch of a page object with one interface I.
template <class I>
class PageObject : public I {
public:
    explicit PageObject(Platform& platform) : platform_(platform) {}
    virtual ~PageObject() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (platform_.faults().IsDisabled(iid)) return E_NOINTERFACE;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != I::kIID) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    Platform& platform_;

private:
    std::atomic<ULONG> refs_{0};
};

#define PC_ENTER(className, method)                                                                  \
    if (HRESULT injected_ = platform_.faults().Enter(className, method); injected_ != S_OK) return injected_

// ---------------------------------------------------------------------------
// SavedViewWriter.

class SavedViewWriterObject final : public PageObject<ISavedViewWriter> {
public:
    using PageObject::PageObject;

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
        user->get_UserName(&name);
        user_ = id;
        userName_ = TextOf(name);
        return S_OK;
    }

    HRESULT Store(BSTR path, BSTR name, BSTR description, LONG reportId) override
    {
        PC_ENTER("SavedViewWriter", "Store");
        if (!user_) return E_UNEXPECTED;
        const std::u16string title = TextOf(name);
        if (title.empty()) return E_INVALIDARG;
        std::optional<ObjectData> report = platform_.Find(reportId);
        if (!report) return SI_E_NOT_FOUND;
        if (!platform_.HasRight(*user_, reportId, kRightAdd)) return E_ACCESSDENIED;
        if (HRESULT hr = CheckNameFree(reportId, title); hr != S_OK) return hr;

        FileData file;
        const std::u16string windowsPath = TextOf(path);
        if (!ReadFile(windowsPath, file.bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        const std::size_t slash = windowsPath.find_last_of(u"\\/");
        file.name = slash == std::u16string::npos ? windowsPath : windowsPath.substr(slash + 1);

        ObjectData view;
        BagData& bag = *view.properties;
        bag.Set(kSI_NAME, CComVariant(title.c_str()));
        bag.Set(kSI_DESCRIPTION, CComVariant(TextOf(description).c_str()));
        bag.Set(kSI_PARENTID, CComVariant(reportId));
        bag.Set(kSI_PROGID, CComVariant(report->Text(kSI_PROGID).c_str()));
        bag.Set(kSI_KIND, CComVariant(report->Text(kSI_KIND).c_str()));
        bag.Set(kSI_OWNERID, CComVariant(*user_));
        bag.Set(u"SI_OWNER", CComVariant(userName_.c_str()));
        bag.Set(u"SI_SAVED_VIEW", CComVariant(true));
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
        CComPtr<IDepotix> depotix = platform_.OpenDepotix(*user_);
        if (!depotix) return E_UNEXPECTED;
        CComBSTR query(u"select SI_ID, SI_NAME from CI_INFOOBJECTS where SI_PARENTID=" + Decimal(reportId));
        CComPtr<ISInfoObjects> children;
        if (HRESULT hr = depotix->Query(query, &children); FAILED(hr)) return hr;
        if (!children) return E_UNEXPECTED;
        LONG count = 0;
        if (HRESULT hr = children->get_Count(&count); FAILED(hr)) return hr;
        const std::u16string wanted = FoldCase(title);
        for (LONG i = 1; i <= count; ++i) {
            CComVariant index(i);
            CComPtr<ISInfoObject> child;
            if (HRESULT hr = children->get_Item(index, &child); FAILED(hr)) return hr;
            CComBSTR childTitle;
            if (HRESULT hr = child->get_Title(&childTitle); FAILED(hr)) return hr;
            if (FoldCase(TextOf(childTitle)) == wanted) return SAVEDVIEW_E_NAMETAKEN;
        }
        return S_OK;
    }

    static bool ReadFile(const std::u16string& windowsPath, std::vector<BYTE>& bytes)
    {
        std::optional<std::string> native = win::paths::ToNative(windowsPath);
        if (windowsPath.empty() || !native) return false;
        std::ifstream in(*native, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }

    static DATE Now()
    {
        using namespace std::chrono;
        const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
        return seconds / 86400.0 + 25569.0;  // 1970-01-01 is day 25569 of the OLE calendar
    }

    std::optional<LONG> user_;
    std::u16string userName_;
};

// ---------------------------------------------------------------------------
// ExtendedErrorHelper and ZelmontError.

class ZelmontErrorObject final : public PageObject<IZelmontError> {
public:
    ZelmontErrorObject(Platform& platform, HRESULT hr, std::u16string description, std::u16string source)
        : PageObject(platform), hr_(hr), description_(std::move(description)), source_(std::move(source))
    {
    }

    HRESULT get_Number(LONG* number) override
    {
        PC_ENTER("ZelmontError", "get_Number");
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

std::u16string PlatformMessage(HRESULT hr)
{
    switch (static_cast<uint32_t>(hr)) {
    case static_cast<uint32_t>(SAVEDVIEW_E_NAMETAKEN):
        return u"An object with this name already exists.";
    case static_cast<uint32_t>(SI_E_NOT_FOUND):
        return u"The object could not be found.";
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

    HRESULT GetError(LONG hr, IZelmontError** error) override
    {
        PC_ENTER("ExtendedErrorHelper", "GetError");
        if (!error) return E_POINTER;
        *error = nullptr;
        std::u16string description;
        std::u16string source;
        CComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, &info) == S_OK && info) {
            CComBSTR text, from;
            info->GetDescription(&text);
            info->GetSource(&from);
            description = TextOf(text);
            source = TextOf(from);
        }
        if (description.empty()) description = PlatformMessage(hr);
        if (source.empty()) source = u"ReportServer";
        CComPtr<IZelmontError> made(new ZelmontErrorObject(platform_, hr, description, source));
        *error = made.Detach();
        return S_OK;
    }
};

#undef PC_ENTER

// ---------------------------------------------------------------------------
// Class factories.

enum class PageClass { ResponseWriter, SavedViewWriter, ExtendedErrorHelper };

class Factory final : public IClassFactory {
public:
    Factory(Platform& platform, PageClass kind) : platform_(platform), kind_(kind) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IClassFactory::kIID) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG count = --references_;
        if (count == 0) delete this;
        return count;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        switch (kind_) {
        case PageClass::ResponseWriter:
            if (HRESULT hr = platform_.faults().Enter("ResponseWriter", "CreateInstance"); FAILED(hr)) return hr;
            return NewResponseWriter(platform_)->QueryInterface(iid, object);
        case PageClass::SavedViewWriter:
            if (HRESULT hr = platform_.faults().Enter("SavedViewWriter", "CreateInstance"); FAILED(hr)) return hr;
            return NewSavedViewWriter(platform_)->QueryInterface(iid, object);
        case PageClass::ExtendedErrorHelper:
            if (HRESULT hr = platform_.faults().Enter("ExtendedErrorHelper", "CreateInstance"); FAILED(hr))
                return hr;
            return NewExtendedErrorHelper(platform_)->QueryInterface(iid, object);
        }
        return E_UNEXPECTED;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~Factory() = default;
    Platform& platform_;
    PageClass kind_;
    std::atomic<ULONG> references_{0};
};

}  // namespace

CComPtr<ISavedViewWriter> NewSavedViewWriter(Platform& platform)
{
    return CComPtr<ISavedViewWriter>(new SavedViewWriterObject(platform));
}

CComPtr<IExtendedErrorHelper> NewExtendedErrorHelper(Platform& platform)
{
    return CComPtr<IExtendedErrorHelper>(new ExtendedErrorHelperObject(platform));
}

PageClassRegistration::PageClassRegistration(Platform& platform)
{
    static constexpr struct {
        PageClass kind;
        const CLSID* clsid;
    } kClasses[] = {
        {PageClass::ResponseWriter, &CLSID_ResponseWriter},
        {PageClass::SavedViewWriter, &CLSID_SavedViewWriter},
        {PageClass::ExtendedErrorHelper, &CLSID_ExtendedErrorHelper},
    };
    for (std::size_t i = 0; i < std::size(kClasses); ++i) {
        CComPtr<IUnknown> factory(static_cast<IClassFactory*>(new Factory(platform, kClasses[i].kind)));
        // The class table holds its own reference.
        result_ = CoRegisterClassObject(*kClasses[i].clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookies_[i]);
        if (FAILED(result_)) {
            cookies_[i] = 0;
            for (std::size_t j = 0; j < i; ++j) {
                CoRevokeClassObject(cookies_[j]);
                cookies_[j] = 0;
            }
            return;
        }
    }
}

PageClassRegistration::~PageClassRegistration()
{
    for (DWORD cookie : cookies_)
        if (cookie) CoRevokeClassObject(cookie);
}

std::unique_ptr<PageClassRegistration> RegisterPageClasses(Platform& platform)
{
    return std::make_unique<PageClassRegistration>(platform);
}

}  // namespace reportserver
