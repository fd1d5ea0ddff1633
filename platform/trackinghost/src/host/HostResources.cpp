/*
 * Builds the host's dialogs and menus as templates in code and registers them with the mfc
 * resource functions under numeric ids, together with one document-template string. Small helpers
 * fill in the control and menu-item templates. InstallHostResources runs both registrations, and a
 * namespace-scope initializer calls it when the library is loaded.
 */
#include "trackinghost/HostResources.h"

#include "afxcmn.h"
#include "afxwin.h"
#include "mfc/resources.h"

namespace trackinghost {
namespace {

using mfc::ControlTemplate;
using mfc::DialogTemplate;
using mfc::MenuItemTemplate;

// Static labels are only visible; inputs and buttons also join the tab order.
constexpr DWORD kVisible = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;

// The rectangle is a CRect of left, top, right and bottom, not a width and height.
ControlTemplate Control(const char* className, int id, const char* text, DWORD style, CRect rect)
{
    return ControlTemplate{className, id, text, style, rect};
}

// Buttons are 75 by 23: Ok(145, 100) covers x 145 to 220 and y 100 to 123, and a Cancel beside it
// at 225 leaves a 5-unit gap. Ok is the default push button, so Enter chooses it.
ControlTemplate Ok(int x, int y) { return Control(WC_BUTTONA, IDOK, "#14213", kTab | BS_DEFPUSHBUTTON, {x, y, x + 75, y + 23}); }
ControlTemplate Cancel(int x, int y) { return Control(WC_BUTTONA, IDCANCEL, "#14214", kTab | BS_PUSHBUTTON, {x, y, x + 75, y + 23}); }

void RegisterDialogs()
{
    // Parameter profile selection.
    DialogTemplate select;
    select.caption = "#14200";
    select.rect = CRect(100, 100, 420, 230);
    // A drop-down list's rectangle includes its opened list, so the combo box's 200-unit height
    // (30 to 230) is the list's, not the closed box's; -1 is the id of labels no code addresses.
    select.controls = {
        Control(WC_STATICA, -1, "#14217", kVisible, {10, 12, 300, 28}),
        Control(WC_COMBOBOXA, 14001, "", kTab | CBS_DROPDOWNLIST | WS_VSCROLL, {10, 30, 300, 230}),
        Control(WC_BUTTONA, 14003, "#14204", kTab, {10, 60, 100, 83}),
        Control(WC_BUTTONA, 14014, "#14205", kTab, {110, 60, 200, 83}),
        Ok(145, 100),
        Cancel(225, 100),
    };
    mfc::RegisterDialogTemplate(14002, select);

    // Header items: one list with check boxes; its title is the header's.
    DialogTemplate header;
    header.caption = "#14201";
    header.rect = CRect(100, 100, 360, 420);
    header.controls = {
        Control(WC_LISTVIEWA, 14005, "", kTab | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER,
                {10, 10, 250, 270}),
        Ok(95, 285),
        Cancel(175, 285),
    };
    mfc::RegisterDialogTemplate(14004, header);

    // Parameter profile edit: the catalogue's types in a tree, the profile's parameters in a list.
    DialogTemplate edit;
    edit.caption = "#14202";
    edit.rect = CRect(100, 100, 620, 480);
    // The three buttons start disabled, and the parameter list allows editing item labels in
    // place.
    edit.controls = {
        Control(WC_STATICA, -1, "#14215", kVisible, {10, 10, 230, 26}),
        Control(WC_TREEVIEWA, 14013, "",
                kTab | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER,
                {10, 30, 230, 320}),
        Control(WC_BUTTONA, 14008, "#14206", kTab | WS_DISABLED, {240, 150, 290, 173}),
        Control(WC_STATICA, -1, "#14216", kVisible, {300, 10, 510, 26}),
        Control(WC_LISTVIEWA, 14012, "",
                kTab | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS | WS_BORDER,
                {300, 30, 510, 280}),
        Control(WC_BUTTONA, 14009, "#14205", kTab | WS_DISABLED, {300, 290, 390, 313}),
        Control(WC_BUTTONA, 14010, "#14207", kTab | WS_DISABLED, {400, 290, 510, 313}),
        Ok(355, 340),
        Cancel(435, 340),
    };
    mfc::RegisterDialogTemplate(14006, edit);

    // Export settings.
    DialogTemplate exportSettings;
    exportSettings.caption = "#14203";
    exportSettings.rect = CRect(100, 100, 560, 300);
    // Each label sits 4 units below its control's top (14 against 10, 49 against 45, 84 against
    // 80), so it lines up with the control's text.
    exportSettings.controls = {
        Control(WC_STATICA, -1, "#14210", kVisible, {10, 14, 80, 30}),
        Control(WC_EDITA, 14021, "", kTab | ES_AUTOHSCROLL | WS_BORDER, {90, 10, 350, 33}),
        Control(WC_BUTTONA, 14022, "#14208", kTab, {360, 10, 450, 33}),
        Control(WC_STATICA, -1, "#14211", kVisible, {10, 49, 80, 65}),
        Control(WC_COMBOBOXA, 14028, "", kTab | CBS_DROPDOWNLIST | WS_VSCROLL, {90, 45, 350, 145}),
        Control(WC_STATICA, -1, "#14212", kVisible, {10, 84, 80, 100}),
        Control(WC_EDITA, 14024, "", kTab | WS_BORDER, {90, 80, 130, 103}),
        Control(WC_BUTTONA, 14023, "#14209", kTab | BS_AUTOCHECKBOX, {90, 115, 350, 135}),
        Ok(295, 160),
        Cancel(375, 160),
    };
    mfc::RegisterDialogTemplate(14020, exportSettings);
}

// Plain items carry a command id and no flags; a separator and a popup carry id 0, and the popup
// owns its sub-items.
MenuItemTemplate Item(UINT id, const char* text) { return MenuItemTemplate{id, text, 0, {}}; }
MenuItemTemplate Separator() { return MenuItemTemplate{0, "", MF_SEPARATOR, {}}; }
MenuItemTemplate Popup(const char* text, std::vector<MenuItemTemplate> items)
{
    return MenuItemTemplate{0, text, MF_POPUP, std::move(items)};
}

// Menu id 14001 matches the string registered in InstallHostResources, since an MFC document
// template finds its menu and its strings under one id.
void RegisterMenus()
{
    // The application's shared menu.
    mfc::RegisterMenuTemplate(14000, {Popup("&File", {Item(0xE101, "&Close"), Separator(), Item(0xE141, "E&xit")}),
                                      Popup("&Window", {Item(0xE130, "&Cascade")})});
    // The analysis document's commands.
    mfc::RegisterMenuTemplate(14001, {Popup("&Analysis", {Item(33044, "&Calculate"), Item(33045, "C&lear statistics"),
                                                          Separator(), Item(33051, "&Export...")})});
    // The results grid's context menu.
    mfc::RegisterMenuTemplate(14015, {Popup("Grid", {Item(33903, "&Settings..."), Separator(),
                                                     Item(33901, "Sort &ascending"), Item(33902, "Sort &descending"),
                                                     Separator(), Item(33905, "Select parameter &profile..."),
                                                     Item(33900, "&Edit parameter profile...")})});
}

}  // namespace

// Registers the dialogs, then the menus, then the document string; g_installed below runs it once
// at load.
void InstallHostResources()
{
    RegisterDialogs();
    RegisterMenus();
    // The analysis document template's strings: window title, document name, new-file name.
    mfc::RegisterString(14001, "\nAnalysis\nAnalysis");
}

namespace {
// The resources are there as soon as the host library is loaded.
const bool g_installed = (InstallHostResources(), true);
}  // namespace

}  // namespace trackinghost
