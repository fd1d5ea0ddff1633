// The analysis document's life: what it keeps of the experiment interface it
// is built over, the objects it owns, its destruction (started or not), and
// its restrictions decorator.
#include <gtest/gtest.h>

#include <memory>

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDoc.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaUnitManager.h"
#include "TrackingFixture.h"
#include "experiment/QMVExpInterface.h"

namespace {

using Decorator = QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>;

// An experiment interface that says when it goes.
class WatchedInterface : public QMVExpAnaInterface {
public:
    // Holds a reference to the caller's flag, so the test's local bool must outlive the interface;
    // here it outlives the document too.
    WatchedInterface(QMVExperiment* experiment, bool& deleted) : QMVExpAnaInterface(experiment), m_deleted(deleted) {}
    // Setting the flag here lets a test see exactly when the document deletes the interface it was
    // handed.
    ~WatchedInterface() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// The experiment is read from the small experiment's text as the fixture is built, so each test
// starts with a fresh experiment and host interface.
class DocumentLife : public tracking_test::TrackingTest {
protected:
    std::unique_ptr<QMVExperiment> m_experiment = Read(tracking_test::kSmallExperiment);
    QMVZcfHostInterface m_framework;
};

TEST_F(DocumentLife, KeepsItsCopyOfTheExperimentInterfaceAndDeletesTheOneHandedOver)
{
    bool deleted = false;
    auto* handed = new WatchedInterface(m_experiment.get(), deleted);
    auto document = std::make_unique<QMVAnaDoc>(&m_framework, handed);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(document->GetExperiment(), m_experiment.get());
    EXPECT_EQ(document->GetModifier(), m_experiment->GetModifierAnas());
    EXPECT_EQ(document->GetFrameworkInterface(), &m_framework);

    // The owned objects exist from the start; the change manager serves the document's experiment.
    ASSERT_NE(document->GetChangeManager(), nullptr);
    EXPECT_EQ(document->GetChangeManager()->GetExperiment(), m_experiment.get());
    ASSERT_NE(document->GetHeaderManager(), nullptr);
    EXPECT_NE(document->GetHeaderManager()->GetUnits(), nullptr);
    EXPECT_TRUE(document->GetHeaderManager()->GetHeaders().empty());
    ASSERT_NE(document->GetUnitManager(), nullptr);
    // The host owns the document: no view closes it.
    EXPECT_FALSE(document->m_bAutoDelete);
}

TEST_F(DocumentLife, ADocumentNeverStartedIsDestroyedHarmlessly)
{
    QMVZcfCmSrvChangeManager* host = QMVZcfCmSrvChangeManager::Instance();
    // The host change manager is a single shared instance, so counts are compared against this
    // baseline rather than against zero.
    const std::size_t registrations = host->GetRegistrationCount();
    auto document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
    EXPECT_EQ(host->GetRegistrationCount(), registrations);
    document.reset();
    EXPECT_EQ(host->GetRegistrationCount(), registrations);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DocumentLife, AHostNotificationAfterDestructionReachesNothing)
{
    QMVZcfCmSrvChangeManager* host = QMVZcfCmSrvChangeManager::Instance();
    const std::size_t registrations = host->GetRegistrationCount();
    auto document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
    document->OnStartComponent();
    EXPECT_EQ(host->GetRegistrationCount(), registrations + 9);
    document->OnActivateComponent();
    document.reset();
    // Destruction removes all nine registrations, even for a document that was started and
    // activated.
    EXPECT_EQ(host->GetRegistrationCount(), registrations);
    // Under the sanitizers a callback into the freed document would fail here.
    m_experiment->ChangeCurrentInputProfile(-1);
    m_experiment->ChangeCurrentDataProfile(2);
    m_experiment->ChangeUnits({QMMathUnits::LuMillimeter, QMMathUnits::TuMinute, QMMathUnits::RuRadian});
    host->Notify(m_experiment.get(), Expbs::SrvAnas, Expbs::NotifyCalculationComplete);
    EXPECT_EQ(host->GetRegistrationCount(), registrations);
}

TEST(DocumentDecorator, UnsetAnswersReadOnlyAndNeverForbidsOnItsOwn)
{
    // With no document behind it, the decorator reports the experiment and everything as
    // read-only, but never the logical restriction.
    const Decorator decorator;
    EXPECT_TRUE(decorator.IsReadOnlyExperimentEx());
    EXPECT_FALSE(decorator.IsReadOnlyLogical());
    EXPECT_TRUE(decorator.IsReadOnlyAll());
}

TEST_F(DocumentLife, TheDecoratorFollowsTheExperimentAtEachCallAndCopiesShareTheDocument)
{
    QMVAnaDoc document(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
    // The document is its own decorator, so this reference and the copies below all refer to the
    // same document.
    const Decorator& own = document;
    EXPECT_FALSE(own.IsReadOnlyExperimentEx());
    EXPECT_FALSE(own.IsReadOnlyAll());

    // Both the copy and the assignment keep pointing at the document, not at a snapshot of its
    // state, so they follow SetReadOnly at each call.
    const Decorator copy(own);
    Decorator assigned;
    assigned = own;
    m_experiment->SetReadOnly(true);
    for (const Decorator* decorator : {&own, &copy, static_cast<const Decorator*>(&assigned)}) {
        EXPECT_TRUE(decorator->IsReadOnlyExperimentEx());
        EXPECT_FALSE(decorator->IsReadOnlyLogical());
    }
    m_experiment->SetReadOnly(false);
    for (const Decorator* decorator : {&own, &copy, static_cast<const Decorator*>(&assigned)})
        EXPECT_FALSE(decorator->IsReadOnlyExperimentEx());

    // A decorator given another document follows that one.
    auto other = Read(tracking_test::kSmallExperiment);
    other->SetReadOnly(true);
    QMVAnaDoc otherDocument(&m_framework, new QMVExpAnaInterface(other.get()));
    // Assigning from another document repoints only `assigned`; `copy` still follows the first,
    // writable experiment.
    assigned = otherDocument;
    EXPECT_TRUE(assigned.IsReadOnlyExperimentEx());
    EXPECT_FALSE(copy.IsReadOnlyExperimentEx());
}

}  // namespace
