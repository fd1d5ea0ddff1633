// Driving the component's dialogs in tests: scripts in the hosts' text form,
// a step that runs a check inside the open dialog, and what a control shows.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "afxwin.h"
#include "mfc/ui.h"

namespace dialog_test {

// The script of a text, with extra actions appended.
inline mfc::DialogScript Script(std::string_view text, std::vector<mfc::DialogAction> more = {})
{
    mfc::DialogScript script = mfc::ParseDialogScript(text);
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// An action that runs a function on the open dialog.
inline mfc::DialogAction Call(std::function<void(CDialog&)> call)
{
    mfc::DialogAction action;
    action.kind = mfc::DialogAction::Kind::Call;
    action.call = std::move(call);
    return action;
}

// Enter: OK as the user presses it.
inline mfc::DialogAction Ok()
{
    mfc::DialogAction action;
    action.kind = mfc::DialogAction::Kind::Ok;
    return action;
}

// Types a text (narrow, as the dialog holds it) into an edit.
inline mfc::DialogAction Text(int control, std::string text)
{
    mfc::DialogAction action;
    action.kind = mfc::DialogAction::Kind::Text;
    action.control = control;
    action.text = std::move(text);
    return action;
}

// An action that keeps what a control shows at that moment.
inline mfc::DialogAction Capture(int control, std::vector<std::string>& shown)
{
    return Call([control, &shown](CDialog& dialog) { shown = mfc::DescribeControl(dialog, control); });
}

// Queues the scripts of a text and actions, then the dialogs of id take them in order.
inline void Queue(UINT dialogId, std::string_view text, std::vector<mfc::DialogAction> more = {})
{
    mfc::QueueDialogScript(dialogId, Script(text, std::move(more)));
}

// Records the exchanges that failed, by dialog id.
class ExchangeObserver : public mfc::UiObserver {
public:
    ExchangeObserver() : m_previous(mfc::SetUiObserver(this)) {}
    ~ExchangeObserver() override { mfc::SetUiObserver(m_previous); }
    void ExchangeFailed(CWnd&, UINT templateId) override { failed.push_back(templateId); }
    void ScriptError(UINT templateId, const std::string& message) override
    {
        errors.push_back(std::to_string(templateId) + ": " + message);
    }
    std::vector<UINT> failed;
    std::vector<std::string> errors;

private:
    mfc::UiObserver* m_previous;
};

}  // namespace dialog_test
