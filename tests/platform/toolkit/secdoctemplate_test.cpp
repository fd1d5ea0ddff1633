// The toolkit's multi-document template builds MDI children as MFC's does.
#include <gtest/gtest.h>

#include "afxwin.h"
#include "mfc/resources.h"
#include "toolkit/secdoctemplate.h"

namespace {

// GridView counts its OnInitialUpdate calls, so the test can check that InitialUpdateFrame reaches
// the view exactly once.
class GridView : public CView {
    DECLARE_DYNCREATE(GridView)
public:
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override { ++initialUpdates; }
    int initialUpdates = 0;
};
IMPLEMENT_DYNCREATE(GridView, CView)

class ChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(ChildFrame)
};
IMPLEMENT_DYNCREATE(ChildFrame, CMDIChildWnd)

class SecTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The MDI main frame becomes the app's main window, which the test later expects as the
        // parent of the template's new child frame.
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(0));
        app.m_pMainWnd = main;
        // String 14001 is registered before any template is built from that resource id.
        mfc::RegisterString(14001, "Analysis");
    }
    void TearDown() override
    {
        main->DestroyWindow();
        // Clearing the resources leaves no registered strings for a later test.
        mfc::ClearResources();
    }
    CWinApp app;
    CMDIFrameWnd* main = nullptr;
};

TEST_F(SecTemplateTest, BuiltAsTheComponentBuildsItItMakesMdiChildren)
{
    SECMultiDocTemplate docTemplate(14001, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(ChildFrame), RUNTIME_CLASS(GridView),
                                    0, nullptr);
    docTemplate.LoadTemplate();
    EXPECT_TRUE(docTemplate.IsKindOf(RUNTIME_CLASS(CMultiDocTemplate)));
    EXPECT_EQ(docTemplate.m_nIDResource, 14001u);
    EXPECT_STREQ(docTemplate.m_pDocClass->m_lpszClassName, "CDocument");
    EXPECT_STREQ(docTemplate.m_pFrameClass->m_lpszClassName, "ChildFrame");
    EXPECT_STREQ(docTemplate.m_pViewClass->m_lpszClassName, "GridView");

    CDocument doc;
    // With auto-delete off, destroying the frame and its last view cannot delete this
    // stack-allocated document.
    doc.m_bAutoDelete = FALSE;
    CFrameWnd* frame = docTemplate.CreateNewFrame(&doc, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsKindOf(RUNTIME_CLASS(ChildFrame)));
    EXPECT_EQ(frame->GetParent(), main);
    docTemplate.InitialUpdateFrame(frame, &doc);
    auto* view = static_cast<GridView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->initialUpdates, 1);
    frame->DestroyWindow();
    // Destroying the frame must also detach its view from the document's view list.
    EXPECT_TRUE(doc.m_viewList.empty());
}

}  // namespace
