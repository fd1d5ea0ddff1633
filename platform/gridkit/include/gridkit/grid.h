// The grid kit, in memory: a grid view whose cells keep styles (value, read-only,
// alignments, control, font, interior, text colour), with row and column counts,
// hidden, frozen and covered cells, widths and heights and a current cell.
//
// Cells are stored sparsely: only cells with a style of their own take memory,
// each as its value text and a small index into the table of the distinct
// attribute sets in use, so a million filled cells stay cheap and empty cells
// cost nothing. A text longer than a number is kept once however many cells
// hold it. Row 0 and column 0 are the kit's own header row and column.
//
// Reading back (for printing or tests): GetRowCount/GetColCount, IsRowHidden/
// IsColHidden, GetFrozenRows/GetFrozenCols, GetCoveredCellsRowCol (which block
// covers a cell), GetStyleRowCol (a cell's own stored style: GetIncludeValue,
// GetValue, GetIncludeInterior, GetInterior().GetColor(), ...), GetValueRowCol,
// GetColWidth/GetRowHeight, GetCurrentCell.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"

using ROWCOL = DWORD;

namespace gridkit::detail {
class CellStore;
class CoveredCells;
}  // namespace gridkit::detail

// How a style is combined with the one already there.
enum GXModifyType {
    gxOverride = 0,  // the new style's attributes replace those already there
    gxApplyNew = 1,  // only attributes not yet there are added
    gxCopy = 2,      // the new style replaces the old one entirely
    gxExclude = 3,   // the attributes the new style includes are removed
};

// Update flags (the grid has no screen; they are accepted and ignored).
inline constexpr UINT GX_UPDATENOW = 0;
inline constexpr UINT GX_INVALIDATE = 1;
inline constexpr UINT GX_SMART = 2;

// Selection and tracking switches of CGXGridParam.
inline constexpr WORD GX_SELNONE = 0;
inline constexpr WORD GX_TRACK_NONE = 0;

class CGXFont {
public:
    CGXFont() = default;

    CGXFont& SetFaceName(LPCTSTR lpszFaceName);
    CGXFont& SetSize(double size);
    CGXFont& SetWeight(LONG weight);
    CGXFont& SetBold(BOOL bold) { return SetWeight(bold ? 700 : 400); }

    const std::string& GetFaceName() const { return m_faceName; }
    double GetSize() const { return m_size; }
    LONG GetWeight() const { return m_weight; }
    BOOL GetBold() const { return m_weight >= 600; }
    BOOL GetItalic() const { return m_italic; }
    BOOL GetUnderline() const { return m_underline; }
    BOOL GetIncludeFaceName() const { return (m_include & kFaceName) != 0; }
    BOOL GetIncludeSize() const { return (m_include & kSize) != 0; }
    BOOL GetIncludeWeight() const { return (m_include & kWeight) != 0; }
    BOOL GetIncludeItalic() const { return (m_include & kItalic) != 0; }
    BOOL GetIncludeUnderline() const { return (m_include & kUnderline) != 0; }
    bool IsEmpty() const { return m_include == 0; }

    void ChangeFont(const CGXFont& font, GXModifyType mt);
    bool operator==(const CGXFont& other) const = default;

private:
    enum : BYTE { kFaceName = 1, kSize = 2, kWeight = 4, kItalic = 8, kUnderline = 16 };
    template <class T>
    CGXFont& Assign(T& field, T value, BYTE bit);
    std::string m_faceName;
    double m_size = 0;
    LONG m_weight = 400;
    BOOL m_italic = FALSE;
    BOOL m_underline = FALSE;
    BYTE m_include = 0;
};

class CGXBrush {
public:
    CGXBrush() = default;
    explicit CGXBrush(COLORREF color) : m_color(color) {}
    CGXBrush& SetColor(COLORREF color)
    {
        m_color = color;
        return *this;
    }
    COLORREF GetColor() const { return m_color; }
    bool operator==(const CGXBrush& other) const = default;

private:
    COLORREF m_color = RGB(255, 255, 255);
};

// A partial style: each attribute is either included (and then has a value) or not.
class CGXStyle {
public:
    CGXStyle() = default;

    CGXStyle& SetValue(const std::string& value);
    const std::string& GetValue() const { return m_value; }
    BOOL GetIncludeValue() const { return Has(kValue); }

    CGXStyle& SetReadOnly(BOOL readOnly);
    BOOL GetReadOnly() const { return m_attributes.readOnly; }
    BOOL GetIncludeReadOnly() const { return Has(kReadOnly); }

    // DT_LEFT, DT_CENTER, DT_RIGHT; DT_TOP, DT_VCENTER, DT_BOTTOM.
    CGXStyle& SetHorizontalAlignment(DWORD alignment);
    DWORD GetHorizontalAlignment() const { return m_attributes.horizontal; }
    BOOL GetIncludeHorizontalAlignment() const { return Has(kHorizontal); }
    CGXStyle& SetVerticalAlignment(DWORD alignment);
    DWORD GetVerticalAlignment() const { return m_attributes.vertical; }
    BOOL GetIncludeVerticalAlignment() const { return Has(kVertical); }

    CGXStyle& SetControl(WORD control);
    WORD GetControl() const { return m_attributes.control; }
    BOOL GetIncludeControl() const { return Has(kControl); }

    // The font attributes combine with those already there (mt as for styles).
    CGXStyle& SetFont(const CGXFont& font, GXModifyType mt = gxOverride);
    const CGXFont& GetFontRef() const { return m_attributes.font; }
    CGXFont GetFont() const { return m_attributes.font; }
    BOOL GetIncludeFont() const { return Has(kFont); }

    CGXStyle& SetInterior(COLORREF color) { return SetInterior(CGXBrush(color)); }
    CGXStyle& SetInterior(const CGXBrush& brush);
    const CGXBrush& GetInterior() const { return m_attributes.interior; }
    BOOL GetIncludeInterior() const { return Has(kInterior); }

    CGXStyle& SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_attributes.textColor; }
    BOOL GetIncludeTextColor() const { return Has(kTextColor); }

    // Combines style into this one.
    void ChangeStyle(const CGXStyle& style, GXModifyType mt);
    // Includes nothing.
    void Free();
    bool IsEmpty() const { return m_attributes.include == 0; }
    bool operator==(const CGXStyle& other) const = default;

    // Everything but the value: the part the grid keeps once for all cells that share it.
    struct Attributes {
        WORD include = 0;
        BOOL readOnly = FALSE;
        DWORD horizontal = 0;
        DWORD vertical = 0;
        WORD control = 0;
        CGXBrush interior;
        COLORREF textColor = RGB(0, 0, 0);
        CGXFont font;
        bool operator==(const Attributes& other) const = default;
    };
    const Attributes& GetAttributes() const { return m_attributes; }
    void SetAttributes(const Attributes& attributes) { m_attributes = attributes; }

private:
    friend class gridkit::detail::CellStore;
    enum : WORD {
        kValue = 1,
        kReadOnly = 2,
        kHorizontal = 4,
        kVertical = 8,
        kControl = 16,
        kFont = 32,
        kInterior = 64,
        kTextColor = 128,
    };
    bool Has(WORD bit) const { return (m_attributes.include & bit) != 0; }
    CGXStyle& Include(WORD bit, BOOL include);
    template <class T>
    CGXStyle& Assign(T& field, T value, WORD bit);
    void ClearExcluded();

    std::string m_value;
    Attributes m_attributes;
};

// A block of cells: rows top..bottom, columns left..right (inclusive).
class CGXRange {
public:
    CGXRange() = default;
    CGXRange(ROWCOL nRow, ROWCOL nCol) : top(nRow), left(nCol), bottom(nRow), right(nCol) {}
    CGXRange(ROWCOL nTop, ROWCOL nLeft, ROWCOL nBottom, ROWCOL nRight)
        : top(nTop), left(nLeft), bottom(nBottom), right(nRight)
    {
    }
    ROWCOL GetHeight() const { return bottom - top + 1; }
    ROWCOL GetWidth() const { return right - left + 1; }
    BOOL IsValid() const { return top <= bottom && left <= right; }
    BOOL IsCellInRange(ROWCOL nRow, ROWCOL nCol) const
    {
        return nRow >= top && nRow <= bottom && nCol >= left && nCol <= right;
    }
    bool operator==(const CGXRange& other) const = default;

    ROWCOL top = 0;
    ROWCOL left = 0;
    ROWCOL bottom = 0;
    ROWCOL right = 0;
};

// What a grid holds: its switches, its base styles and all of its cells.
class CGXGridParam : public CObject {
    DECLARE_DYNAMIC(CGXGridParam)
public:
    CGXGridParam();
    ~CGXGridParam() override;

    void EnableUndo(BOOL bEnable) { m_bUndo = bEnable; }
    BOOL IsEnableUndo() const { return m_bUndo; }
    void EnableTrackColWidth(WORD wFlags) { m_trackColWidth = wFlags; }
    WORD GetTrackColWidth() const { return m_trackColWidth; }
    void EnableTrackRowHeight(WORD wFlags) { m_trackRowHeight = wFlags; }
    WORD GetTrackRowHeight() const { return m_trackRowHeight; }
    void EnableSelection(WORD wFlags) { m_selection = wFlags; }
    WORD GetEnableSelection() const { return m_selection; }
    void SetHideCurrentCell(int nHide) { m_hideCurrentCell = nHide; }
    int GetHideCurrentCell() const { return m_hideCurrentCell; }
    // While on (the default), cells whose style says read-only refuse stores.
    void SetLockReadOnly(BOOL bLock) { m_bLockReadOnly = bLock; }
    BOOL IsLockReadOnly() const { return m_bLockReadOnly; }

    CGXStyle& GetStandardStyle() { return m_standard; }
    CGXStyle& GetRowHeaderStyle() { return m_rowHeader; }
    CGXStyle& GetColHeaderStyle() { return m_colHeader; }

private:
    friend class CGXGridCore;
    BOOL m_bUndo = TRUE;
    WORD m_trackColWidth = 1;
    WORD m_trackRowHeight = 1;
    WORD m_selection = 0xFFFF;
    int m_hideCurrentCell = 0;
    BOOL m_bLockReadOnly = TRUE;
    CGXStyle m_standard;
    CGXStyle m_rowHeader;
    CGXStyle m_colHeader;

    // One axis of the grid: rows or columns.
    struct Axis {
        ROWCOL count = 0;  // not counting the header row or column 0
        ROWCOL frozen = 0;
        ROWCOL header = 0;
        std::vector<bool> hidden = std::vector<bool>(1);  // index 0..count
        std::vector<int> sizes = std::vector<int>(1, -1);  // below 0: the default size
    };
    Axis m_rows;
    Axis m_cols;
    std::unique_ptr<gridkit::detail::CellStore> m_cells;
    std::unique_ptr<gridkit::detail::CoveredCells> m_covered;
    bool m_hasCurrentCell = false;
    ROWCOL m_currentRow = 0;
    ROWCOL m_currentCol = 0;
};

// The grid's operations, shared by its views.
class CGXGridCore {
public:
    static constexpr int kDefaultColWidth = 64;
    static constexpr int kDefaultRowHeight = 20;

    explicit CGXGridCore(CWnd* pGridWnd = nullptr);
    virtual ~CGXGridCore();
    CGXGridCore(const CGXGridCore&) = delete;
    CGXGridCore& operator=(const CGXGridCore&) = delete;

    // bMustDelete: the grid deletes the object (when it is replaced, and with the grid).
    void SetParam(CGXGridParam* pParam, BOOL bMustDelete = TRUE);
    CGXGridParam* GetParam() const { return m_pParam; }
    // Creates an owned parameter object when none was set (the kit's initial update).
    void OnGridInitialUpdate();

    // Counts exclude the header row and column 0. Shrinking drops the cells, covered blocks,
    // sizes and hidden marks beyond the new count.
    BOOL SetRowCount(ROWCOL nRows, UINT flags = GX_UPDATENOW);
    BOOL SetColCount(ROWCOL nCols, UINT flags = GX_UPDATENOW);
    ROWCOL GetRowCount() const;
    ROWCOL GetColCount() const;

    BOOL HideRows(ROWCOL nFromRow, ROWCOL nToRow, BOOL bHide = TRUE, void* pReserved = nullptr,
                  UINT flags = GX_UPDATENOW);
    BOOL HideCols(ROWCOL nFromCol, ROWCOL nToCol, BOOL bHide = TRUE, void* pReserved = nullptr,
                  UINT flags = GX_UPDATENOW);
    BOOL IsRowHidden(ROWCOL nRow) const;
    BOOL IsColHidden(ROWCOL nCol) const;

    // nHeaderRows: rows 1..nHeaderRows take the column-header style (row 0 always does).
    BOOL SetFrozenRows(ROWCOL nFrozenRows, ROWCOL nHeaderRows = 0, UINT flags = GX_UPDATENOW);
    BOOL SetFrozenCols(ROWCOL nFrozenCols, ROWCOL nHeaderCols = 0, UINT flags = GX_UPDATENOW);
    ROWCOL GetFrozenRows() const;
    ROWCOL GetFrozenCols() const;

    // Widths and heights: 0 for a hidden column or row.
    BOOL SetColWidth(ROWCOL nFromCol, ROWCOL nToCol, int nWidth, int* anWidthArray = nullptr,
                     UINT flags = GX_UPDATENOW);
    BOOL SetRowHeight(ROWCOL nFromRow, ROWCOL nToRow, int nHeight, int* anHeightArray = nullptr,
                      UINT flags = GX_UPDATENOW);
    int GetColWidth(ROWCOL nCol) const;
    int GetRowHeight(ROWCOL nRow) const;

    // Covers (merges) a block; a block of one cell uncovers the block at that cell. Blocks that
    // overlap the new one are uncovered first. FALSE for a block outside the counts.
    BOOL SetCoveredCellsRowCol(ROWCOL nRow, ROWCOL nCol, ROWCOL nToRow, ROWCOL nToCol, UINT flags = GX_UPDATENOW);
    // The block that covers a cell, in range; null when none does.
    CGXRange* GetCoveredCellsRowCol(ROWCOL nRow, ROWCOL nCol, CGXRange& range) const;
    std::vector<CGXRange> GetCoveredCells() const;  // every block, by top row then left column

    // Stores a cell's style. Refused (FALSE, nothing stored) while the cell is read-only (its own
    // style, else the header and standard styles) and the parameter object locks read-only cells.
    BOOL StoreStyleRowCol(ROWCOL nRow, ROWCOL nCol, const CGXStyle* pStyle, GXModifyType mt = gxOverride,
                          int nType = 0);
    // The cell's own stored style combined into style (gxCopy: style becomes it). FALSE when the
    // cell has none (style is emptied in copy mode).
    BOOL GetStyleRowCol(ROWCOL nRow, ROWCOL nCol, CGXStyle& style, GXModifyType mt = gxCopy, int nType = 0) const;
    // The cell's stored value ("" without one); the reference holds until the next call or change of the grid.
    const std::string& GetValueRowCol(ROWCOL nRow, ROWCOL nCol) const;
    // Removes the stored styles of the range's cells that are not read-only.
    BOOL ClearCells(const CGXRange& range, BOOL bStyleOnly = TRUE, UINT flags = GX_UPDATENOW);

    CGXStyle& ColHeaderStyle();
    void ChangeStandardStyle(const CGXStyle& style, GXModifyType mt = gxOverride, UINT flags = GX_UPDATENOW);
    void ChangeRowHeaderStyle(const CGXStyle& style, GXModifyType mt = gxOverride, UINT flags = GX_UPDATENOW);

    // Returns the previous state.
    BOOL LockUpdate(BOOL bLock = TRUE);
    BOOL IsLockUpdate() const { return m_bLockUpdate; }
    void UpdateScrollbars(BOOL bRedraw = TRUE, BOOL bOnlyIfDimensionChanged = FALSE);
    int GetUpdateScrollbarsCount() const { return m_updateScrollbars; }

    BOOL SetCurrentCell(ROWCOL nRow, ROWCOL nCol, UINT flags = GX_UPDATENOW);
    BOOL GetCurrentCell(ROWCOL& nRow, ROWCOL& nCol, BOOL bIgnorePrivate = TRUE) const;

    // The cell's rectangle in the grid's client coordinates (hidden rows and columns take no room).
    CRect CalcRectFromRowCol(ROWCOL nRow, ROWCOL nCol) const;

    // What the user's clicks call; the kit's own answer is TRUE.
    virtual BOOL OnLButtonClickedRowCol(ROWCOL nRow, ROWCOL nCol, UINT nFlags, CPoint pt);
    virtual BOOL OnRButtonClickedRowCol(ROWCOL nRow, ROWCOL nCol, UINT nFlags, CPoint pt);

    // The user clicks a cell (in the counts): a left click makes it the current cell first.
    // FALSE for a cell outside the counts.
    BOOL ClickRowCol(ROWCOL nRow, ROWCOL nCol, BOOL bRightButton = FALSE);

protected:
    CWnd* m_pGridWnd;

private:
    CGXGridParam& Param() const;
    // own: the cell's own read-only attribute (-1 when its style has none), else the header and standard styles decide.
    bool ReadOnly(ROWCOL nRow, ROWCOL nCol, int own) const;
    // The row and column operations, on either axis.
    void SetCount(bool rows, ROWCOL count);
    static BOOL Hide(CGXGridParam::Axis& axis, ROWCOL from, ROWCOL to, BOOL hide);
    static BOOL Freeze(CGXGridParam::Axis& axis, ROWCOL frozen, ROWCOL header);
    static BOOL SetSizes(CGXGridParam::Axis& axis, ROWCOL from, ROWCOL to, int size, const int* sizes);
    static int Size(const CGXGridParam::Axis& axis, ROWCOL index, int standard);

    CGXGridParam* m_pParam = nullptr;
    BOOL m_bOwnParam = FALSE;
    BOOL m_bLockUpdate = FALSE;
    int m_updateScrollbars = 0;
};

class CGXView : public CView {
    DECLARE_DYNAMIC(CGXView)
};

class CGXGridView : public CGXView, public CGXGridCore {
    DECLARE_DYNCREATE(CGXGridView)
public:
    CGXGridView();
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;
};
