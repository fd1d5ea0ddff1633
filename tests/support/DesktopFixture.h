// A report server for desktop-page tests (DesktopServer.h) as a GoogleTest
// fixture: a failure of its set-up fails the test, and the fixture's web
// session serves its requests.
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

#include <functional>
#include <memory>
#include <string>

#include "DesktopServer.h"
#include "com/comerror.h"

namespace desktop_fixture {

// The HRESULT that a call throws (a COM error or an HRESULT thrown as a long),
// S_OK when it throws nothing.
inline HRESULT Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const _com_error& error) {
        return error.Error();
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    }
    return S_OK;
}

// Points the plug-in's stylesheet setting at a directory (a Windows path).
inline void SetStylesheetDirectory(const std::u16string& directory)
{
    const char* failed = WriteStylesheetDirectory(directory);
    ASSERT_EQ(failed, nullptr) << failed;
}

}  // namespace desktop_fixture

class DesktopFixture : public ::testing::Test, public DesktopServer {
protected:
    DesktopFixture()
        : DesktopServer([](const char* what, HRESULT hr) {
              ADD_FAILURE() << what << " failed: 0x" << std::hex << static_cast<unsigned>(hr);
          })
    {
    }

    void SetUp() override
    {
        Start();
        ASSERT_FALSE(HasFailure());
    }

    void TearDown() override { Stop(); }

    // A request of the fixture's web session that posts the object's id and the logon token.
    std::unique_ptr<reportserver::WebRequest> NewRequest(LONG objectId)
    {
        return DesktopServer::NewRequest(session, objectId);
    }

    reportserver::WebSession session;
};
