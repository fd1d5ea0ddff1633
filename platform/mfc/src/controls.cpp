// Controls: buttons, edits, combo boxes, list views and tree views. Their
// state lives with the window (internal.h); the wrappers read and change it and
// send the notifications the real controls send.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "afxcmn.h"
#include "afxwin.h"
#include "internal.h"

using mfc::detail::Find;
using mfc::detail::WindowKind;
using mfc::detail::WindowState;

namespace {

// Returns null for an unknown window or for a window of another kind. Every wrapper below
// therefore fails quietly when used on the wrong control.
WindowState* StateOf(HWND hWnd, WindowKind kind)
{
    WindowState* state = Find(hWnd);
    return state && state->kind == kind ? state : nullptr;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    // Each byte is cast to unsigned char before tolower, because Windows-1252 bytes above 127
    // would otherwise be negative chars, which tolower does not accept.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// A dropdown list shows the selected item as its text.
void SyncComboText(WindowState& state)
{
    // The two low style bits give the combo box type; only a drop-down list mirrors its selection
    // into the window text.
    if ((state.style & 0x3) != CBS_DROPDOWNLIST) return;
    const int sel = state.comboSelection;
    // No selection, or an index past the items, leaves the text empty.
    state.text = sel >= 0 && sel < static_cast<int>(state.comboItems.size()) ? state.comboItems[sel].text : "";
}

NMLISTVIEW ListNotification(UINT code, int item)
{
    // Zero-initialised, so fields the caller does not set (state, lParam, point) reach the parent
    // as 0.
    NMLISTVIEW nm{};
    nm.hdr.code = code;
    nm.iItem = item;
    return nm;
}

// LVN_ITEMCHANGING (refusable) and LVN_ITEMCHANGED around a change of text or data of item 0.
template <class Change>
bool ChangeListItem(HWND list, int item, UINT changed, Change change)
{
    // The change template receives the item to modify. Old and new state are reported equal
    // because only text or data changes here.
    WindowState* state = StateOf(list, WindowKind::ListView);
    if (!state || item < 0 || item >= static_cast<int>(state->listItems.size())) return false;
    NMLISTVIEW nm = ListNotification(LVN_ITEMCHANGING, item);
    nm.uChanged = changed;
    nm.uOldState = nm.uNewState = state->listItems[item].state;
    nm.lParam = state->listItems[item].data;
    // A nonzero answer to LVN_ITEMCHANGING vetoes the change, and nothing is modified.
    if (mfc::detail::NotifyParent(list, nm.hdr)) return false;
    // Looked up again because the parent's handler may have destroyed the list or removed items,
    // which would leave the earlier pointer dangling.
    state = StateOf(list, WindowKind::ListView);
    if (!state || item >= static_cast<int>(state->listItems.size())) return false;
    change(state->listItems[item]);
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.lParam = state->listItems[item].data;
    mfc::detail::NotifyParent(list, nm.hdr);
    return true;
}

TVITEMA TreeItemInfo(const WindowState& tree, ULONG_PTR id)
{
    // For id 0 or an unknown id, only the handle is filled in, with state and lParam left 0. This
    // is how "no selection" is reported as the old or new item.
    TVITEMA item{};
    item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    item.hItem = reinterpret_cast<HTREEITEM>(id);
    auto it = tree.treeNodes.find(id);
    if (it == tree.treeNodes.end()) return item;
    // Selection is not stored in the node's state; it is added from treeSelection on the fly.
    item.state = it->second.state | (tree.treeSelection == id ? TVIS_SELECTED : 0);
    item.lParam = static_cast<LPARAM>(it->second.data);
    return item;
}

const mfc::detail::TreeNode* Node(const WindowState* tree, HTREEITEM hItem)
{
    if (!tree) return nullptr;
    auto it = tree->treeNodes.find(reinterpret_cast<ULONG_PTR>(hItem));
    return it == tree->treeNodes.end() ? nullptr : &it->second;
}

const std::vector<ULONG_PTR>& Siblings(const WindowState& tree, const mfc::detail::TreeNode& node)
{
    // A parent of 0 means a top-level item, whose siblings are the roots.
    return node.parent ? tree.treeNodes.at(node.parent).children : tree.treeRoots;
}

}  // namespace

namespace mfc::detail {

bool ChangeListItemState(HWND list, int item, UINT state, UINT mask)
{
    WindowState* st = StateOf(list, WindowKind::ListView);
    // Sets the bits of state chosen by mask on one item. Unmasked bits are kept, and the parent is
    // notified around the change as a real list view does it.
    if (!st || item < 0 || item >= static_cast<int>(st->listItems.size())) return false;
    // Only one item has the focus; a single-selection list has one selected item.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (int other = 0; other < static_cast<int>(st->listItems.size()); ++other) {
            if (other == item || !(st->listItems[other].state & LVIS_FOCUSED)) continue;
            // Each other item loses its focus by a recursive call, with its own pair of
            // notifications. Because those handlers run first, the state is fetched again after
            // each call.
            ChangeListItemState(list, other, 0, LVIS_FOCUSED);
            st = StateOf(list, WindowKind::ListView);
            if (!st || item >= static_cast<int>(st->listItems.size())) return false;
        }
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (st->style & LVS_SINGLESEL))
        for (int other = 0; other < static_cast<int>(st->listItems.size()); ++other) {
            if (other == item || !(st->listItems[other].state & LVIS_SELECTED)) continue;
            // Only lists with LVS_SINGLESEL deselect the others; multi-selection lists keep them.
            ChangeListItemState(list, other, 0, LVIS_SELECTED);
            st = StateOf(list, WindowKind::ListView);
            if (!st || item >= static_cast<int>(st->listItems.size())) return false;
        }
    const UINT before = st->listItems[item].state;
    const UINT after = (before & ~mask) | (state & mask);
    // A change that leaves the bits as they were returns success without sending any notification.
    if (after == before) return true;
    NMLISTVIEW nm = ListNotification(LVN_ITEMCHANGING, item);
    nm.uChanged = LVIF_STATE;
    nm.uOldState = before;
    nm.uNewState = after;
    nm.lParam = st->listItems[item].data;
    // A veto of LVN_ITEMCHANGING returns false and leaves the item unchanged.
    if (NotifyParent(list, nm.hdr)) return false;
    st = StateOf(list, WindowKind::ListView);
    if (!st || item >= static_cast<int>(st->listItems.size())) return false;
    st->listItems[item].state = after;
    nm.hdr.code = LVN_ITEMCHANGED;
    NotifyParent(list, nm.hdr);
    return true;
}

bool SelectTreeItem(HWND tree, ULONG_PTR item, UINT action)
{
    WindowState* st = StateOf(tree, WindowKind::TreeView);
    // Item 0 means no selection, so passing 0 clears it; any other id must name an existing node.
    if (!st || (item && !st->treeNodes.contains(item))) return false;
    // Selecting the item already selected sends no notifications.
    if (st->treeSelection == item) return true;
    NMTREEVIEWA nm{};
    nm.hdr.code = TVN_SELCHANGINGA;
    nm.action = action;
    nm.itemOld = TreeItemInfo(*st, st->treeSelection);
    nm.itemNew = TreeItemInfo(*st, item);
    // The parent can refuse the change by answering TVN_SELCHANGINGA with nonzero.
    if (NotifyParent(tree, nm.hdr)) return false;
    st = StateOf(tree, WindowKind::TreeView);
    if (!st || (item && !st->treeNodes.contains(item))) return false;
    st->treeSelection = item;
    nm.hdr.code = TVN_SELCHANGEDA;
    // itemNew is rebuilt after the change so its state now carries TVIS_SELECTED.
    nm.itemNew = TreeItemInfo(*st, item);
    NotifyParent(tree, nm.hdr);
    return true;
}

bool SetListItemText(HWND list, int item, const std::string& text)
{
    // Every list item is created with one text, so index 0 exists. Only the main label changes;
    // subitem texts stay as they are.
    return ChangeListItem(list, item, LVIF_TEXT, [&](ListItem& entry) { entry.texts.at(0) = text; });
}

void SetComboSelection(HWND combo, int index)
{
    WindowState* state = StateOf(combo, WindowKind::ComboBox);
    if (!state) return;
    // An index out of range clears the selection. No CBN notification is sent from here.
    state->comboSelection = index >= 0 && index < static_cast<int>(state->comboItems.size()) ? index : -1;
    SyncComboText(*state);
}

std::vector<ULONG_PTR> TreeItemsDepthFirst(const WindowState& tree)
{
    std::vector<ULONG_PTR> order;
    // A preorder walk. Roots and children are pushed in reverse so the first of them is popped
    // first. Example: roots A and B, with A's child C, give the order A, C, B.
    std::vector<ULONG_PTR> stack(tree.treeRoots.rbegin(), tree.treeRoots.rend());
    while (!stack.empty()) {
        const ULONG_PTR id = stack.back();
        stack.pop_back();
        order.push_back(id);
        const auto& children = tree.treeNodes.at(id).children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

}  // namespace mfc::detail

IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

// ---------------------------------------------------------------------------

int CComboBox::GetCount() const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    return state ? static_cast<int>(state->comboItems.size()) : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    // A selection of -1 (none) is reported as CB_ERR.
    return state && state->comboSelection >= 0 ? state->comboSelection : CB_ERR;
}

int CComboBox::SetCurSel(int nSelect)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    if (!state) return CB_ERR;
    // An invalid index, such as -1, clears the selection and returns CB_ERR. This is also how a
    // caller deselects.
    const bool valid = nSelect >= 0 && nSelect < static_cast<int>(state->comboItems.size());
    state->comboSelection = valid ? nSelect : -1;
    SyncComboText(*state);
    return valid ? nSelect : CB_ERR;
}

int CComboBox::AddString(LPCTSTR lpszString)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    if (!state || !lpszString) return CB_ERR;
    int index = static_cast<int>(state->comboItems.size());
    if (state->style & CBS_SORT) {
        const std::string text(lpszString);
        // upper_bound puts a new string after every item that compares equal ignoring case.
        // Example: items "apple" and "Cherry", adding "banana", gives index 1.
        auto it = std::upper_bound(state->comboItems.begin(), state->comboItems.end(), text,
                                   [](const std::string& t, const mfc::detail::ComboItem& item) { return LessNoCase(t, item.text); });
        index = static_cast<int>(it - state->comboItems.begin());
    }
    return InsertString(index, lpszString);
}

int CComboBox::InsertString(int nIndex, LPCTSTR lpszString)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    if (!state || !lpszString) return CB_ERR;
    const int count = static_cast<int>(state->comboItems.size());
    // A negative index appends; an index past the end fails.
    if (nIndex < 0) nIndex = count;
    if (nIndex > count) return CB_ERR;
    state->comboItems.insert(state->comboItems.begin() + nIndex, mfc::detail::ComboItem{lpszString, 0});
    // Shifts the selection index so that the same item stays selected after the insertion.
    if (state->comboSelection >= nIndex) ++state->comboSelection;
    return nIndex;
}

void CComboBox::ResetContent()
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    if (!state) return;
    state->comboItems.clear();
    state->comboSelection = -1;
    // Empties the text of a drop-down list to match the now empty selection.
    SyncComboText(*state);
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    if (!state || nIndex < 0 || nIndex >= static_cast<int>(state->comboItems.size()))
        return static_cast<DWORD_PTR>(CB_ERR);
    return state->comboItems[nIndex].data;
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ComboBox);
    if (!state || nIndex < 0 || nIndex >= static_cast<int>(state->comboItems.size())) return CB_ERR;
    state->comboItems[nIndex].data = dwItemData;
    return CB_OKAY;
}

// ---------------------------------------------------------------------------

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state) return 0;
    const DWORD previous = state->listExStyle;
    // Returns the previous extended style, whatever changed.
    state->listExStyle = dwNewStyle;
    // Check boxes come (unticked) and go with the style.
    const bool boxes = (dwNewStyle & LVS_EX_CHECKBOXES) != 0;
    // Only a change of the check-box bit touches the items. Every item then gets the unticked
    // image 1, or loses its state image, whatever tick it had before.
    if (boxes != ((previous & LVS_EX_CHECKBOXES) != 0))
        for (auto& item : state->listItems)
            item.state = (item.state & ~LVIS_STATEIMAGEMASK) | (boxes ? INDEXTOSTATEIMAGEMASK(1) : 0);
    return previous;
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state || nCol < 0) return -1;
    // A column index past the end is clamped to an append, and the actual index is returned. A
    // negative width becomes 50.
    nCol = std::min(nCol, static_cast<int>(state->columns.size()));
    state->columns.insert(state->columns.begin() + nCol,
                          mfc::detail::ListColumn{lpszColumnHeading ? lpszColumnHeading : "", nFormat,
                                                  nWidth < 0 ? 50 : nWidth});
    return nCol;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state || nCol < 0 || nCol >= static_cast<int>(state->columns.size())) return FALSE;
    if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
        // The widest text at 7 pixels a character, and the header's with USEHEADER.
        size_t widest = cx == LVSCW_AUTOSIZE_USEHEADER ? state->columns[nCol].text.size() : 0;
        for (const auto& item : state->listItems)
            if (static_cast<size_t>(nCol) < item.texts.size()) widest = std::max(widest, item.texts[nCol].size());
        // Example: a widest text of 10 characters gives 10 * 7 + 12 = 82 pixels. With USEHEADER,
        // the header text also counts toward the widest.
        cx = static_cast<int>(widest) * 7 + 12;
    }
    state->columns[nCol].width = cx;
    return TRUE;
}

int CListCtrl::GetItemCount() const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    // Returns 0, not an error, when the window is not a list view.
    return state ? static_cast<int>(state->listItems.size()) : 0;
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(&item);
}

int CListCtrl::InsertItem(const LVITEMA* pItem)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    // Subitems cannot be inserted this way, and a negative index fails. An index past the end
    // appends.
    if (!state || !pItem || pItem->iItem < 0 || pItem->iSubItem != 0) return -1;
    const int index = std::min(pItem->iItem, static_cast<int>(state->listItems.size()));
    mfc::detail::ListItem item;
    item.texts.push_back((pItem->mask & LVIF_TEXT) && pItem->pszText ? pItem->pszText : "");
    // Only the bits named in stateMask are taken from the caller's state.
    if (pItem->mask & LVIF_STATE) item.state = pItem->state & pItem->stateMask;
    if (pItem->mask & LVIF_PARAM) item.data = pItem->lParam;
    // With check boxes on, an item given no state image starts unticked (image 1).
    if ((state->listExStyle & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK))
        item.state |= INDEXTOSTATEIMAGEMASK(1);
    state->listItems.insert(state->listItems.begin() + index, std::move(item));
    NMLISTVIEW nm = ListNotification(LVN_INSERTITEM, index);
    // The parent hears LVN_INSERTITEM only after the item is in place, with the index the item
    // actually got.
    mfc::detail::NotifyParent(m_hWnd, nm.hdr);
    return index;
}

BOOL CListCtrl::DeleteAllItems()
{
    WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state) return FALSE;
    // LVN_DELETEITEM follows for each item unless the parent answers TRUE to LVN_DELETEALLITEMS.
    NMLISTVIEW nm = ListNotification(LVN_DELETEALLITEMS, -1);
    // A nonzero answer to LVN_DELETEALLITEMS suppresses the per-item LVN_DELETEITEM messages; the
    // items are cleared either way.
    if (!mfc::detail::NotifyParent(m_hWnd, nm.hdr)) {
        state = StateOf(m_hWnd, WindowKind::ListView);
        for (int i = 0; state && i < static_cast<int>(state->listItems.size()); ++i) {
            NMLISTVIEW each = ListNotification(LVN_DELETEITEM, i);
            each.lParam = state->listItems[i].data;
            mfc::detail::NotifyParent(m_hWnd, each.hdr);
            // Fetched again after each notification, because the handler may destroy the list; the
            // loop then stops.
            state = StateOf(m_hWnd, WindowKind::ListView);
        }
    }
    state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state) return FALSE;
    // Items are removed only after every notification, so handlers can still read the items being
    // deleted.
    state->listItems.clear();
    return TRUE;
}

std::string CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state || nItem < 0 || nItem >= static_cast<int>(state->listItems.size()) || nSubItem < 0) return {};
    const auto& texts = state->listItems[nItem].texts;
    // A subitem the item has no text for reads as empty.
    return static_cast<size_t>(nSubItem) < texts.size() ? texts[nSubItem] : std::string();
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    // Goes through ChangeListItem, so the parent sees the change and can veto it; a veto returns
    // FALSE.
    return ChangeListItem(m_hWnd, nItem, LVIF_PARAM,
                          [&](mfc::detail::ListItem& item) { item.data = static_cast<LPARAM>(dwData); })
               ? TRUE
               : FALSE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state || nItem < 0 || nItem >= static_cast<int>(state->listItems.size())) return 0;
    return static_cast<DWORD_PTR>(state->listItems[nItem].data);
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state || nItem < 0 || nItem >= static_cast<int>(state->listItems.size())) return 0;
    // Returns only the bits asked for by nMask; 0 for a bad index.
    return state->listItems[nItem].state & nMask;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    // Every item is attempted even after one fails, and FALSE reports that at least one change was
    // refused or failed.
    if (nItem == -1) {  // every item
        BOOL all = TRUE;
        for (int i = 0; i < GetItemCount(); ++i)
            if (!mfc::detail::ChangeListItemState(m_hWnd, i, nState, nMask)) all = FALSE;
        return all;
    }
    return mfc::detail::ChangeListItemState(m_hWnd, nItem, nState, nMask) ? TRUE : FALSE;
}

BOOL CListCtrl::SetCheck(int nItem, BOOL fCheck)
{
    // State image 2 shows ticked and image 1 unticked.
    return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), LVIS_STATEIMAGEMASK);
}

BOOL CListCtrl::GetCheck(int nItem) const
{
    // The state image index sits above bit 12, so subtracting 1 gives: image 2 → 1 (ticked), image
    // 1 → 0, no image → -1.
    return static_cast<BOOL>(GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) - 1;
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::ListView);
    if (!state) return -1;
    UINT wanted = 0;
    if (nFlags & LVNI_SELECTED) wanted |= LVIS_SELECTED;
    if (nFlags & LVNI_FOCUSED) wanted |= LVIS_FOCUSED;
    // The search starts after nItem, so -1 starts at item 0. With no flags, the wanted mask is 0
    // and the next item matches whatever its state.
    for (int i = std::max(nItem + 1, 0); i < static_cast<int>(state->listItems.size()); ++i)
        if ((state->listItems[i].state & wanted) == wanted) return i;
    return -1;
}

// ---------------------------------------------------------------------------

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::TreeView);
    if (!state) return nullptr;
    ULONG_PTR parent = 0;
    // A null parent and TVI_ROOT both insert a top-level item; an unknown parent handle fails with
    // null.
    if (hParent && hParent != TVI_ROOT) {
        parent = reinterpret_cast<ULONG_PTR>(hParent);
        if (!state->treeNodes.contains(parent)) return nullptr;
    }
    std::vector<ULONG_PTR>& siblings = parent ? state->treeNodes.at(parent).children : state->treeRoots;
    // Handles are counter values that never repeat, so a handle is not reused within one tree.
    const ULONG_PTR id = state->treeNextId++;
    const std::string text = lpszItem ? lpszItem : "";
    auto where = siblings.end();
    if (hInsertAfter == TVI_FIRST) {
        where = siblings.begin();
    } else if (hInsertAfter == reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD))) {  // TVI_SORT
        where = std::upper_bound(siblings.begin(), siblings.end(), text, [&](const std::string& t, ULONG_PTR other) {
            return LessNoCase(t, state->treeNodes.at(other).text);
        });
    } else if (hInsertAfter && hInsertAfter != TVI_LAST) {
        auto after = std::find(siblings.begin(), siblings.end(), reinterpret_cast<ULONG_PTR>(hInsertAfter));
        // An insert-after handle that is not among the siblings leaves the new item at the end.
        if (after != siblings.end()) where = after + 1;
    }
    siblings.insert(where, id);
    // The new node starts with no state, no children and data 0.
    state->treeNodes.emplace(id, mfc::detail::TreeNode{text, 0, parent, {}, 0});
    return reinterpret_cast<HTREEITEM>(id);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
{
    WindowState* state = StateOf(m_hWnd, WindowKind::TreeView);
    // Fails when the window is not a tree or the handle names no item.
    if (!Node(state, hItem)) return FALSE;
    state->treeNodes.at(reinterpret_cast<ULONG_PTR>(hItem)).data = dwData;
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const
{
    const auto* node = Node(StateOf(m_hWnd, WindowKind::TreeView), hItem);
    return node ? node->data : 0;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const
{
    const WindowState* state = StateOf(m_hWnd, WindowKind::TreeView);
    if (!state) return nullptr;
    auto handle = [](ULONG_PTR id) { return reinterpret_cast<HTREEITEM>(id); };
    if (nCode == TVGN_ROOT) return state->treeRoots.empty() ? nullptr : handle(state->treeRoots.front());
    // Returns null when nothing is selected, since the selection is stored as 0.
    if (nCode == TVGN_CARET) return handle(state->treeSelection);
    // A child of null or of TVI_ROOT means the first top-level item.
    if (nCode == TVGN_CHILD && (!hItem || hItem == TVI_ROOT))
        return state->treeRoots.empty() ? nullptr : handle(state->treeRoots.front());
    const auto* node = Node(state, hItem);
    if (!node) return nullptr;
    const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(hItem);
    switch (nCode) {
    case TVGN_CHILD:
        return node->children.empty() ? nullptr : handle(node->children.front());
    case TVGN_PARENT:
        // A top-level item's parent is 0, which comes back as a null handle.
        return handle(node->parent);
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        const auto& siblings = Siblings(*state, *node);
        auto it = std::find(siblings.begin(), siblings.end(), id);
        if (nCode == TVGN_NEXT) return it + 1 == siblings.end() ? nullptr : handle(*(it + 1));
        // Null at either end of the sibling list.
        return it == siblings.begin() ? nullptr : handle(*(it - 1));
    }
    default:
        return nullptr;
    }
}

// Same as asking GetNextItem for TVGN_CARET, so null with no selection.
HTREEITEM CTreeCtrl::GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
