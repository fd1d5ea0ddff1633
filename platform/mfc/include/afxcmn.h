// Common controls of the MFC stand-in: the list view and the tree view, with
// the notifications they send to their parent.
#pragma once

#include "afxwin.h"

#define WC_LISTVIEWA "SysListView32"
#define WC_TREEVIEWA "SysTreeView32"
#define WC_HEADERA "SysHeader32"

// Notification codes (negative numbers carried as UINT, as Windows does).
inline constexpr UINT NM_CLICK = 0U - 2U;
inline constexpr UINT NM_DBLCLK = 0U - 3U;
inline constexpr UINT NM_RCLICK = 0U - 5U;
inline constexpr UINT NM_SETFOCUS = 0U - 7U;
inline constexpr UINT NM_KILLFOCUS = 0U - 8U;
inline constexpr UINT LVN_ITEMCHANGING = 0U - 100U;
// ON_NOTIFY keeps only the low 16 bits of a code, so LVN_ITEMCHANGED (0xFFFFFF9B as a 32-bit UINT)
// is stored in the map entry as 0xFF9B.
inline constexpr UINT LVN_ITEMCHANGED = 0U - 101U;
inline constexpr UINT LVN_INSERTITEM = 0U - 102U;
inline constexpr UINT LVN_DELETEITEM = 0U - 103U;
inline constexpr UINT LVN_DELETEALLITEMS = 0U - 104U;
inline constexpr UINT LVN_BEGINLABELEDITA = 0U - 105U;
inline constexpr UINT LVN_ENDLABELEDITA = 0U - 106U;
inline constexpr UINT LVN_COLUMNCLICK = 0U - 108U;
inline constexpr UINT HDN_ITEMCLICKA = 0U - 302U;
inline constexpr UINT TVN_SELCHANGINGA = 0U - 401U;
inline constexpr UINT TVN_SELCHANGEDA = 0U - 402U;

// List view styles, extended styles, item states and flags.
inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_LIST = 0x0003;
// The view kind is the two low style bits: style & LVS_TYPEMASK gives 0 for icon, 1 for report and
// 3 for list, so test it with == and not with a bit test.
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
inline constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x0004;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr DWORD LVS_EX_LABELTIP = 0x4000;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
// Moves a state image index into bits 12 to 15, the bits that LVIS_STATEIMAGEMASK covers: index 1
// gives 0x1000 and index 2 gives 0x2000. An index above 15 spills past the mask.
inline constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr int LVNI_ALL = 0x0000;
inline constexpr int LVNI_FOCUSED = 0x0001;
inline constexpr int LVNI_SELECTED = 0x0002;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
// Negative widths given to SetColumnWidth as cx pick a sizing rule in place of a pixel width.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// mask says which fields count: LVIF_TEXT for pszText, LVIF_STATE for the state bits under
// stateMask, and LVIF_PARAM for lParam.
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// hdr comes first, so the NMHDR pointer that a WM_NOTIFY handler receives can be cast to this type
// when the code is an LVN_ code.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;

// Has the same layout as NMLISTVIEW plus uKeyFlags, so its leading members read the same either
// way.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

// The label-edit notifications (LVN_BEGINLABELEDITA, LVN_ENDLABELEDITA) carry the edited item in
// item.
struct NMLVDISPINFOA {
    NMHDR hdr;
    LVITEMA item;
};

struct HDITEMA;
struct NMHEADERA {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMA* pitem;
};
using LPNMHEADERA = NMHEADERA*;

// Tree view.
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
// Special handle values built from small negative numbers widened to pointer size, given to
// InsertItem as hParent or hInsertAfter. TVI_ROOT as parent makes a top-level item, and TVI_LAST
// appends after the last sibling.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE));

inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
// nCode values for GetNextItem: the next or previous sibling, the parent or the first child of
// hItem. TVGN_CARET gives the selected item.
inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_CARET = 0x0009;
inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
// Values of NMTREEVIEWA::action in selection notifications; TVC_BYMOUSE marks a change made by a
// mouse click.
inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;

struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};

// In TVN_SELCHANGINGA and TVN_SELCHANGEDA, itemOld holds the selection being left and itemNew the
// one being taken.
struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEWA = NMTREEVIEWA*;

// A list view. State changes of items (selection, focus, check boxes) and data changes
// are announced to the parent with LVN_ITEMCHANGING (which the parent can refuse by answering
// TRUE) and LVN_ITEMCHANGED, whether the program or the user makes them.
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    DWORD SetExtendedStyle(DWORD dwNewStyle);  // returns the previous extended style

    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL SetColumnWidth(int nCol, int cx);

    int GetItemCount() const;
    int InsertItem(int nItem, LPCTSTR lpszItem);
    int InsertItem(const LVITEMA* pItem);
    BOOL DeleteAllItems();
    std::string GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    DWORD_PTR GetItemData(int nItem) const;
    UINT GetItemState(int nItem, UINT nMask) const;
    // Only the bits in nMask change: SetItemState(3, LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED)
    // selects item 3 and clears its focus. The parent sees LVN_ITEMCHANGING first and can refuse
    // the change.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    BOOL SetCheck(int nItem, BOOL fCheck = TRUE);
    BOOL GetCheck(int nItem) const;
    // Searches after nItem for an item matching the LVNI_ flags. With nItem -1 the search starts
    // before the first item, so GetNextItem(-1, LVNI_SELECTED) gives the first selected item, or
    // -1 when there is none.
    int GetNextItem(int nItem, int nFlags) const;
};

// A tree view. A change of the selection, by the program or the user, is announced to the parent
// with TVN_SELCHANGINGA (refusable) and TVN_SELCHANGEDA.
class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    // With the defaults, the item is appended as the last top-level item.
    HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const;
    HTREEITEM GetSelectedItem() const;
};
