// Small controls and windows of the host's GUI libraries: a one-character
// edit, tooltips, the path dialog, the input box, window text helpers.
// Headless, the dialogs take their answers from the hooks
// (trackinghost/Hooks.h) and every one is recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"

// An edit control for one character (a delimiter). Its default character
// stands for an empty edit.
class QMGuiCtlEditChar : public CEdit {
public:
    explicit QMGuiCtlEditChar(char defaultChar) : m_default(defaultChar) {}
    char GetDefaultChar() const { return m_default; }

private:
    char m_default;
};

inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr DWORD TTS_BALLOON = 0x40;
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTF_TRACK = 0x0020;

// One tool of a tooltip: the window it belongs to (null for none), its text id and flags.
struct QMGuiCtlToolTipInfo {
    CWnd* window = nullptr;
    UINT textId = 0;
    UINT flags = 0;
};

// A tooltip control of a window. Showing a tool is recorded:
//   tooltip TEXT-ID X Y MS
class QMGuiCtlToolTip {
public:
    QMGuiCtlToolTip() = default;
    QMGuiCtlToolTip(const QMGuiCtlToolTip&) = delete;
    QMGuiCtlToolTip& operator=(const QMGuiCtlToolTip&) = delete;

    BOOL Create(CWnd* parent, DWORD style, DWORD exStyle = 0);
    BOOL IsCreated() const { return m_parent != nullptr; }
    DWORD GetStyle() const { return m_style; }
    // Adds a tool showing a text of the text service; the tooltip keeps it. Null before Create.
    QMGuiCtlToolTipInfo* AddTool(CWnd* window, UINT textId, UINT flags);
    // Shows a tool at a screen point for some milliseconds (a tracking tool).
    void ShowTool(QMGuiCtlToolTipInfo* tool, CPoint screenPoint, UINT milliseconds);
    const std::vector<std::unique_ptr<QMGuiCtlToolTipInfo>>& GetTools() const { return m_tools; }

private:
    CWnd* m_parent = nullptr;
    DWORD m_style = 0;
    std::vector<std::unique_ptr<QMGuiCtlToolTipInfo>> m_tools;
};

// The path dialog: the user picks a directory. Its title and prompt are texts
// of the text service (the prompt with one argument). The answer is the next
// path of the hooks (none left: cancelled); recorded as
//   path-dialog TITLE-ID PROMPT-ID "ARGUMENT" -> "PATH"|cancel
class QMGuiDlgPath {
public:
    QMGuiDlgPath(UINT titleId, UINT promptId, std::string promptArgument, std::string initialDirectory,
                 CWnd* parent = nullptr);
    // IDOK with a path, IDCANCEL when cancelled.
    INT_PTR DoModal();
    // The directory chosen (a Windows path), "" before or after a cancelled run.
    const std::string& GetPathName() const { return m_path; }
    const std::string& GetInitialDirectory() const { return m_initial; }

private:
    UINT m_titleId;
    UINT m_promptId;
    std::string m_argument;
    std::string m_initial;
    CWnd* m_parent;
    std::string m_path;
};

namespace Gui {
// Where an input box shows when no position is given.
extern const CPoint g_ptInputBoxInvalid;
// Asks the user for a text: the first and second text (text ids of the text
// service) and a default value. The answer is the next input of the hooks
// (none left: cancelled, ""); recorded as
//   input-box FIRST-ID SECOND-ID -> "TEXT"|cancel
std::string InputBox(UINT firstTextId, UINT secondTextId, const std::string& defaultValue, const CPoint& position);
}  // namespace Gui

class QMGuiWndUtil {
public:
    // The text of a window's control; "" when there is no such control.
    static std::string GetWndControlText(const CWnd* window, int controlId);
};
