// The grid: its parameter object, counts, hidden, frozen and covered cells,
// sizes, styles and the current cell; the grid view.
#include <algorithm>
#include <utility>

#include "gridkit/grid.h"
#include "store.h"

using gridkit::detail::CellStore;
using gridkit::detail::CoveredCells;

IMPLEMENT_DYNAMIC(CGXGridParam, CObject)

CGXGridParam::CGXGridParam()
    : m_cells(std::make_unique<CellStore>()), m_covered(std::make_unique<CoveredCells>())
{
    // The standard style: editable, left and top aligned, an 8-point normal-weight font, and black
    // text on white. ReadOnly falls back to it when neither the cell nor a header style sets
    // read-only.
    m_standard.SetReadOnly(FALSE)
        .SetHorizontalAlignment(DT_LEFT)
        .SetVerticalAlignment(DT_TOP)
        .SetFont(CGXFont().SetFaceName("MS Sans Serif").SetSize(8).SetWeight(400))
        .SetInterior(RGB(255, 255, 255))
        .SetTextColor(RGB(0, 0, 0));
    // The column header style, which ReadOnly consults for rows up to m_rows.header.
    m_colHeader.SetHorizontalAlignment(DT_CENTER)
        .SetVerticalAlignment(DT_VCENTER)
        .SetFont(CGXFont().SetBold(TRUE))
        .SetInterior(RGB(192, 192, 192));
    // The row header style, which ReadOnly consults for columns up to m_cols.header, but only when
    // the row is not a header row.
    m_rowHeader.SetHorizontalAlignment(DT_LEFT).SetVerticalAlignment(DT_VCENTER).SetInterior(RGB(192, 192, 192));
}

// The unique_ptrs free the cell store and the covered blocks with the object.
CGXGridParam::~CGXGridParam() = default;

// ---------------------------------------------------------------------------

CGXGridCore::CGXGridCore(CWnd* pGridWnd) : m_pGridWnd(pGridWnd) {}

CGXGridCore::~CGXGridCore()
{
    // Only a parameter object this core owns is deleted. It owns one when it was given with
    // bMustDelete or created by OnGridInitialUpdate.
    if (m_bOwnParam) delete m_pParam;
}

void CGXGridCore::SetParam(CGXGridParam* pParam, BOOL bMustDelete)
{
    // The old object is kept when the same pointer is set again, so re-setting it never frees what
    // is about to be stored.
    if (m_pParam && m_bOwnParam && m_pParam != pParam) delete m_pParam;
    m_pParam = pParam;
    // Ownership needs a non-null pointer. After SetParam(nullptr, TRUE), the next Param() call
    // creates a fresh owned object.
    m_bOwnParam = pParam && bMustDelete;
}

void CGXGridCore::OnGridInitialUpdate()
{
    if (!m_pParam) SetParam(new CGXGridParam, TRUE);
}

CGXGridParam& CGXGridCore::Param() const
{
    // Const getters come through here, so the first read of any count or style may allocate the
    // parameter object, hence the const_cast.
    if (!m_pParam) const_cast<CGXGridCore*>(this)->OnGridInitialUpdate();
    return *m_pParam;
}

// ---------------------------------------------------------------------------

void CGXGridCore::SetCount(bool rows, ROWCOL count)
{
    CGXGridParam& p = Param();
    CGXGridParam::Axis& axis = rows ? p.m_rows : p.m_cols;
    axis.count = count;
    // Indices run from 0 through count, so a count of n needs n+1 slots. New slots start visible
    // and at size -1, which Size reads as "use the standard size".
    axis.hidden.resize(static_cast<size_t>(count) + 1);
    axis.sizes.resize(static_cast<size_t>(count) + 1, -1);
    // Both values are clipped with the same bound, so header <= frozen <= count, as Freeze
    // requires, still holds after a shrink.
    axis.frozen = std::min(axis.frozen, count);
    axis.header = std::min(axis.header, count);
    // Both stores are cut to the counts of both axes. Cells past them are released, and covered
    // blocks are clipped, with any block left as a single cell dropped.
    p.m_cells->Truncate(p.m_rows.count, p.m_cols.count);
    p.m_covered->Truncate(p.m_rows.count, p.m_cols.count);
    // The current cell is forgotten only when it lies past the new count. For example, current row
    // 10 is cleared by SetRowCount(8), while row 8 stays.
    if (p.m_hasCurrentCell && (rows ? p.m_currentRow : p.m_currentCol) > count) p.m_hasCurrentCell = false;
}

BOOL CGXGridCore::Hide(CGXGridParam::Axis& axis, ROWCOL from, ROWCOL to, BOOL hide)
{
    // The range is inclusive and may end at count itself. A reversed range fails rather than
    // filling nothing.
    if (from > to || to > axis.count) return FALSE;
    std::fill(axis.hidden.begin() + from, axis.hidden.begin() + to + 1, hide != FALSE);
    return TRUE;
}

BOOL CGXGridCore::Freeze(CGXGridParam::Axis& axis, ROWCOL frozen, ROWCOL header)
{
    // For example, Freeze(axis, 2, 3) fails because the header count exceeds the frozen count.
    if (frozen > axis.count || header > frozen) return FALSE;
    axis.frozen = frozen;
    axis.header = header;
    return TRUE;
}

BOOL CGXGridCore::SetSizes(CGXGridParam::Axis& axis, ROWCOL from, ROWCOL to, int size, const int* sizes)
{
    // A negative single size is rejected, but negatives in an array are clamped to 0. The array's
    // first value applies to index from, so it must hold to - from + 1 values.
    if (from > to || to > axis.count || (!sizes && size < 0)) return FALSE;
    for (ROWCOL i = from; i <= to; ++i) axis.sizes[i] = std::max(0, sizes ? sizes[i - from] : size);
    return TRUE;
}

int CGXGridCore::Size(const CGXGridParam::Axis& axis, ROWCOL index, int standard)
{
    // Hidden or out-of-range indices measure 0, which is how CalcRectFromRowCol skips hidden rows
    // and columns.
    if (index > axis.count || axis.hidden[index]) return 0;
    // For example, a column never sized gets kDefaultColWidth, while an explicit 0 stays 0.
    return axis.sizes[index] < 0 ? standard : axis.sizes[index];
}

BOOL CGXGridCore::SetRowCount(ROWCOL nRows, UINT)
{
    SetCount(true, nRows);
    return TRUE;
}

BOOL CGXGridCore::SetColCount(ROWCOL nCols, UINT)
{
    SetCount(false, nCols);
    return TRUE;
}

ROWCOL CGXGridCore::GetRowCount() const { return Param().m_rows.count; }
ROWCOL CGXGridCore::GetColCount() const { return Param().m_cols.count; }

BOOL CGXGridCore::HideRows(ROWCOL nFromRow, ROWCOL nToRow, BOOL bHide, void*, UINT)
{
    return Hide(Param().m_rows, nFromRow, nToRow, bHide);
}

BOOL CGXGridCore::HideCols(ROWCOL nFromCol, ROWCOL nToCol, BOOL bHide, void*, UINT)
{
    return Hide(Param().m_cols, nFromCol, nToCol, bHide);
}

BOOL CGXGridCore::IsRowHidden(ROWCOL nRow) const
{
    const CGXGridParam::Axis& rows = Param().m_rows;
    // A row past the count reads as visible instead of indexing past the flags.
    return nRow <= rows.count && rows.hidden[nRow] ? TRUE : FALSE;
}

BOOL CGXGridCore::IsColHidden(ROWCOL nCol) const
{
    const CGXGridParam::Axis& cols = Param().m_cols;
    return nCol <= cols.count && cols.hidden[nCol] ? TRUE : FALSE;
}

BOOL CGXGridCore::SetFrozenRows(ROWCOL nFrozenRows, ROWCOL nHeaderRows, UINT)
{
    return Freeze(Param().m_rows, nFrozenRows, nHeaderRows);
}

BOOL CGXGridCore::SetFrozenCols(ROWCOL nFrozenCols, ROWCOL nHeaderCols, UINT)
{
    return Freeze(Param().m_cols, nFrozenCols, nHeaderCols);
}

ROWCOL CGXGridCore::GetFrozenRows() const { return Param().m_rows.frozen; }
ROWCOL CGXGridCore::GetFrozenCols() const { return Param().m_cols.frozen; }

BOOL CGXGridCore::SetColWidth(ROWCOL nFromCol, ROWCOL nToCol, int nWidth, int* anWidthArray, UINT)
{
    return SetSizes(Param().m_cols, nFromCol, nToCol, nWidth, anWidthArray);
}

BOOL CGXGridCore::SetRowHeight(ROWCOL nFromRow, ROWCOL nToRow, int nHeight, int* anHeightArray, UINT)
{
    return SetSizes(Param().m_rows, nFromRow, nToRow, nHeight, anHeightArray);
}

int CGXGridCore::GetColWidth(ROWCOL nCol) const { return Size(Param().m_cols, nCol, kDefaultColWidth); }
int CGXGridCore::GetRowHeight(ROWCOL nRow) const { return Size(Param().m_rows, nRow, kDefaultRowHeight); }

// ---------------------------------------------------------------------------

BOOL CGXGridCore::SetCoveredCellsRowCol(ROWCOL nRow, ROWCOL nCol, ROWCOL nToRow, ROWCOL nToCol, UINT)
{
    CGXGridParam& p = Param();
    // The order checks together with the bottom-right bound keep the top-left inside the grid too.
    if (nToRow < nRow || nToCol < nCol || nToRow > p.m_rows.count || nToCol > p.m_cols.count) return FALSE;
    // A one-cell range removes the block anchored at that cell. A block anchored elsewhere that
    // covers the cell is left alone.
    if (nRow == nToRow && nCol == nToCol) {
        p.m_covered->RemoveAt(nRow, nCol);
        return TRUE;
    }
    // Add first removes every block the new one overlaps, so stored blocks never overlap.
    p.m_covered->Add(CGXRange(nRow, nCol, nToRow, nToCol));
    return TRUE;
}

CGXRange* CGXGridCore::GetCoveredCellsRowCol(ROWCOL nRow, ROWCOL nCol, CGXRange& range) const
{
    // Find returns any block covering the cell, not only one anchored there.
    const CGXRange* block = Param().m_covered->Find(nRow, nCol);
    if (!block) return nullptr;
    range = *block;
    return &range;
}

std::vector<CGXRange> CGXGridCore::GetCoveredCells() const { return Param().m_covered->All(); }

// ---------------------------------------------------------------------------

bool CGXGridCore::ReadOnly(ROWCOL nRow, ROWCOL nCol, int own) const
{
    // own comes from CellStore::ReadOnly: -1 when the cell sets no read-only attribute, else 0 or
    // 1, which overrides every style.
    if (own >= 0) return own == 1;
    const CGXGridParam& p = Param();
    // Header rows win over header columns, so a corner cell uses the column header style.
    const CGXStyle* header = nRow <= p.m_rows.header ? &p.m_colHeader : nCol <= p.m_cols.header ? &p.m_rowHeader : nullptr;
    if (header && header->GetIncludeReadOnly()) return header->GetReadOnly();
    return p.m_standard.GetIncludeReadOnly() && p.m_standard.GetReadOnly();
}

BOOL CGXGridCore::StoreStyleRowCol(ROWCOL nRow, ROWCOL nCol, const CGXStyle* pStyle, GXModifyType mt, int)
{
    CGXGridParam& p = Param();
    if (!pStyle || nRow > p.m_rows.count || nCol > p.m_cols.count) return FALSE;
    // One look for the cell: its read-only attribute is read, and its attributes changed and put back in
    // their place. The value is the cell's own or the new style's, copied into no other style on the way.
    CellStore::Entry* entry = p.m_cells->Find(nRow, nCol);
    // With the lock on, a read-only cell refuses every change, including one that would clear its
    // read-only attribute.
    if (p.m_bLockReadOnly && ReadOnly(nRow, nCol, entry ? p.m_cells->ReadOnly(*entry) : -1)) return FALSE;
    CGXStyle attributes, incoming;
    if (entry) attributes.SetAttributes(p.m_cells->Attributes(*entry));
    incoming.SetAttributes(pStyle->GetAttributes());
    // gxApplyNew takes a value only into a cell that lacked one, so the old state is needed after
    // ChangeStyle. For example, a cell holding "a" given "b" by gxApplyNew passes nullptr, and
    // Store keeps "a".
    const bool had = attributes.GetIncludeValue() != FALSE;
    attributes.ChangeStyle(incoming, mt);
    // The value after the change: the style's where it brings one that is taken, else the cell's own.
    const bool brought = pStyle->GetIncludeValue() && (mt == gxCopy || mt == gxOverride || (mt == gxApplyNew && !had));
    // Passing entry lets Store update in place without a second lookup. If the result includes no
    // attribute, Store erases the cell.
    p.m_cells->Store(nRow, nCol, attributes.GetAttributes(), brought ? &pStyle->GetValue() : nullptr, entry);
    return TRUE;
}

BOOL CGXGridCore::GetStyleRowCol(ROWCOL nRow, ROWCOL nCol, CGXStyle& style, GXModifyType mt, int) const
{
    CGXStyle stored;
    if (!Param().m_cells->Get(nRow, nCol, stored)) {
        // With gxCopy, a missing cell empties the caller's style so nothing stale remains; other
        // modes leave it untouched.
        if (mt == gxCopy) style.Free();
        return FALSE;
    }
    style.ChangeStyle(stored, mt);
    return TRUE;
}

const std::string& CGXGridCore::GetValueRowCol(ROWCOL nRow, ROWCOL nCol) const
{
    static const std::string empty;
    // Value is null when the cell includes no value. Inline text is returned through one buffer
    // reused on each call, so the reference lasts only until the next call.
    const std::string* value = Param().m_cells->Value(nRow, nCol);
    return value ? *value : empty;
}

BOOL CGXGridCore::ClearCells(const CGXRange& range, BOOL, UINT)
{
    CGXGridParam& p = Param();
    if (!range.IsValid()) return FALSE;
    // Positions are collected before erasing, so no row is altered while it is walked. Each
    // position came from the store, so its Find is never null.
    for (const auto& [row, col] : p.m_cells->CellsIn(range))
        if (!p.m_bLockReadOnly || !ReadOnly(row, col, p.m_cells->ReadOnly(*p.m_cells->Find(row, col))))
            p.m_cells->Erase(row, col);
    return TRUE;
}


// The reference lets callers edit the column header style in place.
CGXStyle& CGXGridCore::ColHeaderStyle() { return Param().m_colHeader; }

void CGXGridCore::ChangeStandardStyle(const CGXStyle& style, GXModifyType mt, UINT)
{
    // The shared styles change at once for every cell without its own read-only attribute.
    Param().m_standard.ChangeStyle(style, mt);
}

void CGXGridCore::ChangeRowHeaderStyle(const CGXStyle& style, GXModifyType mt, UINT)
{
    Param().m_rowHeader.ChangeStyle(style, mt);
}

// ---------------------------------------------------------------------------

BOOL CGXGridCore::LockUpdate(BOOL bLock)
{
    // The previous state lets a caller restore it. Any nonzero value is stored as TRUE.
    const BOOL previous = m_bLockUpdate;
    m_bLockUpdate = bLock ? TRUE : FALSE;
    return previous;
}

// Only counts the calls.
void CGXGridCore::UpdateScrollbars(BOOL, BOOL) { ++m_updateScrollbars; }

BOOL CGXGridCore::SetCurrentCell(ROWCOL nRow, ROWCOL nCol, UINT)
{
    CGXGridParam& p = Param();
    if (nRow > p.m_rows.count || nCol > p.m_cols.count) return FALSE;
    p.m_hasCurrentCell = true;
    p.m_currentRow = nRow;
    p.m_currentCol = nCol;
    return TRUE;
}

BOOL CGXGridCore::GetCurrentCell(ROWCOL& nRow, ROWCOL& nCol, BOOL) const
{
    const CGXGridParam& p = Param();
    // The outputs are untouched when there is no current cell.
    if (!p.m_hasCurrentCell) return FALSE;
    nRow = p.m_currentRow;
    nCol = p.m_currentCol;
    return TRUE;
}

CRect CGXGridCore::CalcRectFromRowCol(ROWCOL nRow, ROWCOL nCol) const
{
    int x = 0;
    int y = 0;
    // Widths from column 0 are summed, with hidden columns adding 0. For example, widths 40 and 60
    // put column 2 at x=100.
    for (ROWCOL col = 0; col < nCol; ++col) x += GetColWidth(col);
    for (ROWCOL row = 0; row < nRow; ++row) y += GetRowHeight(row);
    return CRect(x, y, x + GetColWidth(nCol), y + GetRowHeight(nRow));
}

// The default handlers do nothing and report the click as handled.
BOOL CGXGridCore::OnLButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return TRUE; }

BOOL CGXGridCore::OnRButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return TRUE; }

BOOL CGXGridCore::ClickRowCol(ROWCOL nRow, ROWCOL nCol, BOOL bRightButton)
{
    if (nRow > GetRowCount() || nCol > GetColCount()) return FALSE;
    const CPoint point = CalcRectFromRowCol(nRow, nCol).CenterPoint();
    // A right click leaves the current cell alone. A left click moves it before the handler runs,
    // so the handler sees the new current cell.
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
    // The parameter object exists before the base view runs its initial update.
    OnGridInitialUpdate();
    CGXView::OnInitialUpdate();
}

void CGXGridView::OnDraw(CDC*) {}
