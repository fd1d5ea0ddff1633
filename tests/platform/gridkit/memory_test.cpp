// What the grid's cells cost: the heap bytes live in this program, counted by
// its operator new and delete, as cells are stored.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "gridkit/grid.h"

namespace {

int64_t g_live = 0;

}  // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    g_live += static_cast<int64_t>(malloc_usable_size(block));
    return block;
}
void operator delete(void* block) noexcept
{
    if (!block) return;
    g_live -= static_cast<int64_t>(malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

// A long text held by many cells (a row label down a column, the marker of values not yet calculated) is
// kept once: the cells cost what cells without it cost, and one copy of the text.
TEST(GridMemory, ALongTextHeldByManyCellsIsKeptOnce)
{
    constexpr ROWCOL kRows = 10000;
    const auto storeColumn = [](const std::string& text) {
        CGXGridCore grid;
        grid.SetParam(new CGXGridParam);
        grid.SetRowCount(kRows);
        grid.SetColCount(1);
        const CGXStyle value = CGXStyle().SetValue(text);
        const int64_t before = g_live;
        for (ROWCOL row = 1; row <= kRows; ++row) EXPECT_TRUE(grid.StoreStyleRowCol(row, 1, &value));
        EXPECT_EQ(grid.GetValueRowCol(kRows / 2, 1), text);
        return g_live - before;
    };
    const std::string label(1500, 'N');
    const int64_t shortTexts = storeColumn("1.5");
    EXPECT_LE(storeColumn(label), shortTexts + 4 * static_cast<int64_t>(label.size()) + 1024);
    EXPECT_LE(storeColumn("not yet calculated"), shortTexts + 1024);
}

// A column stored into every row of a table after the others (as selecting a column that no row holds yet
// colours it) grows the table by about an eighth, not by the room the rows had.
TEST(GridMemory, AColumnStoredAfterTheRestGrowsTheTableByAnEighth)
{
    CGXGridCore grid;
    grid.SetParam(new CGXGridParam);
    constexpr ROWCOL kRows = 1000, kColumns = 1000;
    grid.SetRowCount(kRows);
    grid.SetColCount(kColumns);
    const CGXStyle value = CGXStyle().SetValue("1.5");
    const int64_t before = g_live;
    for (ROWCOL row = 1; row <= kRows; ++row)
        for (ROWCOL col = 2; col <= kColumns; ++col) ASSERT_TRUE(grid.StoreStyleRowCol(row, col, &value));
    const int64_t table = g_live - before;
    const CGXStyle colour = CGXStyle().SetInterior(RGB(238, 238, 238));
    for (ROWCOL row = 1; row <= kRows; ++row) ASSERT_TRUE(grid.StoreStyleRowCol(row, 1, &colour));
    const int64_t grown = g_live - before - table;
    EXPECT_GT(grown, 0);
    EXPECT_LE(grown, table / 8 + table / 50) << "the table took " << table << " bytes";
    EXPECT_EQ(grid.GetValueRowCol(kRows, kColumns), "1.5");
}

}  // namespace
