// Windows: the process's table of window states, CWnd, focus, and the
// notifications a control sends its parent.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "afxcmn.h"
#include "afxwin.h"
#include "internal.h"
#include "win/window.h"

namespace mfc::detail {

namespace {

// The table from handle to window state, and the sole owner of every WindowState: NewWindow
// inserts an entry, DestroyWindowTree erases it, and Find looks entries up here.
std::unordered_map<HWND, std::unique_ptr<WindowState>>& Windows()
{
    // Never destroyed: windows of objects that outlive this library's statics still find it.
    static auto* windows = new std::unordered_map<HWND, std::unique_ptr<WindowState>>;
    return *windows;
}

// The handle that has the focus, or null. SetFocusTo changes it, and DestroyWindowTree clears it
// without sending any message when the focused window or one of its descendants goes.
HWND g_focus = nullptr;

// Climbs parent links only, not owner links, so an owned popup never counts as a descendant of its
// owner. The climb stops at a handle that has no state. Example: an edit inside a dialog reaches
// the dialog in one step.
bool IsDescendantOrSelf(HWND candidate, HWND ancestor)
{
    for (HWND h = candidate; h; ) {
        if (h == ancestor) return true;
        const WindowState* state = Find(h);
        h = state ? state->parent : nullptr;
    }
    return false;
}

// The notification a control sends its parent when it gets or loses the focus.
void FocusNotification(HWND hWnd, bool gained)
{
    WindowState* state = Find(hWnd);
    if (!state) return;
    switch (state->kind) {
    // List and tree views report focus with WM_NOTIFY, while edits and combo boxes use WM_COMMAND.
    // Headers, statics and plain windows report nothing.
    case WindowKind::ListView:
    case WindowKind::TreeView: {
        NMHDR header{};
        header.code = gained ? NM_SETFOCUS : NM_KILLFOCUS;
        NotifyParent(hWnd, header);
        break;
    }
    case WindowKind::Edit:
        CommandToParent(hWnd, gained ? EN_SETFOCUS : EN_KILLFOCUS);
        break;
    case WindowKind::ComboBox:
        CommandToParent(hWnd, gained ? CBN_SETFOCUS : CBN_KILLFOCUS);
        break;
    case WindowKind::Button:
        // A button reports focus changes only when its style includes BS_NOTIFY.
        if (state->style & BS_NOTIFY) CommandToParent(hWnd, gained ? BN_SETFOCUS : BN_KILLFOCUS);
        break;
    default:
        break;
    }
}

}  // namespace

// A null handle answers null without a lookup. The pointer stays valid until DestroyWindowTree
// erases the entry.
WindowState* Find(HWND hWnd)
{
    if (!hWnd) return nullptr;
    auto& windows = Windows();
    auto it = windows.find(hWnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// Matches class names without regard to case. A null or unknown name gives Plain, and the table
// never yields Dialog.
WindowKind KindOfClass(LPCSTR className)
{
    if (!className) return WindowKind::Plain;
    static const std::pair<const char*, WindowKind> kinds[] = {
        {WC_BUTTONA, WindowKind::Button},      {WC_EDITA, WindowKind::Edit},
        {WC_STATICA, WindowKind::Static},      {WC_COMBOBOXA, WindowKind::ComboBox},
        {WC_LISTVIEWA, WindowKind::ListView},  {WC_TREEVIEWA, WindowKind::TreeView},
        {WC_HEADERA, WindowKind::Header},
    };
    for (const auto& [name, kind] : kinds)
        if (strcasecmp(name, className) == 0) return kind;
    return WindowKind::Plain;
}

// Null strings are stored as empty. The new handle joins the end of its parent's children, so
// siblings stay in creation order. A list view also gets a header child of id 0, 20 high and as
// wide as the list view: a rect of (10,10,210,110) gives a header of (0,0,200,20).
HWND NewWindow(LPCSTR className, LPCSTR text, DWORD style, DWORD exStyle, const RECT& rect, HWND parent, HWND owner,
               int id)
{
    auto state = std::make_unique<WindowState>();
    HWND hWnd = win::window::CreateHandle();
    state->hwnd = hWnd;
    state->parent = parent;
    state->owner = owner;
    state->id = id;
    state->kind = KindOfClass(className);
    state->className = className ? className : "";
    state->text = text ? text : "";
    state->style = style;
    state->exStyle = exStyle;
    state->rect = rect;
    // The kind is read before the move, because state is empty once it has been moved into the
    // table.
    const WindowKind kind = state->kind;
    Windows().emplace(hWnd, std::move(state));
    if (WindowState* up = Find(parent)) up->children.push_back(hWnd);
    if (kind == WindowKind::ListView) {
        const CRect client(0, 0, rect.right - rect.left, 20);
        // The header is created only after the list view is registered, so its own NewWindow call
        // finds the list view and links the header as its child.
        Find(hWnd)->header = NewWindow(WC_HEADERA, "", WS_CHILD | WS_VISIBLE, 0, client, hWnd, nullptr, 0);
    }
    return hWnd;
}

// The destroying flag makes a nested call on the same handle return false. Such a call can come
// from a WM_DESTROY handler or from a second destroy request. WM_DESTROY reaches the window before
// its children go, and WM_NCDESTROY reaches it after they are gone.
bool DestroyWindowTree(HWND hWnd)
{
    WindowState* state = Find(hWnd);
    if (!state || state->destroying) return false;
    state->destroying = true;
    if (g_focus && IsDescendantOrSelf(g_focus, hWnd)) g_focus = nullptr;

    Send(hWnd, WM_DESTROY, 0, 0);
    // The list is copied because each child removes itself from this vector while it is destroyed.
    const std::vector<HWND> children = Find(hWnd)->children;
    for (HWND child : children) DestroyWindowTree(child);
    // Through a CWnd this reaches OnNcDestroy, which detaches the object and may delete it, so the
    // object is not touched after this call.
    Send(hWnd, WM_NCDESTROY, 0, 0);

    // The entry still exists, because the destroying flag stops any nested call from erasing it.
    state = Find(hWnd);
    if (state->permanent) {  // an object that did not let WM_NCDESTROY through is detached anyway
        state->permanent->m_hWnd = nullptr;
        state->permanent = nullptr;
    }
    if (state->temporary) state->temporary->m_hWnd = nullptr;
    if (WindowState* up = Find(state->parent)) std::erase(up->children, hWnd);
    // Erasing the state also frees its temporary CWnd, so a pointer from FromHandle for this
    // handle must not be used afterwards.
    Windows().erase(hWnd);
    win::window::DestroyHandle(hWnd);
    return true;
}

// Delivery is synchronous. An attached CWnd gets the message through its WindowProc (message map,
// then DefWindowProc); otherwise the default handling runs directly. An unknown handle answers 0.
LRESULT Send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowState* state = Find(hWnd);
    if (!state) return 0;
    if (state->permanent) return state->permanent->WindowProc(message, wParam, lParam);
    return NativeProc(hWnd, message, wParam, lParam);
}

LRESULT NativeProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowState* state = Find(hWnd);
    if (!state) return 0;
    switch (message) {
    case WM_SETTEXT:
        state->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        // An edit reports EN_CHANGE on every WM_SETTEXT, even when the text is the same.
        if (state->kind == WindowKind::Edit) CommandToParent(hWnd, EN_CHANGE);
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(state->text.size());
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPSTR>(lParam);
        if (!buffer || wParam == 0) return 0;
        // wParam is the buffer size including the terminator. For the text "Hello" and wParam 4,
        // the three characters "Hel" are copied and 3 is returned.
        const size_t n = std::min<size_t>(state->text.size(), wParam - 1);
        std::memcpy(buffer, state->text.data(), n);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_CONTEXTMENU:
        // A child passes the context menu up to its parent.
        if ((state->style & WS_CHILD) && state->parent) return Send(state->parent, message, wParam, lParam);
        return 0;
    case WM_CLOSE:
        // A dialog turns close into an IDCANCEL click with lParam 0, which OnCommand treats as a
        // menu command, so it is subject to CommandEnabled.
        if (state->kind == WindowKind::Dialog)
            return Send(hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
        DestroyWindowTree(hWnd);
        return 0;
    default:
        return 0;
    }
}

// Searches only direct children, in creation order, and returns the first whose id matches.
HWND ChildById(HWND parent, int id)
{
    const WindowState* state = Find(parent);
    if (!state) return nullptr;
    for (HWND child : state->children)
        if (const WindowState* c = Find(child); c && c->id == id) return child;
    return nullptr;
}

// A child's rect is relative to its parent's origin; other windows hold screen coordinates.
// Offsets add up the chain: a dialog at (100,50) with a child at (10,20) gives the child (110,70).
CPoint ClientOrigin(const WindowState& state)
{
    CPoint origin = state.rect.TopLeft();
    if ((state.style & WS_CHILD) && state.parent)
        if (const WindowState* up = Find(state.parent)) {
            const CPoint parentOrigin = ClientOrigin(*up);
            origin.Offset(parentOrigin.x, parentOrigin.y);
        }
    return origin;
}

void CommandToParent(HWND control, UINT code)
{
    const WindowState* state = Find(control);
    if (!state || !state->parent) return;
    // The id and code are each cut to 16 bits, and the control's handle travels in lParam.
    Send(state->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(state->id), static_cast<WORD>(code)),
         reinterpret_cast<LPARAM>(control));
}

// The caller sets the header's code. The parent's answer is returned, or 0 when there is no
// parent.
LRESULT NotifyParent(HWND control, NMHDR& header)
{
    const WindowState* state = Find(control);
    if (!state || !state->parent) return 0;
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(state->id);
    return Send(state->parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void SetFocusTo(HWND hWnd)
{
    if (hWnd == g_focus) return;
    const HWND previous = g_focus;
    // g_focus changes before any message goes out, so handlers of both messages already see the
    // new focus. A handle without state is still stored as the focus but gets no messages.
    g_focus = hWnd;
    if (previous && Find(previous)) {
        Send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
        FocusNotification(previous, false);
    }
    if (hWnd && Find(hWnd)) {
        Send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
        FocusNotification(hWnd, true);
    }
}

}  // namespace mfc::detail

using mfc::detail::Find;
using mfc::detail::WindowState;

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // A destructor that runs outside destruction tears the window down. One that runs during
    // DestroyWindowTree only unlinks itself.
    WindowState* state = Find(m_hWnd);
    if (state && state->permanent == this && !state->destroying) mfc::detail::DestroyWindowTree(m_hWnd);
    else if (state && state->permanent == this) state->permanent = nullptr;
    m_hWnd = nullptr;
}

// Returns the attached object if there is one. Otherwise it returns a temporary CWnd, made once
// per window and owned by its state, which lives until the window is destroyed.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    WindowState* state = Find(hWnd);
    if (!state) return nullptr;
    if (state->permanent) return state->permanent;
    if (!state->temporary) {
        state->temporary = std::make_unique<CWnd>();
        state->temporary->m_hWnd = hWnd;
    }
    return state->temporary.get();
}

BOOL CWnd::Attach(HWND hWndNew)
{
    WindowState* state = Find(hWndNew);
    // Fails when this object already has a handle, the handle is unknown, or another object is
    // attached to it.
    if (m_hWnd || !state || state->permanent) return FALSE;
    state->permanent = this;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND hWnd = m_hWnd;
    // The state is unlinked only if this object is the one attached. The old handle is returned
    // either way.
    if (WindowState* state = Find(hWnd); state && state->permanent == this) state->permanent = nullptr;
    m_hWnd = nullptr;
    return hWnd;
}

// After this call, every message that Send routes to the handle goes to this object.
BOOL CWnd::SubclassWindow(HWND hWnd) { return Attach(hWnd); }

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, CCreateContext* pContext)
{
    // Create always adds WS_CHILD.
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    if (m_hWnd) return FALSE;
    CREATESTRUCT cs{};
    cs.lpCreateParams = lpParam;
    cs.hwndParent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.style = static_cast<LONG>(dwStyle);
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    // PreCreateWindow may rewrite cs, so everything below reads cs and not the arguments.
    if (!PreCreateWindow(cs)) return FALSE;

    const DWORD style = static_cast<DWORD>(cs.style);
    const bool child = (style & WS_CHILD) != 0;
    const HWND parent = child ? cs.hwndParent : nullptr;
    // Without WS_CHILD, pParentWnd becomes the owner. The window then does not join the parent's
    // children, and its rect is in screen coordinates.
    const HWND owner = child ? nullptr : cs.hwndParent;
    const CRect where(cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy);
    const HWND hWnd = mfc::detail::NewWindow(cs.lpszClass, cs.lpszName, style, cs.dwExStyle, where, parent, owner,
                                             static_cast<int>(nID));
    Attach(hWnd);
    // A WM_CREATE result of -1 destroys the new window. The final check catches a handler that
    // destroyed or detached it some other way.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow();
        return FALSE;
    }
    return m_hWnd != nullptr;
}

BOOL CWnd::DestroyWindow()
{
    if (!Find(m_hWnd)) return FALSE;
    return mfc::detail::DestroyWindowTree(m_hWnd) ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return mfc::detail::Send(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message is queued. PumpMessages later delivers it through Send.
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep)
{
    const WindowState* state = Find(m_hWnd);
    if (!state) return;
    // Handlers may create or destroy children, so the list is copied and gone children are
    // skipped. Going deeper uses FromHandle, which makes temporary wrappers for unattached
    // children.
    const std::vector<HWND> children = state->children;
    for (HWND child : children) {
        if (!Find(child)) continue;
        mfc::detail::Send(child, message, wParam, lParam);
        if (bDeep)
            if (CWnd* wnd = CWnd::FromHandle(child)) wnd->SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT)
{
    WindowState* state = Find(m_hWnd);
    if (!state) return FALSE;
    const DWORD style = (state->style & ~dwRemove) | dwAdd;
    // Returns FALSE when the style stays the same. No message is sent, and the third argument is
    // ignored.
    if (style == state->style) return FALSE;
    state->style = style;
    return TRUE;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    WindowState* state = Find(m_hWnd);
    if (!state) return FALSE;
    const BOOL wasDisabled = (state->style & WS_DISABLED) ? TRUE : FALSE;
    if (bEnable) state->style &= ~WS_DISABLED;
    else state->style |= WS_DISABLED;
    // WM_ENABLE goes out only on a real change. Enabling a disabled window gives wasDisabled TRUE
    // against !bEnable 0, so it is sent, and TRUE is returned.
    if (wasDisabled != !bEnable) SendMessage(WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    const WindowState* state = Find(m_hWnd);
    return state && !(state->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    WindowState* state = Find(m_hWnd);
    if (!state) return FALSE;
    const BOOL wasVisible = (state->style & WS_VISIBLE) ? TRUE : FALSE;
    // Any command except SW_HIDE shows the window. No message is sent, and the previous visibility
    // is returned.
    if (nCmdShow == SW_HIDE) state->style &= ~WS_VISIBLE;
    else state->style |= WS_VISIBLE;
    return wasVisible;
}

void CWnd::SetWindowText(LPCTSTR lpszString)
{
    // The text goes through Send so that a message map can intercept it. GetWindowText, by
    // contrast, reads the stored text directly.
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString ? lpszString : ""));
}

void CWnd::GetWindowText(std::string& rString) const
{
    const WindowState* state = Find(m_hWnd);
    rString = state ? state->text : std::string();
}

// Headless: nothing is painted.
void CWnd::Invalidate(BOOL) {}

void CWnd::UpdateWindow() {}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    const WindowState* state = Find(m_hWnd);
    *lpRect = state ? CRect(0, 0, state->rect.Width(), state->rect.Height()) : CRect();
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    const WindowState* state = Find(m_hWnd);
    if (!state) {
        *lpRect = CRect();
        return;
    }
    *lpRect = CRect(mfc::detail::ClientOrigin(*state), state->rect.Size());
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const
{
    const WindowState* state = Find(m_hWnd);
    if (!state) return;
    const CPoint origin = mfc::detail::ClientOrigin(*state);
    lpPoint->x += origin.x;
    lpPoint->y += origin.y;
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const
{
    const WindowState* state = Find(m_hWnd);
    if (!state) return;
    const CPoint origin = mfc::detail::ClientOrigin(*state);
    lpPoint->x -= origin.x;
    lpPoint->y -= origin.y;
}

CWnd* CWnd::GetParent() const
{
    const WindowState* state = Find(m_hWnd);
    if (!state) return nullptr;
    // Follows the parent for a child window and the owner otherwise, and may return a temporary
    // CWnd.
    return CWnd::FromHandle((state->style & WS_CHILD) ? state->parent : state->owner);
}

CFrameWnd* CWnd::GetParentFrame() const
{
    // Walks through owners as well as parents until it reaches a CFrameWnd.
    for (CWnd* wnd = GetParent(); wnd; wnd = wnd->GetParent())
        if (wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(wnd);
    return nullptr;
}

CWnd* CWnd::GetDlgItem(int nID) const { return CWnd::FromHandle(mfc::detail::ChildById(m_hWnd, nID)); }

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    if (CWnd* item = GetDlgItem(nID)) item->SetWindowText(lpszString);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck)
{
    // Stores the check value directly, with no message and no test of the child's kind.
    if (WindowState* state = Find(mfc::detail::ChildById(m_hWnd, nIDButton))) state->check = static_cast<int>(nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const
{
    const WindowState* state = Find(mfc::detail::ChildById(m_hWnd, nIDButton));
    return state ? static_cast<UINT>(state->check) : 0;
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The message map comes first. Only a message it does not handle reaches the default
    // processing.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_COMMAND:
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 1;
        return TRUE;
    case WM_NOTIFY: {
        // A WM_NOTIFY without a header is left to the default processing.
        if (!lParam) return FALSE;
        LRESULT result = 0;
        if (!OnNotify(wParam, lParam, &result)) return FALSE;
        *pResult = result;
        return TRUE;
    }
    case WM_NCDESTROY:
        // This is always reported as handled, so DefWindowProc never sees WM_NCDESTROY for an
        // attached object.
        OnNcDestroy();  // may delete this
        *pResult = 0;
        return TRUE;
    default:
        break;
    }
    AFX_CALL call{wParam, lParam, nullptr, 0};
    if (!DispatchFromMap(message, 0, 0, call, nullptr)) return FALSE;
    *pResult = call.lResult;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return mfc::detail::NativeProc(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    // A null lParam means a menu item or accelerator. Control notifications keep their HIWORD
    // code.
    if (!lParam) {
        // A menu item or accelerator: not executed when its update handler disabled it.
        if (nID == 0) return FALSE;
        // Answering TRUE for a disabled command marks it handled, so it is neither run nor passed
        // on.
        if (!mfc::detail::CommandEnabled(*this, nID)) return TRUE;
        nCode = CN_COMMAND;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    AFX_NOTIFY notify{pResult, header};
    // The notification code sits in the low word and WM_NOTIFY in the high word, which keeps map
    // entries for notifications apart from command codes.
    const DWORD code = MAKELONG(static_cast<WORD>(header->code), static_cast<WORD>(WM_NOTIFY));
    return OnCmdMsg(static_cast<UINT>(header->idFrom), static_cast<int>(code), &notify, nullptr);
}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }

void CWnd::OnNcDestroy()
{
    // As MFC does: the application forgets a main window that goes.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    Detach();
    // PostNcDestroy comes last, after Detach, because an override may delete the object.
    PostNcDestroy();
}
