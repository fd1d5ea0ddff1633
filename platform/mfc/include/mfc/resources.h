// The host application's resources as the MFC stand-in finds them: dialog
// templates, menus and strings registered by resource id. The host (or a test)
// fills them; CDialog::DoModal, CMenu::LoadMenu, CDocTemplate::LoadTemplate and
// CFrameWnd::LoadFrame read them. Text is Windows-1252.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "afxwin.h"

namespace mfc {

// One control of a dialog: its window class (WC_BUTTONA, WC_EDITA, WC_STATICA, WC_COMBOBOXA,
// WC_LISTVIEWA, WC_TREEVIEWA, or another name for a plain child window), id, text, style
// (WS_CHILD is implied; WS_TABSTOP marks where the focus can go) and rectangle in the dialog's
// client coordinates.
struct ControlTemplate {
    std::string className;
    int id = 0;
    std::string text;
    DWORD style = WS_VISIBLE;
    CRect rect;
};

// A dialog: caption, its window rectangle on the screen (the client area is the same), controls
// in creation (and tab) order.
struct DialogTemplate {
    std::string caption;
    CRect rect{100, 100, 400, 300};
    std::vector<ControlTemplate> controls;
};

void RegisterDialogTemplate(UINT resourceId, DialogTemplate dialog);
const DialogTemplate* FindDialogTemplate(UINT resourceId);

// One menu item: a command (id and text, flags MF_GRAYED, MF_DISABLED, MF_CHECKED), a separator
// (MF_SEPARATOR) or a popup (its items in popup).
struct MenuItemTemplate {
    UINT id = 0;
    std::string text;
    UINT flags = 0;
    std::vector<MenuItemTemplate> popup;
};
using MenuTemplate = std::vector<MenuItemTemplate>;

void RegisterMenuTemplate(UINT resourceId, MenuTemplate menu);
const MenuTemplate* FindMenuTemplate(UINT resourceId);

void RegisterString(UINT resourceId, std::string text);
std::optional<std::string> FindString(UINT resourceId);

// Forgets every registered template and string.
void ClearResources();

}  // namespace mfc
