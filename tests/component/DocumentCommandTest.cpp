// The analysis document's commands: calculating and clearing through the
// message map as framework actions, the progress dialog only for a
// calculation still running, the wait cursor, setting the current parameter
// profile, editing one parameter in the host's editor, and creating and
// deleting parameter profiles.
#include <gtest/gtest.h>

#include <algorithm>

#include "DocumentFixture.h"
#include "afxwin.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVPars.h"
#include "mfc/ui.h"

namespace {

using tracking_test::DocumentTest;
using tracking_test::kSmallExperiment;

class DocumentCommands : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        OpenActive(kSmallExperiment);
    }
    // The statistics of the small experiment's one output (under data profile 1) for a parameter of profile 1.
    boost::shared_ptr<QMVAnasStatistics> Statistics(LONG parameter) const
    {
        const LONG output = HostOutput(Zor::TrackId(1, 1, 1), 1);
        return m_experiment->GetAnasServices()->GetStatistics(1, 1, 1, output, parameter);
    }
    const QMVParsParameter* Parameter(LONG handle) const { return m_experiment->GetAnasServices()->GetParameter(1, handle); }
};

TEST_F(DocumentCommands, CalculateRunsThroughTheMessageMapWithTheWaitCursorUp)
{
    for (bool doneInside : {false, true}) {
        trackinghost::hooks::SetJobsDoneInHandleAction(doneInside);
        m_experiment->GetAnasServices()->ClearStatistics(-1, -1, -1);
        const int waitCursor = mfc::WaitCursorCount();
        // The wait cursor is up while the dialog runs the calculation.
        int waitCursorInDialog = -1;
        trackinghost::hooks::SetListener([&](const trackinghost::HostEvent& event) {
            if (event.kind == "progress-dialog") waitCursorInDialog = mfc::WaitCursorCount();
        });
        EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33044), mfc::CommandResult::Executed);
        trackinghost::hooks::SetListener(nullptr);
        EXPECT_EQ(mfc::WaitCursorCount(), waitCursor) << doneInside;
        EXPECT_EQ(waitCursorInDialog, doneInside ? -1 : waitCursor + 1);
        // Calculated for the current profiles, and the completion reported once.
        ASSERT_NE(Statistics(0), nullptr);
        EXPECT_FALSE(Statistics(0)->IsEmpty());
        EXPECT_EQ(Notified(), std::vector<Ana::Cm>{Ana::CmCalculationComplete});
        Lines();
    }
}

TEST_F(DocumentCommands, TheCalculationRecordAndItsDialogInOrder)
{
    for (bool doneInside : {false, true}) {
        trackinghost::hooks::SetJobsDoneInHandleAction(doneInside);
        m_document->OnCalculateRequest();
        std::vector<std::string> expected = {"action 10190"};
        if (!doneInside) expected.push_back("progress-dialog");
        expected.push_back("host-notify 12 65");
        std::vector<std::string> lines;
        for (const std::string& line : Lines())
            if (line.rfind("modifier", 0) != 0) lines.push_back(line);
        EXPECT_EQ(lines, expected) << doneInside;
    }
}

TEST_F(DocumentCommands, CalculateWithoutCurrentProfilesPassesThemOnAsNone)
{
    m_experiment->ChangeCurrentDataProfile(-1);
    m_experiment->ChangeCurrentParameterProfile(-1);
    Lines();
    m_document->OnCalculateRequest();
    EXPECT_EQ(Lines("modifier"), std::vector<std::string>{"modifier Calculate 1 -1 -1 -> nothing"});
}

TEST_F(DocumentCommands, ClearDeletesTheOutputAsAnActionOfItsOwnType)
{
    trackinghost::hooks::SetJobsDoneInHandleAction(true);
    m_document->OnCalculateRequest();
    ASSERT_FALSE(Statistics(0)->IsEmpty());
    Lines();
    Notified();
    EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33045), mfc::CommandResult::Executed);
    EXPECT_EQ(Lines("action"), std::vector<std::string>{"action 10191"});
    EXPECT_TRUE(Statistics(0)->IsEmpty());
    EXPECT_EQ(Notified(), std::vector<Ana::Cm>{Ana::CmCalculationComplete});
    // Both commands are always enabled; others are not the document's.
    EXPECT_TRUE(mfc::QueryCommandState(*m_document, 33044).enabled);
    EXPECT_TRUE(mfc::QueryCommandState(*m_document, 33045).enabled);
    EXPECT_EQ(mfc::ExecuteCommand(*m_document, 33046), mfc::CommandResult::NoHandler);
}

TEST_F(DocumentCommands, SettingTheCurrentParameterProfileIsAnActionTheHostReportsBack)
{
    m_document->SetCurrentParameterProfile(2);
    EXPECT_EQ(m_experiment->GetAnasServices()->GetCurrentParameterProfileHandle(), 2);
    std::vector<std::string> lines;
    for (const std::string& line : Lines())
        if (line.rfind("modifier", 0) != 0) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"action 10190", "host-notify 12 67"}));
    EXPECT_EQ(Notified(), std::vector<Ana::Cm>{Ana::CmHeadersChanged});
}

TEST_F(DocumentCommands, EditingAParameterHandsTheConfirmedCopyToTheModifier)
{
    struct Case {
        const char* name;
        bool readOnly;
        bool flag;
        bool confirm;
        const char* editor;     // the editor's record
        bool action;            // a set-parameter action was made
        const char* labelAfter;  // the profile's parameter afterwards
    };
    const Case cases[] = {
        {"confirmed", false, true, true, "editor \"Vel\" context 0 2 1 -> yes", true, "Edited"},
        {"cancelled", false, false, false, "editor \"Vel\" context 0 2 0 -> no", false, "Vel"},
        // The modifier refuses a read-only experiment's change: the copy is the document's to free.
        {"refused", true, false, true, "editor \"Vel\" context 1 2 0 -> yes", true, "Vel"},
    };
    for (const Case& c : cases) {
        OpenActive(kSmallExperiment);
        m_experiment->SetReadOnly(c.readOnly);
        trackinghost::hooks::QueueEditorAnswer({c.confirm, std::string("Edited")});
        const QMVParsParameter* before = Parameter(1);
        EXPECT_TRUE(m_document->EditParameter(1, c.flag)) << c.name;
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.editor), 1) << c.name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "action 10190"), c.action ? 1 : 0) << c.name;
        ASSERT_NE(Parameter(1), nullptr);
        EXPECT_EQ(Parameter(1)->GetLabel(), c.labelAfter) << c.name;
        // Accepted, the profile holds the edited copy (and the host reports the change); otherwise it
        // kept its own parameter. The sanitizers see a copy that is freed twice or never.
        const bool accepted = std::string(c.labelAfter) == "Edited";
        EXPECT_EQ(Parameter(1) == before, !accepted) << c.name;
        EXPECT_EQ(Notified(), accepted ? std::vector<Ana::Cm>{Ana::CmHeadersChanged} : std::vector<Ana::Cm>{})
            << c.name;
    }
}

TEST_F(DocumentCommands, EditingAParameterTheCurrentProfileDoesNotHaveDoesNothing)
{
    EXPECT_TRUE(m_document->EditParameter(42, true));
    m_experiment->ChangeCurrentParameterProfile(-1);
    Lines();
    EXPECT_TRUE(m_document->EditParameter(1, false));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DocumentCommands, ProfilesAreCreatedAndDeletedDirectlyByTheModifier)
{
    const LONG created = m_document->NewParameterProfile("Third");
    EXPECT_EQ(created, 3);
    EXPECT_NE(m_experiment->GetAnasServices()->GetParameterProfile(created), nullptr);
    EXPECT_TRUE(m_document->DeleteParameterProfile(created));
    EXPECT_EQ(m_experiment->GetAnasServices()->GetParameterProfile(created), nullptr);
    EXPECT_FALSE(m_document->DeleteParameterProfile(created));
    // Refused while read-only.
    m_experiment->SetReadOnly(true);
    EXPECT_EQ(m_document->NewParameterProfile("Fourth"), -1);
    EXPECT_FALSE(m_document->DeleteParameterProfile(2));
    // No action and no notification: the dialogs that call these refresh themselves.
    EXPECT_TRUE(Lines("action").empty());
    EXPECT_TRUE(Lines("host-notify").empty());
    EXPECT_TRUE(Notified().empty());
}

}  // namespace
