// The one view of the analysis document: a read-only table on the grid kit,
// laid out by the document's header manager. The document template creates it
// dynamically (run-time class "QMVAnaGrid").
#pragma once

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
};
