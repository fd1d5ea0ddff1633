/*
 * Shows the results table in a grid view and keeps it in step with the document. OnInitialUpdate
 * sets the grid's look. Subscribe registers for header changes and finished calculations. A header
 * change clears the selection, the sort and the row order, then runs Refresh, which rebuilds the
 * geometry from the header manager, reads which data rows are valid, lays out the header, units
 * and data cells, and fills the values. A finished calculation rewrites only the values. Every
 * write sits between SetReadOnly(false) and EndUpdate, which makes the cells read-only again and
 * repaints. Right-clicks pick a header or a column, and the sort commands either reorder a
 * header's items or hand the header manager a row order before refreshing.
 */
#include "QMVAnaGrid.h"

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <map>
#include <vector>

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaColumnFacts.h"
#include "QMVAnaDoc.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaStatValue.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVPars.h"

namespace {

// Identifiers of the context menu resource and its commands: the message map routes each command
// to its handler, and OnRButtonClickedRowCol greys or checks menu items by these same values.
constexpr UINT IDR_ANA_GRID_MENU = 14015;
constexpr UINT ID_ANA_EDIT_PARAMETER_PROFILE = 33900;
constexpr UINT ID_ANA_SORT_ASCENDING = 33901;
constexpr UINT ID_ANA_SORT_DESCENDING = 33902;
constexpr UINT ID_ANA_EDIT_PARAMETER = 33903;
constexpr UINT ID_ANA_SELECT_PARAMETER_PROFILE = 33905;

// Every kit call that sizes, hides or styles uses these flags.
constexpr UINT kFlags = GX_SMART;

// The control that every cell takes through the standard style set in OnInitialUpdate.
constexpr WORD kCellControl = 0xCD21;
// The floor of every fitted width, so a column with no text still keeps this width.
constexpr int kMinimumColumnWidth = 20;
// The widest a column may grow to fit a merged header label; past it, SetColumnWidth wraps the
// label into a taller row instead.
constexpr int kMaximumHeaderColumnWidth = 150;
// Passed as the row, this tells SetColumnWidth there is no header row to heighten; it is the
// all-ones ROWCOL.
constexpr ROWCOL kNoRow = static_cast<ROWCOL>(-1);

// A row's sort key, read once per row: the statistic's value, or the place of the row's
// variable value among those read (a track's value once for all of its rows).
struct RowKey {
    // The statistic's value, used only when sorting by a data column.
    double value = 0.0;
    // The row's place in header order, so each sorted key can be traced back to its cell through
    // GetCell.
    uint32_t row = 0;
    // The index into the vector of values read, shared by every row of the same track.
    uint32_t variable = 0;
    // False for a row with no output, no statistics or a NaN value; such rows sort last.
    bool hasValue = false;
};

// The cells of equal labels that follow each other down a column (or along a row) merge: a group covers
// from its first position to the last that shows the same, covered once when the group is complete (as
// covering it again at each position it grows by would leave it). The last group is covered by Complete,
// never by the destructor: covering takes memory, and a destructor that runs while a failure (memory that
// ran out) unwinds may not throw.
class GroupCover {
public:
    // The group's column (its row, across), and the grid position of the labels' position 0.
    GroupCover(CGXGridCore& grid, ROWCOL line, ROWCOL first, bool across = false)
        : m_grid(grid), m_line(line), m_first(first), m_across(across)
    {
    }
    GroupCover(const GroupCover&) = delete;
    GroupCover& operator=(const GroupCover&) = delete;

    // A group starts at position p (the one before it is complete).
    void Start(ROWCOL p)
    {
        // The previous group is covered before its start is overwritten, so the caller only has to
        // call Start at each change of label.
        Complete();
        m_start = p;
        m_end = p;
    }
    // Position p shows the same as the group's start.
    void Extend(ROWCOL p) { m_end = p; }
    // The group so far is complete: its cells are covered.
    void Complete()
    {
        // A one-position group covers nothing. Example: Start(2), Extend(3), Extend(4) and then
        // Complete covers positions 2 to 4, that is m_first+2 to m_first+4 along m_line.
        if (m_end == m_start) return;
        if (m_across)
            m_grid.SetCoveredCellsRowCol(m_line, m_first + m_start, m_line, m_first + m_end);
        else
            m_grid.SetCoveredCellsRowCol(m_first + m_start, m_line, m_first + m_end, m_line);
        // Makes a second Complete a no-op, so the Complete inside Start and the one after the
        // caller's loop never cover the same group twice.
        m_end = m_start;
    }

private:
    // m_line is the fixed column (the fixed row when across). m_first is the grid offset added to
    // positions. m_start and m_end are positions relative to m_first.
    CGXGridCore& m_grid;
    ROWCOL m_line, m_first;
    bool m_across;
    ROWCOL m_start = 0, m_end = 0;
};

}  // namespace

IMPLEMENT_DYNCREATE(QMVAnaGrid, CGXGridView)

BEGIN_MESSAGE_MAP(QMVAnaGrid, CGXGridView)
    ON_WM_CONTEXTMENU()
    ON_COMMAND(ID_ANA_EDIT_PARAMETER, &QMVAnaGrid::OnEditParameter)
    ON_COMMAND(ID_ANA_EDIT_PARAMETER_PROFILE, &QMVAnaGrid::OnEditParameterProfile)
    ON_COMMAND(ID_ANA_SELECT_PARAMETER_PROFILE, &QMVAnaGrid::OnSelectParameterProfile)
    ON_COMMAND(ID_ANA_SORT_ASCENDING, &QMVAnaGrid::OnSortAscending)
    ON_COMMAND(ID_ANA_SORT_DESCENDING, &QMVAnaGrid::OnSortDescending)
END_MESSAGE_MAP()

QMVAnaGrid::QMVAnaGrid()
    : m_normalInterior(0xFFFFFF),
      m_emptyInterior(0x808080),
      m_selectedInterior(RGB(49, 106, 197)),
      m_headerInterior(0xEEEEEE),
      m_sortedInterior(RGB(204, 236, 255))
{
}

QMVAnaGrid::~QMVAnaGrid()
{
    // A view that goes without action 101 leaves the document's change manager all the same.
    if (m_subscribed && GetDocument()) Unsubscribe();
}

// ---------------------------------------------------------------------------
// Set-up and subscriptions

void QMVAnaGrid::OnInitialUpdate()
{
    // The areas of child windows are left out of the view's own painting.
    ModifyStyle(0, WS_CLIPCHILDREN, 0);
    m_gridParam = new CGXGridParam;
    SetParam(m_gridParam, TRUE);
    QMVZcfComponentView<CGXGridView, QMVAnaDoc>::OnInitialUpdate();

    // The grid is for display only: no undo, no dragged resizing, no selection, and a hidden
    // current cell. A column is highlighted by SelectColumn's colouring instead.
    CGXGridParam* param = GetParam();
    param->EnableUndo(FALSE);
    param->EnableTrackColWidth(GX_TRACK_NONE);
    param->EnableTrackRowHeight(GX_TRACK_NONE);
    param->EnableSelection(GX_SELNONE);
    param->SetHideCurrentCell(1);

    // Cells and row headers are centred both ways, and the row headers use the column headers'
    // font.
    ChangeStandardStyle(CGXStyle().SetVerticalAlignment(DT_VCENTER), gxOverride, kFlags);
    ChangeRowHeaderStyle(CGXStyle().SetVerticalAlignment(DT_VCENTER), gxOverride, kFlags);
    ChangeStandardStyle(CGXStyle().SetHorizontalAlignment(DT_CENTER), gxOverride, kFlags);
    ChangeRowHeaderStyle(CGXStyle().SetHorizontalAlignment(DT_CENTER), gxOverride, kFlags);
    ChangeStandardStyle(CGXStyle().SetControl(kCellControl), gxOverride, kFlags);
    ChangeRowHeaderStyle(CGXStyle().SetFont(ColHeaderStyle().GetFontRef()), gxOverride, kFlags);
}

void QMVAnaGrid::Subscribe()
{
    QMVAnaDoc* document = GetDocument();
    if (!document) return;
    QMVAnaCmChangeManager* manager = document->GetChangeManager();
    // A second subscription replaces the first: one registration of each kind.
    manager->Unregister(static_cast<const void*>(this));
    // Both callbacks are keyed by this, the same key Unregister removes them by, in both this
    // method and Unsubscribe.
    manager->Register(Ana::CmHeadersChanged, document, [this] { OnHeadersChanged(); }, this);
    manager->Register(Ana::CmCalculationComplete, document, [this] { OnCalculationComplete(); }, this);
    m_subscribed = true;
}

void QMVAnaGrid::Unsubscribe()
{
    if (QMVAnaDoc* document = GetDocument()) document->GetChangeManager()->Unregister(static_cast<const void*>(this));
    m_subscribed = false;
}

// ---------------------------------------------------------------------------
// Refreshes

void QMVAnaGrid::OnHeadersChanged()
{
    // SelectColumn(0) recolours the old selection with the current geometry before anything is
    // rebuilt. The data-column sort and any row order from an earlier sort are dropped because the
    // rebuilt headers may have other rows and columns.
    SelectColumn(0);
    m_sortColumn = 0;
    // The headers may have been rebuilt: the one clicked last may be gone.
    m_clickedHeader = nullptr;
    if (QMVAnaDoc* document = GetDocument()) document->GetHeaderManager()->SetRowOrder({});
    Refresh();
}

void QMVAnaGrid::Refresh()
{
    QMVAnaDoc* document = GetDocument();
    if (!document) return;
    CWaitCursor wait;
    // Rebuilt first: ReadDataRows, BuildGrid and every fill read m_geometry.
    m_geometry = QMVAnaGridGeometry(document->GetHeaderManager());
    // Painting stays off until EndUpdate, which also runs when BuildGrid finds no data rows.
    LockUpdate(TRUE);
    const DataRows rows = ReadDataRows();
    // With no data rows the grid is left empty and no values are filled.
    if (BuildGrid(rows)) {
        FillUnitsRow();
        FillValues(true, rows);
    }
    EndUpdate();
}

void QMVAnaGrid::OnCalculationComplete()
{
    // Keeps the grid as the last Refresh built it and rewrites only the values, using that
    // Refresh's geometry.
    if (!GetDocument()) return;
    CWaitCursor wait;
    // Returns before LockUpdate, so an empty grid needs no EndUpdate.
    if (m_geometry.dataRows == 0) return;
    LockUpdate(TRUE);
    // Cells are unlocked for writing; EndUpdate locks them again.
    SetReadOnly(false);
    FillValues(false, ReadDataRows());
    EndUpdate();
}

QMVAnaGrid::DataRows QMVAnaGrid::ReadDataRows() const
{
    // Indexed by data row. Each row's track, result and time bin are taken from its cell in the
    // first cell column, and the row is valid when the document accepts that bin for that track.
    DataRows rows;
    const QMVAnaGridGeometry& g = m_geometry;
    QMVAnaDoc& document = *GetDocument();
    const QMVAnaGridHeaderManager& manager = *document.GetHeaderManager();
    rows.valid.resize(g.dataRows);
    rows.tracks.resize(g.dataRows);
    for (ROWCOL r = 0; r < g.dataRows; ++r) {
        // Whether the row's time bin is in its track.
        const QMVAnaGridCell cell = manager.GetCell(0, r);
        rows.tracks[r] = cell.GetTrack();
        rows.valid[r] = document.IsBinValid(rows.tracks[r], cell.result, cell.timeBin);
    }
    return rows;
}

void QMVAnaGrid::FillValues(bool built, const DataRows& rows)
{
    // The order matters. Data cells report which columns got values, so the empty ones are hidden,
    // and widths are fitted last because FitColumnWidths skips hidden columns and reuses the text
    // widths FillDataCells measured.
    FillIndependentVariableCells(rows);
    HideEmptyColumns(FillDataCells(built));
    FitColumnWidths();
}

void QMVAnaGrid::EndUpdate()
{
    // Whatever the way out, every cell is read-only again.
    SetReadOnly(true);
    // The lock is released only after read-only is restored, then the whole window is repainted
    // and the vertical scrollbar brought up to date.
    LockUpdate(FALSE);
    Invalidate(TRUE);
    UpdateWindow();
    UpdateScrollbars(TRUE, FALSE);
}

bool QMVAnaGrid::BuildGrid(const DataRows& rows)
{
    const QMVAnaGridGeometry& g = m_geometry;
    // Example: with 2 column-header levels and 10 data rows, lastRow is 13. With 2 row-header
    // levels, 1 independent-variable column and 5 data columns, lastColumn is 8.
    const ROWCOL lastRow = g.columnHeaderLevels + g.dataRows + 1;
    const ROWCOL lastColumn = g.independentVariableColumns + g.dataColumns + g.rowHeaderLevels;

    // Empties the grid and hides row 0 and column 0, because the table's own headers are written
    // into ordinary cells.
    SetReadOnly(false);
    SetRowCount(0);
    SetColCount(0);
    HideRows(0, 0);
    HideCols(0, 0);
    // No data rows: the grid stays empty and false tells Refresh to skip the fills.
    if (g.dataRows == 0) return false;

    // Freezing is cleared before the counts change and set again once the cells are laid out.
    SetFrozenCols(0, 0);
    SetFrozenRows(0, 0);
    SetRowCount(lastRow);
    SetColCount(lastColumn);
    ClearCells(CGXRange(0, 0, lastRow, lastColumn));
    // The corner above the row-header columns and through the header rows and units row becomes
    // one merged block.
    if (g.columnHeaderLevels > 0 && g.rowHeaderLevels > 0)
        SetCoveredCellsRowCol(1, 1, g.columnHeaderLevels + 1, g.rowHeaderLevels);

    FillRowHeaderCells(rows);
    FillColumnHeaderCells();

    const QMVAnaGridUnits* units = GetDocument()->GetHeaderManager()->GetUnits();
    // The units row is hidden when there are no units or they are not shown; FillUnitsRow still
    // writes into it.
    if (!units || !units->IsShown()) HideRows(g.firstDataRow - 1, g.firstDataRow - 1);

    // The row-header columns stay in place when scrolling sideways, and the header rows plus the
    // units row stay in place when scrolling down.
    SetFrozenCols(g.rowHeaderLevels, g.rowHeaderLevels);
    SetFrozenRows(g.columnHeaderLevels + 1, g.columnHeaderLevels + 1);
    return true;
}

void QMVAnaGrid::FillRowHeaderCells(const DataRows& rows)
{
    const QMVAnaGridGeometry& g = m_geometry;
    const QMVAnaGridHeaderManager& manager = *GetDocument()->GetHeaderManager();
    bool anyShown = false;
    const std::vector<bool>& valid = rows.valid;
    // Row-header level L fills grid column L+1. A hidden level hides its column and writes
    // nothing.
    for (ROWCOL level = 0; level < g.rowHeaderLevels; ++level) {
        const QMVAnaGridHeaderBase* header = manager.GetHeader(static_cast<int>(level), QMVAnaGridHeaderManager::AxisRows);
        if (!header) continue;
        const ROWCOL column = level + 1;
        if (!header->IsShown()) {
            HideCols(column, column);
            continue;
        }
        anyShown = true;
        QMVAnaGridHeaderIterator position = header->GetIterator(true, false);
        QMVAnaGridHeaderIterator groupStart = position;
        GroupCover group(*this, column, g.firstDataRow);
        for (ROWCOL r = 0; r < g.dataRows; ++r) {
            // The iterator advances for every data row, invalid ones too, so that label positions
            // stay aligned with data rows.
            position.Next();
            const ROWCOL row = g.firstDataRow + r;
            // An invalid row is hidden and neither starts nor extends a group, so a merged run can
            // cover hidden rows between rows with the same label.
            if (!valid[r]) {
                HideRows(row, row);
                continue;
            }
            SetCellValue(row, column, header->GetLabel(position));
            // Compared with the group's first label rather than the previous one, and row 0 always
            // starts a group.
            if (r != 0 && header->IsSameItem(position, groupStart)) {
                group.Extend(r);
            } else {
                groupStart = position;
                group.Start(r);
            }
        }
        group.Complete();
    }
    // Invalid rows are hidden inside the level loop only when some level is shown, so here they
    // are hidden on their own.
    if (!anyShown)
        for (ROWCOL r = 0; r < g.dataRows; ++r)
            if (!valid[r]) HideRows(g.firstDataRow + r, g.firstDataRow + r);
}

void QMVAnaGrid::FillColumnHeaderCells()
{
    const QMVAnaGridGeometry& g = m_geometry;
    const QMVAnaGridHeaderManager& manager = *GetDocument()->GetHeaderManager();
    // Column-header level L fills grid row L+1 across the data columns only; each shown column's
    // run of the same item merges across.
    for (ROWCOL level = 0; level < g.columnHeaderLevels; ++level) {
        const QMVAnaGridHeaderBase* header =
            manager.GetHeader(static_cast<int>(level), QMVAnaGridHeaderManager::AxisColumns);
        if (!header) continue;
        const ROWCOL row = level + 1;
        if (!header->IsShown()) {
            HideRows(row, row);
            continue;
        }
        QMVAnaGridHeaderIterator position = header->GetIterator(true, false);
        QMVAnaGridHeaderIterator groupStart = position;
        GroupCover group(*this, row, g.firstDataColumn, true);
        for (ROWCOL c = 0; c < g.dataColumns; ++c) {
            position.Next();
            const ROWCOL column = g.firstDataColumn + c;
            SetCellValue(row, column, header->GetLabel(position));
            if (c != 0 && header->IsSameItem(position, groupStart)) {
                group.Extend(c);
            } else {
                groupStart = position;
                group.Start(c);
            }
        }
        group.Complete();
    }
}

void QMVAnaGrid::FillUnitsRow()
{
    const QMVAnaGridGeometry& g = m_geometry;
    const QMVAnaGridHeaderManager& manager = *GetDocument()->GetHeaderManager();
    const QMVAnaGridUnits* units = manager.GetUnits();
    if (!units) return;
    // Each unit text comes from the column's cell at data row 0, over the independent-variable and
    // data columns. Example: with 2 row-header levels, c = 0 lands in grid column 3.
    for (ROWCOL c = 0; c < g.independentVariableColumns + g.dataColumns; ++c)
        SetCellValue(g.firstDataRow - 1, g.rowHeaderLevels + 1 + c, units->GetUnitText(manager.GetCell(c, 0)));
}

void QMVAnaGrid::FillIndependentVariableCells(const DataRows& rows)
{
    const QMVAnaGridGeometry& g = m_geometry;
    if (g.independentVariableColumns == 0) return;
    QMVAnaDoc& document = *GetDocument();
    const QMVAnaGridHeaderManager& manager = *document.GetHeaderManager();
    const QMVAnaGridHeader<LONG>* header = manager.GetIndependentVariableHeader();
    if (!header) return;
    // The independent-variable columns come right after the row-header columns.
    const ROWCOL firstColumn = g.rowHeaderLevels + 1;
    // A hidden header hides all of its columns at once.
    if (!header->IsShown()) {
        HideCols(firstColumn, g.rowHeaderLevels + g.independentVariableColumns);
        return;
    }
    QMVAnaGridHeaderIterator position = header->GetIterator(false, true);
    // No items: nothing is written, and the columns keep whatever BuildGrid left.
    if (position.GetCount() == 0) return;
    // The title is merged over the header rows above the bottom level. With a single level there
    // is no room for it, and the bottom level row holds the item labels.
    if (g.columnHeaderLevels > 1) {
        SetCoveredCellsRowCol(1, firstColumn, g.columnHeaderLevels - 1,
                              g.rowHeaderLevels + g.independentVariableColumns);
        SetCellValue(1, firstColumn, header->GetTitle());
    }

    const std::vector<bool>& valid = rows.valid;
    const std::vector<Zor::TrackId>& tracks = rows.tracks;
    // Stops at whichever ends first, the header's items or the columns the geometry counted.
    for (ROWCOL column = firstColumn; position.Next() && column <= g.rowHeaderLevels + g.independentVariableColumns;
         ++column) {
        const QMVAnaGridHeaderItem<LONG>* item = header->GetItemAt(position);
        // A missing or unchecked item hides its column but still takes its place.
        if (!item || !item->IsChecked()) {
            HideCols(column, column);
            continue;
        }
        if (g.columnHeaderLevels > 0) SetCellValue(g.columnHeaderLevels, column, item->GetLabel());
        std::string previous, text;
        GroupCover group(*this, column, g.firstDataRow);
        const Zor::TrackId* read = nullptr;  // the track whose value text holds
        for (ROWCOL r = 0; r < g.dataRows; ++r) {
            // Invalid rows are skipped, so a run of equal texts can merge across them.
            if (!valid[r]) continue;
            // A track's value, read once for its rows that follow each other.
            if (!read || !(*read == tracks[r])) text = document.GetStvValue(item->GetValue(), tracks[r]);
            read = &tracks[r];
            const ROWCOL row = g.firstDataRow + r;
            // SetCellValue returns whether the text is non-empty, which picks the cell's colour.
            ColourCell(row, column, SetCellValue(row, column, text));
            // previous starts empty, so empty texts at the top extend the first group rather than
            // starting one.
            if (text == previous) {
                group.Extend(r);
            } else {
                previous = text;
                group.Start(r);
            }
        }
        group.Complete();
    }
}

std::vector<bool> QMVAnaGrid::FillDataCells(bool built)
{
    const QMVAnaGridGeometry& g = m_geometry;
    // One flag per data column, true once any of its cells gets a value; HideEmptyColumns hides
    // the rest.
    std::vector<bool> columnsWithValues(g.dataColumns, false);
    // The texts of the data rows are measured as they are written.
    m_dataTextWidths.assign(g.dataColumns, 0);
    if (g.dataColumns == 0 || g.dataRows == 0) return columnsWithValues;
    QMVAnaDoc& document = *GetDocument();
    const QMVAnaGridHeaderManager& manager = *document.GetHeaderManager();
    const QMVAnaGridUnits* units = manager.GetUnits();
    SetReadOnly(false);
    const LONG input = document.GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = document.GetDslsServices()->GetCurrentDataProfileHandle();
    const QMVAnasServices& anas = *document.GetAnasServices();
    const LONG profileHandle = anas.GetCurrentParameterProfileHandle();
    const QMVAnasParameterProfile* profile = anas.GetCurrentParameterProfile();

    const QMVAnaGridCellTable cells(manager, g.independentVariableColumns, g.dataColumns, g.dataRows);
    // Every cell of a row has the row's output when the track and result are the row's.
    const bool outputByRow = cells.IsTrackByRow();

    QMVAnaColumnFacts facts(profile, units, g.dataColumns);
    // The statistics of the last output and parameter (a row's columns share them in runs).
    LONG lastOutput = -1, lastParameter = -1;
    boost::shared_ptr<QMVAnasStatistics> statistics;

    CClientDC dc(this);
    // The two marker texts are copied once, so value can point at them for every cell.
    const std::string notYetCalculated = QMVAnasDelimiters::ms_szNotYetCalculated;
    const std::string cannotCalculate = QMVAnasDelimiters::ms_szCannotCalculate;
    // A value and its colours go in one store, with one style made once for all cells.
    CGXStyle valueStyle;
    std::string text;
    // WriteNumber writes into this buffer and returns the length of the text.
    char number[QMVAnaStatValue::kNumberTextSize];

    for (ROWCOL r = 0; r < g.dataRows; ++r) {
        const ROWCOL row = g.firstDataRow + r;
        // Hidden (invalid) rows still get values but are left out of the width measuring.
        const bool rowShown = !IsRowHidden(row);
        const LONG rowOutput = outputByRow ? document.GetDataOutput(cells.Row(r)) : -1;
        for (ROWCOL c = 0; c < g.dataColumns; ++c) {
            const ROWCOL column = g.firstDataColumn + c;
            const QMVAnaGridCell cell = cells.At(c, r);
            const LONG output = outputByRow ? rowOutput : document.GetDataOutput(cell);
            // A parameter the profile no longer has (the profile changed since the build) shows nothing.
            const QMVAnaColumnFacts::Facts& fact = facts.Of(c, cell);
            const std::string* value = nullptr;
            // A value needs an output, a selected parameter in the column's facts, and a pin below
            // that parameter's pin count; otherwise value stays null.
            if (output != -1 && fact.selected && cell.pin < fact.parameter->GetPinCount()) {
                if (output != lastOutput || cell.parameter != lastParameter || !statistics) {
                    statistics = anas.GetStatistics(input, data, profileHandle, output, cell.parameter);
                    lastOutput = output;
                    lastParameter = cell.parameter;
                }
                // No statistics, or empty ones, show the not-yet-calculated marker.
                if (!statistics || statistics->IsEmpty()) {
                    value = &notYetCalculated;
                } else if (statistics->HasData(cell.pin, cell.timeBin)) {
                    // The column's factor is passed into the value read.
                    const QMVAnaStatValue statistic(*statistics, cell.statistic, cell.pin, cell.timeBin,
                                                    facts.Factor(c, cell));
                    // Data for the pin and bin that gives no valid value shows the
                    // cannot-calculate marker.
                    if (statistic.IsValid()) {
                        text.assign(number, QMVAnaStatValue::WriteNumber(statistic.GetValue(), number));
                        value = &text;
                    } else {
                        value = &cannotCalculate;
                    }
                }
                // Else nothing was calculated for this pin and bin: no value, as a full refresh leaves it.
            }
            // An empty marker text is treated as no value: removed on a refill and coloured as
            // empty.
            if (!value || value->empty()) {
                // A cell of a grid just built has no value to take away.
                if (!built) RemoveCellValue(row, column);
                ColourCell(row, column, false);
                continue;
            }
            valueStyle.SetValue(*value);
            // The value and its colours are stored in one call.
            StoreStyleRowCol(row, column, &CellColours(valueStyle, column, true), gxOverride);
            columnsWithValues[c] = true;
            if (rowShown)
                m_dataTextWidths[c] = std::max(
                    m_dataTextWidths[c], static_cast<int>(dc.GetTextExtent(value->data(), static_cast<int>(value->size())).cx));
        }
    }
    SetReadOnly(true);
    return columnsWithValues;
}

void QMVAnaGrid::HideEmptyColumns(const std::vector<bool>& columnsWithValues)
{
    const QMVAnaGridGeometry& g = m_geometry;
    for (ROWCOL c = 0; c < g.dataColumns; ++c) {
        const ROWCOL column = g.firstDataColumn + c;
        // Columns with values are shown again, so a column hidden by an earlier fill comes back. A
        // flag missing from a short vector hides its column.
        HideCols(column, column, c < columnsWithValues.size() && columnsWithValues[c] ? FALSE : TRUE);
    }
}

void QMVAnaGrid::FitColumnWidths()
{
    CClientDC dc(this);
    const ROWCOL rows = GetRowCount();
    const ROWCOL columns = GetColCount();
    CGXRange block;

    // Every shown column as wide as its widest text, cells merged across columns aside. The data
    // columns' texts in the data rows (never merged across columns) were measured as they were written.
    const QMVAnaGridGeometry& g = m_geometry;
    // Column 0 and row 0 are hidden and skipped, like every other hidden column or row.
    for (ROWCOL column = 0; column <= columns; ++column) {
        if (IsColHidden(column)) continue;
        int width = kMinimumColumnWidth;
        ROWCOL lastRow = rows;
        // A data column starts from its measured width and only scans the rows above the data
        // rows. Example: firstDataRow 4 scans rows 0 to 3.
        if (column >= g.firstDataColumn && column - g.firstDataColumn < m_dataTextWidths.size()) {
            width = std::max(width, m_dataTextWidths[column - g.firstDataColumn]);
            lastRow = std::min(rows, g.firstDataRow - 1);
        }
        for (ROWCOL row = 0; row <= lastRow; ++row) {
            if (IsRowHidden(row)) continue;
            // Cells merged across columns are left to the second pass; cells merged only downward
            // still count.
            if (GetCoveredCellsRowCol(row, column, block) && block.GetWidth() > 1) continue;
            width = std::max(width, static_cast<int>(dc.GetTextExtent(GetValueRowCol(row, column)).cx));
        }
        SetColWidth(column, column, width, nullptr, kFlags);
    }

    // A header label wider than its merged block widens the block's columns in proportion.
    for (ROWCOL row = g.columnHeaderLevels + 1; row >= 1; --row) {
        if (IsRowHidden(row)) continue;
        for (ROWCOL column = 1; column <= columns; ++column) {
            // Only the block's first column handles it, and column then jumps to the block's end.
            if (!GetCoveredCellsRowCol(row, column, block) || block.GetWidth() <= 1 || block.left != column) continue;
            const CSize text = dc.GetTextExtent(GetValueRowCol(row, column));
            int sum = 0;
            for (ROWCOL k = block.left; k <= block.right; ++k) sum += GetColWidth(k);
            // Example: widths 40 and 60 under a 150-wide label sum to 100, so they become 60 and
            // 90.
            if (sum != 0 && text.cx > sum) {
                // The widths before any of them changes.
                std::vector<int> widths;
                for (ROWCOL k = block.left; k <= block.right; ++k) widths.push_back(GetColWidth(k));
                for (ROWCOL k = block.left; k <= block.right; ++k)
                    SetColumnWidth(row, k, static_cast<int>(static_cast<int64_t>(widths[k - block.left]) * text.cx / sum),
                                   text.cy);
            }
            column = block.right;
        }
    }
}

void QMVAnaGrid::SetColumnWidth(ROWCOL row, ROWCOL column, int width, int height)
{
    // Example: width 400 with a line height of 16 sets the column to 150 and the row to
    // (400/150+1)*16 = 48. Each column of a widened block is capped on its own share.
    if (row != kNoRow && width > kMaximumHeaderColumnWidth && height != 0) {
        SetColWidth(column, column, kMaximumHeaderColumnWidth, nullptr, kFlags);
        SetRowHeight(row, row, (width / kMaximumHeaderColumnWidth + 1) * height, nullptr, kFlags);
    } else {
        SetColWidth(column, column, width, nullptr, kFlags);
    }
}

// ---------------------------------------------------------------------------
// Cells

bool QMVAnaGrid::SetCellValue(ROWCOL row, ROWCOL column, const std::string& text)
{
    // An empty text has its value removed again, so HasValue reports false for it. The return
    // value says whether the cell now shows text.
    CGXStyle style;
    style.SetValue(text);
    StoreStyleRowCol(row, column, &style, gxOverride);
    if (text.empty()) RemoveCellValue(row, column);
    return !text.empty();
}

void QMVAnaGrid::RemoveCellValue(ROWCOL row, ROWCOL column)
{
    // gxExclude takes the value attribute out of the cell's stored style instead of storing an
    // empty one.
    CGXStyle value;
    value.SetValue(std::string());
    StoreStyleRowCol(row, column, &value, gxExclude);
}

bool QMVAnaGrid::HasValue(ROWCOL row, ROWCOL column) const
{
    CGXStyle style;
    // True only when the cell's own style includes a value.
    return GetStyleRowCol(row, column, style, gxCopy) && style.GetIncludeValue();
}

// Colours the cell by whether it holds a value now; SelectColumn uses this form.
void QMVAnaGrid::ColourCell(ROWCOL row, ROWCOL column) { ColourCell(row, column, HasValue(row, column)); }

void QMVAnaGrid::ColourCell(ROWCOL row, ROWCOL column, bool hasValue)
{
    CGXStyle style;
    StoreStyleRowCol(row, column, &CellColours(style, column, hasValue), gxOverride);
}

CGXStyle& QMVAnaGrid::CellColours(CGXStyle& style, ROWCOL column, bool hasValue) const
{
    const QMVAnaGridGeometry& g = m_geometry;
    // The selected column wins over everything, even an empty cell. Then empty cells take the
    // empty interior. Valued cells in row-header or independent-variable columns take the header
    // interior, and the sorted column overrides that.
    if (column == m_selectedColumn) {
        style.SetInterior(m_selectedInterior).SetTextColor(RGB(255, 255, 255));
    } else if (!hasValue) {
        style.SetInterior(m_emptyInterior).SetTextColor(RGB(0, 0, 0));
    } else {
        COLORREF interior = m_normalInterior;
        if (column <= g.rowHeaderLevels + g.independentVariableColumns) interior = m_headerInterior;
        if (column == m_sortColumn) interior = m_sortedInterior;
        style.SetInterior(interior).SetTextColor(RGB(0, 0, 0));
    }
    return style;
}

void QMVAnaGrid::SetReadOnly(bool readOnly)
{
    // Changes the standard style, which every cell inherits.
    ChangeStandardStyle(CGXStyle().SetReadOnly(readOnly ? TRUE : FALSE), gxOverride, kFlags);
}

// ---------------------------------------------------------------------------
// Clicks, the context menu and its commands

void QMVAnaGrid::SelectColumn(ROWCOL column)
{
    // Reselecting the same column does nothing.
    if (column == m_selectedColumn) return;
    SetReadOnly(false);
    const ROWCOL old = m_selectedColumn;
    m_selectedColumn = column;
    const QMVAnaGridGeometry& g = m_geometry;
    // Only columns of the grid as built (a rebuild may have left fewer).
    const ROWCOL lastRow = std::min<ROWCOL>(g.firstDataRow + g.dataRows, GetRowCount() + 1);
    // Only the old and new columns' data rows are recoloured; column 0 means none and is skipped,
    // as is a column past the grid's end.
    for (ROWCOL changed : {old, column}) {
        if (changed == 0 || changed > GetColCount()) continue;
        for (ROWCOL row = g.firstDataRow; row < lastRow; ++row) ColourCell(row, changed);
    }
    SetReadOnly(true);
    Invalidate(TRUE);
}

BOOL QMVAnaGrid::OnLButtonClickedRowCol(ROWCOL nRow, ROWCOL nCol, UINT nFlags, CPoint pt)
{
    // Any left click drops the column selection before the grid's own handling.
    SelectColumn(0);
    return CGXGridView::OnLButtonClickedRowCol(nRow, nCol, nFlags, pt);
}

void QMVAnaGrid::OnContextMenu(CWnd*, CPoint point)
{
    ROWCOL row = 0;
    ROWCOL column = 0;
    // A position of (-1, -1) means the menu was opened from the keyboard.
    if (point.x == -1 && point.y == -1) {
        // From the keyboard: the menu of the current cell, at the grid's corner.
        if (!GetCurrentCell(row, column)) row = column = 0;
        point = CPoint(0, 0);
    } else {
        ScreenToClient(&point);
    }
    OnRButtonClickedRowCol(row, column, 0, point);
}

BOOL QMVAnaGrid::OnRButtonClickedRowCol(ROWCOL nRow, ROWCOL nCol, UINT, CPoint pt)
{
    const QMVAnaGridGeometry& g = m_geometry;
    const QMVAnaGridHeaderManager* manager = GetDocument() ? GetDocument()->GetHeaderManager() : nullptr;
    m_clickedHeader = nullptr;
    // Unsigned on purpose: row or column 0 picks no header.
    if (manager && nRow - 1 < g.columnHeaderLevels && nCol - 1 >= g.rowHeaderLevels) {
        if (nCol - g.rowHeaderLevels <= g.independentVariableColumns)
            m_clickedHeader = manager->GetIndependentVariableHeader();
        else
            m_clickedHeader = manager->GetHeader(static_cast<int>(nRow - 1), QMVAnaGridHeaderManager::AxisColumns);
    }
    // Columns 1 to rowHeaderLevels, below the header rows, pick that level's row header.
    if (manager && nCol - 1 < g.rowHeaderLevels && nRow - 1 >= g.columnHeaderLevels)
        m_clickedHeader = manager->GetHeader(static_cast<int>(nCol - 1), QMVAnaGridHeaderManager::AxisRows);

    SelectColumn(0);
    // A column is selected only when no header was picked and the click lies right of the
    // row-header columns.
    if (!m_clickedHeader && nCol > g.rowHeaderLevels) SelectColumn(nCol);

    CMenu menu;
    if (!menu.LoadMenu(IDR_ANA_GRID_MENU)) return TRUE;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return TRUE;
    // With no header, editing is greyed, sorting needs a selected column, and the radio mark shows
    // the direction when the selected column is the sorted one.
    if (!m_clickedHeader) {
        popup->EnableMenuItem(ID_ANA_EDIT_PARAMETER, MF_BYCOMMAND | MF_GRAYED);
        if (m_selectedColumn == 0) {
            popup->EnableMenuItem(ID_ANA_SORT_ASCENDING, MF_BYCOMMAND | MF_GRAYED);
            popup->EnableMenuItem(ID_ANA_SORT_DESCENDING, MF_BYCOMMAND | MF_GRAYED);
        }
        if (m_selectedColumn == m_sortColumn)
            popup->CheckMenuRadioItem(ID_ANA_SORT_ASCENDING, ID_ANA_SORT_DESCENDING,
                                      m_sortAscending ? ID_ANA_SORT_ASCENDING : ID_ANA_SORT_DESCENDING, MF_BYCOMMAND);
    } else {
        // A time-bin header has no parameter to edit.
        if (manager->IsTimeBinHeader(m_clickedHeader))
            popup->EnableMenuItem(ID_ANA_EDIT_PARAMETER, MF_BYCOMMAND | MF_GRAYED);
        // Sorting a header needs more than one item and settings; the radio mark shows the
        // header's own direction.
        if (m_clickedHeader->GetIterator(false, false).GetCount() > 1 && m_clickedHeader->HasSettings()) {
            popup->CheckMenuRadioItem(
                ID_ANA_SORT_ASCENDING, ID_ANA_SORT_DESCENDING,
                m_clickedHeader->IsSortAscending() ? ID_ANA_SORT_ASCENDING : ID_ANA_SORT_DESCENDING, MF_BYCOMMAND);
        } else {
            popup->EnableMenuItem(ID_ANA_SORT_ASCENDING, MF_BYCOMMAND | MF_GRAYED);
            popup->EnableMenuItem(ID_ANA_SORT_DESCENDING, MF_BYCOMMAND | MF_GRAYED);
        }
    }
    CPoint screen = pt;
    ClientToScreen(&screen);
    // The menu's owner is this view, so a chosen command reaches the message map.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
    menu.DestroyMenu();
    return TRUE;
}

void QMVAnaGrid::OnEditParameter()
{
    QMVAnaDoc* document = GetDocument();
    if (!m_clickedHeader || !document) return;
    const QMVAnaGridHeaderManager& manager = *document->GetHeaderManager();
    // Headers other than parameter, pin and statistics open their own settings.
    if (!manager.IsParameterHeader(m_clickedHeader) && !manager.IsPinHeader(m_clickedHeader) &&
        !manager.IsStatisticsHeader(m_clickedHeader)) {
        m_clickedHeader->OnSettingsClicked();
        return;
    }
    ROWCOL row = 0;
    ROWCOL column = 0;
    if (!GetCurrentCell(row, column)) return;
    // The parameter of the current cell's column, in whatever row: a label or units cell of a data
    // column edits it as a data cell does; the other columns have none.
    const QMVAnaGridCell cell =
        manager.GetCell(column - m_geometry.rowHeaderLevels - 1, row - m_geometry.columnHeaderLevels - 2);
    if (cell.parameter != -1) document->EditParameter(cell.parameter, manager.IsStatisticsHeader(m_clickedHeader));
}

void QMVAnaGrid::OnEditParameterProfile()
{
    if (QMVAnaDoc* document = GetDocument()) document->OnEditParameterProfile();
}

void QMVAnaGrid::OnSelectParameterProfile()
{
    if (QMVAnaDoc* document = GetDocument()) document->OnSelectParameterProfile();
}

void QMVAnaGrid::OnSortAscending() { SortRows(true); }

void QMVAnaGrid::OnSortDescending() { SortRows(false); }

// ---------------------------------------------------------------------------
// Sorting

void QMVAnaGrid::SortRows(bool ascending)
{
    QMVAnaDoc* document = GetDocument();
    if (!document) return;
    QMVAnaGridHeaderManager& manager = *document->GetHeaderManager();
    // The row order is cleared first, so GetCell(column, r) below reads rows in header order and
    // key.row indexes that order.
    manager.SetRowOrder({});

    // A clicked header sorts its own items and drops any data-column sort. The notice reaches
    // OnHeadersChanged through the subscription, which refreshes.
    if (m_clickedHeader) {
        m_sortColumn = 0;
        m_clickedHeader->SetSortAscending(ascending);
        m_clickedHeader->SortItems();
        document->GetChangeManager()->NotifyHeadersChanged(document);
        return;
    }
    if (m_selectedColumn == 0) return;

    m_sortColumn = m_selectedColumn;
    m_sortAscending = ascending;
    // Set without recolouring, because the Refresh below rebuilds and colours every cell.
    m_selectedColumn = 0;
    // A fresh geometry from the manager, not m_geometry.
    const QMVAnaGridGeometry g(&manager);
    // The index among the cell columns, independent variables first. Example: 2 row-header levels
    // and sort column 5 give 2.
    const ROWCOL column = m_sortColumn - g.rowHeaderLevels - 1;
    const bool byVariable = m_sortColumn <= g.rowHeaderLevels + g.independentVariableColumns;

    // Each row's key, read once.
    std::vector<RowKey> keys(g.dataRows);
    std::vector<QMStvValue> variables;
    std::map<Zor::TrackId, uint32_t> variableOf;
    const LONG input = document->GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = document->GetDslsServices()->GetCurrentDataProfileHandle();
    const QMVAnasServices& anas = *document->GetAnasServices();
    const LONG profile = anas.GetCurrentParameterProfileHandle();
    for (ROWCOL r = 0; r < g.dataRows; ++r) {
        RowKey& key = keys[r];
        key.row = r;
        const QMVAnaGridCell cell = manager.GetCell(column, r);
        if (byVariable) {
            // Each track gets one index in first-seen order, and its value is read only when it is
            // added.
            const auto [at, added] = variableOf.try_emplace(cell.GetTrack(), static_cast<uint32_t>(variables.size()));
            if (added)
                variables.push_back(document->GetStvServices()->GetStvValue(cell.independentVariable, cell.GetTrack()));
            key.variable = at->second;
            key.hasValue = true;
            continue;
        }
        // No output, no statistics or empty ones leave hasValue false; a NaN value does too.
        const LONG output = document->GetDataOutput(cell);
        if (output == -1) continue;
        const boost::shared_ptr<QMVAnasStatistics> statistics =
            anas.GetStatistics(input, data, profile, output, cell.parameter);
        if (!statistics || statistics->IsEmpty()) continue;
        // A factor of 1.0 reads the value without the column factor FillDataCells applies.
        key.value = QMVAnaStatValue(*statistics, cell.statistic, cell.pin, cell.timeBin, 1.0).GetValue();
        key.hasValue = !std::isnan(key.value);
    }

    // Rows without a value (and NaN) go last whichever the direction; equal rows keep their order.
    std::stable_sort(keys.begin(), keys.end(), [&variables, byVariable, ascending](const RowKey& a, const RowKey& b) {
        if (a.hasValue != b.hasValue) return a.hasValue;
        if (!a.hasValue) return false;
        if (byVariable)
            return ascending ? variables[a.variable] < variables[b.variable] : variables[b.variable] < variables[a.variable];
        return ascending ? a.value < b.value : a.value > b.value;
    });
    std::vector<QMVAnaGridCell> rows;
    rows.reserve(keys.size());
    // The cells of the sorted column, in sorted order, which SetRowOrder takes as the new order of
    // rows.
    for (const RowKey& key : keys) rows.push_back(manager.GetCell(column, key.row));
    // The keys are released before the refresh.
    keys = std::vector<RowKey>();
    manager.SetRowOrder(rows);
    // The headers keep the order: the lists go before the grid is built again.
    rows = std::vector<QMVAnaGridCell>();
    // Rebuilds the grid in the new row order, with the sorted column given the sorted colour.
    Refresh();
}
