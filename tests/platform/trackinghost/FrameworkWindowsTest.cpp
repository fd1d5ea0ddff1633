// The framework and GUI helpers on the MFC stand-in: component documents and
// their actions, the component view template's update actions and window
// restriction, the document and view manager with the shared template, the
// dialog base, control mappings, the host's small dialogs and the main window.
#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>

#include "TrackingFixture.h"
#include "afxcmn.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/QMVExpModifierAnas.h"
#include "framework/QMCfwComponentDoc.h"
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfApplication.h"
#include "framework/QMVZcfComponentFrameWnd.h"
#include "framework/QMVZcfComponentView.h"
#include "gui/QMGuiControls.h"
#include "gui/QMGuiCtlMapping.h"
#include "gui/QMGuiSharedSECMultiDocTemplate.h"
#include "gui/QMVGuiDlgBase.h"
#include "mfc/resources.h"
#include "mfc/ui.h"
#include "trackinghost/HostResources.h"

namespace {

using tracking_test::kSmallExperiment;
using tracking_test::TrackingTest;
namespace hooks = trackinghost::hooks;

// A component document as a component makes one: the framework document and an experiment interface.
class TestDoc : public QMVZcfComponentDoc, public QMVExpAnaInterface {
public:
    // The framework interface goes to the component document and the experiment to the analysis
    // interface.
    TestDoc(QMVZcfInterface* framework, QMVExperiment* experiment)
        : QMVZcfComponentDoc(framework), QMVExpAnaInterface(experiment)
    {
    }
    // Forwards to the analysis interface's pointer, so the document reports the experiment it was
    // built with. The test checks this through the action handler.
    QMVExperiment* GetExperiment() const override { return QMVExpAnaInterface::GetExperiment(); }
};

// Records every framework callback in calls, so tests can check which ones ran and in what order.
// The dynamic-creation macros let the template build it from RUNTIME_CLASS.
class TestView : public QMVZcfComponentView<CView, TestDoc> {
    DECLARE_DYNCREATE(TestView)
public:
    void OnDraw(CDC*) override {}
    void Subscribe() override { calls.push_back("subscribe"); }
    void Unsubscribe() override { calls.push_back("unsubscribe"); }
    void OnUpdateHook102() override { calls.push_back("102"); }
    void OnUpdateHook103() override { calls.push_back("103"); }
    void OnUpdateHook104() override { calls.push_back("104"); }
    void OnInitialUpdate() override
    {
        // Logged before the base runs, so initial-update comes first in calls. It is the only
        // entry after frame creation, which shows that subscription is not automatic.
        calls.push_back("initial-update");
        QMVZcfComponentView<CView, TestDoc>::OnInitialUpdate();
    }
    std::vector<std::string> calls;
};
IMPLEMENT_DYNCREATE(TestView, CView)

class FrameworkTest : public TrackingTest {
protected:
    // Host resources are installed before any template, dialog or menu looks up its ids. The
    // document uses the fixture's host as its framework.
    void SetUp() override
    {
        TrackingTest::SetUp();
        trackinghost::InstallHostResources();
        experiment = Read(kSmallExperiment);
        doc = std::make_unique<TestDoc>(&host, experiment.get());
    }
    // Templates are removed while the document still exists, then the document is dropped. Pending
    // messages are pumped and queued dialog scripts cleared, so nothing carries into the next
    // test.
    void TearDown() override
    {
        QMCfwDocViewManager::Instance()->RemoveDocTemplates();
        doc.reset();
        mfc::PumpMessages();
        mfc::ClearDialogScripts();
        TrackingTest::TearDown();
    }
    // Builds the shared template over the shared menu and resource 14001, with a plain CDocument
    // class, the component frame and TestView. It is registered under component id 14, which
    // CreateFrame and GetDocTemplate use.
    void RegisterTemplate()
    {
        auto* docTemplate = new QMGuiSharedSECMultiDocTemplate(QMVGuiSharedmenuManager::GetMenu(), 14001,
                                                               RUNTIME_CLASS(CDocument),
                                                               RUNTIME_CLASS(QMVZcfComponentFrameWnd),
                                                               RUNTIME_CLASS(TestView), 0, nullptr);
        ASSERT_TRUE(QMCfwDocViewManager::Instance()->RegisterDocTemplate(14, docTemplate));
        // Loaded only after registration succeeds. A failed registration returns early through
        // ASSERT_TRUE.
        docTemplate->LoadTemplate();
    }

    QMVZcfHostInterface host;
    std::unique_ptr<QMVExperiment> experiment;
    std::unique_ptr<TestDoc> doc;
};

TEST_F(FrameworkTest, AComponentDocumentRunsActionsForItsExperimentAndPassesOnErrors)
{
    // MFC will not delete this document when its last view closes; the fixture's unique_ptr owns
    // it.
    EXPECT_FALSE(doc->m_bAutoDelete);
    using SetCurrent = QMVZcfActionModifierType<Exp::Hint<void>>;
    EXPECT_TRUE(doc->HandleAction(new SetCurrent(
        Zcf::ActionAnalysisChange, boost::bind(&QMVExpModifierAnas::SetCurrentParameterProfile, doc->GetModifier(), 2))));
    EXPECT_EQ(doc->GetActionHandler()->GetExperiment(), experiment.get());
    // The error line gives the code in hex, then file, line number and function, in that order.
    doc->ReportAndDisplay(0xA02A36B0, {}, QMGenCodeLocation(".\\Implementation\\QMVAnaDoc", "void f()", 230));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"action 10190", "modifier SetCurrentParameterProfile 2 -> done",
                                                 "host-notify 12 67",
                                                 "error 0xA02A36B0 .\\Implementation\\QMVAnaDoc 230 void f()"}));
    EXPECT_EQ(doc->GetComponentId(), 14);
}

TEST_F(FrameworkTest, TheViewFollowsTheFrameworksActionsAndTheReadOnlyState)
{
    RegisterTemplate();
    // Uses the template registered under 14. The active view is the TestView bound to the
    // fixture's document.
    CFrameWnd* frame = QMCfwDocViewManager::Instance()->CreateFrame(14, doc.get());
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<TestView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDocument(), doc.get());
    EXPECT_EQ(view->calls, std::vector<std::string>{"initial-update"});

    // Only after this subscribe action does the view call Subscribe and start following the
    // experiment's read-only state.
    QMVZcfZorActions::UpdateViews(doc.get(), Zcf::ActionViewSubscribe);
    EXPECT_TRUE(view->IsWindowEnabled());
    experiment->ChangeReadOnly(true);
    EXPECT_FALSE(view->IsWindowEnabled());
    EXPECT_TRUE(view->IsReadOnlyAll());
    experiment->ChangeUnits(QMVExpbsUnits{QMMathUnits::LuMeter, QMMathUnits::TuSecond, QMMathUnits::RuDegree});
    EXPECT_FALSE(view->IsWindowEnabled());  // another kind changes nothing
    experiment->ChangeReadOnly(false);
    EXPECT_TRUE(view->IsWindowEnabled());

    // The three hook actions reach OnUpdateHook102, 103 and 104 in order, as the calls log shows.
    QMVZcfZorActions::UpdateViews(doc.get(), Zcf::ActionViewHook1);
    QMVZcfZorActions::UpdateViews(doc.get(), Zcf::ActionViewHook2);
    QMVZcfZorActions::UpdateViews(doc.get(), Zcf::ActionViewHook3);
    QMVZcfZorActions::UpdateViews(doc.get(), Zcf::ActionViewUnsubscribe);
    experiment->ChangeReadOnly(true);
    // After unsubscribing, a read-only change no longer disables the window.
    EXPECT_TRUE(view->IsWindowEnabled());  // no longer listening
    EXPECT_EQ(view->calls, (std::vector<std::string>{"initial-update", "subscribe", "102", "103", "104", "unsubscribe"}));
    // The unsubscribe already removed the view's registration, so a second removal finds nothing.
    EXPECT_FALSE(QMVZcfCmSrvChangeManager::Unregister(static_cast<const void*>(view)));

    frame->DestroyWindow();
    // Destroying the frame takes the view out of the document's view list.
    EXPECT_TRUE(doc->m_viewList.empty());

    // A view that goes while subscribed hears nothing afterwards.
    frame = QMCfwDocViewManager::Instance()->CreateFrame(14, doc.get());
    ASSERT_NE(frame, nullptr);
    QMVZcfZorActions::UpdateViews(doc.get(), Zcf::ActionViewSubscribe);
    frame->DestroyWindow();
    experiment->ChangeReadOnly(false);
    experiment->ChangeReadOnly(true);
}

TEST_F(FrameworkTest, TheSharedTemplateUsesTheApplicationsMenuAndTheManagerOwnsIt)
{
    RegisterTemplate();
    // The manager hands back a base pointer; the cast checks that the shared type was kept.
    auto* docTemplate = dynamic_cast<QMGuiSharedSECMultiDocTemplate*>(QMCfwDocViewManager::Instance()->GetDocTemplate(14));
    ASSERT_NE(docTemplate, nullptr);
    EXPECT_EQ(docTemplate->m_hMenuShared, QMVGuiSharedmenuManager::GetMenu());
    EXPECT_NE(QMVGuiSharedmenuManager::GetMenu(), nullptr);
    std::string name;
    EXPECT_TRUE(docTemplate->GetDocString(name, CDocTemplate::docName));
    EXPECT_EQ(name, "Analysis");
    EXPECT_EQ(std::string(docTemplate->m_pFrameClass->m_lpszClassName), "QMVZcfComponentFrameWnd");
    // Only id 14 is registered: an unknown id gives no frame, and registering a null template is
    // refused.
    EXPECT_EQ(QMCfwDocViewManager::Instance()->GetComponentIds(), std::vector<LONG>{14});
    EXPECT_EQ(QMCfwDocViewManager::Instance()->CreateFrame(15, doc.get()), nullptr);
    EXPECT_FALSE(QMCfwDocViewManager::Instance()->RegisterDocTemplate(15, nullptr));
    // After removal, lookups by the old id return null.
    QMCfwDocViewManager::Instance()->RemoveDocTemplates();
    EXPECT_EQ(QMCfwDocViewManager::Instance()->GetDocTemplate(14), nullptr);
    // The shared menu outlives the templates.
    EXPECT_NE(CMenu::FromHandle(QMVGuiSharedmenuManager::GetMenu()), nullptr);
}

// A dialog on the GUI library's base, over the header items template.
class BaseDialog : public QMVGuiDlgBase<CDialog> {
public:
    // Built on dialog template 14004. The log is held by reference, so the caller's vector must
    // outlive the dialog.
    explicit BaseDialog(std::vector<std::string>& log) : QMVGuiDlgBase<CDialog>(14004, nullptr), m_log(log) {}
    BOOL OnInitDialog() override
    {
        // The log records init only after the base returns, yet expects post-init next. The
        // post-init hook therefore runs after OnInitDialog as a whole, not inside the base.
        const BOOL result = QMVGuiDlgBase<CDialog>::OnInitDialog();
        m_log.push_back("init");
        return result;
    }

protected:
    void OnPostInitDialog() override { m_log.push_back("post-init"); }
    void OnDestroyHook() override { m_log.push_back("destroy"); }

private:
    // A reference, not a copy: every hook writes into the test's own vector.
    std::vector<std::string>& m_log;
};

TEST_F(FrameworkTest, TheDialogBaseFillsTextsAndRunsItsHooksAroundTheScript)
{
    std::vector<std::string> log;
    mfc::DialogAction check;
    check.kind = mfc::DialogAction::Kind::Call;
    // Runs inside DoModal after both init hooks. The caption and button text are already resolved,
    // and an id with no control gives an empty text.
    check.call = [&log](CDialog& dialog) {
        log.push_back("script");
        std::string caption;
        dialog.GetWindowText(caption);
        EXPECT_EQ(caption, "Header items");
        EXPECT_EQ(QMGuiWndUtil::GetWndControlText(&dialog, IDOK), "OK");
        EXPECT_EQ(QMGuiWndUtil::GetWndControlText(&dialog, 999), "");
    };
    mfc::DialogAction ok;
    ok.kind = mfc::DialogAction::Kind::Ok;
    // The script checks the dialog, then ends it with OK. The destroy hook runs after the script,
    // closing the log.
    mfc::QueueDialogScript(14004, {check, ok});
    BaseDialog dialog(log);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(log, (std::vector<std::string>{"init", "post-init", "script", "destroy"}));
}

TEST_F(FrameworkTest, ControlMappingsKeepAValueForEachItem)
{
    mfc::DialogAction check;
    check.kind = mfc::DialogAction::Kind::Call;
    check.call = [](CDialog& dialog) {
        // Items without a value, and all items after ClearMapping, return the default -1 given
        // here.
        QMGuiCtlMapping<LONG, CListCtrl> list(-1);
        ASSERT_TRUE(list.SubclassWindow(dialog.GetDlgItem(14012)->m_hWnd));
        list.InsertItem(0, "a");
        list.InsertItem(1, "b");
        list.InsertItem(2, "no value");
        list.SetItemValue(0, 10);
        list.SetItemValue(1, 20);
        EXPECT_EQ(list.GetItemValue(0), 10);
        EXPECT_EQ(list.GetItemValue(1), 20);
        EXPECT_EQ(list.GetItemValue(2), -1);
        list.ClearMapping();
        EXPECT_EQ(list.GetItemValue(0), -1);
        // Releases the window taken by SubclassWindow before the mapping object goes out of scope.
        list.Detach();

        // Keyed by tree item handle, with ParNone as the default; the parent group has no value of
        // its own.
        QMGuiCtlMapping<Pars::ParameterType, CTreeCtrl> tree(Pars::ParNone);
        ASSERT_TRUE(tree.SubclassWindow(dialog.GetDlgItem(14013)->m_hWnd));
        const HTREEITEM group = tree.InsertItem("Group");
        const HTREEITEM type = tree.InsertItem("Velocity", group);
        tree.SetItemValue(type, Pars::ParVelocity);
        EXPECT_EQ(tree.GetItemValue(type), Pars::ParVelocity);
        EXPECT_EQ(tree.GetItemValue(group), Pars::ParNone);
        tree.Detach();
    };
    mfc::QueueDialogScript(14006, {check});
    CDialog dialog(14006);
    // The script has no OK action, so DoModal returns IDCANCEL once the script ends.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(FrameworkTest, TheComboBoxSelectsByValue)
{
    mfc::DialogAction check;
    check.kind = mfc::DialogAction::Kind::Call;
    check.call = [](CDialog& dialog) {
        // With no selection, GetSelectedValue returns the default FormatNone.
        QMGuiCtlComboBox<EpoS::EExportFormat> formats(EpoS::FormatNone);
        ASSERT_TRUE(formats.SubclassWindow(dialog.GetDlgItem(14028)->m_hWnd));
        EXPECT_EQ(formats.GetSelectedValue(), EpoS::FormatNone);
        formats.AddEntry("Delimited text", EpoS::FormatText);
        formats.AddEntry("Spreadsheet (a long entry that is wider than the box)", EpoS::FormatSpreadsheet);
        // SelectValue returns the index of the entry holding the value: 1 for the second entry.
        EXPECT_EQ(formats.SelectValue(EpoS::FormatSpreadsheet), 1);
        EXPECT_EQ(formats.GetSelectedValue(), EpoS::FormatSpreadsheet);
        // Value 2 is in no entry, so SelectValue returns CB_ERR. The test also expects the current
        // selection to be cleared, so GetSelectedValue falls back to the default.
        EXPECT_EQ(formats.SelectValue(static_cast<EpoS::EExportFormat>(2)), CB_ERR);
        EXPECT_EQ(formats.GetCurSel(), CB_ERR);
        EXPECT_EQ(formats.GetSelectedValue(), EpoS::FormatNone);
        formats.ResetEntries();
        EXPECT_EQ(formats.GetCount(), 0);
        formats.Detach();
    };
    mfc::QueueDialogScript(14020, {check});
    CDialog dialog(14020);
    dialog.DoModal();
}

TEST_F(FrameworkTest, SmallDialogsAnswerFromTheHooksAndAreRecorded)
{
    // The queued answer is taken by the first input box. The second finds the queue empty, returns
    // an empty text and is logged as cancelled.
    hooks::QueueInputBoxAnswer("New profile");
    EXPECT_EQ(Gui::InputBox(14019, 14020, "", Gui::g_ptInputBoxInvalid), "New profile");
    EXPECT_EQ(Gui::InputBox(14019, 14020, "", Gui::g_ptInputBoxInvalid), "");

    // Paths work the same way: the first dialog takes the queued answer with IDOK, and the next
    // one cancels.
    hooks::QueuePathDialogAnswer("Z:\\out");
    QMGuiDlgPath path(14101, 14102, "Small", "Z:\\data");
    EXPECT_EQ(path.DoModal(), IDOK);
    EXPECT_EQ(path.GetPathName(), "Z:\\out");
    QMGuiDlgPath cancelled(14101, 14102, "Small", "Z:\\data");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

    CWnd owner;
    ASSERT_TRUE(owner.Create(nullptr, "owner", WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    QMGuiCtlToolTip tooltip;
    // Before Create there is no window to attach to, so AddTool returns null.
    EXPECT_EQ(tooltip.AddTool(nullptr, 14031, TTF_TRACK), nullptr);  // not yet created
    ASSERT_TRUE(tooltip.Create(&owner, TTS_BALLOON));
    QMGuiCtlToolTipInfo* tool = tooltip.AddTool(nullptr, 14031, TTF_TRACK);
    ASSERT_NE(tool, nullptr);
    // The log records the tool id, the point and the duration given here.
    tooltip.ShowTool(tool, CPoint(130, 140), 2000);
    owner.DestroyWindow();

    // Every small dialog and the tooltip are logged in the order they were called.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"input-box 14019 14020 -> \"New profile\"",
                                                 "input-box 14019 14020 -> cancel",
                                                 "path-dialog 14101 14102 \"Small\" -> \"Z:\\\\out\"",
                                                 "path-dialog 14101 14102 \"Small\" -> cancel",
                                                 "tooltip 14031 130 140 2000"}));
}

TEST_F(FrameworkTest, TheMainWindowRecordsThePostedCommands)
{
    {
        QMVZcfApplication application;
        // InitInstance sets the application's main window, which AfxGetMainWnd then returns.
        ASSERT_TRUE(application.InitInstance());
        ASSERT_EQ(AfxGetMainWnd(), application.m_pMainWnd);
        ASSERT_TRUE(PostMessageA(AfxGetMainWnd()->GetSafeHwnd(), WM_COMMAND, 33095, 0));
        // A posted command is not recorded until the message queue is pumped.
        EXPECT_TRUE(Lines("posted-command").empty());
        mfc::PumpMessages();
        EXPECT_EQ(Lines("posted-command"), std::vector<std::string>{"posted-command 33095"});
        application.ExitInstance();
        // ExitInstance clears the main window, and destroying the application at the end of the
        // block clears AfxGetApp.
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(HostResources, TheComponentsDialogsAndMenusAreRegistered)
{
    // Runs without the fixture, so the resources are installed here directly.
    trackinghost::InstallHostResources();
    struct Case {
        UINT dialog;
        std::vector<int> controls;
    };
    // Each dialog template must hold every listed control id; other controls may be present too.
    const Case cases[] = {
        {14002, {14001, 14003, 14014, IDOK, IDCANCEL}},
        {14004, {14005, IDOK, IDCANCEL}},
        {14006, {14012, 14013, 14008, 14009, 14010, IDOK, IDCANCEL}},
        {14020, {14021, 14022, 14023, 14024, 14028, IDOK, IDCANCEL}},
    };
    for (const Case& c : cases) {
        const mfc::DialogTemplate* dialog = mfc::FindDialogTemplate(c.dialog);
        ASSERT_NE(dialog, nullptr) << c.dialog;
        for (int id : c.controls) {
            const bool found = std::any_of(dialog->controls.begin(), dialog->controls.end(),
                                           [id](const mfc::ControlTemplate& control) { return control.id == id; });
            EXPECT_TRUE(found) << c.dialog << " " << id;
        }
        // A caption that resolves to a different text shows it is a reference to a resource text,
        // not literal text.
        EXPECT_NE(QMVGuiWndBaseImplTextService::ResolveText(dialog->caption), dialog->caption) << c.dialog;
    }
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(14015));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_VISIBLE, CRect(0, 0, 10, 10), nullptr, 0));
    // The tracked popup is recorded, and LastPopupMenu lists its item ids in menu order, including
    // the two entries with id 0.
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 0, 0, &owner));
    std::vector<UINT> ids;
    for (const mfc::MenuItemState& item : mfc::LastPopupMenu().items) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<UINT>{33903, 0, 33901, 33902, 0, 33905, 33900}));
    // A '#' followed by a known number resolves to its text; "#14x" and plain text come back
    // unchanged.
    EXPECT_EQ(QMVGuiWndBaseImplTextService::ResolveText("#14213"), "OK");
    EXPECT_EQ(QMVGuiWndBaseImplTextService::ResolveText("#14x"), "#14x");
    EXPECT_EQ(QMVGuiWndBaseImplTextService::ResolveText("plain"), "plain");
}

}  // namespace
