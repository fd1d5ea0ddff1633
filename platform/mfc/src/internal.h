// What the MFC stand-in keeps behind a window handle: the window's own state
// (style, text, rectangle, children) and, for controls, their items. One table
// for the process, reached only on the user-interface thread.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "mfc/ui.h"

namespace mfc::detail {

enum class WindowKind { Plain, Dialog, Button, Edit, Static, ComboBox, ListView, TreeView, Header };

struct ComboItem {
    std::string text;
    DWORD_PTR data = 0;
};

struct ListColumn {
    std::string text;
    int format = LVCFMT_LEFT;
    int width = 0;
};

struct ListItem {
    std::vector<std::string> texts;  // item text, then sub-item texts
    UINT state = 0;
    LPARAM data = 0;
};

struct TreeNode {
    std::string text;
    DWORD_PTR data = 0;
    ULONG_PTR parent = 0;  // 0: a root item
    std::vector<ULONG_PTR> children;
    UINT state = 0;        // TVIS_EXPANDED; selection is kept by the tree
};

struct WindowState {
    HWND hwnd = nullptr;
    HWND parent = nullptr;  // the parent of a child window (coordinates and notifications)
    HWND owner = nullptr;   // the owner of a top-level window (a dialog's parent window)
    int id = 0;
    WindowKind kind = WindowKind::Plain;
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    CRect rect;  // in the parent's client coordinates, or the screen's for a top-level window
    std::vector<HWND> children;
    bool destroying = false;

    CWnd* permanent = nullptr;           // the attached object
    std::unique_ptr<CWnd> temporary;     // FromHandle's wrapper when none is attached

    int check = BST_UNCHECKED;           // buttons
    UINT limit = 30000;                  // edits
    std::vector<ComboItem> comboItems;   // combo boxes
    int comboSelection = -1;
    int droppedWidth = 0;
    bool dropped = false;
    DWORD listExStyle = 0;               // list views
    std::vector<ListColumn> columns;
    std::vector<ListItem> listItems;
    HWND header = nullptr;
    std::unordered_map<ULONG_PTR, TreeNode> treeNodes;  // tree views
    std::vector<ULONG_PTR> treeRoots;
    ULONG_PTR treeSelection = 0;
    ULONG_PTR treeNextId = 1;
};

WindowState* Find(HWND hWnd);
WindowKind KindOfClass(LPCSTR className);
// Creates the window's state (and a list view's header); no message is sent.
HWND NewWindow(LPCSTR className, LPCSTR text, DWORD style, DWORD exStyle, const RECT& rect, HWND parent, HWND owner,
               int id);
// WM_DESTROY, the children, WM_NCDESTROY, then the state goes. False for a dead window.
bool DestroyWindowTree(HWND hWnd);
// A message to the window's attached object (WindowProc), else its native handling.
LRESULT Send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// What a window does with a message when nobody handles it.
LRESULT NativeProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND ChildById(HWND parent, int id);
CPoint ClientOrigin(const WindowState& state);  // screen position of the client area

// Notifications of a control to its parent. They re-find the state afterwards: a handler may
// change or destroy the control.
void CommandToParent(HWND control, UINT code);
LRESULT NotifyParent(HWND control, NMHDR& header);
void SetFocusTo(HWND hWnd);

// List and tree operations shared by the wrappers and the scripted user.
bool ChangeListItemState(HWND list, int item, UINT state, UINT mask);
bool SelectTreeItem(HWND tree, ULONG_PTR item, UINT action);
std::vector<ULONG_PTR> TreeItemsDepthFirst(const WindowState& tree);
bool SetListItemText(HWND list, int item, const std::string& text);
void SetComboSelection(HWND combo, int index);

UiObserver* Observer();
// Whether the update handlers (through target's routing) leave a command enabled.
bool CommandEnabled(CCmdTarget& target, UINT commandId);

// The script ran into an action it cannot carry out (ends the script) or the control refused it.
struct ActionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ActionRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Plays the script of one opening on a dialog that has been initialised.
void RunDialogScript(CDialog& dialog, DialogScript& script);
std::optional<DialogScript> TakeDialogScript(UINT resourceId);

}  // namespace mfc::detail
