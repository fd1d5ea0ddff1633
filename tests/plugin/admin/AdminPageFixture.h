// The report server of the admin-page tests: a report three folders deep
// ("Samples" > "Sales" > "Europe"), pages on working copies of it, and
// requests with a script name and path information of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "admin/AnalysisAdminPage.h"
#include "DesktopFixture.h"
#include "NarrowText.h"
#include "qorlib/SResManager.h"

namespace admin_fixture {

using desktop_fixture::kReportXml;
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

// The tabs of a tab strip in their order: the label, and the link (empty for
// the selected tab, which has none).
struct Tab {
    std::u16string label;
    std::u16string href;
    bool operator==(const Tab&) const = default;
};
inline std::vector<Tab> Tabs(const std::u16string& page)
{
    std::vector<Tab> tabs;
    constexpr std::u16string_view linked = u"<div class=\"clsTab\"><a class=\"clsTab\" target=\"_parent\" href=\"";
    constexpr std::u16string_view selected = u"<div class=\"clsTabs\">";
    for (std::size_t at = page.find(u"<div class=\"clsTab"); at != std::u16string::npos;
         at = page.find(u"<div class=\"clsTab", at + 1)) {
        Tab tab;
        if (page.compare(at, linked.size(), linked) == 0) {
            const auto hrefEnd = page.find(u'"', at + linked.size());
            tab.href = page.substr(at + linked.size(), hrefEnd - at - linked.size());
            const auto labelEnd = page.find(u"</a>", hrefEnd);
            tab.label = page.substr(hrefEnd + 2, labelEnd - hrefEnd - 2);
        } else if (page.compare(at, selected.size(), selected) == 0) {
            const auto labelEnd = page.find(u"</div>", at);
            tab.label = page.substr(at + selected.size(), labelEnd - at - selected.size());
        } else {
            continue;
        }
        tabs.push_back(tab);
    }
    return tabs;
}

// The label of the selected sub-tab of the categories tab strip (empty: none).
inline std::u16string SelectedSubTab(const std::u16string& page)
{
    constexpr std::u16string_view start = u"<a class=\"clsSubTabs\" target=\"_parent\" href=\"";
    const auto at = page.find(start);
    if (at == std::u16string::npos) return {};
    const auto label = page.find(u"\">", at + start.size()) + 2;
    return page.substr(label, page.find(u"</a>", label) - label);
}

// The current reference count of a COM object.
inline ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// A request object over a platform request: every facet is the platform
// request's, except ClientData, which is this object's own, forwarding to the
// platform's with two faults a test may set: from the n-th GetPathInfo on
// every call fails, and reading one posted field throws. Its reference count
// is kept for the test to read; it is never deleted through Release.
class WrappedRequest final : public ClientData {
public:
    explicit WrappedRequest(IUnknown* inner) : inner_(inner)
    {
        inner_->QueryInterface(ClientData::kIID, reinterpret_cast<void**>(&client_));
    }

    // GetPathInfo fails (E_FAIL) from its call number `first` (1-based) on.
    void FailPathInfoFrom(int first) { failPathInfoFrom_ = first; }
    // Reading this posted field throws a std::runtime_error.
    void ThrowOnField(std::u16string name) { throwOn_ = std::move(name); }
    ULONG Count() const { return count_; }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IUnknown::kIID || iid == ClientData::kIID) {
            *out = static_cast<ClientData*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override { return --count_; }

    HRESULT GetPostValue(BSTR name, BSTR* value) override
    {
        if (!throwOn_.empty() && name && std::u16string_view(name) == throwOn_)
            throw std::runtime_error("a field that throws");
        return client_->GetPostValue(name, value);
    }
    HRESULT GetProtocol(BSTR* protocol) override { return client_->GetProtocol(protocol); }
    HRESULT GetServerName(BSTR* name) override { return client_->GetServerName(name); }
    HRESULT GetServerPort(LONG* port) override { return client_->GetServerPort(port); }
    HRESULT GetScriptName(BSTR* name) override { return client_->GetScriptName(name); }
    HRESULT GetQueryString(BSTR* query) override { return client_->GetQueryString(query); }
    HRESULT GetPathInfo(BSTR* pathInfo) override
    {
        if (failPathInfoFrom_ > 0 && ++pathInfoCalls_ >= failPathInfoFrom_) return E_FAIL;
        return client_->GetPathInfo(pathInfo);
    }

private:
    IUnknown* inner_;
    ATL::CComPtr<ClientData> client_;
    ULONG count_ = 1;
    int failPathInfoFrom_ = 0;
    int pathInfoCalls_ = 0;
    std::u16string throwOn_;
};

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
