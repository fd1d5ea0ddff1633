// The grid view in a frame: dynamic creation by a template, its own parameter
// object, and clicks that reach the overridden handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "gridkit/grid.h"

namespace {

class ClickGrid : public CGXGridView {
    DECLARE_DYNCREATE(ClickGrid)
public:
    void OnInitialUpdate() override
    {
        SetParam(new CGXGridParam, TRUE);
        CGXGridView::OnInitialUpdate();
        SetRowCount(4);
        SetColCount(3);
    }
    BOOL OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt) override
    {
        clicks.push_back("left " + std::to_string(row) + "," + std::to_string(col) + " at " + std::to_string(pt.x) +
                         "," + std::to_string(pt.y));
        return CGXGridView::OnLButtonClickedRowCol(row, col, flags, pt);
    }
    BOOL OnRButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT, CPoint) override
    {
        clicks.push_back("right " + std::to_string(row) + "," + std::to_string(col));
        return TRUE;
    }
    std::vector<std::string> clicks;
};
IMPLEMENT_DYNCREATE(ClickGrid, CGXGridView)

TEST(GridViewTest, ATemplateMakesTheGridViewWhichOwnsItsParameterObject)
{
    CMultiDocTemplate docTemplate(1, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(ClickGrid));
    CDocument doc;
    doc.m_bAutoDelete = FALSE;
    CFrameWnd* frame = docTemplate.CreateNewFrame(&doc, nullptr);
    ASSERT_NE(frame, nullptr);
    docTemplate.InitialUpdateFrame(frame, &doc);
    auto* grid = static_cast<ClickGrid*>(frame->GetActiveView());
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->IsKindOf(RUNTIME_CLASS(CGXGridView)));
    EXPECT_TRUE(grid->IsKindOf(RUNTIME_CLASS(CView)));
    EXPECT_EQ(grid->GetRowCount(), 4u);

    EXPECT_TRUE(grid->ClickRowCol(2, 1));
    EXPECT_TRUE(grid->ClickRowCol(3, 3, TRUE));
    EXPECT_FALSE(grid->ClickRowCol(5, 1));
    EXPECT_EQ(grid->clicks, (std::vector<std::string>{"left 2,1 at 96,50", "right 3,3"}));
    ROWCOL row = 0;
    ROWCOL col = 0;
    ASSERT_TRUE(grid->GetCurrentCell(row, col));  // the left click moved it, the right one did not
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(col, 1u);

    EXPECT_FALSE(grid->LockUpdate(TRUE));
    EXPECT_TRUE(grid->LockUpdate(FALSE));
    grid->UpdateScrollbars(TRUE, FALSE);
    EXPECT_EQ(grid->GetUpdateScrollbarsCount(), 1);
    frame->DestroyWindow();  // the view and its parameter object go (the sanitizers see leaks)
    EXPECT_TRUE(doc.m_viewList.empty());
}

}  // namespace
