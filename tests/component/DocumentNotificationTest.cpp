// How the analysis document follows the host: its nine subscriptions (active:
// rebuilt at once or calculation complete; inactive: only noted for the next
// activation), the output cache they empty, and activation with its checks of
// the current profiles.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "DocumentFixture.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaUnitManager.h"
#include "afxwin.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVInps.h"
#include "framework/QMVZcfApplication.h"
#include "framework/QMVZcfViewControl.h"
#include "mfc/ui.h"

namespace {

using tracking_test::DocumentTest;
using tracking_test::kSmallExperiment;

constexpr Ana::Cm k1001 = Ana::CmHeadersChanged;
constexpr Ana::Cm k1002 = Ana::CmCalculationComplete;

class DocumentNotifications;

// One of the host's notifications and what the document makes of it.
struct NotificationCase {
    const char* name;
    std::function<void(DocumentNotifications&)> fire;
    bool emptiesCache;
    std::vector<Ana::Cm> active;  // fired while active
    bool marksDirty;              // inactive: rebuilt at the next activation
};

class DocumentNotifications : public DocumentTest {
public:
    using DocumentTest::Notify;
    using DocumentTest::NotifyOutputs;
    using DocumentTest::NotifySettings;

protected:
    // The output of the small experiment's track under its result.
    QMVAnaGridCell TrackCell() const
    {
        QMVAnaGridCell cell;
        cell.trial = cell.arena = cell.subject = 1;
        cell.result = 1;
        return cell;
    }
    // Whether the document's cache still answers the output of the current data
    // profile as it was: the profile is switched without a notification before.
    bool CacheKept(const NotificationCase& c)
    {
        QMVDslsServices& dsls = *m_experiment->GetDslsServices();
        const LONG before = m_document->GetDataOutput(TrackCell());
        dsls.SetCurrentDataProfileHandle(2);
        const LONG other = HostOutput(Zor::TrackId(1, 1, 1), 1);
        c.fire(*this);
        const LONG after = m_document->GetDataOutput(TrackCell());
        dsls.SetCurrentDataProfileHandle(1);
        m_document->OnDataProfileCurrentChange();  // leaves the cache empty for the next case
        EXPECT_NE(before, other);
        return after == before;
    }
};

std::vector<NotificationCase> Cases()
{
    using T = DocumentNotifications;
    return {
        {"51 input profile changed", [](T& t) { t.Notify(Expbs::SrvInps, 51, 1, Expbs::HintChanged); }, true, {k1001},
         true},
        {"52 current input profile", [](T& t) { t.Notify(Expbs::SrvInps, 52); }, true, {k1001}, true},
        {"55 current data profile", [](T& t) { t.Notify(Expbs::SrvDsls, 55); }, true, {k1001}, true},
        {"60 outputs", [](T& t) { t.NotifyOutputs({{0, Expbs::HintRemoved}, {1, Expbs::HintAdded}}); }, true, {k1001},
         true},
        {"65 calculation complete", [](T& t) { t.Notify(Expbs::SrvAnas, 65); }, false, {k1002}, true},
        {"66 parameter profile changed", [](T& t) { t.Notify(Expbs::SrvAnas, 66, 1, Expbs::HintChanged); }, false,
         {k1001}, true},
        {"67 current parameter profile", [](T& t) { t.Notify(Expbs::SrvAnas, 67); }, false, {k1001}, true},
        {"37 storage variable", [](T& t) { t.Notify(Expbs::SrvStv, 37, 7001, Expbs::HintAdded); }, false, {k1001},
         true},
        {"2 settings: units", [](T& t) { t.NotifySettings(Expbs::CmUnits); }, false, {k1001}, true},
        {"2 settings: read-only", [](T& t) { t.NotifySettings(Expbs::CmReadOnly); }, false, {}, false},
        {"2 settings: none", [](T& t) { t.NotifySettings(Expbs::CmNone); }, false, {}, false},
    };
}

TEST_F(DocumentNotifications, WhileActiveEachRebuildsOrReportsTheCalculationAtOnce)
{
    OpenActive(kSmallExperiment);
    for (const NotificationCase& c : Cases()) {
        c.fire(*this);
        EXPECT_EQ(Notified(), c.active) << c.name;
    }
}

TEST_F(DocumentNotifications, WhileInactiveEachIsOnlyNotedAndTheNextActivationRebuildsOnce)
{
    OpenActive(kSmallExperiment);
    for (const NotificationCase& c : Cases()) {
        m_document->OnDeactivateComponent();
        c.fire(*this);
        EXPECT_TRUE(Notified().empty()) << c.name;
        m_document->OnActivateComponent();
        EXPECT_EQ(Notified(), c.marksDirty ? std::vector<Ana::Cm>{k1001} : std::vector<Ana::Cm>{}) << c.name;
    }
}

TEST_F(DocumentNotifications, OnlyProfileAndOutputChangesEmptyTheOutputCacheActiveOrNot)
{
    Open(kSmallExperiment);
    m_document->OnStartComponent();
    for (bool active : {false, true}) {
        if (active) m_document->OnActivateComponent();
        for (const NotificationCase& c : Cases())
            EXPECT_EQ(CacheKept(c), !c.emptiesCache) << c.name << (active ? " active" : " inactive");
    }
    // Not subscribed, the data profiles' own callback does as the input profiles' one.
    Notified();
    const LONG before = m_document->GetDataOutput(TrackCell());
    m_experiment->GetDslsServices()->SetCurrentDataProfileHandle(2);
    m_document->OnDataProfilesChange(1, Expbs::HintChanged);
    EXPECT_NE(m_document->GetDataOutput(TrackCell()), before);
    EXPECT_EQ(Notified(), std::vector<Ana::Cm>{k1001});
}

TEST_F(DocumentNotifications, ANewUnitSettingRebuildsTheHeadersAndTheNextActivationRegistersTheUnits)
{
    OpenActive(kSmallExperiment);
    const QMVBaseUnit::Unit length = QMVBaseUnit::Base(QMVBaseUnit::DimLength);
    const QMVBaseUnit::Unit time = QMVBaseUnit::Base(QMVBaseUnit::DimTime);
    std::string textAtRebuild;
    m_document->GetChangeManager()->Register(
        k1001, m_document.get(), [&] { textAtRebuild = m_document->GetUnitManager()->ToString(length); }, this);
    // Active: the headers are rebuilt at once, with the units registered at the last activation.
    m_experiment->ChangeUnits({QMMathUnits::LuMeter, QMMathUnits::TuMinute, QMMathUnits::RuDegree});
    EXPECT_EQ(textAtRebuild, "cm");
    EXPECT_EQ(m_document->GetUnitManager()->ToString(time), "s");
    EXPECT_DOUBLE_EQ(m_document->GetUnitManager()->Convert(length, 1.0), 1.0);
    m_document->OnDeactivateComponent();
    m_document->OnActivateComponent();
    EXPECT_EQ(m_document->GetUnitManager()->ToString(length), "m");
    EXPECT_EQ(m_document->GetUnitManager()->ToString(time), "min");
    EXPECT_NEAR(m_document->GetUnitManager()->Convert(length, 1.0), 0.01, 1e-15);

    // Inactive, the next activation registers the units before it rebuilds.
    m_document->OnDeactivateComponent();
    m_experiment->ChangeUnits({QMMathUnits::LuInch, QMMathUnits::TuSecond, QMMathUnits::RuDegree});
    EXPECT_EQ(m_document->GetUnitManager()->ToString(length), "m");
    m_document->OnActivateComponent();
    EXPECT_EQ(textAtRebuild, "in");
    EXPECT_EQ(m_document->GetUnitManager()->ToString(length), "in");
}

TEST_F(DocumentNotifications, TheNineRegistrationsAreTheDocumentsAndLeaveWithIt)
{
    QMVZcfCmSrvChangeManager& host = *QMVZcfCmSrvChangeManager::Instance();
    Open(kSmallExperiment);
    m_document->OnStartComponent();
    EXPECT_EQ(host.GetClassEntries().GetHandles(m_document.get()).size(), 9u);
    m_document->Unsubscribe();
    EXPECT_FALSE(host.GetClassEntries().Contains(m_document.get()));
    NotifySettings(Expbs::CmUnits);
    Notify(Expbs::SrvAnas, 65);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(DocumentNotifications, WithoutACurrentInputOrDataProfileARebuildTouchesAndFiresNothing)
{
    OpenActive(kSmallExperiment);
    std::vector<QMVAnaGridHeaderBase*> headers = m_document->GetHeaderManager()->GetHeaders();
    m_experiment->ChangeCurrentInputProfile(-1);
    m_document->UpdateHeaders();
    EXPECT_TRUE(Notified().empty());
    EXPECT_EQ(m_document->GetHeaderManager()->GetHeaders(), headers);
    m_experiment->ChangeCurrentInputProfile(1);
    EXPECT_EQ(Notified(), std::vector<Ana::Cm>{k1001});
    // A rebuild makes a new pins header every time.
    headers = m_document->GetHeaderManager()->GetHeaders();
    m_experiment->ChangeCurrentDataProfile(-1);
    Notify(Expbs::SrvAnas, 66, 1, Expbs::HintChanged);
    NotifySettings(Expbs::CmUnits);
    EXPECT_TRUE(Notified().empty());
    EXPECT_EQ(m_document->GetHeaderManager()->GetHeaders(), headers);
}

// ---------------------------------------------------------------------------
// Activation

// The small experiment with a data profile that has no result (so no outputs) and current profiles to choose.
std::string ActivationExperiment(const char* current)
{
    std::string text = kSmallExperiment;
    text.replace(text.find("current input 1 data 1 parameter 1\n"), std::string::npos, "");
    return text + "data-profile 3 \"Nothing\"\n" + current + "\n";
}

TEST_F(DocumentNotifications, ActivationChecksTheCurrentProfilesAndGoesOnWhateverItFinds)
{
    const char* const signature = "virtual void QMVAnaDoc::OnActivateComponent()";
    const std::string noParameters =
        " text \"The current parameter profile has no parameters. Do you want to define parameters now?\"";
    struct Case {
        const char* current;
        std::optional<int> answer;  // to question 9000
        std::vector<std::string> lines;
        bool rebuilt;  // with a current input and data profile the first activation rebuilds
    };
    const Case cases[] = {
        {"current data 1 parameter 1", std::nullopt,
         {std::string("error 0xA02A36B0 .\\Implementation\\QMVAnaDoc 230 ") + signature}, false},
        {"current input 1 parameter 1", std::nullopt,
         {std::string("error 0xA02A36B0 .\\Implementation\\QMVAnaDoc 230 ") + signature}, false},
        {"current input 1 data 3 parameter 1", std::nullopt,
         {std::string("error 0xA02A36B1 .\\Implementation\\QMVAnaDoc 237 ") + signature}, true},
        {"current input 1 data 1 parameter 2", IDYES,
         {"message-box 9000 14002 flags 4,6 -> yes" + noParameters, "posted-command 33095"}, true},
        {"current input 1 data 1 parameter 2", IDNO, {"message-box 9000 14002 flags 4,6 -> no" + noParameters},
         true},
        {"current input 1 data 1", std::nullopt, {"message-box 9000 14002 flags 4,6 -> no" + noParameters}, true},
        {"current input 1 data 1 parameter 1", std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        QMVZcfApplication application;
        ASSERT_TRUE(application.InitInstance());
        trackinghost::hooks::Reset();
        trackinghost::hooks::StartRecording();
        if (c.answer) trackinghost::hooks::SetMessageBoxAnswer(9000, *c.answer);
        Open(ActivationExperiment(c.current));
        m_document->OnStartComponent();
        m_document->OnActivateComponent();
        mfc::PumpMessages();
        std::vector<std::string> lines;
        for (const std::string& line : Lines())
            if (line.rfind("host-notify", 0) != 0) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.current;

        // Whatever it found, the panel is there, the units are registered and the first activation rebuilt.
        EXPECT_NE(QMVZcfViewControl::GetActive(), nullptr) << c.current;
        EXPECT_TRUE(m_document->GetUnitManager()->IsRegistered(QMVBaseUnit::Base(QMVBaseUnit::DimLength)));
        EXPECT_EQ(Notified(), c.rebuilt ? std::vector<Ana::Cm>{k1001} : std::vector<Ana::Cm>{}) << c.current;

        // Not dirty any more: a second round asks again but does not rebuild.
        m_document->OnDeactivateComponent();
        EXPECT_EQ(QMVZcfViewControl::GetActive(), nullptr);
        m_document->OnActivateComponent();
        EXPECT_TRUE(Notified().empty());
        m_document.reset();
        application.ExitInstance();
    }
}

TEST_F(DocumentNotifications, ActivatedTwiceTheDocumentReplacesItsPanel)
{
    OpenActive(kSmallExperiment);
    QMVZcfViewControl* first = QMVZcfViewControl::GetActive();
    ASSERT_NE(first, nullptr);
    m_document->OnActivateComponent();
    QMVZcfViewControl* second = QMVZcfViewControl::GetActive();
    ASSERT_NE(second, nullptr);
    // One deactivation leaves no panel alive: the first went with the second activation.
    m_document->OnDeactivateComponent();
    EXPECT_EQ(QMVZcfViewControl::GetActive(), nullptr);
    // Deactivating again, or destroying an inactive document, is harmless.
    m_document->OnDeactivateComponent();
    m_document.reset();
}

}  // namespace
