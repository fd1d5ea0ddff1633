// The report server of the admin-page tests: a report three folders deep
// ("Samples" > "Sales" > "Europe"), pages on working copies of it, and
// requests with a script name and path information of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/AnalysisAdminPage.h"
#include "DesktopFixture.h"
#include "NarrowText.h"
#include "qorlib/SResManager.h"

namespace admin_fixture {

inline constexpr const char* kReportXml = "<OLAPApplication><Pages><Page Position=\"1\"/></Pages></OLAPApplication>";
inline constexpr const char16_t* kScript = u"/zelmont/web.dll";
inline constexpr const char16_t* kPathInfo = u"\\admin\\reports\\infoobject.zpg";
// The request's directory as the pages insert it.
inline constexpr const char16_t* kDirectory = u"\\admin\\reports\\";
// BuildAdminActionURL's text before the command word.
inline constexpr const char16_t* kActionBase =
    u"/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=&service=ZRDAdmin&page=Folders&cmd=";

struct PageRelease {
    void operator()(CAnalysisAdminPage* page) const { page->release(); }
};
using PagePtr = std::unique_ptr<CAnalysisAdminPage, PageRelease>;

inline std::u16string InHouse(UINT id) { return QorLib301::SResManager::LoadStringW(id, 0).str(); }

// Occurrences of part in text.
inline std::size_t Count(const std::u16string& text, std::u16string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::u16string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace admin_fixture

class AdminPageFixture : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        samples = platform.AddObject(0, u"VantorZelmont.Folder", u"Samples");
        sales = platform.AddObject(samples, u"VantorZelmont.Folder", u"Sales");
        europe = platform.AddObject(sales, u"VantorZelmont.Folder", u"Europe");
        report = AddReport(u"Sales overview", admin_fixture::kReportXml, europe);
    }

    // A page on a working copy of the object, as the administrator sees it.
    admin_fixture::PagePtr NewPage(LONG objectId)
    {
        info = platform.GetInfoObject(desktop_fixture::kUserId, objectId);
        EXPECT_TRUE(info);
        return admin_fixture::PagePtr(new CAnalysisAdminPage(info));
    }
    admin_fixture::PagePtr NewPage() { return NewPage(report); }

    // A request that posts the object's id (and the logon token), with the
    // fixture's script name and path information.
    std::unique_ptr<reportserver::WebRequest> PageRequest(LONG objectId)
    {
        auto request = NewRequest(objectId);
        request->SetScriptName(admin_fixture::kScript);
        request->SetPathInfo(admin_fixture::kPathInfo);
        return request;
    }
    std::unique_ptr<reportserver::WebRequest> PageRequest() { return PageRequest(report); }

    LONG samples = 0;
    LONG sales = 0;
    LONG europe = 0;
    LONG report = 0;
    ATL::CComPtr<ISInfoObject> info;
};
