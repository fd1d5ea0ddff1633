// The repository and request that the tests of the instance properties page
// and its schedule, destination and calendar parts run on: a report (the page's
// object) whose instances carry scheduling info, the system objects they name
// and the four destination plug-ins below 29.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/ObjectAdminPage.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"
#include "reportserver/platform.h"
#include "reportserver/scheduling.h"
#include "reportserver/webrequest.h"
#include "NarrowText.h"

namespace instancetest {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SWCharString;
using reportserver::SchedulingData;
using testsupport::Narrow;

constexpr LONG kAdmin = 1;
constexpr LONG kReport = 900;
// The instance of the report that the schedule and destination pages show.
constexpr LONG kInstance = 700;
constexpr const char16_t* kTitle = u"Monthly <sales>";

// An object page: the members under test run on the report's info object.
class InstancePage : public CObjectAdminPage {
public:
    using CObjectAdminPage::CObjectAdminPage;
    int HandleRequest(IUnknown*, ErrorLog*) override { return 0; }
    // The object the page administers, for a test that puts another in its place.
    void SetObject(ISInfoObject* object)
    {
        if (object) object->AddRef();
        if (m_pInfoObj) m_pInfoObj->Release();
        m_pInfoObj = object;
    }
};

struct PageRelease {
    void operator()(InstancePage* page) const { page->release(); }
};
using PagePtr = std::unique_ptr<InstancePage, PageRelease>;

// An in-house string or template.
inline std::u16string String(UINT id) { return QorLib301::SResManager::LoadStringW(id, 0).str(); }
inline std::u16string Template(UINT id) { return QorLib301::SResManager::LoadHTML(id, 0).str(); }

// A text filled in order.
inline std::u16string FillText(const std::u16string& text, std::initializer_list<std::u16string> values)
{
    QorLib301::SResString filled{SWCharString(text)};
    for (const std::u16string& v : values) filled << SWCharString(v);
    return filled.getString().str();
}
// An in-house template, or string, filled in order.
inline std::u16string Fill(UINT id, std::initializer_list<std::u16string> values)
{
    return FillText(Template(id), values);
}
inline std::u16string FillString(UINT id, std::initializer_list<std::u16string> values)
{
    return FillText(String(id), values);
}

inline std::u16string Html(const std::u16string& text)
{
    return QorLib301::SWebEncode::HTMLEncode(SWCharString(text)).str();
}
// The message text of a failure code.
inline std::u16string ComError(HRESULT hr) { return QorLib301::GetCOMError(hr).str(); }

inline bool Contains(const std::u16string& text, const std::u16string& part)
{
    return text.find(part) != std::u16string::npos;
}

class InstancePagesTest : public ::testing::Test {
protected:
    InstancePagesTest()
    {
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        reportserver::UserData admin;
        admin.id = kAdmin;
        admin.name = u"administrator";
        admin.administrator = true;
        platform.AddUser(admin);
        platform.AddFixedObjects();
        AddObject(kReport, 0, u"VantorZelmont.Analysis", kTitle);
        request.SetScriptName(u"/zelmont/web.dll");
        request.SetPathInfo(u"\\admin\\page.htm");
    }
    ~InstancePagesTest() override { QorLib301::SAssertLog::Reset(); }

    LONG AddObject(LONG id, LONG parent, const char16_t* progId, const std::u16string& title,
                   reportserver::query::Table table = reportserver::query::Table::InfoObjects)
    {
        reportserver::ObjectData object;
        object.table = table;
        object.properties->Set(reportserver::kSI_ID, CComVariant(id));
        object.properties->Set(reportserver::kSI_PARENTID, CComVariant(parent));
        object.properties->Set(reportserver::kSI_PROGID, CComVariant(progId));
        object.properties->Set(reportserver::kSI_KIND, CComVariant(progId));
        object.properties->Set(reportserver::kSI_NAME, CComVariant(title.c_str()));
        return platform.AddObject(std::move(object));
    }
    LONG AddSystemObject(LONG id, const char16_t* progId, const std::u16string& title, LONG parent = 0)
    {
        return AddObject(id, parent, progId, title, reportserver::query::Table::SystemObjects);
    }
    // The destination plug-ins of the four kinds, below 29.
    void AddDestinationPlugins()
    {
        LONG id = 950;
        for (const char16_t* kind :
             {kFtpDestinationKind, kSmtpDestinationKind, kDiskDestinationKind, kManagedDestinationKind})
            AddSystemObject(id++, kind, kind, reportserver::kDestinationsId);
    }

    // An instance of the report with its scheduling info, an owner and the
    // given properties (name, value).
    LONG AddInstance(LONG id, SchedulingData scheduling,
                     std::vector<std::pair<std::u16string, CComVariant>> properties = {},
                     std::vector<reportserver::FileData> files = {})
    {
        reportserver::ObjectData object;
        object.properties->Set(reportserver::kSI_ID, CComVariant(id));
        object.properties->Set(reportserver::kSI_PARENTID, CComVariant(kReport));
        object.properties->Set(reportserver::kSI_PROGID, CComVariant(u"VantorZelmont.Analysis"));
        object.properties->Set(reportserver::kSI_NAME, CComVariant(kTitle));
        object.properties->Set(reportserver::kSI_INSTANCE, CComVariant(true));
        object.properties->Set(u"SI_OWNER", CComVariant(u"administrator"));
        for (const auto& [name, value] : properties) object.properties->Set(name, value);
        object.files = std::move(files);
        object.scheduling = std::make_shared<SchedulingData>(std::move(scheduling));
        return platform.AddObject(std::move(object));
    }

    CComPtr<ISInfoObject> Object(LONG id) { return platform.GetInfoObject(kAdmin, id); }
    PagePtr Page() { return PagePtr(new InstancePage(Object(kReport))); }
    CComPtr<IDepotix> Repository() { return platform.OpenDepotix(kAdmin); }
    CComPtr<ErrorLog> Log() { return request.Facet<ErrorLog>(); }
    CComPtr<CookieData> Cookies() { return request.Facet<CookieData>(); }

    // The error-log entries of one kind.
    std::vector<reportserver::ErrorLogEntry> Entries(reportserver::ErrorLogEntry::Kind kind) const
    {
        std::vector<reportserver::ErrorLogEntry> out;
        for (const auto& e : request.ErrorLogEntries())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    std::vector<reportserver::ErrorLogEntry> Errors() const
    {
        return Entries(reportserver::ErrorLogEntry::Kind::Error);
    }
    std::vector<reportserver::ErrorLogEntry> Messages() const
    {
        return Entries(reportserver::ErrorLogEntry::Kind::Message);
    }
    // The assertion reports' messages.
    static std::vector<std::u16string> AssertMessages()
    {
        std::vector<std::u16string> out;
        for (const auto& r : QorLib301::SAssertLog::Records()) out.push_back(r.message);
        return out;
    }

    reportserver::Platform platform;
    reportserver::WebRequest request;
};

}  // namespace instancetest
