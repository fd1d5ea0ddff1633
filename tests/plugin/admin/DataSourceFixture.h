// A report server for the data-source pages of a report's admin page: reports
// whose CubeWrapper carries the connection in the form a test chooses, page
// objects over them, connection helpers, and the OLAP client's fake server
// and the platform's hooks reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AdminPageFixture.h"
#include "DesktopFixture.h"
#include "admin/AnalysisAdminPage.h"
#include "olapdoc/UriScrambler.h"
#include "qorlib/SAssert.h"
#include "win/codepage.h"

namespace datasource_fixture {

struct PageRelease {
    void operator()(CAnalysisAdminPage* page) const { page->release(); }
};
using PagePtr = std::unique_ptr<CAnalysisAdminPage, PageRelease>;

inline std::string Narrow(std::u16string_view text) { return win::ToUtf8(text); }

// The text for an XML attribute value in double quotes.
inline std::string XmlAttribute(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The stored form of a URI, as EncryptedURI holds it.
inline std::u16string Scrambled(std::u16string_view uri)
{
    BSTR text = nullptr;
    ScrambleUri(std::u16string(uri).c_str(), &text);
    std::u16string result(text, SysStringLen(text));
    SysFreeString(text);
    return result;
}

inline std::u16string Unscrambled(std::u16string_view stored)
{
    BSTR uri = nullptr;
    UnscrambleUri(std::u16string(stored).c_str(), &uri);
    std::u16string result = uri ? std::u16string(uri, SysStringLen(uri)) : std::u16string();
    SysFreeString(uri);
    return result;
}

// A report document whose CubeWrapper has these attributes (already written
// as XML, e.g. `URI="odbo://SERVER=a"`).
inline std::string ReportXml(std::string_view wrapperAttributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OLAPApplication Name=\"Sales\"><Components>"
           "<CubeWrapper Name=\"SalesCube\" " +
           std::string(wrapperAttributes) +
           "/></Components><Pages><Page Position=\"1\"/></Pages></OLAPApplication>";
}

inline std::string EncryptedAttribute(std::u16string_view uri)
{
    return "EncryptedURI=\"" + XmlAttribute(Narrow(Scrambled(uri))) + "\"";
}

}  // namespace datasource_fixture

class DataSourceFixture : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        olapclient::Faults().Reset();
        olapclient::DataSources().Clear();
        QorLib301::SAssertLog::Reset();
    }
    void TearDown() override
    {
        platform.faults().Reset();
        olapclient::Faults().Reset();
        olapclient::DataSources().Clear();
        QorLib301::SAssertLog::Reset();
        DesktopFixture::TearDown();
    }

    // A report whose CubeWrapper has these attributes.
    LONG AddConnectionReport(std::string_view wrapperAttributes, std::u16string_view title = u"Sales")
    {
        return AddReport(title, datasource_fixture::ReportXml(wrapperAttributes));
    }

    // A page object over a working copy of the object, as the administrator sees it.
    datasource_fixture::PagePtr NewPage(LONG objectId)
    {
        info = platform.GetInfoObject(desktop_fixture::kUserId, objectId);
        EXPECT_TRUE(info);
        return datasource_fixture::PagePtr(new CAnalysisAdminPage(info));
    }

    // A request that posts the object's id (and the logon token), with the
    // admin pages' script name and path information.
    std::unique_ptr<reportserver::WebRequest> PageRequest(LONG objectId)
    {
        auto request = NewRequest(objectId);
        request->SetScriptName(admin_fixture::kScript);
        request->SetPathInfo(admin_fixture::kPathInfo);
        return request;
    }

    // The stored report file.
    std::string StoredFile(LONG objectId) const
    {
        const auto object = platform.Find(objectId);
        if (!object || object->files.empty()) return {};
        return std::string(object->files[0].bytes.begin(), object->files[0].bytes.end());
    }

    // A connection helper holding the URI.
    static std::unique_ptr<ConnectionUriHelper> Helper(std::u16string_view uri)
    {
        auto helper = std::make_unique<ConnectionUriHelper>();
        EXPECT_EQ(S_OK, helper->Create(ATL::CComBSTR(std::u16string(uri).c_str())));
        return helper;
    }

    static std::u16string UriOf(ConnectionUriHelper& helper)
    {
        BSTR uri = helper.GetUri();
        std::u16string text = desktop_fixture::Text(uri);
        SysFreeString(uri);
        return text;
    }

    // A stored property of the object, as a whole number.
    std::optional<LONG> StoredNumber(LONG objectId, std::u16string_view name) const
    {
        const auto object = platform.Find(objectId);
        const auto* property = object ? object->properties->Find(name) : nullptr;
        if (!property) return std::nullopt;
        ATL::CComVariant number;
        if (FAILED(VariantChangeType(&number, &property->value, 0, VT_I4))) return std::nullopt;
        return number.lVal;
    }

    void StoreProperty(LONG objectId, std::u16string_view name, const VARIANT& value)
    {
        auto object = *platform.Find(objectId);
        object.properties->Set(name, value);
        platform.Store(object);
    }

    ATL::CComPtr<ISInfoObject> info;
};
