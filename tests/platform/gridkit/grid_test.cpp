// The grid's cells: stores refused on read-only cells, exclude mode, covered,
// hidden and frozen cells, sizes, counts and the current cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    // The cells of the first ten rows and six columns (and their headers) that keep a stored style.
    std::size_t StoredCells() const
    {
        std::size_t count = 0;
        CGXStyle style;
        for (ROWCOL row = 0; row <= 10; ++row)
            for (ROWCOL col = 0; col <= 6; ++col) count += grid.GetStyleRowCol(row, col, style) ? 1 : 0;
        return count;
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
    grid.ChangeStandardStyle(CGXStyle().SetReadOnly(TRUE));
    EXPECT_FALSE(grid.StoreStyleRowCol(3, 3, &text));
    EXPECT_EQ(StoredCells(), 0u);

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
    grid.ColHeaderStyle().SetReadOnly(TRUE);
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
    EXPECT_EQ(StoredCells(), 0u);
    EXPECT_FALSE(grid.GetStyleRowCol(2, 2, stored));
    EXPECT_TRUE(stored.IsEmpty());

    // An empty value is a value: the cell has one.
    ASSERT_TRUE(grid.StoreStyleRowCol(4, 4, &noValue));
    EXPECT_TRUE(HasValue(4, 4));
}

TEST_F(GridTest, GetStyleRowColReadsTheCellsOwnStyle)
{
    const CGXStyle value = CGXStyle().SetValue("x");
    grid.StoreStyleRowCol(5, 5, &value);
    CGXStyle style = CGXStyle().SetInterior(RGB(1, 1, 1));
    ASSERT_TRUE(grid.GetStyleRowCol(5, 5, style, gxOverride));
    EXPECT_TRUE(style.GetIncludeInterior());
    EXPECT_EQ(style.GetValue(), "x");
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

// Covering block after block, as the results grid does (labels' blocks that grow a column or
// a row at a time) and at random, against a plain list of blocks: a new block uncovers every
// block it overlaps, a block of one cell uncovers the block at that cell.
TEST_F(GridTest, CoveredBlocksFollowAPlainListOfBlocksThroughEveryChange)
{
    grid.SetRowCount(24);
    grid.SetColCount(18);
    std::vector<CGXRange> model;
    const auto cover = [&](ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right) {
        ASSERT_TRUE(grid.SetCoveredCellsRowCol(top, left, bottom, right));
        if (top == bottom && left == right) {
            std::erase_if(model, [&](const CGXRange& b) { return b.top == top && b.left == left; });
            return;
        }
        const CGXRange block(top, left, bottom, right);
        std::erase_if(model, [&](const CGXRange& b) {
            return b.top <= block.bottom && b.bottom >= block.top && b.left <= block.right && b.right >= block.left;
        });
        model.push_back(block);
    };
    const auto expectSame = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<CGXRange> sorted = model;
        std::sort(sorted.begin(), sorted.end(),
                  [](const CGXRange& a, const CGXRange& b) { return std::pair(a.top, a.left) < std::pair(b.top, b.left); });
        ASSERT_EQ(grid.GetCoveredCells(), sorted);
        for (ROWCOL row = 0; row <= 24; ++row) {
            for (ROWCOL col = 0; col <= 18; ++col) {
                auto in = std::find_if(model.begin(), model.end(),
                                       [&](const CGXRange& b) { return b.IsCellInRange(row, col) != FALSE; });
                CGXRange range;
                const CGXRange* found = grid.GetCoveredCellsRowCol(row, col, range);
                ASSERT_EQ(found != nullptr, in != model.end()) << row << "," << col;
                if (found) {
                    EXPECT_EQ(range, *in) << row << "," << col;
                }
            }
        }
    };

    // A header label's block widened a column at a time, over a block below it that it never meets.
    cover(2, 3, 2, 4);
    for (ROWCOL right = 5; right <= 12; ++right) cover(1, 3, 1, right);
    expectSame("widened");
    // Widened over a block to its right, then over the one below.
    cover(1, 14, 1, 15);
    cover(1, 3, 1, 14);
    expectSame("widened over a neighbour");
    cover(1, 3, 2, 14);
    expectSame("grown down over the block below");
    // Row labels' blocks lengthened a row at a time, one group after another.
    for (ROWCOL bottom = 5; bottom <= 9; ++bottom) cover(4, 1, bottom, 1);
    for (ROWCOL bottom = 11; bottom <= 15; ++bottom) cover(10, 1, bottom, 1);
    expectSame("lengthened");
    cover(4, 1, 12, 1);
    expectSame("lengthened into the next group");
    // Smaller again at the same cell, and grown both ways over several blocks.
    cover(4, 1, 6, 1);
    cover(5, 2, 5, 6);
    cover(7, 2, 8, 3);
    cover(4, 1, 9, 4);
    expectSame("grown both ways");
    cover(4, 1, 9, 4);
    cover(9, 9, 9, 9);
    cover(4, 1, 4, 1);
    expectSame("the same again, and uncovered");

    // At random (a fixed sequence).
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 400; ++i) {
        const ROWCOL top = 1 + next(24), left = 1 + next(18);
        const ROWCOL bottom = std::min<ROWCOL>(24, top + (next(4) == 0 ? next(6) : 0));
        const ROWCOL right = std::min<ROWCOL>(18, left + next(5));
        cover(top, left, bottom, right);
        if (i % 40 == 0) expectSame("at random");
    }
    expectSame("at random, at the end");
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
    EXPECT_EQ(StoredCells(), 1u);
    EXPECT_EQ(grid.GetValueRowCol(10, 6), "");
    ROWCOL row = 0;
    ROWCOL col = 0;
    EXPECT_FALSE(grid.GetCurrentCell(row, col));
    grid.SetColCount(1);
    EXPECT_EQ(grid.GetFrozenCols(), 1u);
    EXPECT_EQ(StoredCells(), 0u);
    EXPECT_EQ(grid.GetFrozenRows(), 3u);
}

TEST_F(GridTest, ClearCellsRemovesOnlyTheRangesCells)
{
    for (ROWCOL row = 1; row <= 10; ++row)
        for (ROWCOL col = 1; col <= 6; ++col) {
            const CGXStyle value = CGXStyle().SetValue(std::to_string(row * col));
            grid.StoreStyleRowCol(row, col, &value);
        }
    ASSERT_EQ(StoredCells(), 60u);
    grid.ClearCells(CGXRange(2, 2, 9, 5));
    EXPECT_EQ(StoredCells(), 60u - 8 * 4);
    EXPECT_EQ(grid.GetValueRowCol(1, 2), "2");
    EXPECT_EQ(grid.GetValueRowCol(5, 5), "");
    EXPECT_EQ(grid.GetValueRowCol(10, 6), "60");
    grid.ClearCells(CGXRange(0, 0, 0xFFFFFFFE, 0xFFFFFFFE));  // a huge range walks only the stored rows
    EXPECT_EQ(StoredCells(), 0u);
}

// Rows of unlike lengths filled in different orders (left to right, right to left, a gap filled
// later, a row shorter or longer than the one above), emptied by a row count of 0 and filled again:
// every cell reads back what a plain list of the stores says, and only those cells have a style.
TEST_F(GridTest, CellsReadBackWhateverTheOrderTheyWereStoredIn)
{
    struct Store {
        ROWCOL row, col;
        const char* value;
    };
    const std::vector<Store> stores = {
        {1, 1, "a"}, {1, 2, "b"}, {1, 3, "c"}, {1, 4, "d"}, {1, 5, "e"}, {1, 6, "f"},  // a full row
        {2, 1, "g"}, {2, 2, "h"},                                                      // a shorter one below
        {3, 1, "i"}, {3, 2, "j"}, {3, 3, "k"}, {3, 4, "l"}, {3, 5, "m"},              // a longer one again
        {4, 6, "n"}, {4, 4, "o"}, {4, 2, "p"},                                         // right to left
        {5, 1, "q"}, {5, 5, "r"}, {5, 3, "s"}, {5, 6, "t"},                            // gaps filled later
        {3, 6, "u"}, {1, 3, "v"},                                                      // rows grown and rewritten
    };
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::pair<std::pair<ROWCOL, ROWCOL>, std::string>> expected;
        for (const Store& store : stores) {
            const CGXStyle value = CGXStyle().SetValue(store.value).SetInterior(RGB(1, 2, 3));
            ASSERT_TRUE(grid.StoreStyleRowCol(store.row, store.col, &value));
            std::erase_if(expected, [&](const auto& cell) { return cell.first == std::pair(store.row, store.col); });
            expected.emplace_back(std::pair(store.row, store.col), store.value);
        }
        EXPECT_EQ(StoredCells(), expected.size()) << "pass " << pass;
        for (ROWCOL row = 0; row <= 10; ++row)
            for (ROWCOL col = 0; col <= 6; ++col) {
                auto it = std::find_if(expected.begin(), expected.end(),
                                       [&](const auto& cell) { return cell.first == std::pair(row, col); });
                EXPECT_EQ(grid.GetValueRowCol(row, col), it == expected.end() ? "" : it->second)
                    << "pass " << pass << " cell " << row << "," << col;
            }
        grid.SetRowCount(0);
        EXPECT_EQ(StoredCells(), 0u);
        grid.SetRowCount(10);
    }
}

// A store combines the style with the cell's own as the styles' own combination does, in every mode,
// whether the cell or the style has a value or not (the value too: the cell's own, the style's or none).
TEST_F(GridTest, AStoreCombinesAsStylesDoInEveryMode)
{
    const std::string longText(40, 'L');
    std::vector<CGXStyle> cells = {CGXStyle(), CGXStyle().SetInterior(RGB(1, 2, 3)),
                                   CGXStyle().SetValue("old").SetInterior(RGB(1, 2, 3)), CGXStyle().SetValue(longText)};
    std::vector<CGXStyle> styles = {CGXStyle().SetValue("new"), CGXStyle().SetValue(longText + "x").SetTextColor(RGB(9, 9, 9)),
                                    CGXStyle().SetInterior(RGB(4, 5, 6)), CGXStyle().SetValue("")};
    for (GXModifyType mt : {gxOverride, gxApplyNew, gxCopy, gxExclude}) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            for (std::size_t s = 0; s < styles.size(); ++s) {
                grid.SetRowCount(0);
                grid.SetRowCount(10);
                if (!cells[c].IsEmpty()) {
                    ASSERT_TRUE(grid.StoreStyleRowCol(2, 2, &cells[c], gxCopy));
                }
                ASSERT_TRUE(grid.StoreStyleRowCol(2, 2, &styles[s], mt));
                CGXStyle expected = cells[c];
                expected.ChangeStyle(styles[s], mt);
                CGXStyle stored;
                grid.GetStyleRowCol(2, 2, stored, gxCopy);
                EXPECT_TRUE(stored == expected) << "mode " << mt << ", cell " << c << ", style " << s << ": \""
                                                << stored.GetValue() << "\" for \"" << expected.GetValue() << "\"";
            }
        }
    }
}

// Texts of every length, many cells holding one long text (as a row label's column does): each cell
// reads back its own text through every change of the others (a new text, a colour stored over it, its
// value taken away, cells cleared or cut off by a smaller count), whatever texts they held before.
TEST_F(GridTest, CellsSharingALongTextEachReadBackTheirOwn)
{
    const std::string label(1500, 'N');
    const std::string other = std::string(1499, 'N') + "M";  // as long, and alike up to the last character
    const std::vector<std::string> texts = {"", "1", std::string(15, 'a'), std::string(16, 'a'), label, other};
    std::map<std::pair<ROWCOL, ROWCOL>, std::string> expected;  // the cells with a value
    const auto check = [&](const std::string& step) {
        for (ROWCOL row = 0; row <= 10; ++row)
            for (ROWCOL col = 0; col <= 6; ++col) {
                const auto it = expected.find({row, col});
                EXPECT_EQ(grid.GetValueRowCol(row, col), it == expected.end() ? "" : it->second)
                    << step << ": cell " << row << "," << col;
            }
    };
    const auto store = [&](ROWCOL row, ROWCOL col, const std::string& text) {
        const CGXStyle value = CGXStyle().SetValue(text);
        ASSERT_TRUE(grid.StoreStyleRowCol(row, col, &value));
        expected[{row, col}] = text;
    };
    // Every cell holds the label, then each text in turn goes down a column over it.
    for (ROWCOL row = 1; row <= 10; ++row)
        for (ROWCOL col = 1; col <= 6; ++col) store(row, col, label);
    check("the label everywhere");
    for (ROWCOL col = 1; col <= 6; ++col)
        for (ROWCOL row = 1; row <= 10; row += 2) store(row, col, texts[(row + col) % texts.size()]);
    check("other texts over every other row");
    // A colour stored over a cell keeps its text.
    const CGXStyle colour = CGXStyle().SetInterior(RGB(1, 2, 3));
    for (ROWCOL row = 1; row <= 10; ++row) ASSERT_TRUE(grid.StoreStyleRowCol(row, 2, &colour));
    check("coloured");
    // Values taken away, cells cleared and cut off.
    const CGXStyle noValue = CGXStyle().SetValue("");
    for (ROWCOL row = 1; row <= 10; row += 3) {
        ASSERT_TRUE(grid.StoreStyleRowCol(row, 3, &noValue, gxExclude));
        expected.erase({row, 3});
    }
    check("values taken away");
    grid.ClearCells(CGXRange(2, 4, 5, 6));
    for (ROWCOL row = 2; row <= 5; ++row)
        for (ROWCOL col = 4; col <= 6; ++col) expected.erase({row, col});
    check("cleared");
    grid.SetRowCount(6);
    grid.SetColCount(5);
    std::erase_if(expected, [](const auto& cell) { return cell.first.first > 6 || cell.first.second > 5; });
    grid.SetRowCount(10);
    grid.SetColCount(6);
    check("cut off");
    // The texts let go of come back as new ones.
    for (ROWCOL row = 1; row <= 10; ++row) store(row, 6, row % 2 ? other : label);
    check("stored again");
    grid.SetRowCount(0);
    expected.clear();
    grid.SetRowCount(10);
    store(1, 1, label);
    check("emptied and stored again");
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
