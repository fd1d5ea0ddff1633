// Dialog scripts: the hosts' text form, the queue by resource id, the player
// that acts on a dialog's controls as the user would, and the description of a
// control's state.
#include <algorithm>
#include <charconv>
#include <deque>
#include <map>

#include "afxcmn.h"
#include "internal.h"
#include "mfc/ui.h"
#include "win/codepage.h"

using mfc::DialogAction;
using mfc::detail::ActionError;
using mfc::detail::ActionRefused;
using mfc::detail::Find;
using mfc::detail::WindowKind;
using mfc::detail::WindowState;

namespace {

std::map<UINT, std::deque<mfc::DialogScript>>& Scripts()
{
    // A queue of scripts for each dialog resource id; each opening of that dialog takes the front
    // script.
    static std::map<UINT, std::deque<mfc::DialogScript>> scripts;
    return scripts;
}

// Script text is UTF-8 and the controls hold text in the ANSI code page; ToUtf8 turns it back for
// descriptions.
std::string ToAnsi(std::string_view utf8) { return win::ToAnsi(win::FromUtf8(utf8)); }
std::string ToUtf8(std::string_view ansi) { return win::ToUtf8(win::FromAnsi(ansi)); }

// ---------------------------------------------------------------------------
// Parsing.

struct Words {
    // The text not yet read.
    std::string_view rest;

    bool Empty() const { return rest.empty(); }
    // The next word, up to one blank.
    std::string_view Next()
    {
        // Only one blank separates words, so "tick  5" yields "tick", then an empty word, which
        // Number refuses.
        const size_t blank = rest.find(' ');
        std::string_view word = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        return word;
    }
};

int Number(std::string_view word, int max, const char* what)
{
    int value = 0;
    // The whole word must be a decimal number in 0..max. For example, "12x" stops before the end
    // and is refused, "+5" gives from_chars no number, and "-3" is read but fails the lower bound.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || value < 0 || value > max)
        throw mfc::ScriptSyntaxError(std::string("bad ") + what + " \"" + std::string(word) + "\"");
    return value;
}

int Control(Words& words)
{
    if (words.Empty()) throw mfc::ScriptSyntaxError("a control id is missing");
    // Control ids are refused above 0xFFFF.
    return Number(words.Next(), 0xFFFF, "control id");
}

void NoMore(const Words& words)
{
    // Anything left after the last expected word makes the action a syntax error.
    if (!words.Empty()) throw mfc::ScriptSyntaxError("unexpected \"" + std::string(words.rest) + "\"");
}

// The verb picks the form. tick and untick take an optional item or "*", select takes an item or
// "-", and rename takes an item and optional text. ok and cancel take no control.
DialogAction ParseAction(std::string_view text)
{
    Words words{text};
    const std::string_view verb = words.Next();
    DialogAction action;
    using Kind = DialogAction::Kind;
    if (verb == "text") {
        action.kind = Kind::Text;
        action.control = Control(words);
        // Everything after the id is the text, blanks included, and it may be empty.
        action.text = ToAnsi(words.rest);
    } else if (verb == "tick" || verb == "untick") {
        action.kind = verb == "tick" ? Kind::Tick : Kind::Untick;
        action.control = Control(words);
        if (!words.Empty()) {
            const std::string_view item = words.Next();
            action.item = item == "*" ? DialogAction::kAllItems : Number(item, 0x7FFFFFFF, "item");
        }
        NoMore(words);
    } else if (verb == "select") {
        action.kind = Kind::Select;
        action.control = Control(words);
        if (words.Empty()) throw mfc::ScriptSyntaxError("an item is missing");
        const std::string_view item = words.Next();
        action.item = item == "-" ? DialogAction::kNoItem : Number(item, 0x7FFFFFFF, "item");
        NoMore(words);
    } else if (verb == "rename") {
        action.kind = Kind::Rename;
        action.control = Control(words);
        if (words.Empty()) throw mfc::ScriptSyntaxError("an item is missing");
        // The blank is looked for before the item is read: "rename 3 5 " sets an empty new label,
        // while "rename 3 5" sets none, which ends the edit without a label.
        const size_t blank = words.rest.find(' ');
        action.item = Number(words.Next(), 0x7FFFFFFF, "item");
        if (blank != std::string_view::npos) action.text = ToAnsi(words.rest);
    } else if (verb == "click" || verb == "focus" || verb == "dblclk" || verb == "header" || verb == "show") {
        action.kind = verb == "click"    ? Kind::Click
                      : verb == "focus"  ? Kind::Focus
                      : verb == "dblclk" ? Kind::DoubleClick
                      : verb == "header" ? Kind::HeaderClick
                                         : Kind::Show;
        action.control = Control(words);
        NoMore(words);
    } else if (verb == "ok" || verb == "cancel") {
        action.kind = verb == "ok" ? Kind::Ok : Kind::Cancel;
        NoMore(words);
    } else {
        throw mfc::ScriptSyntaxError(verb.empty() ? "an action is empty" : "unknown action \"" + std::string(verb) + "\"");
    }
    return action;
}

// ---------------------------------------------------------------------------
// Playing.

std::string Name(const DialogAction& action) { return mfc::DescribeAction(action); }

// A missing control is an ActionError, which ends the whole script.
HWND ControlOf(CDialog& dialog, int id)
{
    const HWND control = mfc::detail::ChildById(dialog.m_hWnd, id);
    if (!control) throw ActionError("the dialog has no control " + std::to_string(id));
    return control;
}

WindowState& Usable(HWND control, int id)
{
    WindowState& state = *Find(control);
    // Disabled is tested before hidden. Both raise ActionRefused, which is reported while the
    // script goes on.
    if (state.style & WS_DISABLED) throw ActionRefused("control " + std::to_string(id) + " is disabled");
    if (!(state.style & WS_VISIBLE)) throw ActionRefused("control " + std::to_string(id) + " is hidden");
    return state;
}

[[noreturn]] void WrongKind(int id, const char* what)
{
    throw ActionError("control " + std::to_string(id) + " " + what);
}

// The item must fall inside 0..count-1; anything else, the marker values included, ends the
// script.
void ItemInRange(int item, size_t count, int id)
{
    if (item < 0 || static_cast<size_t>(item) >= count)
        throw ActionError("control " + std::to_string(id) + " has no item " + std::to_string(item));
}

DWORD ButtonType(const WindowState& state) { return state.style & BS_TYPEMASK; }

bool IsCheckBox(const WindowState& state)
{
    const DWORD type = ButtonType(state);
    return state.kind == WindowKind::Button &&
           (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE);
}

// A click on a button: automatic buttons change their own state first, then BN_CLICKED goes up.
void ClickButton(HWND control)
{
    // BS_AUTO3STATE cycles unchecked, checked, indeterminate, then unchecked again. Buttons that
    // are not automatic only send BN_CLICKED and leave their state to the program.
    WindowState& state = *Find(control);
    switch (ButtonType(state)) {
    case BS_AUTOCHECKBOX:
        state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        state.check = (state.check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON: {
        // The other automatic radio buttons of its group (up to the next WS_GROUP) go off.
        const WindowState* parent = Find(state.parent);
        if (parent) {
            const auto& siblings = parent->children;
            auto self = std::find(siblings.begin(), siblings.end(), control);
            auto first = self;
            while (first != siblings.begin() && !(Find(*first)->style & WS_GROUP)) --first;
            for (auto it = first; it != siblings.end(); ++it) {
                WindowState* other = Find(*it);
                // The group ends at the next WS_GROUP after its first member; the button itself is
                // unchecked in the loop, then checked below.
                if (it != first && (other->style & WS_GROUP)) break;
                if (other->kind == WindowKind::Button && ButtonType(*other) == BS_AUTORADIOBUTTON) other->check = BST_UNCHECKED;
            }
        }
        state.check = BST_CHECKED;
        break;
    }
    default:
        break;
    }
    mfc::detail::CommandToParent(control, BN_CLICKED);
}

void TickListItems(HWND control, const DialogAction& action, bool tick)
{
    const WindowState& state = *Find(control);
    if (state.kind != WindowKind::ListView || !(state.listExStyle & LVS_EX_CHECKBOXES))
        WrongKind(action.control, "has no check boxes");
    const int count = static_cast<int>(state.listItems.size());
    // State image 2 shows a ticked box and 1 an empty one.
    const UINT image = INDEXTOSTATEIMAGEMASK(tick ? 2 : 1);
    if (action.item == DialogAction::kAllItems) {
        for (int i = 0; i < count; ++i)
            if (Find(control)) mfc::detail::ChangeListItemState(control, i, image, LVIS_STATEIMAGEMASK);
        return;
    }
    ItemInRange(action.item, state.listItems.size(), action.control);
    mfc::detail::ChangeListItemState(control, action.item, image, LVIS_STATEIMAGEMASK);
}

// Combo boxes get the selection and then CBN_SELCHANGE, even for "-". Lists drop the selection
// from every other item, then select and focus the item. A tree item is counted in depth-first
// order, and "-" selects tree item 0, which is none.
void Select(HWND control, const DialogAction& action)
{
    const WindowState& state = *Find(control);
    const int item = action.item;
    switch (state.kind) {
    case WindowKind::ComboBox: {
        if (item != DialogAction::kNoItem) ItemInRange(item, state.comboItems.size(), action.control);
        mfc::detail::SetComboSelection(control, item);
        mfc::detail::CommandToParent(control, CBN_SELCHANGE);
        break;
    }
    case WindowKind::ListView: {
        if (item != DialogAction::kNoItem) ItemInRange(item, state.listItems.size(), action.control);
        // The list is looked up again each round, because the notifications may change or destroy
        // it.
        for (int i = 0; Find(control) && i < static_cast<int>(Find(control)->listItems.size()); ++i)
            if (i != item) mfc::detail::ChangeListItemState(control, i, 0, LVIS_SELECTED);
        if (item != DialogAction::kNoItem)
            mfc::detail::ChangeListItemState(control, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        break;
    }
    case WindowKind::TreeView: {
        ULONG_PTR id = 0;
        if (item != DialogAction::kNoItem) {
            const std::vector<ULONG_PTR> order = mfc::detail::TreeItemsDepthFirst(state);
            ItemInRange(item, order.size(), action.control);
            id = order[item];
        }
        mfc::detail::SelectTreeItem(control, id, TVC_BYMOUSE);
        break;
    }
    default:
        WrongKind(action.control, "has no items to select");
    }
}

void DoubleClick(HWND control, const DialogAction& action)
{
    const WindowKind kind = Find(control)->kind;
    if (kind != WindowKind::ListView && kind != WindowKind::TreeView) WrongKind(action.control, "cannot be double-clicked");
    // Focus comes first, as with a real click, and may destroy the control, which is why it is
    // looked up again.
    mfc::detail::SetFocusTo(control);
    if (!Find(control)) return;
    NMITEMACTIVATE activate{};
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = -1;
    if (kind == WindowKind::ListView) {
        const auto& items = Find(control)->listItems;
        // The reported item is the last focused one, or -1 when none is focused; trees always
        // report -1.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].state & LVIS_FOCUSED) activate.iItem = static_cast<int>(i);
    }
    mfc::detail::NotifyParent(control, activate.hdr);
}

void HeaderClick(HWND control, const DialogAction& action)
{
    const WindowState& state = *Find(control);
    // Only report views whose header is shown and sortable accept the click.
    if (state.kind != WindowKind::ListView || (state.style & LVS_TYPEMASK) != LVS_REPORT ||
        (state.style & (LVS_NOSORTHEADER | LVS_NOCOLUMNHEADER)))
        WrongKind(action.control, "has no clickable column header");
    // The header (child id 0) reports to the list, which passes it on to its parent.
    NMHEADERA click{};
    click.hdr.hwndFrom = state.header;
    click.hdr.idFrom = 0;
    click.hdr.code = HDN_ITEMCLICKA;
    // The click always lands on the first column.
    click.iItem = 0;
    mfc::detail::Send(state.parent, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click.hdr));
}

void Rename(HWND control, const DialogAction& action)
{
    const WindowState& state = *Find(control);
    if (state.kind != WindowKind::ListView || !(state.style & LVS_EDITLABELS))
        WrongKind(action.control, "has no editable labels");
    ItemInRange(action.item, state.listItems.size(), action.control);
    mfc::detail::SetFocusTo(control);
    // Focus may remove the control or some of its items, so the item is checked again before its
    // text is read.
    if (!Find(control) || static_cast<size_t>(action.item) >= Find(control)->listItems.size()) return;

    // current holds a copy of the label, so the notification's handler gets a writable buffer that
    // stays in place during the call.
    std::string current = Find(control)->listItems[action.item].texts[0];
    NMLVDISPINFOA info{};
    info.hdr.code = LVN_BEGINLABELEDITA;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = action.item;
    info.item.pszText = current.data();
    if (mfc::detail::NotifyParent(control, info.hdr)) return;  // the program refused the edit
    if (!Find(control)) return;

    std::string edited = action.text.value_or(std::string());
    NMLVDISPINFOA end{};
    end.hdr.code = LVN_ENDLABELEDITA;
    end.item.mask = LVIF_TEXT;
    end.item.iItem = action.item;
    // Without script text pszText is null, which ends the edit without a new label.
    end.item.pszText = action.text ? edited.data() : nullptr;
    end.item.cchTextMax = static_cast<int>(edited.size() + 1);
    // TRUE keeps the new label; the list then takes it over itself.
    if (mfc::detail::NotifyParent(control, end.hdr) && action.text) mfc::detail::SetListItemText(control, action.item, edited);
}

// ok and cancel work even when the dialog has no such button, with a null handle in lParam; when
// the button exists it must be usable, or the action is refused before WM_COMMAND is sent.
void Perform(CDialog& dialog, const DialogAction& action)
{
    using Kind = DialogAction::Kind;
    switch (action.kind) {
    case Kind::Ok:
    case Kind::Cancel: {
        const int id = action.kind == Kind::Ok ? IDOK : IDCANCEL;
        const HWND button = mfc::detail::ChildById(dialog.m_hWnd, id);
        if (button) Usable(button, id);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return;
    }
    case Kind::Call:
        if (action.call) action.call(dialog);
        return;
    // show only needs the control to exist; a disabled or hidden control is still reported to the
    // observer.
    case Kind::Show:
        ControlOf(dialog, action.control);
        if (mfc::UiObserver* observer = mfc::detail::Observer()) observer->DialogShow(dialog, action.control);
        return;
    default:
        break;
    }

    const HWND control = ControlOf(dialog, action.control);
    // Every other action needs a control that exists, is enabled and is visible.
    WindowState& state = Usable(control, action.control);
    switch (action.kind) {
    case Kind::Text: {
        // The low two style bits give the combo type; any type but a drop-down list takes typed
        // text.
        const bool editableCombo = state.kind == WindowKind::ComboBox && (state.style & 0x3) != CBS_DROPDOWNLIST;
        if (state.kind == WindowKind::Edit) {
            if (state.style & ES_READONLY) throw ActionRefused("control " + std::to_string(action.control) + " is read-only");
            std::string text = *action.text;
            // The text is cut to the edit's limit, so with a limit of 5, "abcdefg" becomes
            // "abcde"; it then goes through WM_SETTEXT, so the control's own handling runs.
            if (text.size() > state.limit) text.resize(state.limit);
            mfc::detail::Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        } else if (editableCombo) {
            // An editable combo gets its text set directly, then CBN_EDITCHANGE.
            state.text = *action.text;
            mfc::detail::CommandToParent(control, CBN_EDITCHANGE);
        } else {
            WrongKind(action.control, "takes no text");
        }
        return;
    }
    case Kind::Tick:
    case Kind::Untick: {
        const bool tick = action.kind == Kind::Tick;
        // With an item given, the ticks apply to the list's check boxes.
        if (action.item != DialogAction::kNoItem) {
            TickListItems(control, action, tick);
        } else if (IsCheckBox(state)) {
            // The box is clicked only when its checked state differs from the one wanted, so
            // ticking a box that is already checked sends nothing.
            if ((state.check == BST_CHECKED) != tick) ClickButton(control);
        } else {
            WrongKind(action.control, "is no check box");
        }
        return;
    }
    case Kind::Select:
        Select(control, action);
        return;
    case Kind::Click:
        // A group box is a button by class, but it takes no click.
        if (state.kind != WindowKind::Button || ButtonType(state) == BS_GROUPBOX) WrongKind(action.control, "is no button");
        ClickButton(control);
        return;
    case Kind::Focus:
        mfc::detail::SetFocusTo(control);
        return;
    case Kind::DoubleClick:
        DoubleClick(control, action);
        return;
    case Kind::HeaderClick:
        HeaderClick(control, action);
        return;
    case Kind::Rename:
        Rename(control, action);
        return;
    default:
        return;
    }
}

// The ANSI text turns into UTF-8 inside double quotes, with a backslash put before each quote and
// each backslash.
std::string Quoted(std::string_view ansi)
{
    std::string out = "\"";
    for (char c : ToUtf8(ansi)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

namespace mfc {

// Actions are split at ';'; "\;" and "\\" stand for a literal semicolon and backslash. For
// example, "text 5 a\;b;ok" gives a text action with "a;b", then ok. Empty input gives an empty
// script, but a trailing ';' leaves an empty action, which is an error.
DialogScript ParseDialogScript(std::string_view text)
{
    DialogScript script;
    if (text.empty()) return script;
    std::string current;
    // The error names the action as written, escapes included, ahead of the parser's reason.
    auto finish = [&](std::string_view raw) {
        try {
            script.push_back(ParseAction(current));
        } catch (const ScriptSyntaxError& e) {
            throw ScriptSyntaxError("bad script action \"" + std::string(raw) + "\": " + e.what());
        }
        current.clear();
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size() && (text[i + 1] == ';' || text[i + 1] == '\\')) {
                current += text[++i];
                continue;
            }
            // Any other backslash is an error, quoted from the start of the current action to the
            // end of the input.
            throw ScriptSyntaxError("bad script action \"" + std::string(text.substr(start)) +
                                    "\": a backslash must be followed by ';' or '\\'");
        }
        if (c == ';') {
            finish(text.substr(start, i - start));
            start = i + 1;
            continue;
        }
        current += c;
    }
    finish(text.substr(start));
    return script;
}

// Gives the parser's own form back with UTF-8 text, so most actions read back alike; a Call action
// has no text form, and its description "call" parses as unknown.
std::string DescribeAction(const DialogAction& action)
{
    using Kind = DialogAction::Kind;
    const std::string c = std::to_string(action.control);
    auto item = [&] {
        return action.item == DialogAction::kAllItems ? std::string("*")
               : action.item == DialogAction::kNoItem ? std::string("-")
                                                      : std::to_string(action.item);
    };
    switch (action.kind) {
    case Kind::Text: return "text " + c + " " + ToUtf8(action.text.value_or(""));
    case Kind::Tick:
    case Kind::Untick:
        return std::string(action.kind == Kind::Tick ? "tick " : "untick ") + c +
               (action.item == DialogAction::kNoItem ? "" : " " + item());
    case Kind::Select: return "select " + c + " " + item();
    case Kind::Click: return "click " + c;
    case Kind::Focus: return "focus " + c;
    case Kind::DoubleClick: return "dblclk " + c;
    case Kind::HeaderClick: return "header " + c;
    case Kind::Rename: return "rename " + c + " " + item() + (action.text ? " " + ToUtf8(*action.text) : "");
    case Kind::Show: return "show " + c;
    case Kind::Ok: return "ok";
    case Kind::Cancel: return "cancel";
    case Kind::Call: return "call";
    }
    return {};
}

// Several scripts for one dialog play in the order they were queued, one for each opening.
void QueueDialogScript(UINT resourceId, DialogScript script) { Scripts()[resourceId].push_back(std::move(script)); }

size_t PendingDialogScripts(UINT resourceId)
{
    auto it = Scripts().find(resourceId);
    return it == Scripts().end() ? 0 : it->second.size();
}

void ClearDialogScripts() { Scripts().clear(); }

// Gives one line per item for combo boxes, lists and trees, such as: control 12 3 "Name" selected
// ticked. Other controls get a single line of their text and flags, and a missing control gives no
// lines.
std::vector<std::string> DescribeControl(const CWnd& dialog, int controlId)
{
    std::vector<std::string> lines;
    const WindowState* state = Find(detail::ChildById(dialog.m_hWnd, controlId));
    if (!state) return lines;
    const std::string prefix = "control " + std::to_string(controlId) + " ";
    auto line = [&](int index, const std::string& text, bool selected, bool ticked) {
        lines.push_back(prefix + std::to_string(index) + " " + Quoted(text) + (selected ? " selected" : "") +
                        (ticked ? " ticked" : ""));
    };
    switch (state->kind) {
    case WindowKind::ComboBox:
        for (size_t i = 0; i < state->comboItems.size(); ++i)
            line(static_cast<int>(i), state->comboItems[i].text, state->comboSelection == static_cast<int>(i), false);
        break;
    case WindowKind::ListView:
        for (size_t i = 0; i < state->listItems.size(); ++i) {
            const auto& item = state->listItems[i];
            line(static_cast<int>(i), item.texts[0], (item.state & LVIS_SELECTED) != 0,
                 (item.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
        }
        break;
    case WindowKind::TreeView: {
        const std::vector<ULONG_PTR> order = detail::TreeItemsDepthFirst(*state);
        for (size_t i = 0; i < order.size(); ++i)
            line(static_cast<int>(i), state->treeNodes.at(order[i]).text, state->treeSelection == order[i], false);
        break;
    }
    default:
        lines.push_back(prefix + Quoted(state->text) + ((state->style & WS_DISABLED) ? " disabled" : "") +
                        (state->kind == WindowKind::Button && state->check == BST_CHECKED ? " ticked" : ""));
        break;
    }
    return lines;
}

}  // namespace mfc

namespace mfc::detail {

std::optional<DialogScript> TakeDialogScript(UINT resourceId)
{
    auto it = Scripts().find(resourceId);
    if (it == Scripts().end() || it->second.empty()) return std::nullopt;
    // The script is moved out of the queue, so each one plays only once; an empty queue stays in
    // the map.
    DialogScript script = std::move(it->second.front());
    it->second.pop_front();
    return script;
}

void RunDialogScript(CDialog& dialog, DialogScript& script)
{
    const std::string name = "dialog " + std::to_string(dialog.GetTemplateId());
    size_t next = 0;
    // Playing stops once the dialog has ended or its window is gone, even in the middle of the
    // script.
    for (; next < script.size() && !dialog.IsEnded() && dialog.m_hWnd; ++next) {
        const DialogAction& action = script[next];
        try {
            Perform(dialog, action);
        } catch (const ActionRefused& e) {
            if (UiObserver* observer = Observer()) observer->ActionRefused(dialog, action, e.what());
        } catch (const ActionError& e) {
            if (UiObserver* observer = Observer())
                observer->ScriptError(dialog.GetTemplateId(), name + ": " + Name(action) + ": " + e.what());
            // An ActionError ends the script and reports no leftover actions; a refusal is only
            // reported, and the next action follows.
            return;
        }
        // Messages posted by the action, such as WM_COMMAND from a popup pick, are handled before
        // the next action runs.
        PumpMessages();
    }
    // Actions left over because the dialog closed are reported as one error naming the first of
    // them.
    if (next < script.size())
        if (UiObserver* observer = Observer())
            observer->ScriptError(dialog.GetTemplateId(), name + " closed before \"" + Name(script[next]) + "\" (" +
                                                              std::to_string(script.size() - next) + " action(s) left)");
}

}  // namespace mfc::detail
