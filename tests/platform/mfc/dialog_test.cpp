// Dialogs: built from the host's template, initialised, then driven by the
// script queued for their resource id; data exchange that fails keeps them
// open; a script that ends leaves them cancelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfcFixture.h"
#include "afxcmn.h"
#include "afxwin.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

namespace {

// Resource id under which SetUp registers MainTemplate and under which the tests queue scripts for
// TestDialog; it appears as 5000 in the observer lines.
constexpr UINT kDialog = 5000;
// Template id of the nested dialog that OnInner opens; its template holds only an OK button, so
// its script decides its result.
constexpr UINT kInner = 5001;
// Private message that OnInitDialog posts to itself; the first test uses its "post-init" log entry
// to show that the modal loop pumps it before the script's first action.
constexpr UINT kPostInit = WM_USER + 10;

// Control ids matter to the tests: 10 is the first WS_TABSTOP control and so gets the initial
// focus; 11 must be ticked for data exchange to succeed; 15 is disabled so clicks on it are
// refused; 16 opens the nested dialog through the message map; IDOK and IDCANCEL end the dialog.
mfc::DialogTemplate MainTemplate()
{
    mfc::DialogTemplate dialog;
    dialog.caption = "Template caption";
    dialog.rect = CRect(100, 50, 400, 250);
    dialog.controls = {
        {WC_LISTVIEWA, 10, "", WS_VISIBLE | WS_TABSTOP | LVS_REPORT, CRect(10, 10, 110, 110)},
        {WC_BUTTONA, 11, "Required", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(120, 10, 200, 30)},
        {WC_BUTTONA, 15, "Disabled", WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, CRect(120, 40, 200, 60)},
        {WC_BUTTONA, 16, "Inner", WS_VISIBLE | BS_PUSHBUTTON, CRect(120, 70, 200, 90)},
        {WC_BUTTONA, IDOK, "OK", WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(10, 160, 80, 180)},
        {WC_BUTTONA, IDCANCEL, "Cancel", WS_VISIBLE | BS_PUSHBUTTON, CRect(90, 160, 160, 180)},
    };
    return dialog;
}

// A control that notes in focused its id when it gets the focus.
template <class Control>
class FocusProbe : public Control {
public:
    // The probe keeps a reference to an int owned elsewhere, so that int must outlive it; in
    // TestDialog, focused is declared above both probes and is therefore initialised before them.
    FocusProbe(int& focused, int id) : focused_(focused), id_(id) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only WM_SETFOCUS is noted, and every message, including that one, still goes on to
        // Control's own WindowProc.
        if (message == WM_SETFOCUS) focused_ = id_;
        return Control::WindowProc(message, wParam, lParam);
    }

private:
    int& focused_;
    int id_;
};

class TestDialog : public CDialog {
public:
    explicit TestDialog(std::vector<std::string>& log) : CDialog(kDialog), log_(log) {}

    BOOL OnInitDialog() override
    {
        // The base call runs the first data exchange, which attaches list to control 10; only
        // after that can GetItemCount read the control, giving "init 0" because the template's
        // list view has no items.
        const BOOL result = CDialog::OnInitDialog();
        log_.push_back("init " + std::to_string(list.GetItemCount()));
        SetWindowText("Title");
        // Posted, not sent, so it waits in the queue until OnInitDialog has returned and the modal
        // loop runs.
        PostMessage(kPostInit, 0, 0);
        // The base result is kept; the focus test expects the first tab stop, control 10, to have
        // the focus once the dialog is up.
        return result;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Logged before the base handles WM_DESTROY; the tests expect "destroy" as the last log
        // entry of a dialog.
        if (message == WM_DESTROY) log_.push_back("destroy");
        const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
        // Logged after the base call, so the entry shows that the posted message was actually
        // dispatched.
        if (message == kPostInit) log_.push_back("post-init");
        return result;
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Attaching both probes lets them see WM_SETFOCUS for controls 10 and 11.
        DDX_Control(pDX, 10, list);
        DDX_Control(pDX, 11, required);
        // Only when saving, on OK: an unticked box 11 fails the exchange, which the tests see as
        // an "exchange-failed" observer line and a dialog that stays open; PrepareCtrl is called
        // first so the focus lands on 11.
        if (pDX->m_bSaveAndValidate) {
            pDX->PrepareCtrl(11);  // as DDX_Check would: a failure puts the focus there
            if (IsDlgButtonChecked(11) != BST_CHECKED) pDX->Fail();
            log_.push_back("saved");
        }
    }
    void OnCancel() override
    {
        // The base call ends the dialog with IDCANCEL, shown as "ended 5000 2" by the observer.
        log_.push_back("cancel");
        CDialog::OnCancel();
    }
    void OnInner()
    {
        // The nested dialog is owned by this one and plays the script queued for kInner; its
        // result, 1 for IDOK or 2 for IDCANCEL when no script is left, goes into the log.
        CDialog inner(kInner, this);
        log_.push_back("inner " + std::to_string(inner.DoModal()));
    }

    // Script Call actions read this through a cast of the running CDialog to TestDialog.
    int focused = 0;  // the id of the probed control that got the focus last
    FocusProbe<CListCtrl> list{focused, 10};
    FocusProbe<CWnd> required{focused, 11};

private:
    // Shared with the fixture's log, which must outlive every TestDialog built from it.
    std::vector<std::string>& log_;
    DECLARE_MESSAGE_MAP()
};

// A scripted "click 16" reaches OnInner through this entry, opening the nested dialog inside the
// outer modal loop.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
    ON_BN_CLICKED(16, &TestDialog::OnInner)
END_MESSAGE_MAP()

class DialogTest : public MfcTest {
protected:
    // Both templates are registered before each test, so every test can open either dialog.
    void SetUp() override
    {
        MfcTest::SetUp();
        mfc::RegisterDialogTemplate(kDialog, MainTemplate());
        // The nested template keeps the default caption and rect; only its one OK button is given.
        mfc::DialogTemplate inner;
        inner.controls = {{WC_BUTTONA, IDOK, "OK", WS_VISIBLE, CRect(0, 0, 10, 10)}};
        mfc::RegisterDialogTemplate(kInner, inner);
    }

    // Wraps a lambda as a script action that receives the open dialog, letting a test read its
    // state at that point in the script.
    mfc::DialogAction Call(std::function<void(CDialog&)> call)
    {
        mfc::DialogAction action;
        action.kind = mfc::DialogAction::Kind::Call;
        action.call = std::move(call);
        return action;
    }

    // Every TestDialog in a test appends to this one log, so later dialogs add to what earlier
    // ones wrote.
    std::vector<std::string> log;
};

// The only action reads the title that OnInitDialog set; after it the script ends, so the dialog
// is cancelled.
TEST_F(DialogTest, ThePostedInitialisationMessageArrivesBeforeTheScript)
{
    mfc::QueueDialogScript(kDialog, {Call([&](CDialog& dialog) {
                                         std::string title;
                                         dialog.GetWindowText(title);
                                         log.push_back("script " + title);
                                     })});
    TestDialog dialog(log);
    // There is no "ok" in the script, so running out of actions cancels the dialog.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(log, (std::vector<std::string>{"init 0", "post-init", "script Title", "cancel", "destroy"}));
    // The 2 in "ended 5000 2" is the IDCANCEL result.
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"initialised 5000", "ended 5000 2"}));
    // The window and its controls are gone; the control objects are detached.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // The dialog has gone, and the probe attached by DDX_Control no longer holds a handle.
    EXPECT_EQ(dialog.list.m_hWnd, nullptr);
    // The one queued script was consumed by the one opening.
    EXPECT_EQ(mfc::PendingDialogScripts(kDialog), 0u);
}

// First opening: the first "ok" fails because 11 is unticked, then "tick 11;ok" succeeds. Second
// opening: the probe script's "ok" fails, its Call reads the focus, and the end of the script
// cancels.
TEST_F(DialogTest, AFailingExchangeKeepsTheDialogOpenWithTheFocusOnTheFailingControl)
{
    // Only one script is taken per opening, so the probe queued below waits for the second dialog.
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("ok;tick 11;ok"));
    TestDialog dialog(log);
    int focusAfterFailure = 0;
    mfc::DialogScript probe = mfc::ParseDialogScript("ok");
    // The Call runs after the failed "ok" and records which probe last got the focus.
    probe.push_back(Call([&](CDialog& d) { focusAfterFailure = static_cast<TestDialog&>(d).focused; }));
    mfc::QueueDialogScript(kDialog, std::move(probe));

    // The single "exchange-failed" line comes from the first "ok"; the second succeeds once 11 is
    // ticked.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(observer.lines,
              (std::vector<std::string>{"initialised 5000", "exchange-failed 5000", "ended 5000 1"}));
    EXPECT_EQ(log.back(), "destroy");
    EXPECT_EQ(log[log.size() - 2], "saved");

    // A script that ends while the exchange fails leaves the dialog cancelled.
    observer.lines.clear();
    TestDialog again(log);
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    // Checked only after the second DoModal, since that is when the probe script runs; 11 shows
    // that PrepareCtrl moved the focus to the failing control.
    EXPECT_EQ(focusAfterFailure, 11);
    EXPECT_EQ(observer.lines,
              (std::vector<std::string>{"initialised 5000", "exchange-failed 5000", "ended 5000 2"}));
}

// Two scripts for three openings: the first ticks 11 before "ok" so the exchange passes, the
// second cancels, and the third finds no script and is cancelled too.
TEST_F(DialogTest, ScriptsAreTakenInOrderOneAnOpeningAndNoneLeftCancels)
{
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("tick 11;ok"));
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("cancel"));
    EXPECT_EQ(mfc::PendingDialogScripts(kDialog), 2u);
    for (INT_PTR expected : {IDOK, IDCANCEL, IDCANCEL}) {
        TestDialog dialog(log);
        EXPECT_EQ(dialog.DoModal(), expected);
    }
}

// No template is registered under 4711, so DoModal fails with -1 before any initialisation line is
// written.
TEST_F(DialogTest, WithoutATemplateDoModalFails)
{
    CDialog dialog(4711);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(observer.lines, std::vector<std::string>{"script-error no dialog template 4711"});
}

// The click on disabled control 15 is refused, but the script goes on to tick 11 and press OK.
TEST_F(DialogTest, ActionsOnDisabledControlsAreRefusedAndTheScriptGoesOn)
{
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("click 15;tick 11;ok"));
    TestDialog dialog(log);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Index 0 holds the "initialised 5000" line, so the refusal is the next line written.
    EXPECT_EQ(observer.lines[1], "refused click 15: control 15 is disabled");
}

// Control 99 is not in the template: that is a script error, the remaining "ok" is dropped and the
// dialog is cancelled.
TEST_F(DialogTest, ABadActionEndsTheScriptAndCancels)
{
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("tick 11;click 99;ok"));
    TestDialog dialog(log);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(observer.lines[1], "script-error dialog 5000: click 99: the dialog has no control 99");

    // Actions left after the dialog closed are reported.
    observer.lines.clear();
    // "cancel" closes the dialog, leaving "ok" and "show 10"; the report names the first of them
    // and counts both.
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("cancel;ok;show 10"));
    TestDialog second(log);
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_EQ(observer.lines[1], "script-error dialog 5000 closed before \"ok\" (2 action(s) left)");
}

// The outer script clicks 16 twice; the first nested dialog takes the one kInner script and
// returns IDOK, the second finds none and is cancelled.
TEST_F(DialogTest, ADialogOpenedFromAScriptPlaysItsOwnScript)
{
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("click 16;click 16;cancel"));
    mfc::QueueDialogScript(kInner, mfc::ParseDialogScript("ok"));
    TestDialog dialog(log);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Entries 0 and 1 are "init 0" and "post-init"; the nested dialog is a plain CDialog, so it
    // writes nothing to the log itself.
    EXPECT_EQ(log[2], "inner 1");
    EXPECT_EQ(log[3], "inner 2");  // no script left: cancelled
}

// The script is queued after construction, which works because the script is taken when DoModal
// runs; the Call reads which probe got the focus first.
TEST_F(DialogTest, TheFocusGoesToTheFirstTabStopAndDescribeShowsControls)
{
    TestDialog dialog(log);
    int focus = 0;
    mfc::QueueDialogScript(kDialog, {Call([&](CDialog& d) { focus = static_cast<TestDialog&>(d).focused; })});
    dialog.DoModal();
    EXPECT_EQ(focus, 10);

    observer.lines.clear();
    // "show" writes a description of a control: its id and text, plus "ticked" once checked and
    // "disabled" for a disabled control; an unticked enabled box gets no state word.
    mfc::QueueDialogScript(kDialog, mfc::ParseDialogScript("show 11;tick 11;show 11;show 15"));
    TestDialog second(log);
    second.DoModal();
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"initialised 5000", "control 11 \"Required\"",
                                                        "control 11 \"Required\" ticked",
                                                        "control 15 \"Disabled\" disabled", "ended 5000 2"}));
}

}  // namespace
