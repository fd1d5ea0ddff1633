// The one view of the analysis document: a read-only table on the grid kit,
// laid out by the document's header manager. The document template creates it
// dynamically (run-time class "QMVAnaGrid").
//
// Layout (see QMVAnaGridGeometry): rows 1 .. columnHeaderLevels hold the
// column-header labels, the units row follows, then the data rows; columns
// 1 .. rowHeaderLevels hold the row-header labels, the independent-variable
// columns follow, then the data columns. Row 0 and column 0 (the kit's own)
// are hidden. The grid rebuilds on the document's 1001 (headers changed) and
// refills its values on 1002 (calculation complete); it highlights a column
// on a right click, sorts rows by a column or a header's items by the context
// menu, and starts the parameter and profile editors from it.
#pragma once

#include <string>
#include <vector>

#include "QMVAnaGridGeometry.h"
#include "afxwin.h"
#include "framework/QMVZcfComponentView.h"
#include "gridkit/grid.h"

class QMVAnaDoc;
class QMVAnaGridHeaderBase;

class QMVAnaGrid : public QMVZcfComponentView<CGXGridView, QMVAnaDoc> {
    DECLARE_DYNCREATE(QMVAnaGrid)
protected:
    QMVAnaGrid();

public:
    ~QMVAnaGrid() override;

    // The kit's settings (no undo, no resizing, no selection, no current cell
    // drawn) and the standard and row-header styles.
    void OnInitialUpdate() override;
    // Registers for 1001 and 1002 on the document's change manager (after
    // removing the view's earlier registrations); Unsubscribe removes them.
    void Subscribe() override;
    void Unsubscribe() override;

    // 1001: unselects, unsorts and rebuilds the whole grid.
    void OnHeadersChanged();
    // 1002: refills the values in the layout of the last rebuild.
    void OnCalculationComplete();
    // Rebuilds the grid from the header manager.
    void Refresh();

    // A left click unselects the column; a right click selects a data column
    // (or notes the header whose label was clicked) and shows the context menu 14015.
    BOOL OnLButtonClickedRowCol(ROWCOL nRow, ROWCOL nCol, UINT nFlags, CPoint pt) override;
    BOOL OnRButtonClickedRowCol(ROWCOL nRow, ROWCOL nCol, UINT nFlags, CPoint pt) override;

    // Highlights a grid column (0: none).
    void SelectColumn(ROWCOL column);
    // Sorts the items of the clicked header, else the rows by the selected column.
    void SortRows(bool ascending);

    // The kit's parameter object, made in OnInitialUpdate and handed to the kit, which owns it.
    CGXGridParam* m_gridParam = nullptr;
    // Interiors: a cell with a value, a cell without one, the selected column
    // (with white text), the row-header and independent-variable columns, the
    // column the rows are sorted by.
    const COLORREF m_normalInterior;
    const COLORREF m_emptyInterior;
    const COLORREF m_selectedInterior;
    const COLORREF m_headerInterior;
    const COLORREF m_sortedInterior;
    // The header whose label cell was last right-clicked, or null (not owned).
    QMVAnaGridHeaderBase* m_clickedHeader = nullptr;
    // Grid column indexes of the highlighted column and of the column the rows
    // are sorted by; 0 for none.
    ROWCOL m_selectedColumn = 0;
    ROWCOL m_sortColumn = 0;
    bool m_sortAscending = true;
    // The layout of the last full refresh.
    QMVAnaGridGeometry m_geometry;

protected:
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    // Command 33903: the clicked header's items dialog, or the parameter editor for the current data cell.
    afx_msg void OnEditParameter();
    afx_msg void OnEditParameterProfile();
    afx_msg void OnSelectParameterProfile();
    afx_msg void OnSortAscending();
    afx_msg void OnSortDescending();

private:
    // What a fill asks of each data row, read once for all its steps: whether the row is valid (the
    // document's IsBinValid of its track, result and time bin), and its track.
    struct DataRows {
        std::vector<bool> valid;
        std::vector<Zor::TrackId> tracks;
    };
    DataRows ReadDataRows() const;

    // Empties the grid and, when there are data rows, sizes it and writes the header labels.
    bool BuildGrid(const DataRows& rows);
    // The values of the independent variables and the data, the empty columns hidden, the widths fitted.
    // built: the grid was just built, its data cells have no style yet.
    void FillValues(bool built, const DataRows& rows);
    // Read-only again, the update unlocked, the window redrawn and the scroll bars set.
    void EndUpdate();
    void FillRowHeaderCells(const DataRows& rows);
    void FillColumnHeaderCells();
    void FillUnitsRow();
    void FillIndependentVariableCells(const DataRows& rows);
    // Whether each data column got a value (built: as for FillValues).
    std::vector<bool> FillDataCells(bool built);
    // Hides the data columns without a value.
    void HideEmptyColumns(const std::vector<bool>& columnsWithValues);
    void FitColumnWidths();
    // A column's width; a header row given (not -1) grows taller instead of the column growing past 150.
    void SetColumnWidth(ROWCOL row, ROWCOL column, int width, int height);
    // Writes a text; an empty text leaves the cell without value. Whether the cell has a value now.
    bool SetCellValue(ROWCOL row, ROWCOL column, const std::string& text);
    void RemoveCellValue(ROWCOL row, ROWCOL column);
    bool HasValue(ROWCOL row, ROWCOL column) const;
    void ColourCell(ROWCOL row, ROWCOL column);
    // The same for a cell known to have a value or not.
    void ColourCell(ROWCOL row, ROWCOL column, bool hasValue);
    // Adds the interior and text colour of a cell of the column to the style.
    CGXStyle& CellColours(CGXStyle& style, ROWCOL column, bool hasValue) const;
    // The standard style's read-only attribute: every cell is read-only while it is on.
    void SetReadOnly(bool readOnly);

    bool m_subscribed = false;
    // The widest text written into each data column's shown data rows by the last fill of the data cells.
    std::vector<int> m_dataTextWidths;

    DECLARE_MESSAGE_MAP()
};
