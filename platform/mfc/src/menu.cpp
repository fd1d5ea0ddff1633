// Menus: built from the registered menu templates, their items' states, and
// popups shown headless with a queued pick.
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

#include "afxwin.h"
#include "internal.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

namespace {

// One entry of a menu; Build gives a popup entry the id -1, so a search by command never stops on
// it.
struct MenuItem {
    UINT id = 0;
    std::string text;
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MFT_RADIOCHECK, MF_SEPARATOR, MF_POPUP
    HMENU popup = nullptr;
};

struct MenuData {
    std::vector<MenuItem> items;
    // Destroy clears the wrapper's m_hMenu before the entry is erased, so the wrapper's destructor
    // finds no handle and does not destroy the menu a second time.
    std::unique_ptr<CMenu> wrapper;  // FromHandle's object, lives with the menu
};

std::unordered_map<HMENU, MenuData>& Menus()
{
    static auto* menus = new std::unordered_map<HMENU, MenuData>;  // never destroyed, as the windows
    return *menus;
}

// Command ids queued for the popups to come; each TrackPopupMenu takes at most the front one.
std::deque<UINT>& Picks()
{
    static std::deque<UINT> picks;
    return picks;
}

// The snapshot of the latest TrackPopupMenu, replaced at every call whether a pick was made or
// not.
mfc::MenuSnapshot& Last()
{
    static mfc::MenuSnapshot last;
    return last;
}

// Handles come from a counter that only grows by 4, so a destroyed menu's handle is never given to
// a later menu.
ULONG_PTR g_nextMenu = 0x30000;

MenuData* Find(HMENU hMenu)
{
    auto it = Menus().find(hMenu);
    return it == Menus().end() ? nullptr : &it->second;
}

HMENU NewMenu()
{
    HMENU hMenu = reinterpret_cast<HMENU>(g_nextMenu);
    g_nextMenu += 4;
    Menus().emplace(hMenu, MenuData{});
    return hMenu;
}

// Builds the menu and its popups depth first; an item is a popup when it has sub-items or carries
// MF_POPUP, even with no sub-items, and then becomes an empty submenu.
HMENU Build(const mfc::MenuTemplate& items)
{
    const HMENU hMenu = NewMenu();
    for (const auto& item : items) {
        MenuItem built{item.id, item.text, item.flags & ~MF_POPUP, nullptr};
        if (!item.popup.empty() || (item.flags & MF_POPUP)) {
            built.popup = Build(item.popup);
            built.flags |= MF_POPUP;
            built.id = static_cast<UINT>(-1);
        }
        Find(hMenu)->items.push_back(std::move(built));
    }
    return hMenu;
}

// Submenus go before the menu itself, so no popup of a destroyed menu stays in the table.
void Destroy(HMENU hMenu)
{
    MenuData* data = Find(hMenu);
    if (!data) return;
    for (const auto& item : data->items)
        if (item.popup) Destroy(item.popup);
    if (data->wrapper) data->wrapper->m_hMenu = nullptr;
    Menus().erase(hMenu);
}

// The item by command (searched through the popups, as Windows does) or by position, and the menu
// that holds it.
struct Located {
    HMENU menu = nullptr;
    size_t position = 0;
    MenuItem* item = nullptr;
};

// By position only this menu's own items count. By command the search goes depth first into each
// popup in order and returns the first match, skipping separators; an unknown menu or id gives an
// empty result.
Located Locate(HMENU hMenu, UINT idOrPosition, UINT flags)
{
    MenuData* data = Find(hMenu);
    if (!data) return {};
    if (flags & MF_BYPOSITION) {
        if (idOrPosition >= data->items.size()) return {};
        return {hMenu, idOrPosition, &data->items[idOrPosition]};
    }
    for (size_t i = 0; i < data->items.size(); ++i) {
        MenuItem& item = data->items[i];
        if (item.popup) {
            if (Located inner = Locate(item.popup, idOrPosition, flags); inner.item) return inner;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == idOrPosition) {
            return {hMenu, i, &item};
        }
    }
    return {};
}

}  // namespace

IMPLEMENT_DYNCREATE(CMenu, CObject)

CMenu::~CMenu()
{
    if (m_hMenu) DestroyMenu();
}

// Fails when no template has the id or when the object already holds a menu; it never replaces a
// held menu.
BOOL CMenu::LoadMenu(UINT nIDResource)
{
    const mfc::MenuTemplate* menu = mfc::FindMenuTemplate(nIDResource);
    if (!menu || m_hMenu) return FALSE;
    m_hMenu = Build(*menu);
    return TRUE;
}

BOOL CMenu::CreatePopupMenu()
{
    if (m_hMenu) return FALSE;
    m_hMenu = NewMenu();
    return TRUE;
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (m_hMenu || !Find(hMenu)) return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    const HMENU hMenu = m_hMenu;
    m_hMenu = nullptr;
    return hMenu;
}

BOOL CMenu::DestroyMenu()
{
    const HMENU hMenu = m_hMenu;
    m_hMenu = nullptr;
    // m_hMenu is cleared first, so the object lets go of its handle even when that menu is already
    // gone and FALSE comes back.
    if (!Find(hMenu)) return FALSE;
    Destroy(hMenu);
    return TRUE;
}

// One wrapper per menu, owned by the table, so the pointer stays valid until the menu is destroyed
// and repeated calls give the same object.
CMenu* CMenu::FromHandle(HMENU hMenu)
{
    MenuData* data = Find(hMenu);
    if (!data) return nullptr;
    if (!data->wrapper) {
        data->wrapper = std::make_unique<CMenu>();
        data->wrapper->m_hMenu = hMenu;
    }
    return data->wrapper.get();
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    const MenuData* data = Find(m_hMenu);
    if (!data || nPos < 0 || static_cast<size_t>(nPos) >= data->items.size()) return nullptr;
    // A plain item has no popup, and Find(nullptr) fails, so GetSubMenu gives null for it.
    return FromHandle(data->items[nPos].popup);
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    const Located found = Locate(m_hMenu, nIDEnableItem, nEnable & MF_BYPOSITION);
    if (!found.item) return static_cast<UINT>(-1);
    // Returns the item's earlier grayed and disabled bits, or -1 when it is missing; MF_ENABLED
    // carries neither bit and so clears both.
    const UINT previous = found.item->flags & (MF_GRAYED | MF_DISABLED);
    found.item->flags = (found.item->flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck)
{
    const Located found = Locate(m_hMenu, nIDCheckItem, nCheck & MF_BYPOSITION);
    if (!found.item) return static_cast<UINT>(-1);
    const UINT previous = found.item->flags & MF_CHECKED;
    // Only MF_CHECKED changes; a radio mark set by CheckMenuRadioItem stays on the item.
    found.item->flags = (found.item->flags & ~MF_CHECKED) | (nCheck & MF_CHECKED);
    return previous;
}

BOOL CMenu::CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags)
{
    // The range runs over the positions of the menu that holds the first item.
    const Located first = Locate(m_hMenu, nIDFirst, nFlags & MF_BYPOSITION);
    const Located last = Locate(m_hMenu, nIDLast, nFlags & MF_BYPOSITION);
    // Both ends must be in the same menu and in order. For example, first at position 2 and last
    // at position 5 with item 4 by position: 4 gets checked with the radio mark, 2, 3 and 5 lose
    // their check, and popups and separators in the range are skipped.
    if (!first.item || !last.item || first.menu != last.menu || first.position > last.position) return FALSE;
    MenuData* data = Find(first.menu);
    bool found = false;
    for (size_t i = first.position; i <= last.position; ++i) {
        MenuItem& item = data->items[i];
        if (item.popup || (item.flags & MF_SEPARATOR)) continue;
        const bool chosen = (nFlags & MF_BYPOSITION) ? i == nIDItem : item.id == nIDItem;
        if (chosen) {
            item.flags |= MF_CHECKED | MFT_RADIOCHECK;
            found = true;
        } else {
            item.flags &= ~MF_CHECKED;
        }
    }
    return found ? TRUE : FALSE;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT)
{
    const MenuData* data = Find(m_hMenu);
    if (!data || !pWnd || !mfc::detail::Find(pWnd->m_hWnd)) return FALSE;
    // The owner's handler runs before the snapshot is taken, so the states it sets are what gets
    // shown; it may also destroy the menu, which is why the menu is looked up again.
    pWnd->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m_hMenu), 0);
    data = Find(m_hMenu);
    if (!data) return FALSE;

    mfc::MenuSnapshot snapshot;
    snapshot.point = CPoint(x, y);
    snapshot.owner = pWnd->m_hWnd;
    for (const auto& item : data->items) {
        mfc::MenuItemState state;
        // In the snapshot a popup shows as -1 and a separator as 0.
        state.id = item.popup ? static_cast<UINT>(-1) : (item.flags & MF_SEPARATOR) ? 0 : item.id;
        state.text = item.text;
        state.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
        state.checked = (item.flags & MF_CHECKED) != 0;
        state.radio = (item.flags & MFT_RADIOCHECK) != 0;
        snapshot.items.push_back(std::move(state));
    }

    // An empty queue means the popup is dismissed, which is pick 0.
    UINT pick = 0;
    if (!Picks().empty()) {
        pick = Picks().front();
        Picks().pop_front();
    }
    std::string refusal;
    // A refused pick is used up all the same, and picked stays 0, so the popup acts as dismissed.
    if (pick) {
        const Located found = Locate(m_hMenu, pick, MF_BYCOMMAND);
        if (!found.item) refusal = "not in the menu";
        else if (found.item->flags & (MF_GRAYED | MF_DISABLED)) refusal = "disabled";
        else snapshot.picked = pick;
    }
    Last() = snapshot;
    if (mfc::UiObserver* observer = mfc::detail::Observer()) {
        observer->PopupMenu(snapshot);
        if (!refusal.empty()) observer->MenuPickRefused(pick, refusal);
    }
    // With TPM_RETURNCMD the picked id, or 0, is the result and nothing is posted; otherwise a
    // pick is posted as WM_COMMAND to the owner and TRUE comes back even when nothing was picked.
    if (nFlags & TPM_RETURNCMD) return static_cast<BOOL>(snapshot.picked);
    if (snapshot.picked)
        ::PostMessageA(snapshot.owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(snapshot.picked), 0), 0);
    return TRUE;
}

namespace mfc {

void QueueMenuPick(UINT commandId) { Picks().push_back(commandId); }
void ClearMenuPicks() { Picks().clear(); }
const MenuSnapshot& LastPopupMenu() { return Last(); }

}  // namespace mfc
