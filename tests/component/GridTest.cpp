// The results grid: made by the document template over an analysis document,
// subscribed and filled as the host opens the component; what it shows, how
// it colours, selects and sorts, its context menu and its commands.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GridFixture.h"
#include "QMVAnaCmChangeManager.h"
#include "QMVAnaGrid.h"
#include "QMVAnaGridHeaderManager.h"
#include "experiment/QMVAnas.h"
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfCmChangeManagers.h"
#include "framework/QMVZcfComponentFrameWnd.h"
#include "framework/QMVZcfViewControl.h"
#include "framework/QMVZcfZorActions.h"
#include "framework/Zcf.h"
#include "gui/QMGuiSharedSECMultiDocTemplate.h"
#include "mfc/ui.h"

namespace {

using grid_test::GridDocumentTest;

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

constexpr UINT kEditParameter = 33903;
constexpr UINT kSortAscending = 33901;
constexpr UINT kSortDescending = 33902;

// The grid opened as the host opens the component: template, frame and view,
// action 100, activation (which builds the headers and fires 1001).
class GridViewTest : public GridDocumentTest {
protected:
    void OpenView(const std::string& text = grid_test::kGridExperiment)
    {
        Open(text);
        m_document->GetChangeManager()->Register(Ana::CmHeadersChanged, m_document.get(),
                                                 [this] { ++m_headersChanged; }, this);
        m_frame = grid_test::OpenGridFrame(m_document.get());
        ASSERT_NE(m_frame, nullptr);
        m_document->OnActivateComponent();
        m_grid = dynamic_cast<QMVAnaGrid*>(m_frame->GetActiveView());
        ASSERT_NE(m_grid, nullptr);
        m_headersChanged = 0;
    }
    void TearDown() override
    {
        mfc::ClearMenuPicks();
        if (m_frame) {
            m_document->OnDeactivateComponent();
            QMVZcfZorActions::UpdateViews(m_document.get(), Zcf::ActionViewUnsubscribe);
            m_frame->DestroyWindow();
            m_frame = nullptr;
        }
        if (m_document) m_document->GetChangeManager()->Unregister(static_cast<const void*>(this));
        GridDocumentTest::TearDown();
        QMCfwDocViewManager::Instance()->RemoveDocTemplates();
    }

    void Calculate()
    {
        trackinghost::hooks::SetJobsDoneInHandleAction(true);
        m_document->OnCalculateRequest();
        trackinghost::hooks::SetJobsDoneInHandleAction(false);
    }
    // A right click on a cell, with a pick from its menu (0: dismissed), and the messages delivered.
    const mfc::MenuSnapshot& RightClick(ROWCOL row, ROWCOL column, UINT pick = 0)
    {
        if (pick) mfc::QueueMenuPick(pick);
        m_grid->ClickRowCol(row, column, TRUE);
        mfc::PumpMessages();
        return mfc::LastPopupMenu();
    }
    // The menu's command states: "on", "off" or "checked", by command, in menu order.
    static std::string States(const mfc::MenuSnapshot& menu)
    {
        std::string states;
        for (const mfc::MenuItemState& item : menu.items) {
            if (item.id == 0 || item.id == static_cast<UINT>(-1)) continue;
            states += (states.empty() ? "" : " ") + std::to_string(item.id) + ":" +
                      (!item.enabled ? "off" : item.checked ? "checked" : "on");
        }
        return states;
    }

    std::string Value(ROWCOL row, ROWCOL column) const { return m_grid->GetValueRowCol(row, column); }
    bool HasValue(ROWCOL row, ROWCOL column) const
    {
        CGXStyle style;
        return m_grid->GetStyleRowCol(row, column, style) && style.GetIncludeValue();
    }
    COLORREF Interior(ROWCOL row, ROWCOL column) const
    {
        CGXStyle style;
        m_grid->GetStyleRowCol(row, column, style);
        return style.GetIncludeInterior() ? style.GetInterior().GetColor() : 0xFF000000u;
    }
    bool IsReadOnly() const
    {
        const CGXStyle& standard = m_grid->GetParam()->GetStandardStyle();
        return standard.GetIncludeReadOnly() && standard.GetReadOnly();
    }
    // The shown rows and columns as text: per shown row its cells ("TEXT", "." no value,
    // "<" covered from the left, "^" from above) joined by " | "; with hidden, every row and
    // column, a hidden row marked "-" first.
    std::vector<std::string> Shown(bool hidden = false) const
    {
        std::vector<std::string> lines;
        for (ROWCOL row = 0; row <= m_grid->GetRowCount(); ++row) {
            if (m_grid->IsRowHidden(row) && !hidden) continue;
            std::string line = m_grid->IsRowHidden(row) ? "- " : "";
            bool first = true;
            for (ROWCOL column = 0; column <= m_grid->GetColCount(); ++column) {
                if (m_grid->IsColHidden(column) && !hidden) continue;
                CGXRange block;
                std::string cell;
                if (m_grid->GetCoveredCellsRowCol(row, column, block) && (block.top != row || block.left != column))
                    cell = block.top == row ? "<" : "^";
                else
                    cell = HasValue(row, column) ? Value(row, column) : ".";
                line += (first ? "" : " | ") + cell;
                first = false;
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<ROWCOL> HiddenRows() const
    {
        std::vector<ROWCOL> rows;
        for (ROWCOL row = 0; row <= m_grid->GetRowCount(); ++row)
            if (m_grid->IsRowHidden(row)) rows.push_back(row);
        return rows;
    }
    std::vector<ROWCOL> HiddenColumns() const
    {
        std::vector<ROWCOL> columns;
        for (ROWCOL column = 0; column <= m_grid->GetColCount(); ++column)
            if (m_grid->IsColHidden(column)) columns.push_back(column);
        return columns;
    }

    CFrameWnd* m_frame = nullptr;
    QMVAnaGrid* m_grid = nullptr;
    int m_headersChanged = 0;
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(GridViewTest, ShowsTheFixtureExperimentAsItsTable)
{
    OpenView();
    // Rows: results (one, hidden), trials, arenas (one, hidden), subjects, time bins; of the
    // eight data rows only the bins that exist for a track are shown. Columns: the three
    // independent variables (the trial date unchecked, so hidden), then parameter x pin x
    // statistic, of which only the selected statistics of existing pins have values.
    const QMVAnaGridGeometry& g = m_grid->m_geometry;
    EXPECT_EQ(g.rowHeaderLevels, 5u);
    EXPECT_EQ(g.columnHeaderLevels, 3u);
    EXPECT_EQ(g.independentVariableColumns, 3u);
    EXPECT_EQ(g.dataRows, 8u);
    EXPECT_EQ(g.dataColumns, 24u);
    EXPECT_EQ(m_grid->GetRowCount(), 12u);
    EXPECT_EQ(m_grid->GetColCount(), 32u);
    EXPECT_EQ(m_grid->GetFrozenRows(), 4u);
    EXPECT_EQ(m_grid->GetFrozenCols(), 5u);
    EXPECT_EQ(HiddenRows(), (std::vector<ROWCOL>{0, 7, 8, 9, 10, 12}));
    const std::vector<ROWCOL> hiddenColumns{0, 1, 3, 8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 30, 31, 32};
    EXPECT_EQ(HiddenColumns(), hiddenColumns);
    const std::vector<std::string> before{
        "< | < | < | Independent variables | < | < | < | < | <",
        "^ | ^ | ^ | ^ | ^ | < | < | < | <",
        "^ | ^ | ^ | Treatment | Weight | Mean | Total | Mean | Mean",
        "^ | ^ | ^ | . | g | mm | mm | mm | mm",
        "T1 | S1 | Start-0:00:02 | Saline | 300 | not yet calculated | not yet calculated | not yet calculated | not yet calculated",
        "^ | ^ | 0:00:02-0:00:04 | ^ | ^ | not yet calculated | not yet calculated | not yet calculated | not yet calculated",
        "T2 | S2 | Start-0:00:02 | ^ | 310 | not yet calculated | not yet calculated | not yet calculated | not yet calculated",
    };
    EXPECT_EQ(Joined(Shown()), Joined(before));
    // The labels of merged blocks stand in their first cell, whether shown or not.
    EXPECT_EQ(Value(1, 9), "Dist");
    EXPECT_EQ(Value(1, 21), "To");
    EXPECT_EQ(Value(2, 21), "O");
    EXPECT_EQ(Value(2, 27), "X");
    EXPECT_FALSE(HasValue(2, 15));  // the distance has one pin: its second has no label
    EXPECT_EQ(Value(3, 9), "Count");
    EXPECT_EQ(Value(1, 6), "Independent variables");
    CGXRange block;
    ASSERT_NE(m_grid->GetCoveredCellsRowCol(1, 1, block), nullptr);  // the corner, with the units row
    EXPECT_EQ(block, CGXRange(1, 1, 4, 5));
    ASSERT_NE(m_grid->GetCoveredCellsRowCol(1, 9, block), nullptr);
    EXPECT_EQ(block, CGXRange(1, 9, 1, 20));
    EXPECT_TRUE(IsReadOnly());

    // A calculation refills the values in the same layout; a cell whose bin the calculation
    // has no data for (the second bin of the 2 s track, a hidden row) loses its old text.
    EXPECT_EQ(Value(12, 11), "not yet calculated");
    Calculate();
    EXPECT_FALSE(HasValue(12, 11));
    EXPECT_EQ(m_grid->GetRowCount(), 12u);
    EXPECT_EQ(m_grid->GetColCount(), 32u);
    EXPECT_EQ(m_grid->m_geometry.dataRows, 8u);
    EXPECT_EQ(HiddenRows(), (std::vector<ROWCOL>{0, 7, 8, 9, 10, 12}));
    EXPECT_EQ(HiddenColumns(), hiddenColumns);
    std::vector<std::string> after = before;
    after[4] = "T1 | S1 | Start-0:00:02 | Saline | 300 | 50 | 50 | 25 | 55";
    after[5] = "^ | ^ | 0:00:02-0:00:04 | ^ | ^ | 43.33 | 130 | 70 | 43.33";
    after[6] = "T2 | S2 | Start-0:00:02 | ^ | 310 | 50 | 100 | 50 | 84.91";
    EXPECT_EQ(Joined(Shown()), Joined(after));
    EXPECT_TRUE(IsReadOnly());

    // Hiding the units item hides the units row; hiding a header its label column.
    Manager().GetUnits()->OnUnchecked();
    EXPECT_TRUE(m_grid->IsRowHidden(4));
    Manager().GetHeader(3, QMVAnaGridHeaderManager::AxisRows)->OnUnchecked();
    EXPECT_TRUE(m_grid->IsColHidden(4));
    EXPECT_EQ(Shown()[0], "< | < | Independent variables | < | < | < | < | <");
}

TEST_F(GridViewTest, ColoursSelectsAndSortsByAStatisticColumn)
{
    OpenView();
    Calculate();
    EXPECT_EQ(Interior(5, 11), m_grid->m_normalInterior);
    EXPECT_EQ(Interior(5, 9), m_grid->m_emptyInterior);  // a statistic not selected: no value
    EXPECT_EQ(Interior(5, 6), m_grid->m_headerInterior);
    EXPECT_EQ(Interior(5, 2), 0xFF000000u);  // labels keep the kit's colours

    // A right click on a data cell selects its column, blue with white text.
    EXPECT_EQ(States(RightClick(5, 11)), "33903:off 33901:on 33902:on 33905:on 33900:on");
    EXPECT_EQ(m_grid->m_selectedColumn, 11u);
    for (ROWCOL row : {5u, 6u, 11u}) EXPECT_EQ(Interior(row, 11), m_grid->m_selectedInterior) << row;
    CGXStyle style;
    m_grid->GetStyleRowCol(5, 11, style);
    EXPECT_EQ(style.GetTextColor(), RGB(255, 255, 255));
    EXPECT_TRUE(IsReadOnly());

    // Sorting descending: the rows follow the mean distance (50, 50, 43.33), equal rows in their
    // order, the rows of missing bins last; the column is marked and no longer selected.
    RightClick(5, 11, kSortDescending);
    EXPECT_EQ(m_grid->m_selectedColumn, 0u);
    EXPECT_EQ(m_grid->m_sortColumn, 11u);
    EXPECT_FALSE(m_grid->m_sortAscending);
    EXPECT_EQ(Shown()[4], "T1 | S1 | Start-0:00:02 | Saline | 300 | 50 | 50 | 25 | 55");
    EXPECT_EQ(Shown()[5], "T2 | S2 | Start-0:00:02 | ^ | 310 | 50 | 100 | 50 | 84.91");
    EXPECT_EQ(Shown()[6], "T1 | S1 | 0:00:02-0:00:04 | ^ | 300 | 43.33 | 130 | 70 | 43.33");
    EXPECT_EQ(HiddenRows(), (std::vector<ROWCOL>{0, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Interior(5, 11), m_grid->m_sortedInterior);
    EXPECT_EQ(Interior(5, 14), m_grid->m_normalInterior);
    EXPECT_EQ(States(RightClick(5, 11)), "33903:off 33901:on 33902:checked 33905:on 33900:on");

    // Ascending by the total: 50, 100, 130 (a missing bin counts 0: its hidden row comes first).
    RightClick(5, 14, kSortAscending);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[4], "T1 | S1 | Start-0:00:02 | Saline | 300 | 50 | 50 | 25 | 55");
    EXPECT_EQ(shown[5], "T2 | S2 | Start-0:00:02 | ^ | 310 | 50 | 100 | 50 | 84.91");
    EXPECT_EQ(shown[6], "T1 | S1 | 0:00:02-0:00:04 | ^ | 300 | 43.33 | 130 | 70 | 43.33");

    // A rebuild drops the selection, the sort and its mark.
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document.get());
    EXPECT_EQ(m_grid->m_sortColumn, 0u);
    EXPECT_EQ(Interior(5, 14), m_grid->m_normalInterior);
    EXPECT_EQ(Shown()[6], "T2 | S2 | Start-0:00:02 | ^ | 310 | 50 | 100 | 50 | 84.91");
    EXPECT_TRUE(IsReadOnly());
}

TEST_F(GridViewTest, SortsByAnIndependentVariableAndPutsRowsWithoutValueLast)
{
    OpenView();
    // Descending weight: 310 before the two rows of 300 (in their order), tracks without value last.
    RightClick(5, 7, kSortDescending);
    EXPECT_EQ(m_grid->m_sortColumn, 7u);
    std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[4], "T2 | S2 | Start-0:00:02 | Saline | 310 | not yet calculated | not yet calculated | not yet calculated | not yet calculated");
    EXPECT_EQ(shown[5], "T1 | S1 | Start-0:00:02 | ^ | 300 | not yet calculated | not yet calculated | not yet calculated | not yet calculated");
    EXPECT_EQ(shown[6], "^ | ^ | 0:00:02-0:00:04 | ^ | ^ | not yet calculated | not yet calculated | not yet calculated | not yet calculated");
    EXPECT_EQ(HiddenRows(), (std::vector<ROWCOL>{0, 6, 9, 10, 11, 12}));
    RightClick(5, 7, kSortAscending);
    shown = Shown();
    EXPECT_EQ(shown[4], "T1 | S1 | Start-0:00:02 | Saline | 300 | not yet calculated | not yet calculated | not yet calculated | not yet calculated");
    EXPECT_EQ(shown[6], "T2 | S2 | Start-0:00:02 | ^ | 310 | not yet calculated | not yet calculated | not yet calculated | not yet calculated");

    // Before any calculation no row has a statistic: sorting keeps the order, either way.
    for (UINT command : {kSortAscending, kSortDescending}) {
        RightClick(5, 11, command);
        EXPECT_EQ(m_grid->m_sortColumn, 11u);
        EXPECT_EQ(Value(5, 7), "300");
        EXPECT_EQ(Value(5, 5), "Start-0:00:02");
        EXPECT_EQ(Value(6, 5), "0:00:02-0:00:04");
        EXPECT_EQ(Value(11, 7), "310");
    }
}

TEST_F(GridViewTest, RowsWhoseValueIsNoNumberSortLastEitherWay)
{
    OpenView();
    Calculate();
    // The mean distance of track (2, 1, 2) is made no number.
    const LONG output = m_document->GetDataOutput(Manager().GetCell(5, 6));
    ASSERT_NE(output, -1);
    auto statistics = boost::make_shared<QMVAnasStatistics>(1, 1);
    statistics->Add(0, 0, std::numeric_limits<double>::quiet_NaN());
    m_experiment->GetAnasServices()->StoreStatistics(1, 1, 1, output, 0, statistics);
    m_document->GetChangeManager()->NotifyCalculationComplete(m_document.get());
    EXPECT_EQ(Value(11, 11), "NAN");

    for (UINT command : {kSortAscending, kSortDescending}) {
        RightClick(5, 11, command);
        const std::vector<std::string> shown = Shown();
        ASSERT_EQ(shown.size(), 7u);
        const bool ascending = command == kSortAscending;
        EXPECT_EQ(shown[4].rfind(ascending ? "T1 | S1 | 0:00:02-0:00:04 | Saline | 300 | 43.33"
                                           : "T1 | S1 | Start-0:00:02 | Saline | 300 | 50",
                                 0),
                  0u)
            << shown[4];
        EXPECT_EQ(shown[6].rfind("T2 | S2 | Start-0:00:02 | ^ | 310 | NAN", 0), 0u) << shown[6];
    }
}

TEST_F(GridViewTest, TheContextMenuFollowsTheClickedCell)
{
    OpenView();
    // Subjects: the second made the only one checked, for the row "one checked item".
    struct Case {
        const char* what;
        ROWCOL row;
        ROWCOL column;
        const char* states;
    };
    const Case cases[] = {
        {"the corner (nothing)", 0, 0, "33903:off 33901:off 33902:off 33905:on 33900:on"},
        {"a data cell", 5, 11, "33903:off 33901:on 33902:on 33905:on 33900:on"},
        {"the units row", 4, 14, "33903:off 33901:on 33902:on 33905:on 33900:on"},
        {"an independent-variable cell", 5, 7, "33903:off 33901:on 33902:on 33905:on 33900:on"},
        {"an independent-variable label", 3, 7, "33903:on 33901:checked 33902:on 33905:on 33900:on"},
        {"a subject label", 5, 4, "33903:on 33901:checked 33902:on 33905:on 33900:on"},
        {"a time-bin label", 5, 5, "33903:off 33901:off 33902:off 33905:on 33900:on"},
        {"the arena label (one item)", 5, 3, "33903:on 33901:off 33902:off 33905:on 33900:on"},
        {"a statistic label", 3, 11, "33903:on 33901:checked 33902:on 33905:on 33900:on"},
        {"a pin label", 2, 21, "33903:on 33901:off 33902:off 33905:on 33900:on"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(States(RightClick(c.row, c.column)), c.states) << c.what;
        EXPECT_EQ(mfc::LastPopupMenu().owner, m_grid->GetSafeHwnd());
    }
    EXPECT_EQ(m_grid->m_clickedHeader, Manager().GetHeader(1, QMVAnaGridHeaderManager::AxisColumns));

    // A header sorted descending shows its direction, and a sort from its label fires 1001.
    RightClick(5, 4, kSortDescending);
    EXPECT_EQ(m_headersChanged, 1);
    EXPECT_EQ(m_grid->m_clickedHeader, nullptr);
    EXPECT_EQ(Manager().GetCell(0, 0).subject, 2);
    EXPECT_EQ(States(RightClick(7, 4)), "33903:on 33901:on 33902:checked 33905:on 33900:on");
    // The menu of a keyboard press is the current cell's.
    m_grid->SetCurrentCell(5, 11);
    m_grid->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_grid->GetSafeHwnd()), MAKELPARAM(-1, -1));
    EXPECT_EQ(m_grid->m_selectedColumn, 11u);
    // A left click unselects.
    m_grid->ClickRowCol(6, 14);
    EXPECT_EQ(m_grid->m_selectedColumn, 0u);
    EXPECT_EQ(Interior(7, 11), m_grid->m_normalInterior);  // T1 S1, first bin (S2 now comes first)
    EXPECT_EQ(Interior(5, 11), m_grid->m_emptyInterior);   // T1 S2: no track
}

TEST_F(GridViewTest, EditsTheParameterOfTheCurrentCellsColumnInWhateverRow)
{
    OpenView();
    Lines();
    // The current cell in a column of "Dist": a label, its units cell or a data cell, the same parameter.
    for (ROWCOL row : {1u, 2u, 3u, 4u, 5u, 6u}) {
        trackinghost::hooks::QueueEditorAnswer({false, std::nullopt});
        m_grid->ClickRowCol(row, 11);
        RightClick(3, 11, kEditParameter);
        EXPECT_EQ(Lines("editor"), (std::vector<std::string>{"editor \"Dist\" context 0 2 1 -> no"})) << row;
    }
    // A column without a parameter: an independent variable's, a row header's.
    for (ROWCOL column : {7u, 4u})
        for (ROWCOL row : {1u, 4u, 5u}) {
            m_grid->ClickRowCol(row, column);
            RightClick(3, 11, kEditParameter);
            EXPECT_TRUE(Lines("editor").empty()) << row << " " << column;
        }

    trackinghost::hooks::QueueEditorAnswer({false, std::nullopt});
    trackinghost::hooks::QueueEditorAnswer({false, std::nullopt});
    m_grid->ClickRowCol(5, 23);
    RightClick(3, 23, kEditParameter);  // from a statistic label: the statistics shown
    RightClick(2, 23, kEditParameter);  // from a pin label: not
    EXPECT_EQ(Lines("editor"), (std::vector<std::string>{"editor \"To\" context 0 2 1 -> no",
                                                         "editor \"To\" context 0 2 0 -> no"}));

    // A confirmed edit renames the parameter: the grid is rebuilt with the new label.
    trackinghost::hooks::QueueEditorAnswer({true, std::string("Renamed")});
    m_grid->ClickRowCol(5, 11);
    RightClick(3, 11, kEditParameter);
    EXPECT_EQ(Lines("editor"), (std::vector<std::string>{"editor \"Dist\" context 0 2 1 -> yes"}));
    EXPECT_EQ(Value(1, 9), "Renamed");
    EXPECT_EQ(Value(1, 21), "To");
}

TEST_F(GridViewTest, FitsColumnWidthsToTheirTexts)
{
    // A parameter name wider than the columns of its block: proportional growth up to 150
    // pixels a column, then the row grows by lines of text (7 pixels a character, 16 high).
    struct Case {
        std::size_t length;
        int width;
        int height;
    };
    for (const Case& c : {Case{30, 126, 20}, Case{40, 140, 20}, Case{60, 150, 32}, Case{100, 150, 48}}) {
        std::string text = grid_test::kGridExperiment;
        const std::string name(c.length, 'N');
        text.replace(text.find("\"Dist\""), 6, "\"" + name + "\"");
        TearDown();
        SetUp();
        OpenView(text);
        // Shown columns of the block: 11 and 14 ("not yet calculated", 126 pixels each).
        EXPECT_EQ(m_grid->GetColWidth(11), c.width) << c.length;
        EXPECT_EQ(m_grid->GetColWidth(14), c.width) << c.length;
        EXPECT_EQ(m_grid->GetRowHeight(1), c.height) << c.length;
        EXPECT_EQ(m_grid->GetColWidth(9), 0) << c.length;  // hidden
        // The others as wide as their widest text, at least 20, the last one too.
        EXPECT_EQ(m_grid->GetColWidth(2), 20);
        EXPECT_EQ(m_grid->GetColWidth(5), 105);
        EXPECT_EQ(m_grid->GetColWidth(29), 126);
    }
}

// The widths of every column, as text.
std::string Widths(const QMVAnaGrid& grid)
{
    std::string widths;
    for (ROWCOL column = 0; column <= grid.GetColCount(); ++column)
        widths += (column == 0 ? "" : " ") + std::to_string(grid.GetColWidth(column));
    return widths;
}

TEST_F(GridViewTest, ATableLaidOutAcrossTheAxesShowsEveryCellsValueAndFitsItsWidths)
{
    // The statistics on the rows and the subjects on the columns: a row's cells have other
    // tracks, a column's cells other statistics. (Every row is hidden: the subject of a row's
    // first column, an independent variable, is none; the data cells are filled all the same.)
    OpenView();
    for (QMVAnaGridHeaderBase* header : Manager().GetHeaders()) {
        if (header->GetTitle() == "Statistic") header->SetPlacement(QMVAnaGridHeaderBase::PlacementRows);
        if (header->GetTitle() == "Subjects") header->SetPlacement(QMVAnaGridHeaderBase::PlacementColumns);
    }
    Manager().Layout();
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document.get());
    const char* const before =
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        ". | . | < | < | < | < | Independent variables | < | < | Dist | < | < | < | To | < | < | <\n"
        ". | ^ | ^ | ^ | ^ | ^ | ^ | ^ | ^ | . | < | . | < | O | < | X | <\n"
        ". | ^ | ^ | ^ | ^ | ^ | Treatment | Weight | . | S1 | S2 | S1 | S2 | S1 | S2 | S1 | S2\n"
        ". | ^ | ^ | ^ | ^ | ^ | . | g | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | not yet calculated | . | not yet calculated | .\n"
        "- . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | not yet calculated | . | not yet calculated | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | not yet calculated | . | not yet calculated\n"
        "- . | . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | not yet calculated | . | not yet calculated\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | not yet calculated | . | . | . | . | . | .\n";
    EXPECT_EQ(Joined(Shown(true)), before);
    EXPECT_EQ(Widths(*m_grid), "0 0 20 0 20 20 88 58 0 20 20 0 0 20 20 20 20");
    Calculate();
    const char* const after =
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        ". | . | < | < | < | < | Independent variables | < | < | Dist | < | < | < | To | < | < | <\n"
        ". | ^ | ^ | ^ | ^ | ^ | ^ | ^ | ^ | . | < | . | < | O | < | X | <\n"
        ". | ^ | ^ | ^ | ^ | ^ | Treatment | Weight | . | S1 | S2 | S1 | S2 | S1 | S2 | S1 | S2\n"
        ". | ^ | ^ | ^ | ^ | ^ | . | g | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | 50 | . | . | . | 25 | . | 55 | .\n"
        "- . | . | . | . | . | . | . | . | . | 43.33 | . | . | . | 70 | . | 43.33 | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | 50 | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | 130 | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | 50 | . | . | . | 50 | . | 84.91\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | 100 | . | . | . | . | . | .\n"
        "- . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | . | .\n";
    EXPECT_EQ(Joined(Shown(true)), after);
    EXPECT_EQ(Widths(*m_grid), "0 0 20 0 20 20 88 58 0 20 20 0 0 20 20 20 20");
}

TEST_F(GridViewTest, ARefillMeasuresItsNewTexts)
{
    OpenView();
    EXPECT_EQ(m_grid->GetColWidth(11), 126);  // "not yet calculated"
    Calculate();
    // The numbers are narrower than the old texts: the columns narrow down to their labels' widths.
    EXPECT_EQ(Value(5, 11), "50");
    EXPECT_EQ(Widths(*m_grid), "0 0 20 0 20 105 88 58 0 0 0 35 0 0 35 0 0 0 0 0 0 0 0 28 0 0 0 0 0 35 0 0 0");
}

// A refill (1002) takes values and colours away from cells that no longer have them; a rebuild
// (1001) starts from empty cells: both show the same grid, cell by cell and colour by colour.
TEST_F(GridViewTest, ARebuildShowsWhatTheRefillBeforeItShowed)
{
    OpenView();
    Calculate();
    const auto look = [&] {
        std::vector<std::string> lines = Shown(true);
        for (ROWCOL row = 0; row <= m_grid->GetRowCount(); ++row)
            for (ROWCOL column = 0; column <= m_grid->GetColCount(); ++column)
                lines.push_back(std::to_string(row) + "," + std::to_string(column) + ": " +
                                std::to_string(Interior(row, column)));
        return lines;
    };
    const std::vector<std::string> refilled = look();
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document.get());
    EXPECT_EQ(look(), refilled);
}

TEST_F(GridViewTest, FollowsTheReadOnlySettingAndEndsEveryChangeReadOnly)
{
    OpenView();
    EXPECT_TRUE(m_grid->IsWindowEnabled());
    m_experiment->ChangeReadOnly(true);
    EXPECT_FALSE(m_grid->IsWindowEnabled());
    m_experiment->ChangeReadOnly(false);
    EXPECT_TRUE(m_grid->IsWindowEnabled());

    // A second subscription replaces the first: one refresh per notification.
    QMVZcfZorActions::UpdateViews(m_document.get(), Zcf::ActionViewSubscribe);
    const int refreshes = m_grid->GetUpdateScrollbarsCount();
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document.get());
    EXPECT_EQ(m_grid->GetUpdateScrollbarsCount(), refreshes + 1);

    // Every way out leaves the cells read-only: refills, selections, sorts, a grid without rows.
    Calculate();
    EXPECT_TRUE(IsReadOnly());
    RightClick(5, 11);
    EXPECT_TRUE(IsReadOnly());
    RightClick(5, 11, kSortAscending);
    EXPECT_TRUE(IsReadOnly());
    auto* subjects = static_cast<QMVAnaGridHeader<LONG>*>(Manager().GetHeader(3, QMVAnaGridHeaderManager::AxisRows));
    for (const auto& item : subjects->GetItems()) item->SetChecked(false);
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document.get());
    EXPECT_EQ(m_grid->m_geometry.dataRows, 0u);
    EXPECT_EQ(m_grid->GetRowCount(), 0u);
    EXPECT_EQ(m_grid->GetColCount(), 0u);
    EXPECT_TRUE(IsReadOnly());
    m_document->GetChangeManager()->NotifyCalculationComplete(m_document.get());
    EXPECT_EQ(m_grid->GetRowCount(), 0u);
    EXPECT_TRUE(IsReadOnly());
}

}  // namespace
