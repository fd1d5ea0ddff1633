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
#include <thread>
#include <vector>

#include "DesktopServer.h"
#include "com/comerror.h"

namespace desktop_fixture {

// A report of one empty page, and a saved view of it without components.
inline constexpr const char* kReportXml = "<OLAPApplication><Pages><Page Position=\"1\"/></Pages></OLAPApplication>";
inline constexpr const char* kSavedViewXml = "<OLAPSavedView><Components/></OLAPSavedView>";
// A user of the platform other than the fixture's own.
inline constexpr LONG kOtherUserId = 2;
// What a desktop form answers once it has done its work: the page that opened it reloads.
inline constexpr const char16_t* kReloadAndClose = u"<SCRIPT>window.opener.location.reload();window.close()</SCRIPT>";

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

// The page without the script that clears the undo stacks: that script depends
// on the page viewed before in the session, so pages compare without it.
inline std::u16string WithoutUndoStackClearing(std::u16string page)
{
    const std::u16string clear = u"\r\n<% if( OLAP(\"Application\") ) { OLAP(\"Application\").ClearUndoStacks() } %>\r\n";
    for (auto at = page.find(clear); at != std::u16string::npos; at = page.find(clear)) page.erase(at, clear.size());
    return page;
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

    // The report's pages 1..N (N the number of texts expected) viewed on eight
    // threads at once, each thread with a plug-in object of its own and `rounds`
    // views from a page of its own on: every view is the expected text of its
    // page. The threads' plug-in objects are handed back.
    std::vector<desktop_fixture::PluginHold> ExpectSamePagesOnEightThreads(
        LONG objectId, const std::vector<std::u16string>& expected, int rounds,
        const std::function<std::u16string(const desktop_fixture::PluginHold& plugin, LONG page)>& view)
    {
        constexpr std::size_t kThreads = 8;
        std::vector<desktop_fixture::PluginHold> plugins;
        for (std::size_t t = 0; t < kThreads; ++t) plugins.push_back(NewPlugin(objectId));
        std::vector<std::string> failures(kThreads);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < rounds; ++round) {
                    const std::size_t index = (t + static_cast<std::size_t>(round)) % expected.size();
                    const LONG page = static_cast<LONG>(index) + 1;
                    if (view(plugins[t], page) != expected[index])
                        failures[t] = "page " + std::to_string(page) + " differs";
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (const std::string& failure : failures) EXPECT_EQ(failure, "");
        return plugins;
    }

    reportserver::WebSession session;
};
