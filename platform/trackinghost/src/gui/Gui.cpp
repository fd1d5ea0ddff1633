/*
 * Stands in for the host's GUI services without showing anything. Dialog texts written "#id" are
 * swapped for resource strings. A tooltip only records that it was shown. The path dialog and the
 * input box take their answers from the scripted hooks and record each question with its answer,
 * so a run can be checked afterwards. The order of answers in the script must follow the order in
 * which dialogs are opened, because each one takes the next answer the hooks give.
 */
#include "framework/Txts.h"
#include "gui/QMGuiControls.h"
#include "gui/QMVGuiDlgBase.h"
#include "mfc/resources.h"
#include "trackinghost/Hooks.h"

std::string QMVGuiWndBaseImplTextService::ResolveText(const std::string& text)
{
    // Only a '#' followed by at least one character is a reference; every other text is returned
    // unchanged.
    if (text.size() < 2 || text[0] != '#') return text;
    UINT id = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Any non-digit keeps the text as it is. Stopping once the id is above 100000000 keeps
        // id*10+9 inside an unsigned 32-bit value, so "#4294967296" stays unchanged.
        if (text[i] < '0' || text[i] > '9' || id > 100000000) return text;
        id = id * 10 + static_cast<UINT>(text[i] - '0');
    }
    // An id with no resource string resolves to an empty text.
    return Txts::GetString(id);
}

void QMVGuiWndBaseImplTextService::InitTexts(CWnd* window, UINT templateId)
{
    const mfc::DialogTemplate* dialog = mfc::FindDialogTemplate(templateId);
    // Without a live window or a known template, nothing is changed.
    if (!window || !window->GetSafeHwnd() || !dialog) return;
    std::string caption;
    window->GetWindowText(caption);
    // The caption is resolved only while it still equals the template's caption, so a caption the
    // code has already set is kept.
    if (caption == dialog->caption) window->SetWindowText(ResolveText(caption).c_str());
    for (const mfc::ControlTemplate& control : dialog->controls) {
        CWnd* item = window->GetDlgItem(control.id);
        if (!item) continue;
        std::string text;
        item->GetWindowText(text);
        const std::string resolved = ResolveText(text);
        // Only texts that resolve to something different are written back.
        if (resolved != text) item->SetWindowText(resolved.c_str());
    }
}

BOOL QMGuiCtlToolTip::Create(CWnd* parent, DWORD style, DWORD)
{
    if (!parent) return FALSE;
    // Only the parent and the style are kept, and no window is created; a null parent gives FALSE.
    m_parent = parent;
    m_style = style;
    return TRUE;
}

QMGuiCtlToolTipInfo* QMGuiCtlToolTip::AddTool(CWnd* window, UINT textId, UINT flags)
{
    // Tools are added only after a successful Create.
    if (!m_parent) return nullptr;
    m_tools.push_back(std::make_unique<QMGuiCtlToolTipInfo>(QMGuiCtlToolTipInfo{window, textId, flags}));
    // The tooltip owns the info through unique_ptr, so the pointer returned stays valid while the
    // tooltip lives, even as more tools are added.
    return m_tools.back().get();
}

void QMGuiCtlToolTip::ShowTool(QMGuiCtlToolTipInfo* tool, CPoint screenPoint, UINT milliseconds)
{
    if (!tool) return;
    // Showing a tool only records its text id, position and time; a null tool records nothing.
    trackinghost::hooks::Record("tooltip", "tooltip " + std::to_string(tool->textId) + " " +
                                               std::to_string(screenPoint.x) + " " + std::to_string(screenPoint.y) +
                                               " " + std::to_string(milliseconds));
}

QMGuiDlgPath::QMGuiDlgPath(UINT titleId, UINT promptId, std::string promptArgument, std::string initialDirectory,
                           CWnd* parent)
    : m_titleId(titleId), m_promptId(promptId), m_argument(std::move(promptArgument)),
      m_initial(std::move(initialDirectory)), m_parent(parent)
{
}

INT_PTR QMGuiDlgPath::DoModal()
{
    const std::optional<std::string> answer = trackinghost::hooks::TakePathDialogAnswer();
    // When the hooks give no answer, the path is empty and the dialog counts as cancelled.
    m_path = answer.value_or(std::string());
    trackinghost::hooks::Record("path-dialog", "path-dialog " + std::to_string(m_titleId) + " " +
                                                   std::to_string(m_promptId) + " " + trackinghost::Quoted(m_argument) +
                                                   " -> " + (answer ? trackinghost::Quoted(*answer) : "cancel"));
    // The return value tells OK from Cancel, because an answer may itself be an empty path.
    return answer ? IDOK : IDCANCEL;
}

namespace Gui {

// Callers pass this point to mean that no position was given.
const CPoint g_ptInputBoxInvalid(-32768, -32768);

// The default text and the position are ignored; the answer comes from the hooks alone.
std::string InputBox(UINT firstTextId, UINT secondTextId, const std::string&, const CPoint&)
{
    const std::optional<std::string> answer = trackinghost::hooks::TakeInputBoxAnswer();
    trackinghost::hooks::Record("input-box", "input-box " + std::to_string(firstTextId) + " " +
                                                 std::to_string(secondTextId) + " -> " +
                                                 (answer ? trackinghost::Quoted(*answer) : "cancel"));
    // Without an answer the result is an empty string, the same as an empty answer.
    return answer.value_or(std::string());
}

}  // namespace Gui

std::string QMGuiWndUtil::GetWndControlText(const CWnd* window, int controlId)
{
    // A null window or an unknown control id gives an empty string.
    if (!window) return std::string();
    const CWnd* control = window->GetDlgItem(controlId);
    if (!control) return std::string();
    std::string text;
    control->GetWindowText(text);
    return text;
}
