// Command targets: message-map lookup along the chain of base maps, command
// routing, update handlers (CCmdUI) and the wait cursor.
#include "afxwin.h"
#include "internal.h"
#include "mfc/ui.h"

namespace {

// Counts the live CWaitCursor objects; the constructor raises it and the destructor lowers it, and
// WaitCursorCount reports it.
int g_waitCursor = 0;

// Scans one map's entries up to the terminating entry, which has message 0 and no handler. For any
// message other than WM_COMMAND and WM_NOTIFY, the first entry with that message wins whatever its
// code or ids. A command or notification also needs the same code and an id within nID..nLastID.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP_ENTRY* entry, UINT nMessage, UINT nCode, UINT nID)
{
    const bool routed = nMessage == WM_COMMAND || nMessage == WM_NOTIFY;
    for (; entry->nMessage != 0 || entry->pfn; ++entry) {
        if (entry->nMessage != nMessage) continue;
        if (!routed) return entry;
        if (entry->nCode == nCode && nID >= entry->nID && nID <= entry->nLastID) return entry;
    }
    return nullptr;
}

// The state an update handler gives a command, without a menu or control behind it.
class RecordingCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override
    {
        enabled = bOn != FALSE;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int nCheck) override { check = nCheck; }
    void SetRadio(BOOL bOn) override { check = bOn ? 1 : 0; }
    void SetText(LPCTSTR lpszText) override { text = lpszText ? lpszText : ""; }

    bool enabled = true;
    int check = 0;
    std::optional<std::string> text;
};

}  // namespace

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The root of every chain of message maps: an empty table with no base map, so
    // DispatchFromMap's walk stops here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchFromMap(UINT nMessage, UINT nCode, UINT nID, AFX_CALL& call,
                                 AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // Walks from the object's own map down through its base maps, so a derived class's entry hides
    // a base entry for the same message and id.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        const AFX_MSGMAP_ENTRY* entry = FindEntry(map->lpEntries, nMessage, nCode, nID);
        if (!entry) continue;
        // With pHandlerInfo the handler is only located, not called. OnCmdMsg uses this to find an
        // entry first and decide afterwards how to call it.
        if (pHandlerInfo) {
            pHandlerInfo->pTarget = this;
            pHandlerInfo->pEntry = entry;
        } else {
            entry->pfn(this, call);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // CN_UPDATE_COMMAND_UI is kept as the code of a WM_COMMAND entry. Any other nCode carries the
    // message in its high word (a zero high word leaves WM_COMMAND) and the notification code in
    // its low word.
    UINT nMessage = WM_COMMAND;
    UINT code = static_cast<UINT>(CN_UPDATE_COMMAND_UI);
    if (nCode != CN_UPDATE_COMMAND_UI) {
        const auto value = static_cast<DWORD>(nCode);
        if (HIWORD(value) != 0) nMessage = HIWORD(value);
        code = LOWORD(value);
    }
    AFX_CALL call{nID, 0, pExtra, 0};
    AFX_CMDHANDLERINFO found{};
    if (!DispatchFromMap(nMessage, code, nID, call, &found)) return FALSE;
    // A caller that passes handler info only asks whether a handler exists; nothing is called.
    if (pHandlerInfo) {
        *pHandlerInfo = found;
        return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI && pExtra) {
        // An update handler can pass the request on down the routing (ContinueRouting).
        auto* cmdUI = static_cast<CCmdUI*>(pExtra);
        // Cleared before the call so a flag left from an earlier target cannot leak in. If the
        // handler calls ContinueRouting, the result is FALSE and the request counts as unhandled
        // here.
        cmdUI->m_bContinueRouting = FALSE;
        found.pEntry->pfn(this, call);
        return !cmdUI->m_bContinueRouting;
    }
    // Reached for ordinary commands, and for an update request that carries no CCmdUI.
    found.pEntry->pfn(this, call);
    return TRUE;
}

CWaitCursor::CWaitCursor() { ++g_waitCursor; }
CWaitCursor::~CWaitCursor()
{
    // Clamped so an unbalanced destruction cannot drive the count below zero.
    if (g_waitCursor > 0) --g_waitCursor;
}

void CCmdUI::Enable(BOOL bOn)
{
    if (m_pMenu) {
        // Menu items are addressed by position; disabling both disables and grays the item.
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    } else if (m_pOther) {
        m_pOther->EnableWindow(bOn);
    }
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck)
{
    if (m_pMenu) {
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
    } else if (m_pOther) {
        // For a control, only a window of the button kind takes the check; it is stored directly
        // in its state, and nothing is notified.
        if (auto* state = mfc::detail::Find(m_pOther->m_hWnd); state && state->kind == mfc::detail::WindowKind::Button)
            state->check = nCheck;
    }
}

void CCmdUI::SetRadio(BOOL bOn)
{
    if (!m_pMenu) {
        SetCheck(bOn ? 1 : 0);
    } else if (bOn) {
        // A radio mark is set on a range of just this item, so no other menu item is unchecked by
        // it.
        m_pMenu->CheckMenuRadioItem(m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
    } else {
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
    }
}

void CCmdUI::SetText(LPCTSTR lpszText)
{
    if (m_pOther) m_pOther->SetWindowText(lpszText);
}

namespace mfc {

CommandState QueryCommandState(CCmdTarget& target, UINT commandId)
{
    // The recorder starts enabled with no check and no text. A command whose update handler is
    // missing, or never calls Enable, therefore reads as enabled.
    RecordingCmdUI state;
    state.m_nID = commandId;
    CommandState result;
    // False both when no target has an update handler and when the handler passed the request on
    // with ContinueRouting.
    result.updateHandled = target.OnCmdMsg(commandId, CN_UPDATE_COMMAND_UI, &state, nullptr) != FALSE;
    result.enabled = state.enabled;
    result.check = state.check;
    result.text = state.text;
    return result;
}

CommandResult ExecuteCommand(CCmdTarget& target, UINT commandId)
{
    // The update query decides first. Only a command disabled by its update handler is refused; a
    // command with no update handler goes on to OnCmdMsg.
    if (!QueryCommandState(target, commandId).enabled) return CommandResult::Disabled;
    return target.OnCmdMsg(commandId, CN_COMMAND, nullptr, nullptr) ? CommandResult::Executed
                                                                      : CommandResult::NoHandler;
}

int WaitCursorCount() { return g_waitCursor; }

}  // namespace mfc

namespace mfc::detail {
// Used by CWnd::OnCommand: a menu or accelerator command that its update handler disabled is
// not executed.
bool CommandEnabled(CCmdTarget& target, UINT commandId)
{
    // Unlike QueryCommandState, this does not record whether any update handler answered; only the
    // Enable result counts.
    RecordingCmdUI state;
    state.m_nID = commandId;
    target.OnCmdMsg(commandId, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state.enabled;
}
}  // namespace mfc::detail
