// The component's change manager: registration order, entries shared by a key,
// re-entry from callbacks (removal, registration, nested fires), handles near
// the top of the signed range, owners, the document's host registrations of
// the four signatures, and the component notification.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "QMVAnaCmChangeManager.h"
#include "TrackingFixture.h"

namespace {

using tracking_test::kSmallExperiment;
using tracking_test::TrackingTest;

// Documents are keys by address only; these stand for two of them.
QMVAnaDoc* Document(int n)
{
    // Two bytes of one static array give two distinct, stable addresses.
    static char places[2];
    return reinterpret_cast<QMVAnaDoc*>(&places[n]);
}

class ChangeManagerTest : public ::testing::Test {
protected:
    // Each registration pushes its name into calls when fired; the owner defaults to the fixture
    // and the document to Document(0).
    LONG Add(Ana::Cm code, const std::string& name, const void* owner = nullptr, QMVAnaDoc* document = Document(0))
    {
        return manager.Register(code, document, [this, name] { calls.push_back(name); }, owner ? owner : this);
    }
    LONG AddCall(Ana::Cm code, std::function<void()> call, const void* owner = nullptr)
    {
        return manager.Register(code, Document(0), call, owner ? owner : this);
    }
    std::vector<std::string> Fire(Ana::Cm code = Ana::CmHeadersChanged, QMVAnaDoc* document = Document(0))
    {
        // Clearing first leaves only the callbacks of this one fire in the result, nested fires
        // included.
        calls.clear();
        manager.Fire(code, document);
        return calls;
    }

    int experiment = 0;
    QMVAnaCmChangeManager manager{reinterpret_cast<const QMVExperiment*>(&experiment)};
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(ChangeManagerTest, CallsInRegistrationOrderForTheKeyOnly)
{
    // Handles come from one sequence across codes and documents: 0, 1, 2, 3 here.
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "a"), 0);
    EXPECT_EQ(Add(Ana::CmCalculationComplete, "b"), 1);
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "c"), 2);
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "other document", nullptr, Document(1)), 3);
    // Only callbacks with the same code and document run, in registration order.
    EXPECT_EQ(Fire(), (Calls{"a", "c"}));
    EXPECT_EQ(Fire(Ana::CmCalculationComplete), Calls{"b"});
    EXPECT_EQ(Fire(Ana::CmHeadersChanged, Document(1)), Calls{"other document"});
    // There are three entries, one per code and document pair, with "a" and "c" sharing one.
    EXPECT_EQ(manager.GetEntryCount(), 3u);

    calls.clear();
    // Each named notification fires its own code, so the calls follow the notification order: "b",
    // then "a" and "c".
    manager.NotifyCalculationComplete(Document(0));
    manager.NotifyHeadersChanged(Document(0));
    EXPECT_EQ(calls, (Calls{"b", "a", "c"}));
}

TEST_F(ChangeManagerTest, HandlesKeepIncreasingAndEntriesGoWithTheirLastCallback)
{
    const LONG a = Add(Ana::CmHeadersChanged, "a");
    const LONG b = Add(Ana::CmHeadersChanged, "b");
    EXPECT_EQ(manager.GetEntryCount(), 1u);  // one entry for the key under the code
    // The first removal succeeds; a handle already removed or never given out gives false.
    EXPECT_TRUE(manager.Unregister(a));
    EXPECT_FALSE(manager.Unregister(a));
    EXPECT_FALSE(manager.Unregister(LONG(77)));
    // The shared entry stays while "b" still uses it and goes with the last callback.
    EXPECT_EQ(manager.GetEntryCount(), 1u);
    EXPECT_TRUE(manager.Unregister(b));
    EXPECT_EQ(manager.GetEntryCount(), 0u);
    EXPECT_EQ(Fire(), Calls{});
    // A removed handle is not handed out again at once; the entry comes back.
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "c"), 2);
    EXPECT_EQ(manager.GetEntryCount(), 1u);
    EXPECT_EQ(Fire(), Calls{"c"});
}

TEST_F(ChangeManagerTest, HandlesNearTheTopOfTheSignedRange)
{
    // After INT_MAX - 1 comes INT_MAX, and the next handle wraps to INT_MIN.
    manager.GetHandleGenerator().SetCurrent(INT_MAX - 1);
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "a"), INT_MAX);
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "b"), INT_MIN);
    manager.GetHandleGenerator().SetCurrent(-2);
    EXPECT_EQ(Add(Ana::CmHeadersChanged, "c"), 0);  // -1 is never handed out
    // Calls follow registration order, not handle value, so INT_MIN runs between INT_MAX and 0.
    EXPECT_EQ(Fire(), (Calls{"a", "b", "c"}));
    EXPECT_TRUE(manager.Unregister(LONG(INT_MIN)));
    EXPECT_EQ(Fire(), (Calls{"a", "c"}));
}

TEST_F(ChangeManagerTest, ACallbackRemovingItselfFinishesAndGoesAfterTheOutermostFire)
{
    LONG self = -1;
    int nested = 0;
    // The callback removes itself and fires again from inside; the nested fire skips it, while the
    // outer call still finishes its own body.
    self = AddCall(Ana::CmHeadersChanged, [&] {
        calls.push_back("self");
        EXPECT_TRUE(manager.Unregister(self));
        EXPECT_TRUE(manager.IsRegistered(self));  // not yet
        if (nested++ == 0) manager.Fire(Ana::CmHeadersChanged, Document(0));  // nested: skipped there
        calls.push_back("self done");
    });
    Add(Ana::CmHeadersChanged, "after");
    // First "self" starts, then the nested fire runs only "after", then "self done" follows, and
    // the outer fire goes on to "after".
    EXPECT_EQ(Fire(), (Calls{"self", "after", "self done", "after"}));
    // The removal takes effect once the outermost fire has returned.
    EXPECT_FALSE(manager.IsRegistered(self));
    EXPECT_EQ(Fire(), Calls{"after"});
}

TEST_F(ChangeManagerTest, ACallbackRemovingALaterOneSkipsIt)
{
    LONG later = -1;
    AddCall(Ana::CmHeadersChanged, [&] {
        calls.push_back("first");
        // A registration removed by an earlier callback of the same fire does not run later in it.
        manager.Unregister(later);
    });
    later = Add(Ana::CmHeadersChanged, "later");
    Add(Ana::CmHeadersChanged, "last");
    EXPECT_EQ(Fire(), (Calls{"first", "last"}));
    EXPECT_FALSE(manager.IsRegistered(later));
}

TEST_F(ChangeManagerTest, ACallbackRegisteredDuringAFireIsCalledInIt)
{
    bool added = false;
    AddCall(Ana::CmHeadersChanged, [&] {
        calls.push_back("first");
        if (!added) {
            added = true;
            // Handles 0 and 1 are taken, so the new one gets 2; it runs at the end of this same
            // fire.
            EXPECT_EQ(Add(Ana::CmHeadersChanged, "new"), 2);
        }
    });
    Add(Ana::CmHeadersChanged, "second");
    EXPECT_EQ(Fire(), (Calls{"first", "second", "new"}));
}

TEST_F(ChangeManagerTest, NestedFiresOfAnotherCodeRunFirstAndRemovalsWait)
{
    LONG inner = -1;
    LONG outer = -1;
    // The outer callback fires another code from inside; "inner" removes itself and "outer last"
    // while only the nested fire has ended.
    AddCall(Ana::CmHeadersChanged, [&] {
        calls.push_back("outer");
        manager.Fire(Ana::CmCalculationComplete, Document(0));
        calls.push_back("outer again");
        EXPECT_TRUE(manager.IsRegistered(inner));  // the inner fire ended, the outer did not
    });
    outer = Add(Ana::CmHeadersChanged, "outer last");
    inner = AddCall(Ana::CmCalculationComplete, [&] {
        calls.push_back("inner");
        manager.Unregister(inner);
        manager.Unregister(outer);
    });
    // "outer last" is skipped even though the outer fire was already running when it was removed.
    EXPECT_EQ(Fire(), (Calls{"outer", "inner", "outer again"}));
    EXPECT_FALSE(manager.IsRegistered(inner));
    EXPECT_FALSE(manager.IsRegistered(outer));
    // Only the first callback is left once the outermost fire has applied both removals.
    EXPECT_EQ(manager.GetRegistrationCount(), 1u);
}

TEST_F(ChangeManagerTest, OwnersLeaveWithOneCall)
{
    int grid = 0;
    int other = 0;
    Add(Ana::CmHeadersChanged, "grid 1001", &grid);
    Add(Ana::CmCalculationComplete, "grid 1002", &grid);
    Add(Ana::CmHeadersChanged, "other", &other);
    // Removing by owner drops every registration of that owner, whatever its code.
    EXPECT_TRUE(manager.Unregister(static_cast<const void*>(&grid)));
    EXPECT_EQ(Fire(), Calls{"other"});
    EXPECT_EQ(Fire(Ana::CmCalculationComplete), Calls{});
    // An owner without registrations: nothing removed, false.
    EXPECT_FALSE(manager.Unregister(static_cast<const void*>(&grid)));
    EXPECT_EQ(Fire(), Calls{"other"});
}

TEST_F(ChangeManagerTest, AnOwnerLeavingDuringAFireIsSkippedAtOnce)
{
    int grid = 0;
    AddCall(Ana::CmHeadersChanged, [&] {
        calls.push_back("leaver");
        // The owner's registration later in this same fire is skipped at once.
        manager.Unregister(static_cast<const void*>(&grid));
    });
    Add(Ana::CmHeadersChanged, "grid", &grid);
    EXPECT_EQ(Fire(), Calls{"leaver"});
    EXPECT_EQ(manager.GetRegistrationCount(), 1u);
}

TEST_F(ChangeManagerTest, ACallbackThatThrowsLeavesTheManagerIdle)
{
    LONG thrower = -1;
    thrower = AddCall(Ana::CmHeadersChanged, [&] {
        manager.Unregister(thrower);
        throw std::runtime_error("callback failed");
    });
    // The exception passes out of Fire unchanged.
    EXPECT_THROW(manager.Fire(Ana::CmHeadersChanged, Document(0)), std::runtime_error);
    // Even on that way out, the manager stops firing and applies the pending removal.
    EXPECT_FALSE(manager.IsFiring());
    EXPECT_FALSE(manager.IsRegistered(thrower));
}

// A document with one callback of each host signature.
struct FakeDocument {
    void OnInputProfileChange(LONG handle, Expbs::Hint hint)
    {
        // The handle and the hint are written as numbers, so the expected text shows them as
        // digits.
        heard.push_back("input " + std::to_string(handle) + " " + std::to_string(hint));
    }
    void OnDataProfileCurrentChange() { heard.push_back("data current"); }
    void OnDataProfilesOutputsChange(const std::vector<std::pair<LONG, Expbs::Hint>>& changes)
    {
        heard.push_back("outputs " + std::to_string(changes.size()));
    }
    void OnUnitsSettingsChanged(Expbs::Cm kind) { heard.push_back("settings " + std::to_string(kind)); }
    std::vector<std::string> heard;
};

TEST_F(TrackingTest, TheDocumentRegistersTheFourHostSignatures)
{
    auto experiment = Read(kSmallExperiment);
    QMVAnaCmChangeManager manager(experiment.get());
    FakeDocument document;
    // Each service registration binds one member function of the document to a notification code
    // and a service.
    manager.RegisterService<Expbs::NotifyInputProfileChanged, Expbs::SrvInps>(&FakeDocument::OnInputProfileChange,
                                                                              &document);
    manager.RegisterService<Expbs::NotifyDataProfileCurrent, Expbs::SrvDsls>(&FakeDocument::OnDataProfileCurrentChange,
                                                                             &document);
    manager.RegisterService<Expbs::NotifyDataProfileOutputs, Expbs::SrvDsls>(
        &FakeDocument::OnDataProfilesOutputsChange, &document);
    manager.RegisterService<Expbs::NotifySettingsChanged, Expbs::SrvSettings>(&FakeDocument::OnUnitsSettingsChanged,
                                                                              &document);
    QMVZcfCmSrvChangeManager* host = QMVZcfCmSrvChangeManager::Instance();
    // The input profile is notified through the host directly, while the data profile and
    // read-only changes go through the experiment itself.
    host->Notify(experiment.get(), Expbs::SrvInps, Expbs::NotifyInputProfileChanged, 1, Expbs::HintChanged);
    experiment->ChangeCurrentDataProfile(2);
    host->Notify(experiment.get(), Expbs::SrvDsls, Expbs::NotifyDataProfileOutputs, {{0, Expbs::HintAdded}, {1, Expbs::HintAdded}});
    experiment->ChangeReadOnly(true);
    // Another experiment's notifications reach nothing here.
    auto other = Read(kSmallExperiment);
    other->ChangeCurrentDataProfile(2);
    // Exactly four lines arrive, one per signature, and none comes from the other experiment.
    EXPECT_EQ(document.heard, (std::vector<std::string>{"input 1 2", "data current", "outputs 2", "settings 3"}));

    // One static call removes all four of the document's registrations; after it a change is not
    // heard and a second removal gives false.
    EXPECT_TRUE(QMVZcfCmSrvChangeManager::Unregister(&document));
    experiment->ChangeCurrentDataProfile(1);
    EXPECT_EQ(document.heard.size(), 4u);
    EXPECT_FALSE(QMVZcfCmSrvChangeManager::Unregister(&document));
}

TEST_F(TrackingTest, TheComponentNotificationReachesTheHostsSubscribers)
{
    auto experiment = Read(kSmallExperiment);
    QMVAnaCmChangeManager manager(experiment.get());
    QMVZcfCmCmpChangeManager* host = manager.GetCmpChangeManager();
    // The manager's component change manager is the host's single instance.
    ASSERT_EQ(host, QMVZcfCmCmpChangeManager::Instance());
    std::vector<std::string> heard;
    int observer = 0;
    host->Register<QMVZcfCmCmpChangeManager::ComponentSignature>(
        QMVZcfCmCmpChangeManager::CodeComponentNotification,
        QMVZcfCmCmpChangeManager::Key(experiment.get(), Zcf::ComponentAnalysis),
        boost::function<QMVZcfCmCmpChangeManager::ComponentSignature>(
            [&](LONG in, LONG data, LONG par, const QMVAnasExportSettingsStatistics& settings) {
                // The host reports that it is notifying this experiment while the callback runs.
                EXPECT_TRUE(host->IsNotifying(experiment.get()));
                heard.push_back(std::to_string(in) + " " + std::to_string(data) + " " + std::to_string(par) + " " +
                                settings.path + " " + settings.delimiter);
            }),
        &observer);
    QMVAnasExportSettingsStatistics settings;
    settings.path = "Z:\\out\\Small";
    settings.delimiter = ';';
    QMVZcfCmCmpChangeManager::NotifyComponent(host, manager.GetExperiment(), 1, 2, 3, settings);
    // The three numbers, the path and the delimiter reach the subscriber unchanged.
    EXPECT_EQ(heard, std::vector<std::string>{"1 2 3 Z:\\out\\Small ;"});
    EXPECT_FALSE(host->IsNotifying(experiment.get()));
    // The fixture's log keeps a line for the notification, with the path quoted and each backslash
    // doubled.
    EXPECT_EQ(Lines("component-notify"), std::vector<std::string>{"component-notify 14 4 1 2 3 \"Z:\\\\out\\\\Small\""});
    EXPECT_TRUE(QMVZcfCmCmpChangeManager::Unregister(&observer));
}

}  // namespace
