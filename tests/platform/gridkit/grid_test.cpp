// The grid's cells: stores refused on read-only cells, exclude mode, covered,
// hidden and frozen cells, sizes, counts and the current cell.
#include <gtest/gtest.h>

#include <string>

#include "gridkit/grid.h"

namespace {

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.SetParam(new CGXGridParam);
        grid.SetRowCount(10);
        grid.SetColCount(6);
    }
    bool HasValue(ROWCOL row, ROWCOL col) const
    {
        CGXStyle style;
        grid.GetStyleRowCol(row, col, style, gxCopy);
        return style.GetIncludeValue() != FALSE;
    }
    CGXGridCore grid;
};

TEST_F(GridTest, StoresAreRefusedWhileTheCellIsReadOnly)
{
    const CGXStyle text = CGXStyle().SetValue("a");
    grid.StandardStyle().SetReadOnly(TRUE);
    EXPECT_FALSE(grid.StoreStyleRowCol(3, 3, &text));
    EXPECT_FALSE(grid.SetStyleRange(CGXRange(3, 3, 4, 4), text));
    EXPECT_FALSE(grid.SetValueRange(CGXRange(3, 3), "b"));
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);

    grid.ChangeStandardStyle(CGXStyle().SetReadOnly(FALSE));
    EXPECT_TRUE(grid.StoreStyleRowCol(3, 3, &text));
    EXPECT_EQ(grid.GetValueRowCol(3, 3), "a");

    // A cell's own read-only attribute locks it whatever the standard style says.
    const CGXStyle locked = CGXStyle().SetReadOnly(TRUE);
    EXPECT_TRUE(grid.StoreStyleRowCol(3, 3, &locked));
    EXPECT_FALSE(grid.StoreStyleRowCol(3, 3, &text));
    grid.ClearCells(CGXRange(0, 0, 10, 6));
    EXPECT_EQ(grid.GetValueRowCol(3, 3), "a");  // ClearCells leaves read-only cells too

    // Header rows follow the column-header style.
    grid.SetFrozenRows(2, 2);
    grid.ChangeColHeaderStyle(CGXStyle().SetReadOnly(TRUE));
    EXPECT_FALSE(grid.StoreStyleRowCol(2, 1, &text));
    EXPECT_TRUE(grid.StoreStyleRowCol(3, 1, &text));

    // Without the lock everything can be written.
    grid.GetParam()->SetLockReadOnly(FALSE);
    EXPECT_TRUE(grid.StoreStyleRowCol(3, 3, &text));
    EXPECT_TRUE(grid.StoreStyleRowCol(2, 1, &text));
}

TEST_F(GridTest, ExcludeModeTakesTheValueAwayAndAnEmptyCellCostsNothing)
{
    const CGXStyle value = CGXStyle().SetValue("12.5");
    const CGXStyle colour = CGXStyle().SetInterior(RGB(204, 236, 255)).SetTextColor(RGB(0, 0, 0));
    ASSERT_TRUE(grid.StoreStyleRowCol(2, 2, &value));
    ASSERT_TRUE(grid.StoreStyleRowCol(2, 2, &colour));
    EXPECT_TRUE(HasValue(2, 2));

    const CGXStyle noValue = CGXStyle().SetValue("");
    ASSERT_TRUE(grid.StoreStyleRowCol(2, 2, &noValue, gxExclude));
    EXPECT_FALSE(HasValue(2, 2));
    EXPECT_EQ(grid.GetValueRowCol(2, 2), "");
    CGXStyle stored;
    ASSERT_TRUE(grid.GetStyleRowCol(2, 2, stored));
    EXPECT_EQ(stored.GetInterior().GetColor(), RGB(204, 236, 255));

    ASSERT_TRUE(grid.StoreStyleRowCol(2, 2, &colour, gxExclude));
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);
    EXPECT_FALSE(grid.GetStyleRowCol(2, 2, stored));
    EXPECT_TRUE(stored.IsEmpty());

    // An empty value is a value: the cell has one.
    ASSERT_TRUE(grid.StoreStyleRowCol(4, 4, &noValue));
    EXPECT_TRUE(HasValue(4, 4));
}

TEST_F(GridTest, GetStyleRowColReadsTheCellsOwnStyleAndComposeAddsTheBaseStyles)
{
    const CGXStyle value = CGXStyle().SetValue("x");
    grid.StoreStyleRowCol(5, 5, &value);
    CGXStyle style = CGXStyle().SetInterior(RGB(1, 1, 1));
    ASSERT_TRUE(grid.GetStyleRowCol(5, 5, style, gxOverride));
    EXPECT_TRUE(style.GetIncludeInterior());
    EXPECT_EQ(style.GetValue(), "x");

    grid.ChangeStandardStyle(CGXStyle().SetVerticalAlignment(DT_VCENTER));
    CGXStyle shown;
    grid.ComposeStyleRowCol(5, 5, &shown);
    EXPECT_EQ(shown.GetVerticalAlignment(), DT_VCENTER);
    EXPECT_EQ(shown.GetValue(), "x");
    grid.ComposeStyleRowCol(0, 5, &shown);  // the header row
    EXPECT_TRUE(shown.GetFontRef().GetBold());
    EXPECT_EQ(shown.GetHorizontalAlignment(), DT_CENTER);
}

TEST_F(GridTest, CoveredBlocksAreFoundFromEveryCellTheyCover)
{
    ASSERT_TRUE(grid.SetCoveredCellsRowCol(1, 1, 3, 1));  // a row-header group
    ASSERT_TRUE(grid.SetCoveredCellsRowCol(1, 2, 1, 6));  // a column-header group
    CGXRange range;
    ASSERT_NE(grid.GetCoveredCellsRowCol(3, 1, range), nullptr);
    EXPECT_EQ(range, CGXRange(1, 1, 3, 1));
    ASSERT_NE(grid.GetCoveredCellsRowCol(1, 6, range), nullptr);
    EXPECT_EQ(range, CGXRange(1, 2, 1, 6));
    EXPECT_EQ(grid.GetCoveredCellsRowCol(4, 1, range), nullptr);
    EXPECT_EQ(grid.GetCoveredCellsRowCol(2, 2, range), nullptr);

    // A block over others replaces them; a block of one cell uncovers.
    ASSERT_TRUE(grid.SetCoveredCellsRowCol(1, 1, 2, 2));
    EXPECT_EQ(grid.GetCoveredCells(), std::vector<CGXRange>{CGXRange(1, 1, 2, 2)});
    ASSERT_TRUE(grid.SetCoveredCellsRowCol(1, 1, 1, 1));
    EXPECT_TRUE(grid.GetCoveredCells().empty());

    EXPECT_FALSE(grid.SetCoveredCellsRowCol(9, 1, 11, 1));  // beyond the rows
    EXPECT_FALSE(grid.SetCoveredCellsRowCol(3, 3, 2, 3));   // upside down

    // Fewer rows cut the blocks that reach beyond them and drop those below.
    grid.SetCoveredCellsRowCol(4, 1, 8, 1);
    grid.SetCoveredCellsRowCol(9, 1, 10, 1);
    grid.SetRowCount(6);
    EXPECT_EQ(grid.GetCoveredCells(), std::vector<CGXRange>{CGXRange(4, 1, 6, 1)});
    grid.SetRowCount(0);
    EXPECT_TRUE(grid.GetCoveredCells().empty());
}

TEST_F(GridTest, HiddenRowsAndColumnsTakeNoRoomAndKeepTheirSizes)
{
    ASSERT_TRUE(grid.SetColWidth(2, 2, 150));
    ASSERT_TRUE(grid.HideCols(2, 3));
    EXPECT_TRUE(grid.IsColHidden(2));
    EXPECT_TRUE(grid.IsColHidden(3));
    EXPECT_FALSE(grid.IsColHidden(4));
    EXPECT_EQ(grid.GetColWidth(2), 0);
    ASSERT_TRUE(grid.HideCols(2, 2, FALSE));
    EXPECT_EQ(grid.GetColWidth(2), 150);
    EXPECT_EQ(grid.GetColWidth(4), CGXGridCore::kDefaultColWidth);
    EXPECT_FALSE(grid.HideCols(5, 7));
    EXPECT_FALSE(grid.HideRows(4, 3));

    ASSERT_TRUE(grid.HideRows(0, 0));
    int heights[] = {30, 0};
    ASSERT_TRUE(grid.SetRowHeight(1, 2, 0, heights));
    EXPECT_EQ(grid.GetRowHeight(0), 0);
    EXPECT_EQ(grid.GetRowHeight(1), 30);
    EXPECT_EQ(grid.GetRowHeight(2), 0);  // a height of 0 stays 0
    EXPECT_FALSE(grid.SetColWidth(1, 1, -5));

    // Column 1 starts after column 0 (64) and row 3 after rows 0 (hidden), 1 (30) and 2 (0).
    EXPECT_EQ(grid.CalcRectFromRowCol(3, 1), CRect(64, 30, 64 + 64, 30 + 20));
}

TEST_F(GridTest, CountsFrozenCellsAndTheCurrentCell)
{
    const CGXStyle value = CGXStyle().SetValue("v");
    grid.StoreStyleRowCol(10, 6, &value);
    grid.StoreStyleRowCol(2, 2, &value);
    EXPECT_FALSE(grid.StoreStyleRowCol(11, 1, &value));
    ASSERT_TRUE(grid.SetFrozenRows(3, 3));
    ASSERT_TRUE(grid.SetFrozenCols(2, 2));
    EXPECT_FALSE(grid.SetFrozenCols(2, 3));  // more header columns than frozen ones
    EXPECT_FALSE(grid.SetFrozenRows(11, 0));
    ASSERT_TRUE(grid.SetCurrentCell(9, 5));
    EXPECT_FALSE(grid.SetCurrentCell(11, 1));

    grid.SetRowCount(5);
    EXPECT_EQ(grid.GetStoredCellCount(), 1u);
    EXPECT_EQ(grid.GetValueRowCol(10, 6), "");
    ROWCOL row = 0;
    ROWCOL col = 0;
    EXPECT_FALSE(grid.GetCurrentCell(row, col));
    grid.SetColCount(1);
    EXPECT_EQ(grid.GetFrozenCols(), 1u);
    EXPECT_EQ(grid.GetHeaderCols(), 1u);
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);
    EXPECT_EQ(grid.GetFrozenRows(), 3u);
}

TEST_F(GridTest, ClearCellsRemovesOnlyTheRangesCells)
{
    for (ROWCOL row = 1; row <= 10; ++row)
        for (ROWCOL col = 1; col <= 6; ++col) grid.SetValueRange(CGXRange(row, col), std::to_string(row * col));
    ASSERT_EQ(grid.GetStoredCellCount(), 60u);
    grid.ClearCells(CGXRange(2, 2, 9, 5));
    EXPECT_EQ(grid.GetStoredCellCount(), 60u - 8 * 4);
    EXPECT_EQ(grid.GetValueRowCol(1, 2), "2");
    EXPECT_EQ(grid.GetValueRowCol(5, 5), "");
    EXPECT_EQ(grid.GetValueRowCol(10, 6), "60");
    grid.ClearCells(CGXRange(0, 0, 0xFFFFFFFE, 0xFFFFFFFE));  // a huge range walks only the stored rows
    EXPECT_EQ(grid.GetStoredCellCount(), 0u);
}

TEST(GridParamTest, AnOwnedParameterObjectGoesWithTheGridOrWhenReplaced)
{
    auto* shared = new CGXGridParam;
    {
        CGXGridCore first;
        first.SetParam(new CGXGridParam);  // owned: deleted when replaced
        first.SetParam(shared, FALSE);     // not owned: left to us
        first.SetRowCount(3);
        CGXGridCore second;
        second.SetParam(shared, FALSE);    // two grids on one parameter object see one set of cells
        EXPECT_EQ(second.GetRowCount(), 3u);
        CGXGridCore third;
        third.OnGridInitialUpdate();       // a grid without one makes its own
        ASSERT_NE(third.GetParam(), nullptr);
        shared->EnableUndo(FALSE);
        shared->EnableTrackColWidth(0);
        shared->SetHideCurrentCell(1);
    }
    EXPECT_FALSE(shared->IsEnableUndo());
    EXPECT_EQ(shared->GetTrackColWidth(), 0);
    EXPECT_EQ(shared->GetHideCurrentCell(), 1);
    delete shared;
}

}  // namespace
