// A report server for desktop pages, without GoogleTest, so that the tests'
// fixture (DesktopFixture.h) and the benchmarks share it: one platform with an
// administrator user, the classes that a desktop page creates (DOM documents,
// the OLAP client's classes, the platform's desktop and page classes), the
// stylesheet directory of the source tree in the registry, and plug-in objects
// over stored objects. What fails is handed to the owner's failure handler.
//
//   DesktopServer server(OnFailure);      // void OnFailure(const char* what, HRESULT hr)
//   server.Start();
//   const LONG id = server.AddReport(u"Sales", xml);
//   auto plugin = server.NewPlugin(id);
//   reportserver::WebSession session;
//   auto request = DesktopServer::NewRequest(session, id);   // posts "id" and the logon token
//   plugin->DispatchDesktopPage(request->Object(), 0, 0);
//
// Header-only; programs that include it link analysis_core (or the plug-in)
// and define ANALYSIS_SOURCE_DIR.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BstrText.h"
#include "server/AnalysisPlugin.h"
#include "server/PageLanguage.h"
#include "atl/atl.h"
#include "msxml/msxml.h"
#include "olapclient/connection.h"
#include "olapclient/parameters.h"
#include "reportserver/classes.h"
#include "reportserver/pageclasses.h"
#include "reportserver/platform.h"
#include "reportserver/request.h"
#include "reportserver/webrequest.h"
#include "win/paths.h"
#include "win/registry.h"

namespace desktop_fixture {

inline constexpr LONG kUserId = 1;
inline constexpr const char16_t* kToken = u"TOKEN-1";
inline constexpr const char16_t* kPluginProgId = u"VantorZelmont.Analysis";
inline constexpr const char16_t* kReportKind = u"Analysis";

// A plug-in object with a reference held: object-> reaches its C++ members.
struct PluginHold {
    ATL::CComObject<CAnalysisPlugin>* object = nullptr;
    ATL::CComPtr<IUnknown> unknown;
    CAnalysisPlugin* operator->() const { return object; }
};

using testsupport::Text;

inline std::vector<BYTE> Bytes(std::string_view text) { return std::vector<BYTE>(text.begin(), text.end()); }

// The stylesheet directory of the source tree, as a Windows path.
inline std::u16string SourceStylesheetDirectory()
{
    return win::paths::FromNative(std::string(ANALYSIS_SOURCE_DIR) + "/platform/reportserver/stylesheets");
}

// Points the plug-in's stylesheet setting at a directory (a Windows path); the
// name of the registry call that failed, or null.
inline const char* WriteStylesheetDirectory(const std::u16string& directory)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return "RegCreateKeyExW of the stylesheet key";
    const LONG written =
        RegSetValueExW(key, kStylesheetValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                       static_cast<DWORD>((directory.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS ? nullptr : "RegSetValueExW of the stylesheet directory";
}

}  // namespace desktop_fixture

class DesktopServer {
public:
    using FailureHandler = std::function<void(const char* what, HRESULT hr)>;

    explicit DesktopServer(FailureHandler failure) : m_failure(std::move(failure)) {}
    ~DesktopServer() { Stop(); }
    DesktopServer(const DesktopServer&) = delete;
    DesktopServer& operator=(const DesktopServer&) = delete;

    // Registers the classes and the user and points the stylesheet setting at
    // the source tree's directory.
    void Start()
    {
        using namespace desktop_fixture;
        reportserver::UserData user;
        user.id = kUserId;
        user.name = u"ann";
        user.administrator = true;
        platform.AddUser(user);
        platform.AddKind(kPluginProgId, kReportKind);
        classes = reportserver::RegisterClasses(platform);
        Check(classes->Result(), "reportserver::RegisterClasses");
        pageClasses = reportserver::RegisterPageClasses(platform);
        Check(pageClasses->Result(), "reportserver::RegisterPageClasses");
        if (const char* failed = WriteStylesheetDirectory(SourceStylesheetDirectory())) Check(E_FAIL, failed);
    }

    // Releases the plug-in objects and the classes and removes the stylesheet setting.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_plugins.clear();
        }
        pageClasses.reset();
        classes.reset();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath);
    }

    // A report (an OLAPApplication document as its first file) in the root folder.
    LONG AddReport(std::u16string_view title, std::string_view xml, LONG parentId = 0)
    {
        using namespace desktop_fixture;
        reportserver::ObjectData report;
        report.properties->Set(reportserver::kSI_NAME, ATL::CComVariant(std::u16string(title).c_str()));
        report.properties->Set(reportserver::kSI_PARENTID, ATL::CComVariant(static_cast<LONG>(parentId)));
        report.properties->Set(reportserver::kSI_PROGID, ATL::CComVariant(kPluginProgId));
        report.properties->Set(reportserver::kSI_KIND, ATL::CComVariant(kReportKind));
        report.properties->Set(reportserver::kSI_OWNERID, ATL::CComVariant(kUserId));
        report.files.push_back({u"report.zqt", Bytes(xml)});
        return platform.AddObject(std::move(report));
    }

    // A saved view of a report (an OLAPSavedView document as its first file).
    LONG AddSavedView(LONG reportId, std::u16string_view title, std::string_view xml)
    {
        const LONG id = AddReport(title, xml, reportId);
        reportserver::ObjectData view = *platform.Find(id);
        view.properties->Set(u"SI_SAVED_VIEW", ATL::CComVariant(true));
        view.properties->Set(u"SI_OWNER", ATL::CComVariant(u"ann"));
        view.properties->Set(u"SI_CREATION_TIME", ATL::CComVariant(46000.5, VT_DATE));
        platform.Store(view);
        return id;
    }

    // A plug-in object over a working copy of the stored object (kept until
    // Stop), as the user sees it (the administrator by default). Safe to call
    // from several threads.
    desktop_fixture::PluginHold NewPlugin(LONG objectId, LONG userId = desktop_fixture::kUserId)
    {
        ATL::CComPtr<ISInfoObject> info = platform.GetInfoObject(userId, objectId);
        if (!info) Check(E_FAIL, "Platform::GetInfoObject");
        return NewPluginOn(info);
    }

    // A plug-in object over the given info object, such as a test's own
    // stand-in for a platform object (kept until Stop).
    desktop_fixture::PluginHold NewPluginOn(ISInfoObject* info)
    {
        desktop_fixture::PluginHold hold;
        Check(ATL::CComObject<CAnalysisPlugin>::CreateInstance(&hold.object), "CComObject<CAnalysisPlugin>");
        hold.unknown = hold.object->GetUnknown();
        Check(hold.object->Initialize(info, VARIANT_FALSE), "CAnalysisPlugin::Initialize");
        std::lock_guard<std::mutex> guard(m_mutex);
        m_plugins.push_back(hold.unknown);
        return hold;
    }

    // A request of the session that posts the object's id and the logon token.
    static std::unique_ptr<reportserver::WebRequest> NewRequest(const reportserver::WebSession& session,
                                                                LONG objectId)
    {
        auto request = std::make_unique<reportserver::WebRequest>(session);
        request->SetPostValue(u"id", ToText(objectId));
        request->SetPostValue(u"PXNLOGONTOKEN", desktop_fixture::kToken);
        return request;
    }

    static std::u16string ToText(LONG number)
    {
        const std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }

    reportserver::Platform platform;
    std::unique_ptr<reportserver::ClassRegistration> classes;
    std::unique_ptr<reportserver::PageClassRegistration> pageClasses;

private:
    void Check(HRESULT hr, const char* what)
    {
        if (FAILED(hr)) m_failure(what, hr);
    }

    FailureHandler m_failure;
    std::mutex m_mutex;
    std::vector<ATL::CComPtr<IUnknown>> m_plugins;
};
