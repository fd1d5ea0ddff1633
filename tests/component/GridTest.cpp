// The results grid as the component starts it: its fields at construction and
// its dynamic creation by run-time class.
#include <gtest/gtest.h>

#include <memory>

#include "QMVAnaGrid.h"

namespace {

TEST(Grid, IsCreatedDynamicallyWithItsFieldsAtTheirStart)
{
    const CRuntimeClass* runtimeClass = RUNTIME_CLASS(QMVAnaGrid);
    EXPECT_STREQ(runtimeClass->m_lpszClassName, "QMVAnaGrid");
    EXPECT_TRUE(runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CGXGridView)));
    EXPECT_EQ(CRuntimeClass::FromName("QMVAnaGrid"), runtimeClass);

    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    ASSERT_NE(object, nullptr);
    auto* grid = dynamic_cast<QMVAnaGrid*>(object.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->IsKindOf(RUNTIME_CLASS(CView)));
    EXPECT_EQ(grid->m_gridParam, nullptr);
    EXPECT_EQ(grid->m_normalInterior, 0xFFFFFFu);
    EXPECT_EQ(grid->m_emptyInterior, 0x808080u);
    EXPECT_EQ(grid->m_selectedInterior, RGB(49, 106, 197));
    EXPECT_EQ(grid->m_headerInterior, RGB(238, 238, 238));
    EXPECT_EQ(grid->m_sortedInterior, RGB(204, 236, 255));
    EXPECT_EQ(grid->m_clickedHeader, nullptr);
    EXPECT_EQ(grid->m_selectedColumn, 0u);
    EXPECT_EQ(grid->m_sortColumn, 0u);
    EXPECT_TRUE(grid->m_sortAscending);
    const QMVAnaGridGeometry& geometry = grid->m_geometry;
    EXPECT_EQ(geometry.rowHeaderLevels + geometry.columnHeaderLevels + geometry.dataColumns + geometry.dataRows +
                  geometry.firstDataColumn + geometry.firstDataRow + geometry.independentVariableColumns,
              0u);
    // Not yet a window, nor bound to a document: its restrictions say read-only.
    EXPECT_EQ(grid->GetSafeHwnd(), nullptr);
    EXPECT_EQ(grid->m_pDocument, nullptr);
    EXPECT_TRUE(grid->IsReadOnlyExperimentEx());
    EXPECT_FALSE(grid->IsReadOnlyLogical());
}

}  // namespace
