// Run-time classes, documents, views, frames and document templates: what a
// host does to open a component's view, and command routing through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfcFixture.h"
#include "afxwin.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

namespace {

// Function-local static shared by handlers in all the classes here; it outlives each test, so
// SetUp clears it.
std::vector<std::string>& DocumentCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
public:
    // The live counters rise in each constructor and fall in each destructor; TearDown expects all
    // of them to be zero, showing that every object the framework made was also deleted.
    TestDoc() { ++live; }
    ~TestDoc() override { --live; }
    void OnDocCommand() { DocumentCalls().push_back("doc 502"); }
    // Disables 501; this is reached only because the view's update handler passes the request on.
    void OnUpdate501(CCmdUI* ui) { ui->Enable(FALSE); }
    static int live;
    DECLARE_MESSAGE_MAP()
};
int TestDoc::live = 0;
// IMPLEMENT_DYNCREATE is what lets CreateObject and the document template build a TestDoc from its
// run-time class.
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
    ON_COMMAND(502, &TestDoc::OnDocCommand)
    ON_UPDATE_COMMAND_UI(501, &TestDoc::OnUpdate501)
END_MESSAGE_MAP()

class TestView : public CView {
    DECLARE_DYNCREATE(TestView)
public:
    TestView() { ++live; }
    ~TestView() override { --live; }
    void OnDraw(CDC*) override {}
    // Counts calls, so a test can show that CreateNewFrame does not run the initial update and
    // InitialUpdateFrame runs it once.
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        CView::OnInitialUpdate();
    }
    // Records each hint; after InitialUpdateFrame and two UpdateAllViews calls the test expects
    // {0, 1002}, the 0 from the initial update and 1002 from the broadcast without a sender.
    void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<int>(hint)); }
    void OnViewCommand() { DocumentCalls().push_back("view 500"); }
    // Passes the update request on along the route, to the document here.
    void OnUpdate501(CCmdUI* ui) { ui->ContinueRouting(); }
    int initialUpdates = 0;
    std::vector<int> hints;
    static int live;
    DECLARE_MESSAGE_MAP()
};
int TestView::live = 0;
IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
    ON_COMMAND(500, &TestView::OnViewCommand)
    ON_UPDATE_COMMAND_UI(501, &TestView::OnUpdate501)
END_MESSAGE_MAP()

class TestFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(TestFrame)
public:
    TestFrame() { ++live; }
    ~TestFrame() override { --live; }
    static int live;
};
int TestFrame::live = 0;
IMPLEMENT_DYNCREATE(TestFrame, CMDIChildWnd)

class MainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(MainFrame)
public:
    // The main frame is the last stop on the route, so 600 is handled here only after view,
    // document and child frame have no entry.
    void OnMainCommand() { DocumentCalls().push_back("main 600"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(MainFrame, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(MainFrame, CMDIFrameWnd)
    ON_COMMAND(600, &MainFrame::OnMainCommand)
END_MESSAGE_MAP()

class DocumentTest : public MfcTest {
protected:
    void SetUp() override
    {
        MfcTest::SetUp();
        DocumentCalls().clear();
        // Giving the application this window as m_pMainWnd makes it the parent of MDI child frames
        // and the result of AfxGetMainWnd.
        main = new MainFrame;  // frames delete themselves when destroyed
        ASSERT_TRUE(main->LoadFrame(0));
        app.m_pMainWnd = main;
    }
    void TearDown() override
    {
        // The main frame goes first; the live counts are checked only after the base TearDown.
        main->DestroyWindow();
        EXPECT_EQ(AfxGetMainWnd(), nullptr);  // the application forgets its main window when it goes
        MfcTest::TearDown();
        EXPECT_EQ(TestView::live, 0);
        EXPECT_EQ(TestFrame::live, 0);
        EXPECT_EQ(TestDoc::live, 0);
    }

    // One application object per test, so AfxGetApp returns this one.
    CWinApp app;
    MainFrame* main = nullptr;
};

TEST_F(DocumentTest, RunTimeClassesKnowTheirNamesBasesAndHowToCreateObjects)
{
    EXPECT_STREQ(RUNTIME_CLASS(TestView)->m_lpszClassName, "TestView");
    EXPECT_TRUE(RUNTIME_CLASS(TestView)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(RUNTIME_CLASS(TestView)->IsDerivedFrom(RUNTIME_CLASS(CDocument)));
    EXPECT_EQ(CRuntimeClass::FromName("TestView"), RUNTIME_CLASS(TestView));
    EXPECT_EQ(CRuntimeClass::FromName("CDocument"), RUNTIME_CLASS(CDocument));
    EXPECT_EQ(CRuntimeClass::FromName("NoSuchClass"), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CView)->CreateObject(), nullptr);  // not dynamically creatable

    CObject* object = RUNTIME_CLASS(TestDoc)->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CDocument)));
    EXPECT_EQ(object->GetRuntimeClass(), RUNTIME_CLASS(TestDoc));
    // An object from CreateObject belongs to the caller, so the test deletes it.
    delete object;
}

TEST_F(DocumentTest, ATemplateMakesAFrameWithItsViewOnAHostsDocument)
{
    // The template names CDocument, but the host supplies its own TestDoc; AddDocument puts it in
    // the template's m_docList.
    CMultiDocTemplate docTemplate(14001, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    auto* doc = new TestDoc;
    doc->m_bAutoDelete = FALSE;  // the host owns it
    docTemplate.AddDocument(doc);

    // CreateNewFrame builds the frame and view from their run-time classes and ties the view to
    // the document, but does not run the initial update.
    CFrameWnd* frame = docTemplate.CreateNewFrame(doc, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsKindOf(RUNTIME_CLASS(TestFrame)));
    EXPECT_EQ(frame->GetParent(), main);  // an MDI child of the main window
    ASSERT_EQ(doc->m_viewList.size(), 1u);
    auto* view = static_cast<TestView*>(doc->m_viewList.front());
    EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(TestView)));
    EXPECT_EQ(view->GetParent(), frame);
    EXPECT_EQ(view->GetDocument(), doc);
    EXPECT_EQ(view->initialUpdates, 0);

    // Runs the view's initial update and makes this frame the main window's active child.
    docTemplate.InitialUpdateFrame(frame, doc);
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_EQ(frame->GetActiveView(), view);
    EXPECT_EQ(main->m_pActiveChild, frame);

    doc->UpdateAllViews(nullptr, 1002);
    doc->UpdateAllViews(view, 1001);  // the sender is left out
    EXPECT_EQ(view->hints, (std::vector<int>{0, 1002}));

    // Destroying the frame deletes it and its view, removes the view from the document and clears
    // the active child; the document is not auto-delete, so the test deletes it, which also takes
    // it out of m_docList.
    frame->DestroyWindow();
    EXPECT_EQ(TestView::live, 0);
    EXPECT_EQ(TestFrame::live, 0);
    EXPECT_TRUE(doc->m_viewList.empty());
    EXPECT_EQ(main->m_pActiveChild, nullptr);
    delete doc;
    EXPECT_TRUE(docTemplate.m_docList.empty());
}

TEST_F(DocumentTest, CommandsRouteFromTheMainWindowThroughViewDocumentAndFrames)
{
    // With a null path the template makes a new TestDoc, frame and view; the new frame becomes the
    // active child, so routing from the main frame reaches that view and document.
    CMultiDocTemplate docTemplate(14001, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    CDocument* doc = docTemplate.OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);

    // 500 is handled by the view, 502 by the document, and 600 by the main frame itself.
    for (UINT id : {500u, 502u, 600u}) EXPECT_EQ(mfc::ExecuteCommand(*main, id), mfc::CommandResult::Executed) << id;
    EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"view 500", "doc 502", "main 600"}));
    EXPECT_EQ(mfc::ExecuteCommand(*main, 777), mfc::CommandResult::NoHandler);

    // The view passes the update request on; the document disables the command.
    const mfc::CommandState state = mfc::QueryCommandState(*main, 501);
    EXPECT_TRUE(state.updateHandled);
    EXPECT_FALSE(state.enabled);

    // An auto-delete document goes with its last view.
    main->m_pActiveChild->DestroyWindow();
    EXPECT_EQ(TestDoc::live, 0);
    EXPECT_TRUE(docTemplate.m_docList.empty());
}

TEST_F(DocumentTest, TemplateStringsMenuAndTitles)
{
    // The string holds newline-separated fields; the test reads "Analysis" as the docName field,
    // and filterExt, which is not present, is reported as missing.
    mfc::RegisterString(14001, "Analysis\nAnalysis\nAnalysis document");
    mfc::RegisterMenuTemplate(14001, {{0, "&File", MF_POPUP, {{57600, "&New", 0, {}}}}});
    CMultiDocTemplate docTemplate(14001, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    // LoadTemplate also loads the menu registered under 14001 into m_hMenuShared.
    docTemplate.LoadTemplate();
    std::string name;
    EXPECT_TRUE(docTemplate.GetDocString(name, CDocTemplate::docName));
    EXPECT_EQ(name, "Analysis");
    EXPECT_FALSE(docTemplate.GetDocString(name, CDocTemplate::filterExt));
    ASSERT_NE(docTemplate.m_hMenuShared, nullptr);
    CMenu* file = CMenu::FromHandle(docTemplate.m_hMenuShared)->GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    // The File menu's items as the user sees them: the menu shown as a popup and dismissed.
    EXPECT_FALSE(file->TrackPopupMenu(TPM_RETURNCMD, 0, 0, main));
    const std::vector<mfc::MenuItemState>& items = mfc::LastPopupMenu().items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 57600u);
    EXPECT_EQ(items[0].text, "&New");

    CDocument* first = docTemplate.OpenDocumentFile(nullptr);
    CDocument* second = docTemplate.OpenDocumentFile(nullptr);
    ASSERT_TRUE(first && second);
    // Each new document's title is the docName plus a running number.
    EXPECT_EQ(first->GetTitle(), "Analysis1");
    EXPECT_EQ(second->GetTitle(), "Analysis2");
    std::string title;
    main->m_pActiveChild->GetWindowText(title);
    EXPECT_EQ(title, "Analysis");
    // Closing each document takes its frame and view, and the auto-delete document with them.
    first->OnCloseDocument();
    second->OnCloseDocument();
    EXPECT_EQ(TestDoc::live, 0);
}

TEST_F(DocumentTest, TheWaitCursorIsCountedAndEndedOnEveryWayOut)
{
    EXPECT_EQ(mfc::WaitCursorCount(), 0);
    try {
        // The wait cursor is counted while it lives; unwinding by the exception runs its
        // destructor, which brings the count back to 0.
        CWaitCursor wait;
        EXPECT_EQ(mfc::WaitCursorCount(), 1);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(mfc::WaitCursorCount(), 0);
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetMainWnd(), main);
}

}  // namespace
