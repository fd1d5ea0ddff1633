// Driving the headless user interface: dialog scripts, menu picks, the message
// pump, command execution, and an observer that hears what the user would see.
// A test or the host sets these up; the code under test just calls MFC.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "afxwin.h"

namespace mfc {

// ---------------------------------------------------------------------------
// Dialog scripts. Each opening of a dialog (CDialog::DoModal) takes the next
// script queued for its resource id and plays it after OnInitDialog and the
// posted messages; with none left, or when the script ends with the dialog
// open, the dialog is cancelled as with the Escape key.
//
// Actions act as the user would, on control C (a control id) of the dialog:
//   Text C TEXT        types TEXT into an edit (or an editable combo box), cut at its limit
//   Tick C, Untick C   clicks a check box when it is not yet in that state
//   Tick C I / C *     ticks list item I (every item) of a list view with check boxes
//   Select C I|none    picks item I (from 0) of a combo box, list view or tree view (tree items
//                      counted depth first), with the control's notification; none: no item
//   Click C            clicks a button (IDOK and IDCANCEL buttons too)
//   Focus C            gives the control the focus
//   DoubleClick C      double-clicks a list or tree view
//   HeaderClick C      clicks the column header of a list view (HDN_ITEMCLICKA from child id 0)
//   Rename C I [TEXT]  edits the label of list item I in place; without TEXT the edit is abandoned
//   Show C             tells the observer (DialogShow), which can print DescribeControl
//   Ok, Cancel         presses Enter or Escape
//   Call               runs a function on the dialog (tests)
// An action on a disabled or hidden control does nothing (the observer hears ActionRefused).
// An action that cannot be carried out (no such control, wrong kind, item out of range) ends the
// script with ScriptError and cancels the dialog.

struct DialogAction {
    enum class Kind { Text, Tick, Untick, Select, Click, Focus, DoubleClick, HeaderClick, Rename, Show, Ok, Cancel, Call };
    static constexpr int kAllItems = -2;
    static constexpr int kNoItem = -1;

    Kind kind = Kind::Ok;
    int control = 0;
    int item = kNoItem;                 // Tick/Untick (kNoItem: the check box itself), Select, Rename
    std::optional<std::string> text;    // Text; Rename (none: abandoned). Windows-1252.
    std::function<void(CDialog&)> call; // Call
};
using DialogScript = std::vector<DialogAction>;

// A script text in the hosts' form: actions joined by ';', arguments by one blank, TEXT running to
// the next ';' ("\;" and "\\" inside):
//   text C TEXT; tick C [I|*]; untick C [I|*]; select C I|-; click C; focus C; dblclk C; header C;
//   rename C I [TEXT]; show C; ok; cancel
// Text is UTF-8 here and Windows-1252 in the actions.
class ScriptSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
DialogScript ParseDialogScript(std::string_view text);
// The action in the hosts' form, e.g. "select 14028 1" (for messages).
std::string DescribeAction(const DialogAction& action);

void QueueDialogScript(UINT resourceId, DialogScript script);
size_t PendingDialogScripts(UINT resourceId);
void ClearDialogScripts();

// The control's state as the user sees it, in the hosts' form (UTF-8): for a combo box, list view
// or tree view one line per item, `control C I "TEXT"` then ` selected` and ` ticked` as they
// apply; for another control one line `control C "TEXT"`, then ` disabled` and ` ticked`. Quotes
// and backslashes in TEXT are written \" and \\. Empty when the dialog has no such control.
std::vector<std::string> DescribeControl(const CWnd& dialog, int controlId);

// ---------------------------------------------------------------------------
// Popup menus (CMenu::TrackPopupMenu). Each popup takes the next queued pick: a command id, or 0
// to dismiss the menu; with none queued the menu is dismissed. A pick of a disabled or grayed item,
// or of an id the menu does not have, sends nothing (the observer hears MenuPickRefused).

struct MenuItemState {
    UINT id = 0;  // 0 for a separator, (UINT)-1 for a popup
    std::string text;
    bool enabled = true;
    bool checked = false;
    bool radio = false;
};
struct MenuSnapshot {
    std::vector<MenuItemState> items;  // the popup's own items, in order
    CPoint point;                      // where it was shown (screen)
    HWND owner = nullptr;
    UINT picked = 0;                   // the command sent, 0 for none
};

void QueueMenuPick(UINT commandId);
void ClearMenuPicks();
// The last popup shown (empty items before the first).
const MenuSnapshot& LastPopupMenu();

// ---------------------------------------------------------------------------

// What the user would see. Every hook has an empty default.
class UiObserver {
public:
    virtual ~UiObserver() = default;
    // After OnInitDialog and the posted messages, before the script.
    virtual void DialogInitialised(CDialog& dialog) {}
    virtual void DialogShow(CDialog& dialog, int controlId) {}
    // An UpdateData that failed; templateId is the dialog's (0 for another window).
    virtual void ExchangeFailed(CWnd& window, UINT templateId) {}
    virtual void DialogEnded(CDialog& dialog, INT_PTR result) {}
    virtual void ActionRefused(CDialog& dialog, const DialogAction& action, const std::string& why) {}
    virtual void ScriptError(UINT templateId, const std::string& message) {}
    virtual void PopupMenu(const MenuSnapshot& menu) {}
    virtual void MenuPickRefused(UINT commandId, const std::string& why) {}
};
// Sets the observer (null: none) and returns the previous one.
UiObserver* SetUiObserver(UiObserver* observer);

// ---------------------------------------------------------------------------

// Delivers every queued message to its window (WindowProc of the attached object, else the
// window's own handling); a thread message goes to the application's PreTranslateMessage, or is
// dropped without an application. Returns the number of messages taken.
int PumpMessages();

// A command as the menu or an accelerator gives it: the update handler is asked first (through
// target's routing); a disabled command is not executed.
enum class CommandResult { Executed, Disabled, NoHandler };
CommandResult ExecuteCommand(CCmdTarget& target, UINT commandId);
// What the update handlers say of a command.
struct CommandState {
    bool updateHandled = false;
    bool enabled = true;
    int check = 0;
    std::optional<std::string> text;
};
CommandState QueryCommandState(CCmdTarget& target, UINT commandId);

// The process's wait-cursor depth (the CWaitCursor objects alive).
int WaitCursorCount();

// The extension libraries in the process's list, newest first.
std::vector<CDynLinkLibrary*> DynLinkLibraries();
// While set, AfxInitExtensionModule fails (test hook).
void SetExtensionModuleInitFailure(bool fail);

}  // namespace mfc
