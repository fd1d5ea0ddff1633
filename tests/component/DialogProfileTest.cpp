// The parameter profile dialogs and the document commands that open them: the
// select dialog (profiles listed, created and deleted at once, the choice made
// current after OK) and the edit dialog (work on copies, written through the
// modifier on OK only, the buttons following focus and selection).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogFixture.h"
#include "DocumentFixture.h"
#include "QMVAnaDlgProfileEdit.h"
#include "QMVAnaDlgProfileSelect.h"
#include "experiment/QMVAnas.h"

namespace {

using dialog_test::Capture;
using dialog_test::Queue;
using trackinghost::hooks::QueueEditorAnswer;
using trackinghost::hooks::QueueInputBoxAnswer;

// Each test opens the small experiment, and the dialog script queue is cleared before and after.
// The helpers read the experiment's analysis services, so tests check the profiles themselves
// rather than what the dialogs show.
class ProfileDialogTest : public tracking_test::DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        mfc::ClearDialogScripts();
        OpenActive(tracking_test::kSmallExperiment);
    }
    void TearDown() override
    {
        mfc::ClearDialogScripts();
        DocumentTest::TearDown();
    }
    // Dereferences the services pointer unchecked; OpenActive in SetUp must have run first.
    QMVAnasServices& Anas() const { return *m_experiment->GetAnasServices(); }
    LONG Current() const { return Anas().GetCurrentParameterProfileHandle(); }
    std::vector<std::string> Labels(LONG profile) const
    {
        std::vector<std::string> labels;
        // Labels follow the order of GetParameterHandles, so an expected vector pins both the
        // names and their order.
        for (LONG handle : Anas().GetParameterHandles(profile)) labels.push_back(Anas().GetParameter(profile, handle)->GetLabel());
        return labels;
    }
};

// ---------------------------------------------------------------------------
// Select dialog

TEST_F(ProfileDialogTest, SelectListsTheProfilesWithTheCurrentOneSelected)
{
    std::vector<std::string> shown;
    // The script ends without OK, so DoModal gives IDCANCEL and no profile is chosen (-1). Profile
    // "P" shows as selected because it is current.
    Queue(QMVAnaDlgProfileSelect::IDD, "", {Capture(14001, shown)});
    QMVAnaDlgProfileSelect dialog(m_document.get());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, (std::vector<std::string>{"control 14001 0 \"P\" selected", "control 14001 1 \"Empty\""}));
    EXPECT_EQ(dialog.GetChosenProfile(), -1);
}

TEST_F(ProfileDialogTest, SelectWithoutProfilesGivesNone)
{
    // Clearing the current profile and removing handles 1 and 2 leaves no profiles. OK is still
    // accepted on the empty list, and nothing is chosen.
    Anas().SetCurrentParameterProfileHandle(-1);
    Anas().RemoveParameterProfile(1);
    Anas().RemoveParameterProfile(2);
    std::vector<std::string> shown{"not read"};
    Queue(QMVAnaDlgProfileSelect::IDD, "", {Capture(14001, shown), dialog_test::Ok()});
    QMVAnaDlgProfileSelect dialog(m_document.get());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(dialog.GetChosenProfile(), -1);
}

TEST_F(ProfileDialogTest, ANewProfileIsSelectedAndOkMakesItCurrent)
{
    // The queued answer goes to the input box that button 14003 opens. The new profile gets handle
    // 3 and is appended and selected as row 2. OK, reached through OnSelectParameterProfile, makes
    // it current.
    QueueInputBoxAnswer("Fresh");
    std::vector<std::string> shown;
    Queue(QMVAnaDlgProfileSelect::IDD, "click 14003", {Capture(14001, shown), dialog_test::Ok()});
    m_document->OnSelectParameterProfile();
    EXPECT_EQ(shown.back(), "control 14001 2 \"Fresh\" selected");
    EXPECT_EQ(Current(), 3);
    EXPECT_EQ(Lines("input-box"), (std::vector<std::string>{"input-box 14019 14020 -> \"Fresh\""}));
}

TEST_F(ProfileDialogTest, AnEmptyOrCancelledInputBoxCreatesNothing)
{
    QueueInputBoxAnswer("");
    // The first click takes the queued empty answer. The second finds no answer left and counts as
    // cancelled. Neither creates a profile, so there are still two and the modifier records
    // nothing.
    Queue(QMVAnaDlgProfileSelect::IDD, "click 14003;click 14003;ok");  // the second input box is cancelled
    m_document->OnSelectParameterProfile();
    EXPECT_EQ(Anas().GetParameterProfilesInfo().size(), 2u);
    EXPECT_TRUE(Lines("modifier").empty());
}

TEST_F(ProfileDialogTest, DeletingTheCurrentProfileLeavesNothingSelected)
{
    std::vector<std::string> shown;
    // Button 14014 deletes the selected current profile "P" at once through the modifier. The
    // remaining list has no selection, so OK yields -1.
    Queue(QMVAnaDlgProfileSelect::IDD, "click 14014", {Capture(14001, shown), dialog_test::Ok()});
    QMVAnaDlgProfileSelect dialog(m_document.get());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"control 14001 0 \"Empty\""}));
    EXPECT_EQ(dialog.GetChosenProfile(), -1);
    EXPECT_EQ(Lines("modifier"), (std::vector<std::string>{"modifier DeleteParameterProfile 1 -> true"}));
}

TEST_F(ProfileDialogTest, CancelKeepsCreatedAndDeletedProfilesAndTheCurrentOne)
{
    QueueInputBoxAnswer("Fresh");
    // Deletes row 1 ("Empty") and then creates "Fresh". Both changes go through at once and
    // survive cancel, leaving two profiles with "Fresh" second. Profile 1 stays current and no
    // action is made.
    Queue(QMVAnaDlgProfileSelect::IDD, "select 14001 1;click 14014;click 14003;cancel");
    m_document->OnSelectParameterProfile();
    const auto profiles = Anas().GetParameterProfilesInfo();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].second, "Fresh");
    EXPECT_EQ(Current(), 1);
    EXPECT_TRUE(Lines("action").empty());
}

TEST_F(ProfileDialogTest, ConfirmingTheCurrentProfileMakesNoAction)
{
    Queue(QMVAnaDlgProfileSelect::IDD, "ok");
    m_document->OnSelectParameterProfile();
    EXPECT_TRUE(Lines("action").empty());
    // Only a change of the current profile, here to handle 2, records the single action 10190.
    Queue(QMVAnaDlgProfileSelect::IDD, "select 14001 1;ok");
    m_document->OnSelectParameterProfile();
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Lines("action"), (std::vector<std::string>{"action 10190"}));
}

// ---------------------------------------------------------------------------
// Edit dialog

TEST_F(ProfileDialogTest, EditShowsTheCatalogueAndTheProfilesParameters)
{
    std::vector<std::string> tree, list;
    // Tree 14013 holds the catalogue and list 14012 the current profile's parameters. The script
    // ends without OK.
    Queue(QMVAnaDlgProfileEdit::IDD, "", {Capture(14013, tree), Capture(14012, list)});
    m_document->OnEditParameterProfile();
    ASSERT_EQ(tree.size(), 7u);
    EXPECT_EQ(tree[1], "control 14013 1 \"Distance moved\"");
    EXPECT_EQ(list, (std::vector<std::string>{"control 14012 0 \"Dist\"", "control 14012 1 \"Vel\"",
                                              "control 14012 2 \"Turn\"", "control 14012 3 \"To\""}));
    EXPECT_EQ(Notified(), (std::vector<Ana::Cm>{Ana::CmHeadersChanged}));  // rebuilt whatever the outcome
}

// One table row: a script, the modifier lines it must produce in order, and profile 1's labels
// afterwards.
struct EditCase {
    const char* name;
    const char* script;
    std::vector<std::string> calls;    // the modifier's, in order
    std::vector<std::string> labels;   // of profile 1 afterwards
};

class ProfileEditCases : public ProfileDialogTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ProfileEditCases, WritesOnlyWhatTheUserConfirmed)
{
    const EditCase& c = GetParam();
    // Every case queues the same confirmed "Edited" answer; only cases that open the property
    // editor take it.
    QueueEditorAnswer({true, std::string("Edited")});
    Queue(QMVAnaDlgProfileEdit::IDD, c.script);
    m_document->OnEditParameterProfile();
    EXPECT_EQ(Lines("modifier"), c.calls);
    EXPECT_EQ(Labels(1), c.labels);
}

// Profile 1's labels as the small experiment opens.
const std::vector<std::string> kUnchanged{"Dist", "Vel", "Turn", "To"};

// The dialog edits copies, so cancelling, adding and then deleting the same parameter, renaming to
// the same or abandoned text, or double clicking a group (tree row 3) call the modifier not at
// all. On OK, deletions are written first. For example, deleting "Vel" at row 1 and adding
// "Distance moved" gives DeleteParameter 1 1 and then AddParameter, ending Dist, Turn, To,
// Distance moved. Deleting row 0 four times reaches handles 0 to 3. Renaming to empty text counts
// as a change.
INSTANTIATE_TEST_SUITE_P(
    Edits, ProfileEditCases,
    ::testing::Values(
        EditCase{"OkWithoutChange", "ok", {}, kUnchanged},
        EditCase{"CancelAfterChanges", "select 14012 0;click 14009;select 14013 2;click 14008;cancel", {}, kUnchanged},
        EditCase{"AddThenDelete", "select 14013 2;click 14008;select 14012 4;click 14009;ok", {}, kUnchanged},
        EditCase{"AddByDoubleClick",
                 "select 14013 4;dblclk 14013;ok",
                 {"modifier AddParameter 1 -> true 4"},
                 {"Dist", "Vel", "Turn", "To", "Turn angle"}},
        EditCase{"AGroupAddsNothing", "select 14013 3;dblclk 14013;ok", {}, kUnchanged},
        EditCase{"DeleteEvery",
                 "select 14012 0;click 14009;select 14012 0;click 14009;select 14012 0;click 14009;select 14012 "
                 "0;click 14009;ok",
                 {"modifier DeleteParameter 1 0 -> true", "modifier DeleteParameter 1 1 -> true",
                  "modifier DeleteParameter 1 2 -> true", "modifier DeleteParameter 1 3 -> true"},
                 {}},
        EditCase{"DeletionsComeFirst",
                 "select 14013 1;click 14008;select 14012 1;click 14009;ok",
                 {"modifier DeleteParameter 1 1 -> true", "modifier AddParameter 1 -> true 4"},
                 {"Dist", "Turn", "To", "Distance moved"}},
        EditCase{"RenameToTheSameText", "rename 14012 1 Vel;ok", {}, kUnchanged},
        EditCase{"RenameAbandoned", "rename 14012 1;ok", {}, kUnchanged},
        EditCase{"RenameToEmpty", "rename 14012 1 ;ok", {"modifier SetParameter 1 1 -> true"},
                 {"Dist", "", "Turn", "To"}},
        EditCase{"Properties", "select 14012 2;click 14010;ok", {"modifier SetParameter 1 2 -> true"},
                 {"Dist", "Vel", "Edited", "To"}},
        EditCase{"PropertiesByDoubleClick", "select 14012 3;dblclk 14012;ok", {"modifier SetParameter 1 3 -> true"},
                 {"Dist", "Vel", "Turn", "Edited"}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileDialogTest, APropertyEditorCancelledLeavesTheParameterUnchanged)
{
    // The editor is cancelled, so the copy stays as it was and OK writes nothing.
    QueueEditorAnswer({false, std::string("Edited")});
    Queue(QMVAnaDlgProfileEdit::IDD, "select 14012 0;click 14010;ok");
    m_document->OnEditParameterProfile();
    EXPECT_TRUE(Lines("modifier").empty());
}

TEST_F(ProfileDialogTest, RefusedAdditionsAndChangesFreeTheirCopies)
{
    // Read-only makes the modifier refuse both writes. The change is sent before the addition,
    // both report false, and profile 1 keeps its labels.
    m_experiment->ChangeReadOnly(true);
    QueueEditorAnswer({true, std::string("Edited")});
    Queue(QMVAnaDlgProfileEdit::IDD, "select 14013 1;click 14008;select 14012 0;click 14010;ok");
    m_document->OnEditParameterProfile();
    EXPECT_EQ(Lines("modifier"),
              (std::vector<std::string>{"modifier SetParameter 1 0 -> false", "modifier AddParameter 1 -> false"}));
    EXPECT_EQ(Labels(1), kUnchanged);  // and nothing leaks (the sanitizer build checks)
}

// Which of add (14008), delete (14009) and properties (14010) are enabled after each script.
struct ButtonCase {
    const char* name;
    const char* script;
    bool add, remove, properties;
};

class ProfileEditButtons : public ProfileDialogTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ProfileEditButtons, FollowFocusAndSelection)
{
    const ButtonCase& c = GetParam();
    std::vector<std::string> add, remove, properties;
    // Each button is captured once, after the script. A description without "disabled" counts as
    // enabled.
    Queue(QMVAnaDlgProfileEdit::IDD, c.script, {Capture(14008, add), Capture(14009, remove), Capture(14010, properties)});
    m_document->OnEditParameterProfile();
    // All three captures come from the same step, so checking add's size covers remove and
    // properties too.
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].find("disabled") == std::string::npos, c.add) << add[0];
    EXPECT_EQ(remove[0].find("disabled") == std::string::npos, c.remove) << remove[0];
    EXPECT_EQ(properties[0].find("disabled") == std::string::npos, c.properties) << properties[0];
}

// Add is enabled only while a type row (tree row 1 or 2, not group row 0) is selected and the tree
// has focus. Delete and properties are enabled only while a list row is selected. After a deletion
// the list has no selection, so all three are off.
INSTANTIATE_TEST_SUITE_P(
    States, ProfileEditButtons,
    ::testing::Values(ButtonCase{"AtTheStart", "", false, false, false},
                      ButtonCase{"TypeSelected", "select 14013 1", true, false, false},
                      ButtonCase{"GroupSelected", "select 14013 1;select 14013 0", false, false, false},
                      ButtonCase{"TreeFocusWithAType", "select 14013 2;focus 14012;focus 14013", true, false, false},
                      ButtonCase{"ListFocusWithoutSelection", "focus 14012", false, false, false},
                      ButtonCase{"ListItemSelected", "select 14012 1", false, true, true},
                      ButtonCase{"ListFocusDisablesAdd", "select 14013 1;select 14012 0;focus 14012", false, true, true},
                      ButtonCase{"AfterADeletionTheNextFocus", "select 14012 1;click 14009;focus 14013;focus 14012", false, false, false}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileDialogTest, EditWithoutCurrentProfileAsksForOneFirst)
{
    Anas().SetCurrentParameterProfileHandle(-1);
    // With no current profile, the edit command first opens the select dialog. Cancelling it ends
    // the command before the edit dialog opens.
    Queue(QMVAnaDlgProfileSelect::IDD, "cancel");
    Queue(QMVAnaDlgProfileEdit::IDD, "ok");
    m_document->OnEditParameterProfile();
    EXPECT_EQ(mfc::PendingDialogScripts(QMVAnaDlgProfileEdit::IDD), 1u);  // the edit dialog never opened

    // Choosing profile 2 makes it current. The edit dialog then opens and takes the script still
    // queued for it.
    Queue(QMVAnaDlgProfileSelect::IDD, "select 14001 1;ok");
    m_document->OnEditParameterProfile();
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(mfc::PendingDialogScripts(QMVAnaDlgProfileEdit::IDD), 0u);
}

}  // namespace
