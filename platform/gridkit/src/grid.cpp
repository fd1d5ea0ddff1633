// The grid: its parameter object, counts, hidden, frozen and covered cells,
// sizes, styles and the current cell; the grid view.
#include <algorithm>

#include "gridkit/grid.h"
#include "store.h"

using gridkit::detail::CellStore;
using gridkit::detail::CoveredCells;

IMPLEMENT_DYNAMIC(CGXGridParam, CObject)

CGXGridParam::CGXGridParam()
    : m_hiddenRows(1), m_hiddenCols(1), m_heights(1, -1), m_widths(1, -1),
      m_cells(std::make_unique<CellStore>()), m_covered(std::make_unique<CoveredCells>())
{
    m_standard.SetReadOnly(FALSE)
        .SetHorizontalAlignment(DT_LEFT)
        .SetVerticalAlignment(DT_TOP)
        .SetFont(CGXFont().SetFaceName("MS Sans Serif").SetSize(8).SetWeight(400))
        .SetInterior(RGB(255, 255, 255))
        .SetTextColor(RGB(0, 0, 0));
    m_colHeader.SetHorizontalAlignment(DT_CENTER)
        .SetVerticalAlignment(DT_VCENTER)
        .SetFont(CGXFont().SetBold(TRUE))
        .SetInterior(RGB(192, 192, 192));
    m_rowHeader.SetHorizontalAlignment(DT_LEFT).SetVerticalAlignment(DT_VCENTER).SetInterior(RGB(192, 192, 192));
}

CGXGridParam::~CGXGridParam() = default;

// ---------------------------------------------------------------------------

CGXGridCore::CGXGridCore(CWnd* pGridWnd) : m_pGridWnd(pGridWnd) {}

CGXGridCore::~CGXGridCore()
{
    if (m_bOwnParam) delete m_pParam;
}

void CGXGridCore::SetParam(CGXGridParam* pParam, BOOL bMustDelete)
{
    if (m_pParam && m_bOwnParam && m_pParam != pParam) delete m_pParam;
    m_pParam = pParam;
    m_bOwnParam = pParam && bMustDelete;
}

void CGXGridCore::OnGridInitialUpdate()
{
    if (!m_pParam) SetParam(new CGXGridParam, TRUE);
}

CGXGridParam& CGXGridCore::Param() const
{
    if (!m_pParam) const_cast<CGXGridCore*>(this)->OnGridInitialUpdate();
    return *m_pParam;
}

// ---------------------------------------------------------------------------

BOOL CGXGridCore::SetRowCount(ROWCOL nRows, UINT)
{
    CGXGridParam& p = Param();
    p.m_rowCount = nRows;
    p.m_hiddenRows.resize(static_cast<size_t>(nRows) + 1);
    p.m_heights.resize(static_cast<size_t>(nRows) + 1, -1);
    p.m_cells->Truncate(nRows, p.m_colCount);
    p.m_covered->Truncate(nRows, p.m_colCount);
    p.m_frozenRows = std::min(p.m_frozenRows, nRows);
    p.m_headerRows = std::min(p.m_headerRows, nRows);
    if (p.m_hasCurrentCell && p.m_currentRow > nRows) p.m_hasCurrentCell = false;
    return TRUE;
}

BOOL CGXGridCore::SetColCount(ROWCOL nCols, UINT)
{
    CGXGridParam& p = Param();
    p.m_colCount = nCols;
    p.m_hiddenCols.resize(static_cast<size_t>(nCols) + 1);
    p.m_widths.resize(static_cast<size_t>(nCols) + 1, -1);
    p.m_cells->Truncate(p.m_rowCount, nCols);
    p.m_covered->Truncate(p.m_rowCount, nCols);
    p.m_frozenCols = std::min(p.m_frozenCols, nCols);
    p.m_headerCols = std::min(p.m_headerCols, nCols);
    if (p.m_hasCurrentCell && p.m_currentCol > nCols) p.m_hasCurrentCell = false;
    return TRUE;
}

ROWCOL CGXGridCore::GetRowCount() const { return Param().m_rowCount; }
ROWCOL CGXGridCore::GetColCount() const { return Param().m_colCount; }

BOOL CGXGridCore::HideRows(ROWCOL nFromRow, ROWCOL nToRow, BOOL bHide, void*, UINT)
{
    CGXGridParam& p = Param();
    if (nFromRow > nToRow || nToRow > p.m_rowCount) return FALSE;
    std::fill(p.m_hiddenRows.begin() + nFromRow, p.m_hiddenRows.begin() + nToRow + 1, bHide != FALSE);
    return TRUE;
}

BOOL CGXGridCore::HideCols(ROWCOL nFromCol, ROWCOL nToCol, BOOL bHide, void*, UINT)
{
    CGXGridParam& p = Param();
    if (nFromCol > nToCol || nToCol > p.m_colCount) return FALSE;
    std::fill(p.m_hiddenCols.begin() + nFromCol, p.m_hiddenCols.begin() + nToCol + 1, bHide != FALSE);
    return TRUE;
}

BOOL CGXGridCore::IsRowHidden(ROWCOL nRow) const
{
    const CGXGridParam& p = Param();
    return nRow <= p.m_rowCount && p.m_hiddenRows[nRow] ? TRUE : FALSE;
}

BOOL CGXGridCore::IsColHidden(ROWCOL nCol) const
{
    const CGXGridParam& p = Param();
    return nCol <= p.m_colCount && p.m_hiddenCols[nCol] ? TRUE : FALSE;
}

BOOL CGXGridCore::SetFrozenRows(ROWCOL nFrozenRows, ROWCOL nHeaderRows, UINT)
{
    CGXGridParam& p = Param();
    if (nFrozenRows > p.m_rowCount || nHeaderRows > nFrozenRows) return FALSE;
    p.m_frozenRows = nFrozenRows;
    p.m_headerRows = nHeaderRows;
    return TRUE;
}

BOOL CGXGridCore::SetFrozenCols(ROWCOL nFrozenCols, ROWCOL nHeaderCols, UINT)
{
    CGXGridParam& p = Param();
    if (nFrozenCols > p.m_colCount || nHeaderCols > nFrozenCols) return FALSE;
    p.m_frozenCols = nFrozenCols;
    p.m_headerCols = nHeaderCols;
    return TRUE;
}

ROWCOL CGXGridCore::GetFrozenRows() const { return Param().m_frozenRows; }
ROWCOL CGXGridCore::GetFrozenCols() const { return Param().m_frozenCols; }
ROWCOL CGXGridCore::GetHeaderRows() const { return Param().m_headerRows; }
ROWCOL CGXGridCore::GetHeaderCols() const { return Param().m_headerCols; }

BOOL CGXGridCore::SetColWidth(ROWCOL nFromCol, ROWCOL nToCol, int nWidth, int* anWidthArray, UINT)
{
    CGXGridParam& p = Param();
    if (nFromCol > nToCol || nToCol > p.m_colCount || (!anWidthArray && nWidth < 0)) return FALSE;
    for (ROWCOL col = nFromCol; col <= nToCol; ++col)
        p.m_widths[col] = std::max(0, anWidthArray ? anWidthArray[col - nFromCol] : nWidth);
    return TRUE;
}

BOOL CGXGridCore::SetRowHeight(ROWCOL nFromRow, ROWCOL nToRow, int nHeight, int* anHeightArray, UINT)
{
    CGXGridParam& p = Param();
    if (nFromRow > nToRow || nToRow > p.m_rowCount || (!anHeightArray && nHeight < 0)) return FALSE;
    for (ROWCOL row = nFromRow; row <= nToRow; ++row)
        p.m_heights[row] = std::max(0, anHeightArray ? anHeightArray[row - nFromRow] : nHeight);
    return TRUE;
}

// A stored size below 0 stands for the default.
int CGXGridCore::GetColWidth(ROWCOL nCol) const
{
    const CGXGridParam& p = Param();
    if (nCol > p.m_colCount || p.m_hiddenCols[nCol]) return 0;
    return p.m_widths[nCol] < 0 ? kDefaultColWidth : p.m_widths[nCol];
}

int CGXGridCore::GetRowHeight(ROWCOL nRow) const
{
    const CGXGridParam& p = Param();
    if (nRow > p.m_rowCount || p.m_hiddenRows[nRow]) return 0;
    return p.m_heights[nRow] < 0 ? kDefaultRowHeight : p.m_heights[nRow];
}

// ---------------------------------------------------------------------------

BOOL CGXGridCore::SetCoveredCellsRowCol(ROWCOL nRow, ROWCOL nCol, ROWCOL nToRow, ROWCOL nToCol, UINT)
{
    CGXGridParam& p = Param();
    if (nToRow < nRow || nToCol < nCol || nToRow > p.m_rowCount || nToCol > p.m_colCount) return FALSE;
    if (nRow == nToRow && nCol == nToCol) {
        p.m_covered->RemoveAt(nRow, nCol);
        return TRUE;
    }
    p.m_covered->Add(CGXRange(nRow, nCol, nToRow, nToCol));
    return TRUE;
}

CGXRange* CGXGridCore::GetCoveredCellsRowCol(ROWCOL nRow, ROWCOL nCol, CGXRange& range) const
{
    const CGXRange* block = Param().m_covered->Find(nRow, nCol);
    if (!block) return nullptr;
    range = *block;
    return &range;
}

std::vector<CGXRange> CGXGridCore::GetCoveredCells() const { return Param().m_covered->All(); }

// ---------------------------------------------------------------------------

bool CGXGridCore::ReadOnly(ROWCOL nRow, ROWCOL nCol) const
{
    const CGXGridParam& p = Param();
    if (const CGXStyle::Attributes* own = p.m_cells->Attributes(nRow, nCol)) {
        CGXStyle style;
        style.SetAttributes(*own);
        if (style.GetIncludeReadOnly()) return style.GetReadOnly();
    }
    const CGXStyle* header = nRow <= p.m_headerRows ? &p.m_colHeader : nCol <= p.m_headerCols ? &p.m_rowHeader : nullptr;
    if (header && header->GetIncludeReadOnly()) return header->GetReadOnly();
    return p.m_standard.GetIncludeReadOnly() && p.m_standard.GetReadOnly();
}

BOOL CGXGridCore::StoreStyleRowCol(ROWCOL nRow, ROWCOL nCol, const CGXStyle* pStyle, GXModifyType mt, int)
{
    CGXGridParam& p = Param();
    if (!pStyle || nRow > p.m_rowCount || nCol > p.m_colCount) return FALSE;
    if (p.m_bLockReadOnly && ReadOnly(nRow, nCol)) return FALSE;
    CGXStyle style;
    p.m_cells->Get(nRow, nCol, style);
    style.ChangeStyle(*pStyle, mt);
    p.m_cells->Put(nRow, nCol, style);
    return TRUE;
}

BOOL CGXGridCore::SetStyleRange(const CGXRange& range, const CGXStyle& style, GXModifyType mt, int nType, UINT)
{
    const CGXGridParam& p = Param();
    if (!range.IsValid() || range.bottom > p.m_rowCount || range.right > p.m_colCount) return FALSE;
    BOOL all = TRUE;
    for (ROWCOL row = range.top;; ++row) {
        for (ROWCOL col = range.left;; ++col) {
            if (!StoreStyleRowCol(row, col, &style, mt, nType)) all = FALSE;
            if (col == range.right) break;
        }
        if (row == range.bottom) break;
    }
    return all;
}

BOOL CGXGridCore::SetValueRange(const CGXRange& range, const std::string& value, GXModifyType mt, int nType,
                                UINT flags)
{
    return SetStyleRange(range, CGXStyle().SetValue(value), mt, nType, flags);
}

BOOL CGXGridCore::GetStyleRowCol(ROWCOL nRow, ROWCOL nCol, CGXStyle& style, GXModifyType mt, int) const
{
    CGXStyle stored;
    if (!Param().m_cells->Get(nRow, nCol, stored)) {
        if (mt == gxCopy) style.Free();
        return FALSE;
    }
    style.ChangeStyle(stored, mt);
    return TRUE;
}

void CGXGridCore::ComposeStyleRowCol(ROWCOL nRow, ROWCOL nCol, CGXStyle* pStyle) const
{
    if (!pStyle) return;
    const CGXGridParam& p = Param();
    CGXStyle style = p.m_standard;
    if (nRow <= p.m_headerRows) style.ChangeStyle(p.m_colHeader, gxOverride);
    else if (nCol <= p.m_headerCols) style.ChangeStyle(p.m_rowHeader, gxOverride);
    CGXStyle own;
    if (p.m_cells->Get(nRow, nCol, own)) style.ChangeStyle(own, gxOverride);
    *pStyle = style;
}

const std::string& CGXGridCore::GetValueRowCol(ROWCOL nRow, ROWCOL nCol) const
{
    static const std::string empty;
    const std::string* value = Param().m_cells->Value(nRow, nCol);
    return value ? *value : empty;
}

BOOL CGXGridCore::ClearCells(const CGXRange& range, BOOL, UINT)
{
    CGXGridParam& p = Param();
    if (!range.IsValid()) return FALSE;
    for (const auto& [row, col] : p.m_cells->CellsIn(range))
        if (!p.m_bLockReadOnly || !ReadOnly(row, col)) p.m_cells->Erase(row, col);
    return TRUE;
}

size_t CGXGridCore::GetStoredCellCount() const { return Param().m_cells->Count(); }

CGXStyle& CGXGridCore::StandardStyle() { return Param().m_standard; }
CGXStyle& CGXGridCore::RowHeaderStyle() { return Param().m_rowHeader; }
CGXStyle& CGXGridCore::ColHeaderStyle() { return Param().m_colHeader; }

void CGXGridCore::ChangeStandardStyle(const CGXStyle& style, GXModifyType mt, UINT)
{
    Param().m_standard.ChangeStyle(style, mt);
}

void CGXGridCore::ChangeRowHeaderStyle(const CGXStyle& style, GXModifyType mt, UINT)
{
    Param().m_rowHeader.ChangeStyle(style, mt);
}

void CGXGridCore::ChangeColHeaderStyle(const CGXStyle& style, GXModifyType mt, UINT)
{
    Param().m_colHeader.ChangeStyle(style, mt);
}

// ---------------------------------------------------------------------------

BOOL CGXGridCore::LockUpdate(BOOL bLock)
{
    const BOOL previous = m_bLockUpdate;
    m_bLockUpdate = bLock ? TRUE : FALSE;
    return previous;
}

void CGXGridCore::UpdateScrollbars(BOOL, BOOL) { ++m_updateScrollbars; }

void CGXGridCore::Redraw(UINT)
{
    if (m_pGridWnd && !m_bLockUpdate) m_pGridWnd->Invalidate(TRUE);
}

BOOL CGXGridCore::SetCurrentCell(ROWCOL nRow, ROWCOL nCol, UINT)
{
    CGXGridParam& p = Param();
    if (nRow > p.m_rowCount || nCol > p.m_colCount) return FALSE;
    p.m_hasCurrentCell = true;
    p.m_currentRow = nRow;
    p.m_currentCol = nCol;
    return TRUE;
}

BOOL CGXGridCore::GetCurrentCell(ROWCOL& nRow, ROWCOL& nCol, BOOL) const
{
    const CGXGridParam& p = Param();
    if (!p.m_hasCurrentCell) return FALSE;
    nRow = p.m_currentRow;
    nCol = p.m_currentCol;
    return TRUE;
}

CRect CGXGridCore::CalcRectFromRowCol(ROWCOL nRow, ROWCOL nCol) const
{
    int x = 0;
    int y = 0;
    for (ROWCOL col = 0; col < nCol; ++col) x += GetColWidth(col);
    for (ROWCOL row = 0; row < nRow; ++row) y += GetRowHeight(row);
    return CRect(x, y, x + GetColWidth(nCol), y + GetRowHeight(nRow));
}

BOOL CGXGridCore::OnLButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return TRUE; }

BOOL CGXGridCore::OnRButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return TRUE; }

BOOL CGXGridCore::ClickRowCol(ROWCOL nRow, ROWCOL nCol, BOOL bRightButton)
{
    if (nRow > GetRowCount() || nCol > GetColCount()) return FALSE;
    const CPoint point = CalcRectFromRowCol(nRow, nCol).CenterPoint();
    if (bRightButton) return OnRButtonClickedRowCol(nRow, nCol, 0, point);
    SetCurrentCell(nRow, nCol);
    return OnLButtonClickedRowCol(nRow, nCol, 0, point);
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CGXView, CView)
IMPLEMENT_DYNCREATE(CGXGridView, CGXView)

CGXGridView::CGXGridView() : CGXGridCore(this) {}

void CGXGridView::OnInitialUpdate()
{
    OnGridInitialUpdate();
    CGXView::OnInitialUpdate();
}

void CGXGridView::OnDraw(CDC*) {}
