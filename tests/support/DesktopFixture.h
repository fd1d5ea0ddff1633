// A report server for desktop-page tests: one platform with a user, the
// classes that a desktop page creates (DOM documents, the OLAP client's
// classes, the platform's desktop and page classes), the stylesheet directory
// of the source tree in the registry, and plug-in objects over stored objects.
//
//   class MyTest : public DesktopFixture {};
//   TEST_F(MyTest, ...) {
//       const LONG id = AddReport(u"Sales", kReportXml);
//       auto plugin = NewPlugin(id);
//       auto request = NewRequest(id);          // posts "id" and the logon token
//       EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), S_OK);
//       request->Text();
//   }
//
// Header-only; programs that include it link analysis_core (or the plug-in)
// and define ANALYSIS_SOURCE_DIR.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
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

inline std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

inline std::vector<BYTE> Bytes(std::string_view text) { return std::vector<BYTE>(text.begin(), text.end()); }

// The stylesheet directory of the source tree, as a Windows path.
inline std::u16string SourceStylesheetDirectory()
{
    return win::paths::FromNative(std::string(ANALYSIS_SOURCE_DIR) + "/platform/reportserver/stylesheets");
}

// Points the plug-in's stylesheet setting at a directory (a Windows path).
inline void SetStylesheetDirectory(const std::u16string& directory)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, kStylesheetValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                             static_cast<DWORD>((directory.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace desktop_fixture

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace desktop_fixture;
        ASSERT_EQ(msxml::RegisterClasses(), S_OK);
        ASSERT_EQ(olapclient::RegisterClasses(), S_OK);
        reportserver::UserData user;
        user.id = kUserId;
        user.name = u"ann";
        user.administrator = true;
        platform.AddUser(user);
        platform.AddKind(kPluginProgId, kReportKind);
        classes = reportserver::RegisterClasses(platform);
        pageClasses = reportserver::RegisterPageClasses(platform);
        ASSERT_EQ(pageClasses->Result(), S_OK);
        SetStylesheetDirectory(SourceStylesheetDirectory());
    }

    void TearDown() override
    {
        plugins.clear();
        pageClasses.reset();
        classes.reset();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath);
    }

    // A report (an OLAPApplication document as its first file) in the root folder.
    LONG AddReport(std::u16string_view title, std::string_view xml, LONG parentId = 0)
    {
        reportserver::ObjectData report;
        report.properties->Set(reportserver::kSI_NAME, ATL::CComVariant(std::u16string(title).c_str()));
        report.properties->Set(reportserver::kSI_PARENTID, ATL::CComVariant(static_cast<LONG>(parentId)));
        report.properties->Set(reportserver::kSI_PROGID, ATL::CComVariant(desktop_fixture::kPluginProgId));
        report.properties->Set(reportserver::kSI_KIND, ATL::CComVariant(desktop_fixture::kReportKind));
        report.properties->Set(reportserver::kSI_OWNERID, ATL::CComVariant(desktop_fixture::kUserId));
        report.files.push_back({u"report.zqt", desktop_fixture::Bytes(xml)});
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
    // TearDown), as the user sees it (the fixture's administrator by default).
    desktop_fixture::PluginHold NewPlugin(LONG objectId, LONG userId = desktop_fixture::kUserId)
    {
        desktop_fixture::PluginHold hold;
        EXPECT_EQ(ATL::CComObject<CAnalysisPlugin>::CreateInstance(&hold.object), S_OK);
        hold.unknown = hold.object->GetUnknown();
        ATL::CComPtr<ISInfoObject> info = platform.GetInfoObject(userId, objectId);
        EXPECT_TRUE(info);
        EXPECT_EQ(hold.object->Initialize(info, VARIANT_FALSE), S_OK);
        plugins.push_back(hold.unknown);
        return hold;
    }

    // A plug-in object over the given info object, such as a test's own stand-in
    // for a platform object (kept until TearDown).
    desktop_fixture::PluginHold NewPluginOn(ISInfoObject* info)
    {
        desktop_fixture::PluginHold hold;
        EXPECT_EQ(ATL::CComObject<CAnalysisPlugin>::CreateInstance(&hold.object), S_OK);
        hold.unknown = hold.object->GetUnknown();
        EXPECT_EQ(hold.object->Initialize(info, VARIANT_FALSE), S_OK);
        plugins.push_back(hold.unknown);
        return hold;
    }

    // A request of the fixture's web session that posts the object's id and the logon token.
    std::unique_ptr<reportserver::WebRequest> NewRequest(LONG objectId)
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
    reportserver::WebSession session;
    std::unique_ptr<reportserver::ClassRegistration> classes;
    std::unique_ptr<reportserver::PageClassRegistration> pageClasses;
    std::vector<ATL::CComPtr<IUnknown>> plugins;
};
