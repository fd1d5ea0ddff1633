// A report server for benchmarks of desktop pages: the set-up of the desktop
// test fixture (tests/support/DesktopFixture.h) without GoogleTest. One
// platform with an administrator user, the classes a desktop page creates
// (DOM documents, the OLAP client's classes, the platform's desktop and page
// classes), the stylesheet directory of the source tree in the registry, and
// plug-in objects over stored reports.
//
//   BenchDesktop server;                          // aborts with a message when set-up fails
//   const LONG id = server.AddReport(u"Big", xml);
//   auto plugin = server.NewPlugin(id);
//   reportserver::WebSession session;
//   auto request = server.NewRequest(session, id);
//   plugin->DispatchDesktopPage(request->Object(), 0, 0);
//
// Header-only; programs that include it link analysis_core, define
// ANALYSIS_SOURCE_DIR and define `CComModule _Module;` once.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisPlugin.h"
#include "PageLanguage.h"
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

namespace bench_desktop {

inline constexpr LONG kUserId = 1;
inline constexpr const char16_t* kToken = u"TOKEN-1";
inline constexpr const char16_t* kPluginProgId = u"VantorZelmont.Analysis";
inline constexpr const char16_t* kReportKind = u"Analysis";

[[noreturn]] inline void Die(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "bench set-up failed: %s (0x%08X)\n", what, static_cast<unsigned>(hr));
    std::abort();
}

inline void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) Die(what, hr);
}

inline std::u16string ToText(LONG number)
{
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

// A plug-in object with a reference held: object-> reaches its C++ members.
struct PluginHold {
    ATL::CComObject<CAnalysisPlugin>* object = nullptr;
    ATL::CComPtr<IUnknown> unknown;
    CAnalysisPlugin* operator->() const { return object; }
};

// The stylesheet directory of the source tree, as a Windows path.
inline std::u16string SourceStylesheetDirectory()
{
    return win::paths::FromNative(std::string(ANALYSIS_SOURCE_DIR) + "/platform/reportserver/stylesheets");
}

inline void SetStylesheetDirectory(const std::u16string& directory)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        Die("RegCreateKeyExW of the stylesheet key", E_FAIL);
    if (RegSetValueExW(key, kStylesheetValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                       static_cast<DWORD>((directory.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
        Die("RegSetValueExW of the stylesheet directory", E_FAIL);
    RegCloseKey(key);
}

}  // namespace bench_desktop

class BenchDesktop {
public:
    BenchDesktop()
    {
        using namespace bench_desktop;
        Check(msxml::RegisterClasses(), "msxml::RegisterClasses");
        Check(olapclient::RegisterClasses(), "olapclient::RegisterClasses");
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
        SetStylesheetDirectory(SourceStylesheetDirectory());
    }

    ~BenchDesktop()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            plugins_.clear();
        }
        pageClasses.reset();
        classes.reset();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath);
    }

    BenchDesktop(const BenchDesktop&) = delete;
    BenchDesktop& operator=(const BenchDesktop&) = delete;

    // A report (an OLAPApplication document as its first file) in the root folder.
    LONG AddReport(std::u16string_view title, std::string_view xml, LONG parentId = 0)
    {
        using namespace bench_desktop;
        reportserver::ObjectData report;
        report.properties->Set(reportserver::kSI_NAME, ATL::CComVariant(std::u16string(title).c_str()));
        report.properties->Set(reportserver::kSI_PARENTID, ATL::CComVariant(static_cast<LONG>(parentId)));
        report.properties->Set(reportserver::kSI_PROGID, ATL::CComVariant(kPluginProgId));
        report.properties->Set(reportserver::kSI_KIND, ATL::CComVariant(kReportKind));
        report.properties->Set(reportserver::kSI_OWNERID, ATL::CComVariant(kUserId));
        report.files.push_back({u"report.zqt", std::vector<BYTE>(xml.begin(), xml.end())});
        return platform.AddObject(std::move(report));
    }

    // A plug-in object over a working copy of the stored object (kept until the server ends).
    // Safe to call from several threads.
    bench_desktop::PluginHold NewPlugin(LONG objectId)
    {
        using namespace bench_desktop;
        PluginHold hold;
        Check(ATL::CComObject<CAnalysisPlugin>::CreateInstance(&hold.object), "CComObject<CAnalysisPlugin>");
        hold.unknown = hold.object->GetUnknown();
        ATL::CComPtr<ISInfoObject> info = platform.GetInfoObject(kUserId, objectId);
        if (!info) Die("Platform::GetInfoObject", E_FAIL);
        Check(hold.object->Initialize(info, VARIANT_FALSE), "CAnalysisPlugin::Initialize");
        std::lock_guard<std::mutex> guard(mutex_);
        plugins_.push_back(hold.unknown);
        return hold;
    }

    // A request of the session that posts the object's id and the logon token.
    static std::unique_ptr<reportserver::WebRequest> NewRequest(const reportserver::WebSession& session, LONG objectId)
    {
        auto request = std::make_unique<reportserver::WebRequest>(session);
        request->SetPostValue(u"id", bench_desktop::ToText(objectId));
        request->SetPostValue(u"PXNLOGONTOKEN", bench_desktop::kToken);
        return request;
    }

    reportserver::Platform platform;
    std::unique_ptr<reportserver::ClassRegistration> classes;
    std::unique_ptr<reportserver::PageClassRegistration> pageClasses;

private:
    std::mutex mutex_;
    std::vector<ATL::CComPtr<IUnknown>> plugins_;
};
