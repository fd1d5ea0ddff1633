// Dialogs: built from the registered templates, initialised, driven by the
// queued script, and data exchange.
#include "afxwin.h"
#include "internal.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

using mfc::detail::Find;
using mfc::detail::WindowState;

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

// A dialog whose window still exists, such as a modeless one made by Create, is destroyed along
// with its object.
CDialog::~CDialog()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(CWnd* pParentWnd)
{
    // The template is looked up by m_nIDHelp, which the constructor or Create sets. A missing
    // template or an already created window returns FALSE before anything is built.
    const mfc::DialogTemplate* found = mfc::FindDialogTemplate(m_nIDHelp);
    if (!found || m_hWnd) return FALSE;
    const mfc::DialogTemplate dialog = *found;  // a handler may register templates anew
    const HWND owner = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    const HWND hWnd = mfc::detail::NewWindow("#32770", dialog.caption.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                                             dialog.rect, nullptr, owner, 0);
    Find(hWnd)->kind = mfc::detail::WindowKind::Dialog;
    Attach(hWnd);
    // Each control becomes a child carrying its template id, which later lets ChildById and DDX
    // find it.
    for (const auto& control : dialog.controls)
        mfc::detail::NewWindow(control.className.c_str(), control.text.c_str(), control.style | WS_CHILD, 0,
                               control.rect, hWnd, nullptr, control.id);

    // The first child that is a tab stop, visible and enabled becomes the focus candidate passed
    // in WM_INITDIALOG; it stays null when no child qualifies.
    HWND firstTab = nullptr;
    for (HWND child : Find(hWnd)->children) {
        const WindowState* state = Find(child);
        if ((state->style & WS_TABSTOP) && (state->style & WS_VISIBLE) && !(state->style & WS_DISABLED)) {
            firstTab = child;
            break;
        }
    }
    // As the dialog manager does: a TRUE answer gives the focus to the first tab stop.
    if (SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), 0) && firstTab && Find(firstTab))
        mfc::detail::SetFocusTo(firstTab);
    // A WM_INITDIALOG handler may destroy the window, so success is judged only after the message
    // returns.
    return m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal()
{
    mfc::UiObserver* observer = mfc::detail::Observer();
    // Without a template the failure is reported to any observer and -1 is returned, without
    // creating a window or running a script.
    if (!mfc::FindDialogTemplate(m_nIDHelp)) {
        if (observer) observer->ScriptError(m_nIDHelp, "no dialog template " + std::to_string(m_nIDHelp));
        return -1;
    }
    // Any script queued for this template is fetched once, before the window is created.
    std::optional<mfc::DialogScript> script = mfc::detail::TakeDialogScript(m_nIDHelp);
    // Both are reset so that an object run a second time starts unended.
    m_bEnded = false;
    m_nModalResult = -1;
    try {
        CreateFromTemplate(m_pParentWnd ? m_pParentWnd : AfxGetMainWnd());
        // Pending messages are handled before the observer and the script see the dialog. An
        // OnInitDialog whose exchange failed has already ended it, so both are skipped.
        if (!m_bEnded) mfc::PumpMessages();
        if (!m_bEnded && m_hWnd) {
            // The observer is fetched again at each use instead of reusing the pointer read at
            // entry.
            if ((observer = mfc::detail::Observer())) observer->DialogInitialised(*this);
            if (script) mfc::detail::RunDialogScript(*this, *script);
        }
        if (!m_bEnded && m_hWnd) {
            // Escape: a script that left the dialog open cancels it.
            SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
            mfc::PumpMessages();
        }
        // Even if the IDCANCEL command left the dialog open, it is ended here as cancelled, so a
        // normal return always carries a result.
        if (!m_bEnded) EndDialog(IDCANCEL);
    } catch (...) {
        if (m_hWnd) DestroyWindow();
        throw;
    }
    if (m_hWnd) DestroyWindow();
    if ((observer = mfc::detail::Observer())) observer->DialogEnded(*this, m_nModalResult);
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDHelp = nIDTemplate;
    m_pParentWnd = pParentWnd;
    m_bEnded = false;
    return CreateFromTemplate(pParentWnd);
}

// Only the result and the flag are recorded. DoModal destroys the window after its loops, so a
// dialog made with Create stays on screen after EndDialog.
void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// Loads member values into the controls. If the exchange fails, the dialog ends with -1 and FALSE
// is returned, so no focus is given.
BOOL CDialog::OnInitDialog()
{
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;  // the exchange failed: the dialog stays open
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// ---------------------------------------------------------------------------

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    // Only CUserException, the one Fail throws, is turned into FALSE; any other exception leaves
    // UpdateData.
    CDataExchange exchange(this, bSaveAndValidate);
    try {
        DoDataExchange(&exchange);
        return TRUE;
    } catch (const CUserException&) {
        if (mfc::UiObserver* observer = mfc::detail::Observer()) {
            auto* dialog = dynamic_cast<CDialog*>(this);
            // The template id is 0 when this window is not a CDialog.
            observer->ExchangeFailed(*this, dialog ? dialog->GetTemplateId() : 0);
        }
        return FALSE;
    }
}

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    // An id with no matching child throws a not-supported exception instead of failing validation.
    const HWND control = mfc::detail::ChildById(m_pDlgWnd->m_hWnd, nIDC);
    if (!control) AfxThrowNotSupportedException();
    // The id is remembered so that Fail can move the focus back to the control being exchanged.
    m_idLastControl = static_cast<UINT>(nIDC);
    m_bEditLastControl = FALSE;
    return control;
}

void CDataExchange::Fail()
{
    // An id of 0 means no control has been prepared, so only the exception is thrown.
    if (m_idLastControl != 0)
        if (const HWND control = mfc::detail::ChildById(m_pDlgWnd->m_hWnd, static_cast<int>(m_idLastControl)))
            mfc::detail::SetFocusTo(control);
    AfxThrowUserException();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A control object that already has a window is left as it is, so repeated exchanges subclass
    // each control only once.
    if (rControl.m_hWnd) return;
    const HWND control = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(control)) AfxThrowNotSupportedException();
}
