// The framework's actions and panel: modifier actions run at once and their
// hints are fired; asynchronous jobs run inside HandleAction or in the
// progress dialog, the only one that drains the pending actions; the
// view-control panel.
#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>

#include "TrackingFixture.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVExpModifierAnas.h"
#include "framework/QMVZcfActions.h"
#include "framework/QMVZcfCmChangeManagers.h"
#include "framework/QMVZcfViewControl.h"

namespace {

using tracking_test::kSmallExperiment;
using tracking_test::TrackingTest;
namespace hooks = trackinghost::hooks;

// Fixture that reads the small experiment, keeps its analysis modifier and binds the handler to
// that experiment. The members are destroyed in reverse order, so the handler goes before the
// experiment it points to.
class ActionTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        experiment = Read(kSmallExperiment);
        modifier = experiment->GetModifierAnas();
        // The handler keeps only the raw pointer, so the experiment must stay alive as long as
        // actions go through the handler.
        handler.SetExperiment(experiment.get());
    }
    // Each call returns a fresh asynchronous action whose bound call is Calculate(1, 1, 1) on the
    // modifier. The bind keeps the modifier pointer, so the action is only usable while the
    // experiment lives.
    boost::intrusive_ptr<QMVZcfActionAsyncType> Calculation()
    {
        return new QMVZcfActionAsyncType(Zcf::ActionAnalysisChange,
                                         boost::bind(&QMVExpModifierAnas::Calculate, modifier, 1, 1, 1));
    }

    std::unique_ptr<QMVExperiment> experiment;
    // Not owned: the modifier belongs to the experiment read in SetUp.
    QMVExpModifierAnas* modifier = nullptr;
    QMVZcfActionHandler handler;
};

TEST_F(ActionTest, AModifierActionRunsAtOnceAndItsHintIsFired)
{
    using SetCurrent = QMVZcfActionModifierType<Exp::Hint<void>>;
    boost::intrusive_ptr<SetCurrent> action(
        new SetCurrent(Zcf::ActionAnalysisChange, boost::bind(&QMVExpModifierAnas::SetCurrentParameterProfile, modifier, 2)));
    EXPECT_TRUE(action->GetResult());  // true from construction for a call without a value
    EXPECT_FALSE(action->IsUndoable());
    EXPECT_TRUE(handler.HandleAction(action));
    EXPECT_EQ(experiment->GetAnasServices()->GetCurrentParameterProfileHandle(), 2);
    EXPECT_EQ(action->GetHint().GetType(), Zcf::ActionAnalysisChange);
    // The log shows the handler's entry, then the bound call with its result, then a single
    // notification, in that order.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"action 10190", "modifier SetCurrentParameterProfile 2 -> done",
                                                 "host-notify 12 67"}));

    // A refused call: its result is false and nothing is fired.
    using Delete = QMVZcfActionModifierType<Exp::Hint<bool>>;
    // The bound deletion is refused here. The result starts false, stays false after handling and
    // fires no notification, although HandleAction itself still returns true.
    boost::intrusive_ptr<Delete> refused(
        new Delete(Zcf::ActionAnalysisChange, boost::bind(&QMVExpModifierAnas::DeleteParameter, modifier, 1, 42)));
    EXPECT_FALSE(refused->GetResult());
    EXPECT_TRUE(handler.HandleAction(refused));
    EXPECT_FALSE(refused->GetResult());
    EXPECT_TRUE(Lines("host-notify").empty());
}

TEST_F(ActionTest, AnActionWithoutACallThrowsTheFunctionLibrarysError)
{
    using Clear = QMVZcfActionModifierType<Exp::Hint<bool>>;
    // Clear::Function() is an empty function object. Calling it throws boost::bad_function_call,
    // and HandleAction lets the exception through.
    boost::intrusive_ptr<Clear> action(new Clear(Zcf::ActionAnalysisDeleteOutput, Clear::Function()));
    EXPECT_THROW(handler.HandleAction(action), boost::bad_function_call);
}

TEST_F(ActionTest, JobsRunLaterByDefault)
{
    boost::intrusive_ptr<QMVZcfActionAsyncType> action = Calculation();
    EXPECT_FALSE(action->IsCompleted());
    // Handling only queues the job: the action stays incomplete with one job and nothing is
    // notified yet.
    EXPECT_TRUE(handler.HandleAction(action));
    EXPECT_FALSE(action->IsCompleted());
    EXPECT_EQ(action->GetJobs().size(), 1u);
    EXPECT_TRUE(Lines("host-notify").empty());
    QMVZcfComponentDlgProgress progress(action);
    // The dialog's DoModal runs the queued job and returns 1. The notification follows only then.
    EXPECT_EQ(progress.DoModal(), 1);
    EXPECT_TRUE(action->IsCompleted());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"progress-dialog", "host-notify 12 65"}));
}

TEST_F(ActionTest, JobsRunInsideHandleActionWhenTheHooksAskForIt)
{
    // With this hook set, HandleAction runs the jobs itself, so the action is complete on return.
    hooks::SetJobsDoneInHandleAction(true);
    boost::intrusive_ptr<QMVZcfActionAsyncType> inside = Calculation();
    handler.HandleAction(inside);
    EXPECT_TRUE(inside->IsCompleted());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"action 10190", "modifier Calculate 1 1 1 -> jobs", "host-notify 12 65"}));
    // Non-empty statistics for the same arguments show that the calculation really produced
    // output.
    EXPECT_FALSE(experiment->GetAnasServices()->GetStatistics(1, 1, 1, 0, 0)->IsEmpty());
}

// Panel item used by the test; it starts shown and counts its settings clicks.
class Entry : public QMVZcfViewControlItem {
public:
    Entry(std::string label, bool settings) : m_label(std::move(label)), m_settings(settings) {}
    QMVInfsViewControlItemData GetItemData() const override { return {m_label, m_shown, m_settings}; }
    // Returns the value just assigned, which is always true.
    bool OnChecked() override { return m_shown = true; }
    bool OnUnchecked() override
    {
        m_shown = false;
        return true;
    }
    // The pre-increment from zero or more makes this always true while counting the click.
    bool OnSettingsClicked() override { return ++settingsClicks > 0; }
    int settingsClicks = 0;

private:
    std::string m_label;
    bool m_settings;
    bool m_shown = true;
};

// A panel registers itself as the active one for exactly its own lifetime, so GetActive is null
// before and after the block.
TEST_F(TrackingTest, ThePanelListsItsEntriesAndPassesOnTheUsersClicks)
{
    QMVZcfActionHandler handler;
    QMVZcfModifierInfs infs;
    EXPECT_EQ(QMVZcfViewControl::GetActive(), nullptr);
    // Held through intrusive_ptr: the count is 2 while the panel also holds it and drops back to 1
    // after Clear.
    boost::intrusive_ptr<Entry> results(new Entry("Results", true));
    {
        QMVZcfViewControl panel(&handler, &infs);
        EXPECT_EQ(QMVZcfViewControl::GetActive(), &panel);
        panel.AddItem(true, results, nullptr, nullptr);
        panel.AddItem(true, new Entry("Units", false), nullptr, nullptr);
        // Added with Results as its last argument and as disabled. Trials lands at index 1,
        // directly after Results and ahead of Units, which was added earlier.
        panel.AddItem(false, new Entry("Trials", true), nullptr, results.get());
        ASSERT_EQ(panel.GetEntries().size(), 3u);
        EXPECT_EQ(panel.GetEntries()[1].item->GetItemData().label, "Trials");
        EXPECT_FALSE(panel.GetEntries()[1].enabled);
        EXPECT_EQ(results->GetRefCount(), 2);

        // Check finds entries by label; false calls OnUnchecked, so the item reports itself
        // unchecked. An unknown label makes both Check and ClickSettings return false.
        EXPECT_TRUE(panel.Check("Results", false));
        EXPECT_FALSE(results->GetItemData().checked);
        EXPECT_TRUE(panel.ClickSettings("Results"));
        EXPECT_EQ(results->settingsClicks, 1);
        EXPECT_FALSE(panel.Check("Nothing", true));
        EXPECT_FALSE(panel.ClickSettings("Nothing"));

        panel.Clear();
        EXPECT_TRUE(panel.GetEntries().empty());
        EXPECT_EQ(results->GetRefCount(), 1);
    }
    EXPECT_EQ(QMVZcfViewControl::GetActive(), nullptr);
}

}  // namespace
