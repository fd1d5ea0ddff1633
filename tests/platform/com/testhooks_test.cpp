// The test hooks of the stand-ins: off until a test turns them on.
#include <gtest/gtest.h>

#include <thread>

#include "com/testhooks.h"
#include "com/unknown.h"

namespace {

// An interface id that the tests switch off and on. IUnknown's own id serves as the control that
// is never switched off.
constexpr IID kSome = MakeGuid("0F6B1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B");

TEST(TestHooks, UntouchedHooksRecordNothingAndInjectNothing)
{
    com::TestHooks hooks;
    // Even 100000 calls on untouched hooks return S_OK each time and leave nothing behind. The
    // ASSERT inside the loop stops the test at the first call that does not.
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(hooks.Enter("IDepotix", "Query"), S_OK);
    EXPECT_TRUE(hooks.Calls().empty());
    EXPECT_FALSE(hooks.IsDisabled(kSome));
    EXPECT_FALSE(hooks.IsDisabled(IUnknown::kIID));
}

TEST(TestHooks, RecordingKeepsTheCallsBetweenStartAndStop)
{
    com::TestHooks hooks;
    // This call comes before StartRecording and the one at the Commit line comes after
    // StopRecording, so neither is kept. Each kept call is named "Interface::Method".
    hooks.Enter("IDepotix", "Query");
    hooks.StartRecording();
    hooks.Enter("IDepotix", "Query");
    hooks.Enter("ISInfoObject", "get_ID");
    hooks.StopRecording();
    hooks.Enter("IDepotix", "Commit");
    EXPECT_EQ(hooks.Calls(), (std::vector<std::string>{"IDepotix::Query", "ISInfoObject::get_ID"}));

    // Each start begins a fresh record.
    hooks.StartRecording();
    hooks.Enter("IDepotix", "Query");
    // The second StartRecording drops the Query recorded just before it, so only the later Commit
    // remains.
    hooks.StartRecording();
    hooks.Enter("IDepotix", "Commit");
    EXPECT_EQ(hooks.Calls(), std::vector<std::string>{"IDepotix::Commit"});

    // Recorded from several threads, every call is kept.
    hooks.StartRecording();
    // Four threads each make 500 calls, 4 × 500 = 2000. Any entry lost while Enter runs on several
    // threads at once would show as a smaller size.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&hooks] {
            for (int i = 0; i < 500; ++i) hooks.Enter("PageOutput", "WriteText");
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(hooks.Calls().size(), 2000u);
}

TEST(TestHooks, ACallsTextIsRecordedWithIt)
{
    com::TestHooks hooks;
    // Outside recording, a call with a text still returns S_OK, and its text is not kept.
    EXPECT_EQ(hooks.Enter("IDepotix", "Query", u"not recorded"), S_OK);
    hooks.StartRecording();
    hooks.Enter("IDepotix", "Query", u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 1");
    hooks.Enter("IDepotix", "Commit");
    // An empty text is kept as an entry of its own. A call without a text, like the Commit above,
    // adds nothing to CallTexts.
    hooks.Enter("IDepotix", "Query", u"");
    hooks.Enter("IOther", "Query", u"other");
    EXPECT_EQ(hooks.Calls(),
              (std::vector<std::string>{"IDepotix::Query", "IDepotix::Commit", "IDepotix::Query", "IOther::Query"}));
    // Texts are looked up by the full "Interface::Method" name. So the text of IOther::Query is
    // not among those of IDepotix::Query.
    EXPECT_EQ(hooks.CallTexts("IDepotix::Query"),
              (std::vector<std::u16string>{u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 1", u""}));
    EXPECT_TRUE(hooks.CallTexts("IDepotix::Commit").empty());
    // A call with a text fails as any other.
    hooks.FailCall("Query", E_ACCESSDENIED);
    // A failure named by the method alone matches IDepotix::Query. The failing call is still
    // recorded, and its text is kept, as the next check shows.
    EXPECT_EQ(hooks.Enter("IDepotix", "Query", u"failing"), E_ACCESSDENIED);
    EXPECT_EQ(hooks.CallTexts("IDepotix::Query").back(), u"failing");
    hooks.StartRecording();
    // StartRecording drops the texts as well as the calls, and Reset drops them too.
    EXPECT_TRUE(hooks.CallTexts("IDepotix::Query").empty());
    hooks.Enter("IDepotix", "Query", u"kept");
    hooks.Reset();
    EXPECT_TRUE(hooks.CallTexts("IDepotix::Query").empty());
}

TEST(TestHooks, FailuresHitTheNamedCallsAsOftenAsAsked)
{
    com::TestHooks hooks;
    // With no count, the failure hits once: the first Commit fails and the second succeeds. A
    // count of 2 fails two calls, and -1 fails every call until ClearFailures.
    hooks.FailCall("IDepotix::Commit", E_ACCESSDENIED);
    hooks.FailCall("get_Count", E_OUTOFMEMORY, 2);
    hooks.FailCall("Reset", E_FAIL, -1);
    EXPECT_EQ(hooks.Enter("IDepotix", "Query"), S_OK);
    EXPECT_EQ(hooks.Enter("IDepotix", "Commit"), E_ACCESSDENIED);
    EXPECT_EQ(hooks.Enter("IDepotix", "Commit"), S_OK);
    // A bare method name matches that method on every interface, so both get_Count calls fail and
    // use up the count of 2.
    EXPECT_EQ(hooks.Enter("ISFiles", "get_Count"), E_OUTOFMEMORY);       // any interface
    EXPECT_EQ(hooks.Enter("ISInfoObjects", "get_Count"), E_OUTOFMEMORY);
    EXPECT_EQ(hooks.Enter("ISFiles", "get_Count"), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hooks.Enter("ISFiles", "Reset"), E_FAIL);
    EXPECT_TRUE(hooks.Calls().empty());  // failing is not recording
    hooks.ClearFailures();
    EXPECT_EQ(hooks.Enter("ISFiles", "Reset"), S_OK);

    hooks.DisableInterface(kSome);
    EXPECT_TRUE(hooks.IsDisabled(kSome));
    EXPECT_FALSE(hooks.IsDisabled(IUnknown::kIID));
    hooks.ClearFailures();
    EXPECT_TRUE(hooks.IsDisabled(kSome));  // an interface stays off until it is switched on
    hooks.EnableInterface(kSome);
    EXPECT_FALSE(hooks.IsDisabled(kSome));
}

TEST(TestHooks, AFailureAfterSomeCallsLetsThemSucceedFirst)
{
    com::TestHooks hooks;
    // The counting starts when FailCallAfter is called and covers only the named call. Query calls
    // 1 and 2 succeed and call 3 fails; with the default count of one, call 4 succeeds again.
    hooks.FailCallAfter("IDepotix::Query", 2, E_OUTOFMEMORY);
    EXPECT_EQ(hooks.Enter("IDepotix", "Query"), S_OK);
    EXPECT_EQ(hooks.Enter("IDepotix", "Commit"), S_OK);  // other methods do not count
    EXPECT_EQ(hooks.Enter("IDepotix", "Query"), S_OK);
    EXPECT_EQ(hooks.Enter("IDepotix", "Query"), E_OUTOFMEMORY);
    EXPECT_EQ(hooks.Enter("IDepotix", "Query"), S_OK);
    // After one more success, every Query fails, because of the count -1.
    hooks.FailCallAfter("Query", 1, E_FAIL, -1);
    EXPECT_EQ(hooks.Enter("IDepotix", "Query"), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hooks.Enter("IDepotix", "Query"), E_FAIL);
}

TEST(TestHooks, ResetTurnsEverythingOff)
{
    com::TestHooks hooks;
    hooks.StartRecording();
    hooks.FailCall("Commit", E_FAIL, -1);
    hooks.DisableInterface(kSome);
    hooks.Enter("IDepotix", "Commit");
    // Reset ends recording, drops the failure and the disabled interface, and clears the calls.
    hooks.Reset();
    EXPECT_TRUE(hooks.Calls().empty());
    EXPECT_EQ(hooks.Enter("IDepotix", "Commit"), S_OK);
    EXPECT_FALSE(hooks.IsDisabled(kSome));
    // Recording is off after Reset, so the Commit just made is not recorded.
    EXPECT_TRUE(hooks.Calls().empty());
}

}  // namespace
